/*
 * Encodes rows of typed cells directly as CBOR, each row an array with one element per packet
 * field. A row is beginRow(), one cell call per field in field order, then endRow(), with m_column
 * marking the field whose turn it is. The bytes go either to rows held here, which finish() hands
 * over as a packet, or to a caller's array, which take() empties between rows.
 */
#include "packetrowwriter.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace {

// Bytes of the first count characters of s, or nullopt when s is not valid
// UTF-8 up to there.
std::optional<qsizetype> utf8Prefix(QByteArrayView s, int count)
{
    // Past the end this reads 0, which is no continuation byte, so a sequence cut short by the end
    // of the text fails without a bounds check.
    const auto at = [&s](qsizetype i) { return i < s.size() ? uchar(s[i]) : uchar(0); };
    const auto continues = [&at](qsizetype i) { return (at(i) & 0xc0) == 0x80; };
    // Most texts are ASCII to the end or to the cut: eight bytes at a time.
    qsizetype i = 0;
    const qsizetype asciiEnd = std::min(s.size(), qsizetype(count));
    for (quint64 word; i + 8 <= asciiEnd; i += 8) {
        std::memcpy(&word, s.data() + i, sizeof word);
        // Tests the top bit of all eight bytes; on a hit, i stays at the start of the word and the
        // byte loop below finds the exact place.
        if (word & 0x8080808080808080u)
            break;
    }
    while (i < asciiEnd && uchar(s[i]) < 0x80)
        ++i;
    if (i == asciiEnd)
        return i;
    // n counts characters and i bytes, equal so far because everything before is ASCII. For "aéb"
    // with count 2 the loop starts at 1, takes the two bytes of "é" and returns 3.
    for (int n = int(i); n < count && i < s.size(); ++n) {
        const uchar c = at(i);
        qsizetype length = 1;
        if (c < 0x80) {
        } else if (c >= 0xc2 && c <= 0xdf) {
            // 0xc0 and 0xc1 are left out because they could only begin overlong forms of ASCII.
            length = 2;
        } else if (c >= 0xe0 && c <= 0xef) {
            const uchar c1 = at(i + 1);
            // No overlong forms, no surrogates.
            if ((c == 0xe0 && c1 < 0xa0) || (c == 0xed && c1 > 0x9f))
                return std::nullopt;
            length = 3;
        } else if (c >= 0xf0 && c <= 0xf4) {
            const uchar c1 = at(i + 1);
            // The first test refuses overlong forms, the second code points above U+10FFFF.
            if ((c == 0xf0 && c1 < 0x90) || (c == 0xf4 && c1 > 0x8f))
                return std::nullopt;
            length = 4;
        } else {
            return std::nullopt;
        }
        for (qsizetype k = 1; k < length; ++k) {
            if (!continues(i + k))
                return std::nullopt;
        }
        i += length;
    }
    return i;
}

} // namespace

PacketRowWriter::PacketRowWriter(QList<PacketField> fields)
    : m_fields(std::move(fields))
    , m_rows(std::make_shared<EncodedRows>())
    , m_w(std::make_unique<CborWriter>(&m_rows->bytes))
{ }

// There is no m_rows in this mode, so beginRow() records no row starts and finish() cannot be
// used.
PacketRowWriter::PacketRowWriter(QList<PacketField> fields, QByteArray *out)
    : m_fields(std::move(fields))
    , m_out(out)
    , m_w(std::make_unique<CborWriter>(out))
{ }

QByteArray PacketRowWriter::take()
{
    Q_ASSERT(m_out && m_column == 0);
    // Read while the writer still exists; the size of this piece is the room reserved for the
    // next.
    const qsizetype room = m_w->size();
    // The writer trims its array as it ends: before the array is taken.
    m_w.reset();
    QByteArray taken = std::exchange(*m_out, QByteArray());
    m_w = std::make_unique<CborWriter>(m_out);
    m_w->reserve(room);
    return taken;
}

void PacketRowWriter::beginRow()
{
    Q_ASSERT(m_column == 0);
    // Taken before the array header is written, so each start points at the header of its row.
    if (m_rows)
        m_rows->starts.push_back(m_w->size());
    m_w->startArray(quint64(m_fields.size()));
}

void PacketRowWriter::endRow()
{
    // The header already promised this many elements; a row with fewer or more would garble what
    // follows.
    Q_ASSERT(m_column == m_fields.size());
    m_column = 0;
}

void PacketRowWriter::text(QStringView s)
{
    m_w->text(leadingCharacters(s, next(FieldKind::String).size));
}

void PacketRowWriter::text(QByteArrayView utf8)
{
    const PacketField &f = next(FieldKind::String);
    // Valid UTF-8 is cut and written as it is, without a detour through UTF-16.
    if (const auto kept = utf8Prefix(utf8, f.size)) {
        m_w->utf8(utf8.first(*kept));
        return;
    }
    // Decoding puts replacement characters in place of the malformed bytes, so the output is valid
    // text.
    m_w->text(leadingCharacters(QString::fromUtf8(utf8), f.size));
}

void PacketRowWriter::integer(qint64 v)
{
    next(FieldKind::Integer);
    m_w->integer(v);
}

void PacketRowWriter::boolean(bool b)
{
    next(FieldKind::Boolean);
    m_w->boolean(b);
}

void PacketRowWriter::cell(const Variant &v)
{
    if (v.isNull()) {
        null();
        return;
    }
    Q_ASSERT(m_column < m_fields.size());
    switch (m_fields.at(m_column).kind) {
    case FieldKind::String:
        text(v.toString());
        break;
    case FieldKind::Float:
        number(v.toFloat());
        break;
    case FieldKind::DateTime:
        dateTime(v.toDateTime());
        break;
    case FieldKind::Integer:
        integer(v.toInteger());
        break;
    case FieldKind::Boolean:
        boolean(v.toBool());
        break;
    case FieldKind::Blob:
        // This case writes without a typed call, so it moves the column itself; the others leave
        // that to the method they call.
        ++m_column;
        m_w->bytes(v.toBytes());
        break;
    }
}

std::shared_ptr<DataPacket> PacketRowWriter::finish()
{
    Q_ASSERT(m_column == 0 && m_rows);
    auto p = std::make_shared<DataPacket>();
    p->fields = m_fields;
    m_w->finish();
    // The packet takes the rows and fresh ones replace them, so another packet of the same fields
    // can follow. The old writer still points into the handed-over bytes, which the packet keeps
    // alive until the next line replaces it.
    p->encoded = std::exchange(m_rows, std::make_shared<EncodedRows>());
    m_w = std::make_unique<CborWriter>(&m_rows->bytes);
    return p;
}
