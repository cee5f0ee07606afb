/*
 * Turns Variant trees into CBOR bytes and reads such bytes back, refusing malformed or oversized
 * input with ECborError. Encoder walks a value recursively and writes to one stream; Decoder pulls
 * items from one reader, checking the reader's error state and its own item, depth and size
 * counters as it goes. A map holding "fields" plus "rows" or "changes" becomes a typed data or
 * delta packet. When "fields" comes first, as Encoder writes it, cells are read straight into
 * typed rows; otherwise the body is read generically and converted once the map is complete.
 * Standalone dates travel tagged as Unix seconds, dates inside packets as plain OLE numbers.
 */
#include "cbor.h"

#include "datapacket.h"
#include "errors.h"

#include <QCborStreamReader>
#include <QCborStreamWriter>
#include <QSet>

#include <cmath>
#include <limits>
#include <optional>

namespace {

// An integer constant, so the splitting into days and rest in unixMsecsToOle() is exact integer
// arithmetic.
constexpr qint64 MsecsPerDay = 86'400'000;
constexpr double OleUnixEpoch = 25569.0; // 1970-01-01 as an OLE date
// Years 100 to 9999.
constexpr double MinOleDate = -657434.0;
// Exclusive upper bound: the tests use ole < MaxOleDate, so 2958465.75, the last day at 18:00,
// still passes and 2958466.0 does not.
constexpr double MaxOleDate = 2958466.0;

// OLE dates count whole days with the time of day as a positive fraction, also
// before 1899-12-30; on the wire they become a straight count of milliseconds.
qint64 oleToUnixMsecs(double ole)
{
    // trunc() rounds towards zero, which keeps the day number right for negative dates. For -1.25
    // the day is -1 and the fraction 0.25, that is 06:00, giving (-1 - 25569) * 86400000 +
    // 21600000 = -2209226400000.
    const double days = std::trunc(ole);
    // If the fraction rounds up to a full 86400000 ms, the sum below simply carries into the next
    // day.
    const qint64 ms = std::llround(std::fabs(ole - days) * MsecsPerDay);
    return (qint64(days) - qint64(OleUnixEpoch)) * MsecsPerDay + ms;
}

// Inverse of oleToUnixMsecs(). -2209226400000 divides into -25569 days, rest -64800000; the
// correction makes that -25570 days, rest 21600000; the OLE day is then -1 and the result -1 -
// 0.25 = -1.25.
double unixMsecsToOle(qint64 ms)
{
    qint64 days = ms / MsecsPerDay;
    qint64 rest = ms % MsecsPerDay;
    // C++ division truncates towards zero, so moments before 1970 leave a negative rest. Borrowing
    // one day makes the rest a time of day counted from midnight.
    if (rest < 0) {
        rest += MsecsPerDay;
        --days;
    }
    const qint64 oleDays = days + qint64(OleUnixEpoch);
    const double fraction = double(rest) / MsecsPerDay;
    // On negative OLE days the fraction is subtracted, because its size counts forward from
    // midnight whatever the sign of the day.
    return oleDays >= 0 ? double(oleDays) + fraction : double(oleDays) - fraction;
}

// ---------------------------------------------------------------- encoding

class Encoder
{
public:
    // The writer appends to the caller's array through the pointer, so the array must outlive the
    // encoder.
    explicit Encoder(QByteArray *out)
        : m_w(out)
    { }

