/*
 * Writes a Variant as CBOR and converts between OLE dates and Unix milliseconds, which the decoder
 * uses too. Encoder::value picks the form by type and calls itself for the elements of arrays and
 * maps. Packets and deltas become two-key maps through packet and delta, which share fields, row
 * and cell. Array and map heads carry their counts and go out before the contents, so exactly that
 * many items must follow each head.
 */
#include "cbor_p.h"

#include "errors.h"

#include "cborwriter.h"

#include <cmath>

namespace CborCodec {

qint64 oleToUnixMsecs(double ole)
{
    const double days = std::trunc(ole);
    const qint64 ms = std::llround(std::fabs(ole - days) * MsecsPerDay);
    return (qint64(days) - qint64(OleUnixEpoch)) * MsecsPerDay + ms;
}

// The inverse of oleToUnixMsecs, good for times before 1970 as well.
double unixMsecsToOle(qint64 ms)
{
    qint64 days = ms / MsecsPerDay;
    qint64 rest = ms % MsecsPerDay;
    // Division in C++ rounds towards zero, but the time of day must not be negative. For ms = -1
    // the quotient is 0 and the rest -1, which becomes day -1 with MsecsPerDay - 1.
    if (rest < 0) {
        rest += MsecsPerDay;
        --days;
    }
    const qint64 oleDays = days + qint64(OleUnixEpoch);
    const double fraction = double(rest) / MsecsPerDay;
    // For negative days the fraction is subtracted, as its sign follows the day: day -1 at 06:00
    // is -1.25, whereas adding would give -0.75, which reads as day 0 at 18:00.
    return oleDays >= 0 ? double(oleDays) + fraction : double(oleDays) - fraction;
}

namespace {

    class Encoder
    {
    public:
        explicit Encoder(QByteArray *out)
            : m_w(out)
        { }

        void value(const Variant &v)
        {
            using T = Variant::Type;
            switch (v.type()) {
            case T::Null:
                m_w.null();
                break;
            case T::Boolean:
                m_w.boolean(v.toBool());
                break;
            case T::Integer:
                m_w.integer(v.toInteger());
                break;
            case T::Float:
                m_w.floating(v.toFloat());
                break;
            case T::DateTime:
            case T::DateTimeRef: {
                const double ole = v.toDateTime();
                m_w.tag(1); // seconds since the epoch
                // A tag must be followed by an item, so a date out of range still writes one.
                // CborDecoder::tagged refuses the NaN, so such a date does not come back as some
                // other date.
                if (std::isfinite(ole) && ole >= MinOleDate && ole < MaxOleDate)
                    m_w.floating(double(oleToUnixMsecs(ole)) / 1000.0);
                else
                    m_w.floating(std::numeric_limits<double>::quiet_NaN());
                break;
            }
            case T::String:
            case T::StringRef:
                m_w.text(v.toString());
                break;
            case T::Bytes:
                m_w.bytes(v.toBytes());
                break;
            case T::Array: {
                const VariantArray &a = v.toArray();
                m_w.startArray(quint64(a.size()));
                for (const Variant &e : a)
                    value(e);
                break;
            }
            case T::Map: {
                const VariantMap &m = v.toMap();
                m_w.startMap(quint64(m.size()));
                for (const auto &[k, e] : m) {
                    m_w.text(k);
                    value(e);
                }
                break;
            }
            case T::Packet:
                packet(*v.toPacket());
                break;
            case T::Delta:
                delta(*v.toDelta());
                break;
            }
        }

    private:
        // Both packet and delta write this before the body, which lets CborDecoder::map read the
        // rows or changes straight into their typed form.
        void fields(const QList<PacketField> &fields)
        {
            m_w.text(QLatin1String("fields"));
            m_w.startArray(quint64(fields.size()));
            for (const PacketField &f : fields) {
                m_w.startMap(3);
                m_w.text(QLatin1String("name"));
                m_w.text(f.name);
                m_w.text(QLatin1String("type"));
                m_w.text(fieldKindName(f.kind));
                m_w.text(QLatin1String("size"));
                // The size has a meaning for strings; other kinds write 0, which the reading side
                // accepts as an integer and leaves unused.
                m_w.integer(qint64(f.kind == FieldKind::String ? f.size : 0));
            }
        }

        // The field's kind, not the Variant's own type, chooses the CBOR form, so a column is
        // written alike in each row. Null goes first because it fits no kind's conversion. Dates
        // go out as plain OLE numbers without the tag that value writes, since the packet reader
        // refuses tagged dates.
        void cell(FieldKind kind, const Variant &v)
        {
            if (v.isNull()) {
                m_w.null();
                return;
            }
            switch (kind) {
            case FieldKind::String:
                m_w.text(v.toString());
                break;
            case FieldKind::Float:
                m_w.floating(v.toFloat());
                break;
            case FieldKind::Integer:
                m_w.integer(v.toInteger());
                break;
            case FieldKind::Boolean:
                m_w.boolean(v.toBool());
                break;
            case FieldKind::DateTime:
                m_w.floating(v.toDateTime());
                break;
            case FieldKind::Blob:
                m_w.bytes(v.toBytes());
                break;
            }
        }

        void row(const QList<PacketField> &fields, const PacketRow &r)
        {
            // The count is that of the row, not of the fields; a cell past the last field is
            // written as text.
            m_w.startArray(quint64(r.size()));
            for (size_t i = 0; i < r.size(); ++i)
                cell(i < size_t(fields.size()) ? fields.at(qsizetype(i)).kind : FieldKind::String,
                     r[i]);
        }

        void packet(const DataPacket &p)
        {
            m_w.startMap(2);
            fields(p.fields);
            m_w.text(QLatin1String("rows"));
            // The rows may come from the column store, from p.rows or from bytes already encoded.
            // rowCount must equal the number of rows the steps below write, or the array would end
            // too early or swallow what follows.
            m_w.startArray(quint64(p.rowCount()));
            if (p.columns) {
                for (size_t r = 0; r < p.rowCount(); ++r)
                    row(p.fields, p.row(r));
            }
            for (const PacketRow &r : p.rows)
                row(p.fields, r);
            // These bytes are copied as they stand, so they must hold complete row arrays with no
            // array head around them.
            if (p.encoded)
                m_w.raw(p.encoded->bytes);
        }

        void delta(const DeltaPacket &d)
        {
            // Indexed by the number of DeltaChange::Kind, so the order here has to follow that
            // enumeration.
            static const QLatin1String kinds[]
                = { QLatin1String("insert"), QLatin1String("modify"), QLatin1String("delete") };
            m_w.startMap(2);
            fields(d.fields);
            m_w.text(QLatin1String("changes"));
            m_w.startArray(quint64(d.changes.size()));
            for (const DeltaChange &c : d.changes) {
                m_w.startMap(3);
                m_w.text(QLatin1String("kind"));
                m_w.text(kinds[int(c.kind)]);
                m_w.text(QLatin1String("old"));
                // An insert has no old row and a delete no new one. Both keys are written all the
                // same, with null for the absent row, which is what checkChange expects on
                // reading.
                if (c.kind == DeltaChange::Kind::Insert)
                    m_w.null();
                else
                    row(d.fields, c.oldRow);
                m_w.text(QLatin1String("new"));
                if (c.kind == DeltaChange::Kind::Delete)
                    m_w.null();
                else
                    row(d.fields, c.newRow);
            }
        }

        CborWriter m_w;
    };

} // namespace

} // namespace CborCodec

QByteArray Cbor::encode(const Variant &v)
{
    QByteArray out;
    CborCodec::Encoder(&out).value(v);
    return out;
}