    // Chooses the wire form from the variant's own type and calls itself for the elements of
    // arrays and maps. By-reference types are written like their plain counterparts, so that
    // distinction is lost on the wire.
    void value(const Variant &v)
    {
        using T = Variant::Type;
        switch (v.type()) {
        case T::Null:
            m_w.append(nullptr);
            break;
        case T::Boolean:
            m_w.append(v.toBool());
            break;
        case T::Integer:
            m_w.append(v.toInteger());
            break;
        case T::Float:
            m_w.append(v.toFloat());
            break;
        case T::DateTime:
        case T::DateTimeRef: {
            const double ole = v.toDateTime();
            // The tag applies to the item that follows, so the number must be written right after
            // it. Milliseconds become fractional seconds: 25569.5 gives 43200000 ms and is sent as
            // 43200.0. A date outside the range is sent as NaN to keep the tag and number pair
            // complete; Decoder::tagged() refuses it.
            m_w.append(QCborKnownTags::UnixTime_t);
            if (std::isfinite(ole) && ole >= MinOleDate && ole < MaxOleDate)
                m_w.append(double(oleToUnixMsecs(ole)) / 1000.0);
            else
                m_w.append(std::numeric_limits<double>::quiet_NaN());
            break;
        }
        case T::String:
        case T::StringRef:
            m_w.append(v.toString());
            break;
        case T::Bytes:
            m_w.append(v.toBytes());
            break;
        case T::Array: {
            const VariantArray &a = v.toArray();
            m_w.startArray(quint64(a.size()));
            for (const Variant &e : a)
                value(e);
            m_w.endArray();
            break;
        }
        case T::Map: {
            const VariantMap &m = v.toMap();
            // The entry count is declared up front, so exactly one key and one value must follow
            // for each entry; entries keep the order in which the map iterates.
            m_w.startMap(quint64(m.size()));
            for (const auto &[k, e] : m) {
                m_w.append(k);
                value(e);
            }
            m_w.endMap();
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
    // Writes the key "fields" and its list, as the first half of a map the caller has already
    // opened with two entries.
    void fields(const QList<PacketField> &fields)
    {
        m_w.append(QLatin1String("fields"));
        m_w.startArray(quint64(fields.size()));
        for (const PacketField &f : fields) {
            m_w.startMap(3);
            m_w.append(QLatin1String("name"));
            m_w.append(f.name);
            m_w.append(QLatin1String("type"));
            m_w.append(fieldKindName(f.kind));
            m_w.append(QLatin1String("size"));
            // The size has a meaning just for String fields; other kinds write 0, and the decoder
            // does not store a size for them.
            m_w.append(qint64(f.kind == FieldKind::String ? f.size : 0));
            m_w.endMap();
        }
        m_w.endArray();
    }

    // Here the field's kind, not the variant's type, decides the wire form, so a column has one
    // form in all rows apart from nulls. A DateTime cell is the bare OLE double without the tag
    // that value() writes, as Decoder::cell() expects.
    void cell(FieldKind kind, const Variant &v)
    {
        if (v.isNull()) {
            m_w.append(nullptr);
            return;
        }
        switch (kind) {
        case FieldKind::String:
            m_w.append(v.toString());
            break;
        case FieldKind::Float:
            m_w.append(v.toFloat());
            break;
        case FieldKind::Integer:
            m_w.append(v.toInteger());
            break;
        case FieldKind::Boolean:
            m_w.append(v.toBool());
            break;
        case FieldKind::DateTime:
            m_w.append(v.toDateTime());
            break;
        case FieldKind::Blob:
            m_w.append(v.toBytes());
            break;
        }
    }

    void row(const QList<PacketField> &fields, const PacketRow &r)
    {
        // The declared length is the row's own, and a cell past the last field is written as text.
        // Decoder::row() accepts exactly one value per field, so rows must be as wide as the field
        // list to be read back.
        m_w.startArray(quint64(r.size()));
        for (size_t i = 0; i < r.size(); ++i)
            cell(i < size_t(fields.size()) ? fields.at(qsizetype(i)).kind : FieldKind::String,
                 r[i]);
        m_w.endArray();
    }

    void packet(const DataPacket &p)
    {
        m_w.startMap(2);
        // The fields go before the rows so that the decoder knows the column kinds when it reaches
        // the first cell and can skip the generic path.
        fields(p.fields);
        m_w.append(QLatin1String("rows"));
        m_w.startArray(quint64(p.rows.size()));
        for (const PacketRow &r : p.rows)
            row(p.fields, r);
        m_w.endArray();
        m_w.endMap();
    }

    void delta(const DeltaPacket &d)
    {
        // Indexed below by the numeric value of DeltaChange::Kind, so the order here must follow
        // the enum. The same words are matched by Decoder::changeKind().
        static const QLatin1String kinds[]
            = { QLatin1String("insert"), QLatin1String("modify"), QLatin1String("delete") };
        m_w.startMap(2);
        fields(d.fields);
        m_w.append(QLatin1String("changes"));
        m_w.startArray(quint64(d.changes.size()));
        for (const DeltaChange &c : d.changes) {
            m_w.startMap(3);
            m_w.append(QLatin1String("kind"));
            m_w.append(kinds[int(c.kind)]);
            m_w.append(QLatin1String("old"));
            // An insert has no old row and a delete no new one; the missing side is an explicit
            // null, so each change has the three entries declared above. checkChange() enforces
            // the same pairing on reading.
            if (c.kind == DeltaChange::Kind::Insert)
                m_w.append(nullptr);
            else
                row(d.fields, c.oldRow);
            m_w.append(QLatin1String("new"));
            if (c.kind == DeltaChange::Kind::Delete)
                m_w.append(nullptr);
            else
                row(d.fields, c.newRow);
            m_w.endMap();
        }
        m_w.endArray();
        m_w.endMap();
    }

    QCborStreamWriter m_w;
};

// ---------------------------------------------------------------- decoding

class Decoder
{
public:
    // Keeps a reference to the bytes, which must therefore outlive the decoder; the limits are
    // copied.
    Decoder(const QByteArray &bytes, const CborLimits &limits)
        : m_bytes(bytes)
        , m_r(bytes)
        , m_limits(limits)
    { }

    // Entry point, meant for one call per decoder. The input must hold exactly one value: with the
    // bytes 01 02, reading stops after the integer 1 at offset 1, and the leftover byte is an
    // error.
    Variant document()
    {
        if (m_bytes.isEmpty())
            fail(QStringLiteral("nenhum dado recebido"));
        Variant v = value();
        checkReader();
        if (m_r.currentOffset() < m_bytes.size())
            fail(QStringLiteral("há bytes a mais depois do valor"));
        return v;
    }

private:
    // Every refusal that carries a position goes through here. Being noreturn, it lets callers end
    // a switch case or a non-void method with it.
    [[noreturn]] void fail(const QString &what) const
    {
        throw ECborError(QStringLiteral("Dados recebidos inválidos (posição %1): %2.")
                             .arg(m_r.currentOffset())
                             .arg(what));
    }

    // The reader records errors instead of throwing, so this has to run after reader calls to turn
    // a recorded error into an exception. Without it a damaged item could be mistaken for ordinary
    // data or for the end of a container.
    void checkReader() const
    {
        const QCborError e = m_r.lastError();
        if (e.c == QCborError::NoError)
            return;
        // The cases need no break, since fail() never returns.
        switch (e.c) {
        case QCborError::EndOfFile:
            fail(QStringLiteral("os dados terminam no meio de um valor"));
        case QCborError::InvalidUtf8String:
            fail(QStringLiteral("texto com codificação UTF-8 inválida"));
        case QCborError::DataTooLarge:
            fail(QStringLiteral("valor grande demais"));
        case QCborError::NestingTooDeep:
            fail(QStringLiteral("aninhamento profundo demais"));
        case QCborError::UnexpectedBreak:
            fail(QStringLiteral("marca de fim inesperada"));
        default:
            fail(QStringLiteral("estrutura CBOR malformada (código %1)").arg(int(e.c)));
        }
    }

    qint64 remaining() const { return m_bytes.size() - m_r.currentOffset(); }

    // One budget for the whole document, never given back when a container closes. Containers,
    // keys, values and tags count separately: {"a": 1} uses three items and a tagged date two.
    // Exactly maxItems is still allowed.
    void countItem()
    {
        if (++m_items > m_limits.maxItems)
            fail(QStringLiteral("mais de %1 itens").arg(m_limits.maxItems));
    }

    // Capacity to reserve for a container of declared length: never more than
    // the remaining bytes can hold (each item takes at least one byte).
    qsizetype capacityFor(qint64 declared) const
    {
        // With 1000 items declared and 40 bytes left, 40 are reserved. A declared length too large
        // for qint64 arrives negative and gives 0; the real refusal comes in enter().
        return qsizetype(std::max<qint64>(0, std::min(declared, remaining())));
    }

    // Opens the array or map the reader stands on, after checking its declared length against the
    // limits. Pairs with leave(), which takes the depth back down. A container of unknown length
    // passes here and is limited item by item in hasNext().
    void enter()
    {
        if (++m_depth > m_limits.maxDepth)
            fail(QStringLiteral("aninhamento maior que %1 níveis").arg(m_limits.maxDepth));
        const bool known = m_r.isLengthKnown();
        if (known) {
            const quint64 n = m_r.length();
            // A map's length counts pairs, and a pair takes at least two bytes: 30 declared pairs
            // need 60, so 50 remaining bytes are refused. The limit test on n comes first and
            // keeps n * factor from overflowing.
            const quint64 factor = m_r.isMap() ? 2 : 1;
            if (n > quint64(m_limits.maxContainerItems))
                fail(
                    QStringLiteral("coleção com mais de %1 itens").arg(m_limits.maxContainerItems));
            if (n * factor > quint64(std::max<qint64>(remaining(), 0)))
                fail(
                    QStringLiteral("coleção declara %1 itens, mais do que os dados contêm").arg(n));
        }
        if (!m_r.enterContainer())
            checkReader();
        checkReader();
    }

    // Call once hasNext() has returned false: the reader can leave a container only when it has
    // been read to its end.
    void leave(qint64 count)
    {
        checkReader();
        if (count > m_limits.maxContainerItems)
            fail(QStringLiteral("coleção com mais de %1 itens").arg(m_limits.maxContainerItems));
        if (!m_r.leaveContainer())
            checkReader();
        checkReader();
        --m_depth;
    }

    bool hasNext(qint64 count)
    {
        // The error check must follow at once, because a broken item also makes the reader report
        // nothing further, which would pass for a normal end.
        const bool more = m_r.hasNext();
        checkReader();
        // Tested before the next item is read: with a limit of 3, a fourth item is refused while
        // count is 3. This is what bounds containers that declare no length.
        if (more && count >= m_limits.maxContainerItems)
            fail(QStringLiteral("coleção com mais de %1 itens").arg(m_limits.maxContainerItems));
        return more;
    }

    void checkStringLength()
    {
        // Chunked strings declare no total length; joinedChunks() adds up their size as it reads.
        // For the others the checks run before reading, so a huge declared length costs no memory.
        if (!m_r.isLengthKnown())
            return;
        const quint64 n = m_r.length();
        if (n > quint64(m_limits.maxStringBytes))
            fail(QStringLiteral("texto ou binário com mais de %1 bytes")
                     .arg(m_limits.maxStringBytes));
        if (n > quint64(std::max<qint64>(remaining(), 0)))
            fail(QStringLiteral("os dados terminam no meio de um valor"));
    }

    // A string may come in chunks; the limit holds for all of them together.
    template<typename Read> auto joinedChunks(Read read, const char *kind)
    {
        // A string counts as one item, however many chunks it has.
        countItem();
        checkStringLength();
        auto chunk = read();
        // The result takes the type the reader callback delivers, QString for text() and
        // QByteArray for byteString().
        decltype(chunk.data) out;
        while (chunk.status == QCborStreamReader::Ok) {
            if (out.size() + chunk.data.size() > m_limits.maxStringBytes)
                fail(QStringLiteral("%1 com mais de %2 bytes")
                         .arg(QString::fromUtf8(kind))
                         .arg(m_limits.maxStringBytes));
            // The first chunk is moved, so the usual string in one piece is not copied.
            if (out.isEmpty())
                out = std::move(chunk.data);
            else
                out += chunk.data;
            chunk = read();
        }
        // The loop ends on EndOfString or on Error, and only the second is a failure. Reading to
        // the end already moves the reader to the next item, so there is no next() here as there
        // is in integer().
        if (chunk.status == QCborStreamReader::Error)
            checkReader();
        return out;
    }

    QString text()
    {
        return joinedChunks([this] { return m_r.readString(); }, "texto");
    }

    QByteArray byteString()
    {
        return joinedChunks([this] { return m_r.readByteArray(); }, "binário");
    }

    // Reads a CBOR integer of either sign into qint64. CBOR's range reaches from -2^64 to 2^64 -
    // 1, so both ends have to be checked before converting.
    qint64 integer()
    {
        countItem();
        qint64 v = 0;
        if (m_r.isUnsignedInteger()) {
            const quint64 u = m_r.toUnsignedInteger();
            if (u > quint64(std::numeric_limits<qint64>::max()))
                fail(QStringLiteral("inteiro grande demais"));
            v = qint64(u);
        } else {
            // Holds -v; 0 stands for 2^64 after wrapping.
            const quint64 abs = quint64(m_r.toNegativeInteger());
            if (abs == 0 || abs > quint64(1) << 63)
                fail(QStringLiteral("inteiro negativo grande demais"));
            // 2^63 has no positive qint64 counterpart, so the minimum is returned directly rather
            // than by negation; an absolute value of 5 takes the ordinary way to -5.
            v = abs == quint64(1) << 63 ? std::numeric_limits<qint64>::min() : -qint64(abs);
        }
        // Fixed-size items are not consumed by reading their value; without next() the same item
        // would be met again.
        m_r.next();
        checkReader();
        return v;
    }

    bool isFloatItem() const { return m_r.isDouble() || m_r.isFloat() || m_r.isFloat16(); }

    // Half and single precision widen to double without loss. NaN and infinities pass through
    // here; the date paths test for them afterwards.
    double floating()
    {
        countItem();
        double d = 0;
        if (m_r.isDouble())
            d = m_r.toDouble();
        else if (m_r.isFloat())
            d = double(m_r.toFloat());
        else
            d = double(float(m_r.toFloat16()));
        m_r.next();
        checkReader();
        return d;
    }

    bool boolean()
    {
        countItem();
        const bool b = m_r.toBool();
        m_r.next();
        checkReader();
        return b;
    }

    void null()
    {
        countItem();
        m_r.next();
        checkReader();
    }

    double oleFromNumber(double ole)
    {
        if (!std::isfinite(ole) || ole < MinOleDate || ole >= MaxOleDate)
            fail(QStringLiteral("data fora do intervalo dos anos 100 a 9999"));
        return ole;
    }

    // Reads whatever item comes next, recursing through array() and map(); enter() bounds that
    // recursion.
    Variant value()
    {
        checkReader();
        // Booleans, null and undefined are simple types in CBOR, so they must be picked out before
        // the switch, whose SimpleType case refuses whatever remains.
        if (m_r.isBool())
            return Variant(boolean());
        if (m_r.isNull()) {
            null();
            return Variant();
        }
        if (m_r.isUndefined())
            fail(QStringLiteral("valor indefinido não suportado"));
        switch (m_r.type()) {
        case QCborStreamReader::UnsignedInteger:
        case QCborStreamReader::NegativeInteger:
            return Variant(integer());
        case QCborStreamReader::ByteArray:
            return Variant(byteString());
        case QCborStreamReader::String:
            return Variant(text());
        case QCborStreamReader::Array:
            return Variant(array());
        case QCborStreamReader::Map:
            // May return a packet or delta instead of a map, as finishMap() decides.
            return map();
        case QCborStreamReader::Tag:
            return tagged();
        case QCborStreamReader::SimpleType:
            fail(QStringLiteral("valor simples %1 não suportado").arg(int(m_r.toSimpleType())));
        case QCborStreamReader::Float16:
        case QCborStreamReader::Float:
        case QCborStreamReader::Double:
            return Variant(floating());
        case QCborStreamReader::Invalid:
            checkReader();
            fail(QStringLiteral("valor inválido"));
        default:
            break;
        }
        fail(QStringLiteral("tipo de valor não suportado"));
    }

    // Accepts a single tag, epoch time, followed by an integer or float of seconds. A second tag
    // in place of the number is refused.
    Variant tagged()
    {
        countItem();
        const QCborTag tag = m_r.toTag();
        m_r.next();
        checkReader();
        if (tag != QCborTag(QCborKnownTags::UnixTime_t))
            fail(QStringLiteral("marca CBOR %1 não suportada").arg(quint64(tag)));
        double seconds = 0;
        if (m_r.isInteger())
            seconds = double(integer());
        else if (isFloatItem())
            seconds = floating();
        else
            fail(QStringLiteral("data sem número de segundos"));
        const double ms = std::round(seconds * 1000.0);
        // Well beyond the years 100 to 9999; the exact range is checked on the OLE date.
        if (!std::isfinite(ms) || std::fabs(ms) > 3.0e14)
            fail(QStringLiteral("data fora do intervalo dos anos 100 a 9999"));
        // The check above has to precede this cast, since converting NaN or a double outside the
        // qint64 range is undefined behaviour. 43200 seconds become 43200000 ms and then the OLE
        // date 25569.5.
        const double ole = unixMsecsToOle(qint64(ms));
        return Variant::fromDateTime(oleFromNumber(ole));
    }

    VariantArray array()
    {
        countItem();
        VariantArray a;
        // The length must be read before enter(), after which the reader stands on the first
        // element. This runs ahead of the limit checks, so the reservation goes through
        // capacityFor().
        if (m_r.isLengthKnown())
            a.reserve(capacityFor(qint64(m_r.length())));
        enter();
        while (hasNext(a.size()))
            a.append(value());
        leave(a.size());
        return a;
    }

    QString key()
    {
        if (!m_r.isString())
            fail(QStringLiteral("chave de mapa que não é texto"));
        return text();
    }

    Variant map()
    {
        countItem();
        VariantMap m;
        enter();
        // Packet parts read straight into their typed form when the fields came first.
        std::optional<QList<PacketField>> fieldList;
        // A malformed "fields" is not yet an error, because the map may be ordinary data that
        // happens to use that key. The message is kept, and finishMap() throws it if the map turns
        // out to be a packet.
        QString fieldsError;
        std::optional<std::vector<PacketRow>> typedRows;
        std::optional<std::vector<DeltaChange>> typedChanges;
        QSet<QString> keys;
        qint64 count = 0;
        while (hasNext(count)) {
            QString k = key();
            if (keys.contains(k))
                fail(QStringLiteral("chave '%1' repetida").arg(k));
            keys.insert(k);
            // Taken only if a usable "fields" came earlier. When "rows" or "changes" comes first,
            // it is read as a generic value and converted in finishMap().
            if (k == QLatin1String("rows") && fieldList) {
                typedRows = rows(*fieldList);
                // The null entry stands in for the typed rows, so that finishMap() still finds the
                // key.
                m.append({ std::move(k), Variant() });
            } else if (k == QLatin1String("changes") && fieldList) {
                typedChanges = changes(*fieldList);
                m.append({ std::move(k), Variant() });
            } else {
                Variant v = value();
                if (k == QLatin1String("fields") && v.isArray()) {
                    try {
                        fieldList = fields(v.toArray());
                    } catch (const ECborError &e) {
                        fieldsError = e.Message();
                    }
                }
                m.append({ std::move(k), std::move(v) });
            }
            ++count;
        }
        leave(count);
        return finishMap(std::move(m), fieldList, fieldsError, std::move(typedRows),
                         std::move(typedChanges));
    }

    // Decides what a completed map is. {"fields": 1} alone stays a map, while {"fields": [],
    // "rows": []} becomes an empty data packet. Once it counts as a packet, the rules are strict:
    // one body, no other keys and a valid field list.
    Variant finishMap(VariantMap m, const std::optional<QList<PacketField>> &fieldList,
                      const QString &fieldsError, std::optional<std::vector<PacketRow>> typedRows,
                      std::optional<std::vector<DeltaChange>> typedChanges)
    {
        bool hasFields = false, hasRows = false, hasChanges = false;
        QString other;
        for (const auto &entry : m) {
            if (entry.first == QLatin1String("fields"))
                hasFields = true;
            else if (entry.first == QLatin1String("rows"))
                hasRows = true;
            else if (entry.first == QLatin1String("changes"))
                hasChanges = true;
            else if (other.isEmpty())
                other = entry.first;
        }
        if (!hasFields || (!hasRows && !hasChanges))
            return Variant(std::move(m));
        if (hasRows && hasChanges)
            fail(QStringLiteral("pacote com \"rows\" e \"changes\" ao mesmo tempo"));
        if (!other.isEmpty())
            fail(QStringLiteral("pacote com a chave inesperada '%1'").arg(other));
        // No field list means either that fields() refused it or that the value was not an array.
        // The kept message already has its position, so it is thrown as it is instead of through
        // fail().
        if (!fieldList) {
            if (!fieldsError.isEmpty())
                throw ECborError(fieldsError);
            fail(QStringLiteral("\"fields\" do pacote não é uma lista"));
        }
        // By now the map has exactly two entries, since repeated keys, other keys and a double
        // body have been refused; the one that is not "fields" is the body. On the typed path it
        // is just the null placeholder.
        const Variant &body
            = m.at(0).first == QLatin1String("fields") ? m.at(1).second : m.at(0).second;
        if (hasRows) {
            auto p = std::make_shared<DataPacket>();
            p->fields = *fieldList;
            p->rows = typedRows ? std::move(*typedRows) : rowsFromVariant(*fieldList, body);
            return Variant(std::shared_ptr<const DataPacket>(std::move(p)));
        }
        auto d = std::make_shared<DeltaPacket>();
        d->fields = *fieldList;
        d->changes = typedChanges ? std::move(*typedChanges) : changesFromVariant(*fieldList, body);
        return Variant(std::shared_ptr<const DeltaPacket>(std::move(d)));
    }

    // Turns the generic "fields" list into typed definitions. Messages number fields from 1, and
    // keys other than name, type and size are ignored.
    QList<PacketField> fields(const VariantArray &list)
    {
        QList<PacketField> out;
        out.reserve(list.size());
        QSet<QString> names;
        for (qsizetype i = 0; i < list.size(); ++i) {
            const Variant &def = list.at(i);
            if (def.type() != Variant::Type::Map)
                fail(QStringLiteral("a definição do campo %1 não é um mapa").arg(i + 1));
            PacketField f;
            const Variant name = def.value(QStringLiteral("name"));
            const Variant type = def.value(QStringLiteral("type"));
            const Variant size = def.value(QStringLiteral("size"));
            if (name.type() != Variant::Type::String || EmptyName(name.toString()))
                fail(QStringLiteral("o campo %1 não tem nome").arg(i + 1));
            f.name = name.toString();
            if (type.type() != Variant::Type::String
                || !fieldKindFromName(type.toString(), &f.kind))
                fail(QStringLiteral("campo %1 de tipo desconhecido").arg(f.name));
            if (!size.isNull() && size.type() != Variant::Type::Integer)
                fail(QStringLiteral("campo %1 com tamanho que não é inteiro").arg(f.name));
            // A missing size counts as 0, which is fine for other kinds but fails the String check
            // below, where at least 1 is required.
            const qint64 n = size.isNull() ? 0 : size.toInteger();
            if (f.kind == FieldKind::String) {
                if (n < 1 || n > m_limits.maxStringBytes)
                    fail(QStringLiteral("campo %1 com tamanho %2 inválido").arg(f.name).arg(n));
                f.size = int(n);
            }
            // Names are compared without regard to case, so "Nome" and "NOME" in one packet are a
            // repetition; the field keeps its original spelling.
            const QString folded = f.name.toCaseFolded();
            if (names.contains(folded))
                fail(QStringLiteral("campo %1 repetido").arg(f.name));
            names.insert(folded);
            out.append(std::move(f));
        }
        return out;
    }

    static bool EmptyName(const QString &s) { return s.trimmed().isEmpty(); }

    [[noreturn]] void badCell(const PacketField &f, qint64 row, const QString &why) const
    {
        fail(QStringLiteral("linha %1, campo %2: %3").arg(row + 1).arg(f.name, why));
    }

    // Reads one cell as its field's kind demands. Null is accepted for every kind; an item of the
    // wrong type breaks out of the switch unread and reaches the error at the end.
    Variant cell(const PacketField &f, qint64 row)
    {
        checkReader();
        if (m_r.isNull()) {
            null();
            return Variant();
        }
        switch (f.kind) {
        case FieldKind::String:
            if (m_r.isString()) {
                QString s = text();
                // size() counts UTF-16 units, of which a character may take two. For a field of
                // size 10, ten units pass at once; twelve are left to characterCount() to settle.
                if (s.size() > f.size && characterCount(s) > f.size)
                    badCell(f, row, QStringLiteral("texto maior que %1 caracteres").arg(f.size));
                return Variant(std::move(s));
            }
            break;
        case FieldKind::Float:
            if (isFloatItem())
                return Variant(floating());
            // Whole numbers are accepted in a Float field and stored as double, so 3 becomes 3.0.
            if (m_r.isInteger())
                return Variant(double(integer()));
            break;
        case FieldKind::Integer:
            if (m_r.isInteger())
                return Variant(integer());
            break;
        case FieldKind::Boolean:
            if (m_r.isBool())
                return Variant(boolean());
            break;
        case FieldKind::DateTime:
            // Dates in cells are bare OLE numbers: 25569.5 is noon on 1970-01-01. A tagged date is
            // neither float nor integer for the reader and ends in the type error.
            if (isFloatItem() || m_r.isInteger()) {
                const double d = isFloatItem() ? floating() : double(integer());
                if (!std::isfinite(d) || d < MinOleDate || d >= MaxOleDate)
                    badCell(f, row, QStringLiteral("data fora do intervalo dos anos 100 a 9999"));
                return Variant::fromDateTime(d);
            }
            break;
        case FieldKind::Blob:
            if (m_r.isByteArray())
                return Variant(byteString());
            break;
        }
        badCell(f, row, QStringLiteral("valor que não é do tipo %1").arg(fieldKindName(f.kind)));
    }

    PacketRow row(const QList<PacketField> &fieldList, qint64 index)
    {
        checkReader();
        if (!m_r.isArray())
            fail(QStringLiteral("a linha %1 não é uma lista").arg(index + 1));
        countItem();
        const qsizetype width = fieldList.size();
        // A wrong declared width is refused before any cell is read; rows without a declared
        // length are checked in and after the loop.
        if (m_r.isLengthKnown() && m_r.length() != quint64(width))
            fail(QStringLiteral("a linha %1 tem %2 valores, o pacote tem %3 campos")
                     .arg(index + 1)
                     .arg(m_r.length())
                     .arg(width));
        PacketRow r;
        r.reserve(size_t(width));
        enter();
        while (hasNext(qint64(r.size()))) {
            // Must come before the cell is read, because fieldList.at() below would otherwise be
            // asked for an index past the last field.
            if (qsizetype(r.size()) == width)
                fail(QStringLiteral("a linha %1 tem mais valores que os %2 campos")
                         .arg(index + 1)
                         .arg(width));
            r.push_back(cell(fieldList.at(qsizetype(r.size())), index));
        }
        if (qsizetype(r.size()) != width)
            fail(QStringLiteral("a linha %1 tem %2 valores, o pacote tem %3 campos")
                     .arg(index + 1)
                     .arg(r.size())
                     .arg(width));
        leave(qint64(r.size()));
        return r;
    }

    std::vector<PacketRow> rows(const QList<PacketField> &fieldList)
    {
        checkReader();
        if (!m_r.isArray())
            fail(QStringLiteral("\"rows\" do pacote não é uma lista"));
        countItem();
        std::vector<PacketRow> out;
        if (m_r.isLengthKnown())
            out.reserve(size_t(capacityFor(qint64(m_r.length()))));
        enter();
        // The number of rows read so far doubles as the zero-based index used in error messages.
        while (hasNext(qint64(out.size())))
            out.push_back(row(fieldList, qint64(out.size())));
        leave(qint64(out.size()));
        return out;
    }

    std::vector<DeltaChange> changes(const QList<PacketField> &fieldList)
    {
        checkReader();
        if (!m_r.isArray())
            fail(QStringLiteral("\"changes\" do pacote não é uma lista"));
        countItem();
        std::vector<DeltaChange> out;
        enter();
        while (hasNext(qint64(out.size()))) {
            const qint64 index = qint64(out.size());
            checkReader();
            if (!m_r.isMap())
                fail(QStringLiteral("a alteração %1 não é um mapa").arg(index + 1));
            countItem();
            enter();
            DeltaChange c;
            bool hasKind = false, hasOld = false, hasNew = false;
            // An absent "old" or "new" counts as null, so an insert may leave out "old"
            // altogether.
            bool oldNull = true, newNull = true;
            qint64 count = 0;
            while (hasNext(count)) {
                const QString k = key();
                // Points at the flag of the key just read, or at nothing for an unknown key; the
                // one flag then serves to detect repetition and presence.
                bool *seen = k == QLatin1String("kind") ? &hasKind
                    : k == QLatin1String("old")         ? &hasOld
                    : k == QLatin1String("new")         ? &hasNew
                                                        : nullptr;
                if (!seen)
                    fail(QStringLiteral("alteração %1 com a chave inesperada '%2'")
                             .arg(index + 1)
                             .arg(k));
                if (*seen)
                    fail(QStringLiteral("chave '%1' repetida").arg(k));
                *seen = true;
                if (k == QLatin1String("kind")) {
                    if (!m_r.isString())
                        fail(QStringLiteral("alteração %1 de tipo desconhecido").arg(index + 1));
                    c.kind = changeKind(text(), index);
                } else {
                    checkReader();
                    const bool isNull = m_r.isNull();
                    PacketRow r;
                    if (isNull)
                        null();
                    else
                        r = row(fieldList, index);
                    if (k == QLatin1String("old")) {
                        oldNull = isNull;
                        c.oldRow = std::move(r);
                    } else {
                        newNull = isNull;
                        c.newRow = std::move(r);
                    }
                }
                ++count;
            }
            leave(count);
            if (!hasKind)
                fail(QStringLiteral("alteração %1 sem \"kind\"").arg(index + 1));
            // Checked only after the whole map has been read, because the keys may come in any
            // order and "kind" may be last.
            checkChange(c.kind, oldNull, newNull, index);
            out.push_back(std::move(c));
        }
        leave(qint64(out.size()));
        return out;
    }

    DeltaChange::Kind changeKind(const QString &s, qint64 index) const
    {
        if (s == QLatin1String("insert"))
            return DeltaChange::Kind::Insert;
        if (s == QLatin1String("modify"))
            return DeltaChange::Kind::Modify;
        if (s == QLatin1String("delete"))
            return DeltaChange::Kind::Delete;
        fail(QStringLiteral("alteração %1 de tipo '%2' desconhecido").arg(index + 1).arg(s));
    }

    void checkChange(DeltaChange::Kind kind, bool oldNull, bool newNull, qint64 index) const
    {
        const bool wantOld = kind != DeltaChange::Kind::Insert;
        const bool wantNew = kind != DeltaChange::Kind::Delete;
        // Each comparison is true when a wanted row is missing or an unwanted one is present. An
        // insert with an old row has wantOld false and oldNull false, which are equal, so it is
        // refused; a modify needs both rows.
        if (wantOld == oldNull || wantNew == newNull)
            fail(QStringLiteral("alteração %1: \"old\" e \"new\" não combinam com o tipo")
                     .arg(index + 1));
    }

    // Counterpart of row() for bodies read before their fields were known. The map has been
    // consumed by then, so the position in an error message lies after it, and the row and field
    // numbers or names locate the fault.
    PacketRow rowFromVariant(const QList<PacketField> &fieldList, const Variant &v, qint64 index)
    {
        if (!v.isArray())
            fail(QStringLiteral("a linha %1 não é uma lista").arg(index + 1));
        const VariantArray &a = v.toArray();
        if (a.size() != fieldList.size())
            fail(QStringLiteral("a linha %1 tem %2 valores, o pacote tem %3 campos")
                     .arg(index + 1)
                     .arg(a.size())
                     .arg(fieldList.size()));
        PacketRow r(a.begin(), a.end());
        for (qsizetype i = 0; i < fieldList.size(); ++i) {
            Variant &c = r[size_t(i)];
            // Dates inside packets are plain OLE numbers, never the tagged form.
            if (c.isDateTime())
                badCell(fieldList.at(i), index, QStringLiteral("data marcada dentro de um pacote"));
            // An empty text means the cell fits its field. The cell is handled by reference in the
            // row's own copy, so the generic value stays unchanged.
            const QString why = normalizeCell(fieldList.at(i), c);
            if (!why.isEmpty())
                badCell(fieldList.at(i), index, why);
            // Tagged dates were refused above, so a date at this point comes from the conversion
            // of a plain number and still needs its range checked.
            if (c.isDateTime())
                oleChecked(fieldList.at(i), index, c.toDateTime());
        }
        return r;
    }

    // Applies the same bounds as cell(), so a date is accepted or refused alike whichever order
    // the packet's keys came in.
    void oleChecked(const PacketField &f, qint64 row, double d) const
    {
        if (!std::isfinite(d) || d < MinOleDate || d >= MaxOleDate)
            badCell(f, row, QStringLiteral("data fora do intervalo dos anos 100 a 9999"));
    }

    std::vector<PacketRow> rowsFromVariant(const QList<PacketField> &fieldList, const Variant &body)
    {
        if (!body.isArray())
            fail(QStringLiteral("\"rows\" do pacote não é uma lista"));
        std::vector<PacketRow> out;
        out.reserve(size_t(body.toArray().size()));
        for (const Variant &v : body.toArray())
            out.push_back(rowFromVariant(fieldList, v, qint64(out.size())));
        return out;
    }

    // Counterpart of changes() for a body read before "fields". Repeated keys need no test here,
    // because map() refused them when the change was read.
    std::vector<DeltaChange> changesFromVariant(const QList<PacketField> &fieldList,
                                                const Variant &body)
    {
        if (!body.isArray())
            fail(QStringLiteral("\"changes\" do pacote não é uma lista"));
        std::vector<DeltaChange> out;
        for (const Variant &v : body.toArray()) {
            const qint64 index = qint64(out.size());
            if (v.type() != Variant::Type::Map)
                fail(QStringLiteral("a alteração %1 não é um mapa").arg(index + 1));
            for (const auto &entry : v.toMap()) {
                if (entry.first != QLatin1String("kind") && entry.first != QLatin1String("old")
                    && entry.first != QLatin1String("new"))
                    fail(QStringLiteral("alteração %1 com a chave inesperada '%2'")
                             .arg(index + 1)
                             .arg(entry.first));
            }
            const Variant kind = v.value(QStringLiteral("kind"));
            if (!kind.isString())
                fail(QStringLiteral("alteração %1 sem \"kind\"").arg(index + 1));
            DeltaChange c;
            c.kind = changeKind(kind.toString(), index);
            const Variant oldRow = v.value(QStringLiteral("old"));
            const Variant newRow = v.value(QStringLiteral("new"));
            // The pairing is checked before the rows are converted, so a null side is known to be
            // allowed when it is skipped below.
            checkChange(c.kind, oldRow.isNull(), newRow.isNull(), index);
            if (!oldRow.isNull())
                c.oldRow = rowFromVariant(fieldList, oldRow, index);
            if (!newRow.isNull())
                c.newRow = rowFromVariant(fieldList, newRow, index);
            out.push_back(std::move(c));
        }
        return out;
    }

    const QByteArray &m_bytes;
    // Mutable so that const helpers such as fail(), checkReader() and remaining() may call any of
    // the reader's functions.
    mutable QCborStreamReader m_r;
    CborLimits m_limits;
    // Only grows, while m_depth goes back down in leave(). Neither is reset, so a decoder serves
    // for one document.
    qint64 m_items = 0;
    int m_depth = 0;
};

} // namespace

namespace Cbor {

QByteArray encode(const Variant &v)
{
    QByteArray out;
    // The temporary encoder and its writer are gone at the end of this statement, before the array
    // is returned.
    Encoder(&out).value(v);
    return out;
}

// Returns the complete value or throws ECborError; there is no partial result. Each call has its
// own decoder, so the limits on items and depth start afresh.
Variant decode(const QByteArray &bytes, const CborLimits &limits)
{
    return Decoder(bytes, limits).document();
}

} // namespace Cbor
