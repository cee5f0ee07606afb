/*
 * Keeps a table by column: a cell is one 64-bit word plus a null bit, in segments of SegmentSlots
 * cells, and the word of a text or blob tells where its contents lie in one of two arenas. Rows
 * have a fixed slot, and m_order lists the slots in row order, so inserting and removing move no
 * cells. Loading appends one cell to each column and then calls endRow(). A store made by
 * fromRows() keeps rows of Variant in m_values instead, and m_holdsValues picks the path in the
 * methods that serve both.
 */
#include "rowstore.h"

#include <QStringDecoder>

#include <algorithm>
#include <cstring>
#include <numeric>

namespace {

// A text's place: its offset in the arena above, its length below. Lengths
// that do not fit are written in the arena before the text. Texts of
// Latin-1 characters only live in the byte arena, a byte a character.
constexpr int LengthBits = 24;
// A text's word holds the offset from bit 24 up, this flag in bit 23 and the length in the 23 bits
// below. Lengths up to 8388606 fit; 8388607, all those bits set, says that the real length stands
// in the arena.
constexpr quint64 Latin1 = quint64(1) << (LengthBits - 1);
constexpr quint64 LongLength = Latin1 - 1;
constexpr size_t LengthUnits16 = sizeof(quint64) / sizeof(char16_t);

bool isLatin1(const char16_t *text, qsizetype length)
{
    // The units are ORed together, so a bit above the low eight in one of them shows in the
    // result. An empty text gives 0 and counts as Latin-1.
    char16_t all = 0;
    for (qsizetype i = 0; i < length; ++i)
        all |= text[i];
    return all < 0x100;
}

quint64 wordOf(double d)
{
    quint64 w;
    std::memcpy(&w, &d, sizeof w);
    return w;
}

double doubleOf(quint64 w)
{
    double d;
    std::memcpy(&d, &w, sizeof d);
    return d;
}

// Room for a text of length units at the arena's end, after its length
// when it is long: where the text goes, and in *word its place.
template<typename Arena, typename Unit> Unit *room(Arena &arena, qsizetype length, quint64 *word)
{
    const quint64 n = quint64(length);
    // The length takes 8 units in the byte arena and 4 in the UTF-16 one. A text of 5 units at
    // offset 100 needs none, and its word is 100 << 24 | 5.
    const size_t prefix = n >= LongLength ? sizeof(quint64) / sizeof(Unit) : 0;
    quint64 offset = 0;
    Unit *at = arena.append(prefix + size_t(length), &offset);
    // Copied as bytes, since the place in the arena need not be aligned for a quint64.
    if (prefix)
        std::memcpy(at, &n, sizeof n);
    *word = offset << LengthBits | std::min(n, LongLength);
    return at + prefix;
}

template<typename Unit, typename Arena>
quint64 place(Arena &arena, const Unit *data, qsizetype length)
{
    quint64 word = 0;
    std::copy_n(data, length, room<Arena, Unit>(arena, length, &word));
    return word;
}

template<typename Unit, typename Arena>
std::pair<const Unit *, qsizetype> placed(const Arena &arena, quint64 word)
{
    // The pointer is good only until the next append, which may move a block that is still
    // growing.
    const Unit *at = arena.at(word >> LengthBits);
    // The mask also drops the Latin1 flag, so words with and without it are read alike.
    quint64 n = word & LongLength;
    if (n == LongLength) {
        std::memcpy(&n, at, sizeof n);
        at += sizeof(quint64) / sizeof(Unit);
    }
    return { at, qsizetype(n) };
}

} // namespace

template<typename Unit> Unit *TRowStore::Arena<Unit>::append(size_t length, quint64 *offset)
{
    // A text is never split over two blocks, because readers get one pointer and a length. One of
    // BlockUnits or more gets a block of its own, and whatever follows it starts another.
    if (m_blocks.empty() || m_blocks.back().size() + length >= BlockUnits) {
        m_blocks.emplace_back();
        // The first block grows as it fills (small tables stay small).
        if (length >= BlockUnits)
            m_blocks.back().reserve(length);
        else if (m_blocks.size() > 1)
            m_blocks.back().reserve(BlockUnits);
    }
    auto &block = m_blocks.back();
    const size_t start = block.size();
    // Doubling keeps the copying low while the first block grows: with room for 100, 90 used and
    // 20 more asked for, it goes to 200. A text that gets here fits below BlockUnits, so the cap
    // never cuts its room.
    if (block.capacity() < start + length)
        block.reserve(std::min(BlockUnits, std::max(2 * block.capacity(), start + length)));
    block.resize(start + length);
    *offset = quint64(m_blocks.size() - 1) << Bits | start;
    return block.data() + start;
}

template<typename Unit> void TRowStore::Arena<Unit>::reserve(size_t units)
{
    if (m_blocks.empty())
        m_blocks.emplace_back();
    // Only a first block is enlarged ahead; append() reserves the later ones itself.
    if (m_blocks.size() == 1)
        m_blocks.back().reserve(std::min(BlockUnits, m_blocks.back().size() + units));
}

template<typename Unit> void TRowStore::Arena<Unit>::backTo(std::pair<size_t, size_t> end)
{
    // end is the number of blocks and the units used in the last one. Since append() writes only
    // to the last block, cutting these two undoes everything added since.
    m_blocks.resize(end.first);
    if (!m_blocks.empty())
        m_blocks.back().resize(end.second);
}

template<typename Unit> void TRowStore::Arena<Unit>::shrinkToFit()
{
    // The data may move here, but words hold offsets and not pointers, so they stay right.
    if (!m_blocks.empty())
        m_blocks.back().shrink_to_fit();
    m_blocks.shrink_to_fit();
}

template<typename Unit> size_t TRowStore::Arena<Unit>::memoryBytes() const
{
    size_t n = m_blocks.capacity() * sizeof(m_blocks.front());
    for (const auto &block : m_blocks)
        n += block.capacity() * sizeof(Unit);
    return n;
}

TRowStore::TRowStore(const QList<FieldKind> &kinds)
{
    m_columns.reserve(size_t(kinds.size()));
    for (FieldKind k : kinds)
        m_columns.push_back(Column { k, {} });
}

TRowStore TRowStore::fromRows(const QList<FieldKind> &kinds, std::vector<PacketRow> rows)
{
    TRowStore store(kinds);
    // The rows are kept as they came, not spread into columns; row i starts out as slot i.
    store.m_holdsValues = true;
    store.m_values = std::move(rows);
    store.m_slots = quint32(store.m_values.size());
    store.m_order.resize(store.m_values.size());
    std::iota(store.m_order.begin(), store.m_order.end(), 0u);
    return store;
}

QList<FieldKind> TRowStore::kindsOf(const QList<PacketField> &fields)
{
    QList<FieldKind> kinds;
    kinds.reserve(fields.size());
    for (const PacketField &f : fields)
        kinds.append(f.kind);
    return kinds;
}

void TRowStore::clear()
{
    // The columns and their kinds stay, so the store can be filled again from slot 0.
    for (Column &c : m_columns)
        c.segments.clear();
    m_order.clear();
    m_values.clear();
    m_text.clear();
    m_bytes.clear();
    m_slots = 0;
}

void TRowStore::shrinkToFit()
{
    for (Column &c : m_columns) {
        if (!c.segments.empty()) {
            c.segments.back().words.shrink_to_fit();
            c.segments.back().nulls.shrink_to_fit();
        }
        c.segments.shrink_to_fit();
    }
    m_order.shrink_to_fit();
    m_values.shrink_to_fit();
    m_text.shrinkToFit();
    m_bytes.shrinkToFit();
}

void TRowStore::reserve(size_t rows, size_t textUnits, size_t bytes)
{
    const size_t slotCount = m_slots + rows;
    for (Column &c : m_columns) {
        // The number of segments is rounded up, so one slot past a full segment counts as another
        // segment.
        c.segments.reserve((slotCount + SegmentSlots - 1) / SegmentSlots);
        if (c.segments.empty() && rows > 0)
            c.segments.emplace_back();
        // Only a lone first segment gets its room here, as pushCell() reserves each later one
        // whole. Null bits go 64 to a word: 100 slots need 2 words.
        if (c.segments.size() == 1) {
            const size_t first = std::min<size_t>(slotCount, SegmentSlots);
            c.segments.back().words.reserve(first);
            c.segments.back().nulls.reserve((first + 63) / 64);
        }
    }
    m_order.reserve(m_order.size() + rows);
    m_text.reserve(textUnits);
    m_bytes.reserve(bytes);
}

bool TRowStore::isNull(size_t row, int column) const
{
    const quint32 slot = m_order[row];
    if (m_holdsValues)
        return valueAt(slot, column).isNull();
    return nullAt(m_columns[size_t(column)], slot);
}

const Variant &TRowStore::valueAt(quint32 slot, int column) const
{
    // Rows of values may be short (a query's rows are not checked).
    static const Variant none;
    // Rows built through addSlot() or replace() are filled up to the column count, but those given
    // to fromRows() may end early, and a cell past the end reads as null.
    const PacketRow &r = m_values[slot];
    return size_t(column) < r.size() ? r[size_t(column)] : none;
}

Variant TRowStore::cell(size_t row, int column) const
{
    if (m_holdsValues)
        return valueAt(m_order[row], column);
    // Asked before the word is read: a null's word is 0, which would otherwise pass for a number
    // 0, false or a text at offset 0.
    if (isNull(row, column))
        return Variant();
    const Column &c = m_columns[size_t(column)];
    const quint64 w = wordAt(c, m_order[row]);
    switch (c.kind) {
    case FieldKind::String: {
        // The flag tells which arena the offset belongs to; the same offset in the other one is a
        // different text.
        if (w & Latin1) {
            const auto [data, n] = placed<char>(m_bytes, w);
            return n == 0 ? Variant(QString()) : Variant(QString::fromLatin1(data, n));
        }
        const auto [data, n] = placed<char16_t>(m_text, w);
        return n == 0 ? Variant(QString())
                      : Variant(QString(reinterpret_cast<const QChar *>(data), n));
    }
    case FieldKind::Float:
        return Variant(doubleOf(w));
    case FieldKind::Integer:
        return Variant(qint64(w));
    case FieldKind::Boolean:
        return Variant(w != 0);
    case FieldKind::DateTime:
        return Variant::fromDateTime(doubleOf(w));
    case FieldKind::Blob: {
        const auto [data, n] = placed<char>(m_bytes, w);
        return Variant(QByteArray(data, n));
    }
    }
    return Variant();
}

PacketRow TRowStore::row(size_t row) const
{
    // Returned as held, so it may have fewer cells than there are columns.
    if (m_holdsValues)
        return m_values[m_order[row]];
    PacketRow r;
    r.reserve(m_columns.size());
    for (int c = 0; c < columnCount(); ++c)
        r.push_back(cell(row, c));
    return r;
}

void TRowStore::pushCell(Column &c, quint64 word, bool null)
{
    // A cell's slot is simply its position in the column. Each column must therefore get exactly
    // one cell before endRow(), or its later cells would belong to the wrong rows.
    if (c.segments.empty() || c.segments.back().words.size() == SegmentSlots) {
        c.segments.emplace_back();
        if (c.segments.size() > 1) {
            c.segments.back().words.reserve(SegmentSlots);
            c.segments.back().nulls.reserve(SegmentSlots / 64);
        }
    }
    Segment &s = c.segments.back();
    const size_t i = s.words.size();
    s.words.push_back(word);
    // Each 64th cell starts a new word of null bits, zeroed, so only nulls need a bit set.
    if (i % 64 == 0)
        s.nulls.push_back(0);
    if (null)
        s.nulls.back() |= quint64(1) << (i % 64);
}

void TRowStore::setNull(Column &c, quint32 slot, bool null)
{
    // The low bits of the slot give the place in its segment and the high bits the segment. Place
    // 70 has its null bit in word 1, bit 6.
    const quint32 i = slot & (SegmentSlots - 1);
    quint64 &bits = c.segments[slot >> SegmentBits].nulls[i / 64];
    const quint64 bit = quint64(1) << (i % 64);
    if (null)
        bits |= bit;
    else
        bits &= ~bit;
}

quint64 TRowStore::placeText(const QChar *text, qsizetype length)
{
    const auto *units = reinterpret_cast<const char16_t *>(text);
    // Latin-1 text takes half the bytes this way, at the price of reading it through once first.
    return isLatin1(units, length) ? placeNarrowed(units, length)
                                   : place<char16_t>(m_text, units, length);
}

quint64 TRowStore::placeNarrowed(const char16_t *units, qsizetype length)
{
    quint64 word = 0;
    // Narrowing loses nothing only because both callers have checked the units with isLatin1().
    std::copy_n(units, length, room<Arena<char>, char>(m_bytes, length, &word)); // a unit a byte
    return word | Latin1;
}

quint64 TRowStore::placeBytes(const char *bytes, qsizetype length)
{
    // Blobs carry no Latin1 flag: cell() knows the arena from the column's kind.
    return place<char>(m_bytes, bytes, length);
}

void TRowStore::appendNull(int column)
{
    pushCell(m_columns[size_t(column)], 0, true);
}

void TRowStore::appendBoolean(int column, bool b)
{
    pushCell(m_columns[size_t(column)], b ? 1 : 0, false);
}

void TRowStore::appendInteger(int column, qint64 i)
{
    pushCell(m_columns[size_t(column)], quint64(i), false);
}

void TRowStore::appendFloat(int column, double d)
{
    pushCell(m_columns[size_t(column)], wordOf(d), false);
}

// Returns the number of characters, or -1 when the text is too long or has anything but Latin-1,
// and then *word is not set and the caller must place the text another way.
qsizetype TRowStore::appendLatin1(QByteArrayView utf8, quint64 *word)
{
    // Texts are mostly Latin-1 (Portuguese): ASCII bytes as they come, and
    // the two-byte sequences of U+0080 to U+00FF folded into one byte.
    if (quint64(utf8.size()) >= LongLength)
        return -1;
    quint64 offset = 0;
    // Takes a byte for each UTF-8 byte, the most the result can need; what folding saves is given
    // back at the end.
    char *const start = m_bytes.append(size_t(utf8.size()), &offset);
    char *out = start;
    const auto *src = reinterpret_cast<const uchar *>(utf8.data());
    const auto *const end = src + utf8.size();
    while (src != end) {
        // For C3 A9 the second branch gives 3 << 6 | 0x29 = 0xE9. Only C2 and C3 lead to U+0080 to
        // U+00FF, and a lead byte at the very end or without its continuation byte is refused.
        if (*src < 0x80) {
            *out++ = char(*src++);
        } else if ((*src == 0xC2 || *src == 0xC3) && end - src > 1 && (src[1] & 0xC0) == 0x80) {
            *out++ = char((src[0] & 0x1F) << 6 | (src[1] & 0x3F));
            src += 2;
        } else {
            m_bytes.dropBack(size_t(utf8.size()));
            return -1;
        }
    }
    const qsizetype n = out - start;
    m_bytes.dropBack(size_t(utf8.size() - n));
    *word = offset << LengthBits | Latin1 | quint64(n);
    return n;
}

// Returns false for invalid UTF-8, with no cell added and *characters not set, so the caller still
// owes the column a cell for this row.
bool TRowStore::appendUtf8(int column, QByteArrayView utf8, qsizetype limit, qsizetype *characters)
{
    Column &c = m_columns[size_t(column)];
    quint64 word = 0;
    if (const qsizetype n = appendLatin1(utf8, &word); n >= 0) {
        *characters = n;
        pushCell(c, word, false);
        return true;
    }
    // Decoded at the end of the UTF-16 arena (UTF-8 never takes fewer units),
    // after room for its length when it may be long.
    const size_t units = size_t(utf8.size());
    // The decoded length is not known yet, so the UTF-8 size decides. It is never smaller, so a
    // text that turns out long is sure to have the room for its length.
    const size_t prefix = quint64(utf8.size()) >= LongLength ? LengthUnits16 : 0;
    quint64 offset = 0;
    char16_t *const at = m_text.append(prefix + units, &offset);
    char16_t *const begin = at + prefix;
    // Stateless makes a sequence cut off at the end an error, instead of keeping it for a next
    // call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QChar *end = decoder.appendToBuffer(reinterpret_cast<QChar *>(begin), utf8);
    if (decoder.hasError()) {
        m_text.dropBack(prefix + units);
        return false;
    }
    const qsizetype n = reinterpret_cast<const char16_t *>(end) - begin;
    qsizetype count = n;
    // Surrogate pairs are counted as one character only when the units exceed the limit. Otherwise
    // the unit count is reported, which is within the limit anyway.
    if (n > limit) {
        for (const char16_t *u = begin; u != begin + n; ++u)
            count -= QChar::isLowSurrogate(*u) ? 1 : 0;
    }
    *characters = count;
    // Latin-1 text can still arrive here, for instance when its UTF-8 was too long for
    // appendLatin1(). It is copied to the byte arena before its UTF-16 units are given up.
    if (isLatin1(begin, n)) {
        word = placeNarrowed(begin, n);
        m_text.dropBack(prefix + units);
    } else if (quint64(n) >= LongLength) {
        const quint64 length = quint64(n);
        std::memcpy(at, &length, sizeof length);
        // The length and the n units stay; only the unused tail goes.
        m_text.dropBack(units - size_t(n));
        word = offset << LengthBits | LongLength;
    } else {
        // Room was kept for a length that is not needed: 9000000 bytes of three-byte characters
        // are only 3000000 units. The text moves down 4 units to where its offset points, and
        // memmove is needed as the two places overlap.
        if (prefix)
            std::memmove(at, begin, size_t(n) * sizeof(char16_t));
        m_text.dropBack(prefix + units - size_t(n));
        word = offset << LengthBits | quint64(n);
    }
    pushCell(c, word, false);
    return true;
}

void TRowStore::appendBytes(int column, const char *bytes, qsizetype length)
{
    pushCell(m_columns[size_t(column)], placeBytes(bytes, length), false);
}

void TRowStore::endRow()
{
    // Closes the row whose cells were just appended: they become the next slot, placed last in the
    // order.
    m_order.push_back(m_slots++);
}

TRowStore::Mark TRowStore::mark() const
{
    // Taken between rows, as m_slots counts finished rows only.
    return { m_slots, m_order.size(), m_text.end(), m_bytes.end() };
}

void TRowStore::backTo(const Mark &mark)
{
    // Only appending may come between mark() and this call. An insert or removal would leave
    // m_order wrong when cut, and a text set in an older row would lie in the arena part that is
    // dropped.
    Q_ASSERT(!m_holdsValues && mark.rows <= m_slots);
    const size_t segments = (size_t(mark.rows) + SegmentSlots - 1) / SegmentSlots;
    for (Column &c : m_columns) {
        if (c.segments.size() > segments)
            c.segments.resize(segments);
        if (segments == 0)
            continue;
        Segment &s = c.segments.back();
        // The cells to keep in the last segment: for a mark at SegmentSlots + 10 rows, two
        // segments stay and the second keeps 10.
        const size_t n = mark.rows - (segments - 1) * SegmentSlots;
        if (s.words.size() <= n)
            continue; // this column got no cell past the mark
        s.words.resize(n);
        s.nulls.resize((n + 63) / 64);
        // pushCell() only sets null bits and never clears them, so a bit left past n would make
        // the next cell put there null.
        if (n % 64)
            s.nulls.back() &= (quint64(1) << (n % 64)) - 1;
    }
    m_order.resize(mark.order);
    m_slots = mark.rows;
    m_text.backTo(mark.text);
    m_bytes.backTo(mark.bytes);
}

// Adds the cells without touching m_order; the caller puts the returned slot where the row
// belongs. With columns, store column c takes cells[columns[c]], and an index outside cells, -1
// included, leaves it null.
quint32 TRowStore::addSlot(const PacketRow &cells, const std::vector<int> *columns)
{
    if (m_holdsValues) {
        PacketRow r(m_columns.size());
        for (int c = 0; c < columnCount(); ++c) {
            const size_t from = columns ? size_t((*columns)[size_t(c)]) : size_t(c);
            if (from < cells.size())
                r[size_t(c)] = cells[from];
        }
        m_values.push_back(std::move(r));
        return m_slots++;
    }
    // Every column gets a null first, so that all stay the same length even when cells is short;
    // the values are then set over them.
    for (Column &c : m_columns)
        pushCell(c, 0, true);
    const quint32 slot = m_slots++;
    for (int c = 0; c < columnCount(); ++c) {
        const size_t from = columns ? size_t((*columns)[size_t(c)]) : size_t(c);
        if (from < cells.size() && !cells[from].isNull())
            setCell(slot, c, cells[from]);
    }
    return slot;
}

void TRowStore::setCell(quint32 slot, int column, const Variant &v)
{
    Column &c = m_columns[size_t(column)];
    setNull(c, slot, v.isNull());
    // The reference stays good while texts are placed below, since that grows the arenas and not
    // the segments.
    quint64 &w = wordAt(c, slot);
    if (v.isNull()) {
        // The old text, if there was one, stays in the arena with nothing pointing to it.
        w = 0;
        return;
    }
    switch (c.kind) {
    case FieldKind::String: {
        const QString s = v.toString();
        w = placeText(s.constData(), s.size());
        break;
    }
    case FieldKind::Float:
    case FieldKind::DateTime:
        // Dates are kept as the bits of their double too; cell() makes them dates again by the
        // column's kind.
        w = wordOf(v.toFloat());
        break;
    case FieldKind::Integer:
        w = quint64(v.toInteger());
        break;
    case FieldKind::Boolean:
        w = v.toBool() ? 1 : 0;
        break;
    case FieldKind::Blob: {
        const QByteArray b = v.toBytes();
        w = placeBytes(b.constData(), b.size());
        break;
    }
    }
}

void TRowStore::append(const PacketRow &cells)
{
    m_order.push_back(addSlot(cells));
}

void TRowStore::append(const PacketRow &cells, const std::vector<int> &columns)
{
    m_order.push_back(addSlot(cells, &columns));
}

void TRowStore::insert(size_t row, const PacketRow &cells)
{
    // The new slot is the last one wherever the row goes; only m_order shifts. A row equal to the
    // row count appends.
    const quint32 slot = addSlot(cells);
    m_order.insert(m_order.begin() + qsizetype(row), slot);
}

void TRowStore::replace(size_t row, const PacketRow &cells)
{
    const quint32 slot = m_order[row];
    if (m_holdsValues) {
        PacketRow &r = m_values[slot];
        r = cells;
        // Missing cells become null and extra ones are dropped, so the row matches the columns.
        r.resize(m_columns.size());
        return;
    }
    for (int c = 0; c < columnCount(); ++c) {
        // A cell beyond a short row is set to null, not left as it was.
        const Variant v = size_t(c) < cells.size() ? cells[size_t(c)] : Variant();
        // Unchanged texts keep their place in the arena.
        if (isNull(row, c) != v.isNull() || cell(row, c) != v)
            setCell(slot, c, v);
    }
}

void TRowStore::remove(size_t row)
{
    // The slot, its cells and its texts stay where they are, so the other rows keep their slot
    // numbers but no memory is freed.
    m_order.erase(m_order.begin() + qsizetype(row));
}

void TRowStore::project(const std::vector<int> &columns)
{
    // columns lists the columns to keep in their new order, each at most once because it is moved
    // out of m_columns.
    Q_ASSERT(!m_holdsValues); // only stores decoded by column are projected
    std::vector<Column> kept;
    kept.reserve(columns.size());
    std::vector<bool> used(m_columns.size(), false);
    for (int c : columns) {
        Q_ASSERT(!used[size_t(c)]);
        used[size_t(c)] = true;
        kept.push_back(std::move(m_columns[size_t(c)]));
    }
    bool dropsText = false;
    for (size_t c = 0; c < m_columns.size(); ++c) {
        const FieldKind k = m_columns[c].kind;
        dropsText = dropsText || (!used[c] && (k == FieldKind::String || k == FieldKind::Blob));
    }
    m_columns = std::move(kept);
    // With no text or blob column dropped, the arenas hold nothing of the dropped columns, so the
    // words can stay.
    if (!dropsText)
        return;
    // The kept texts move to new arenas, in slot order.
    decltype(m_text) text;
    decltype(m_bytes) bytes;
    // The old arenas live on in the locals until the end, because the words point into them until
    // rewritten.
    std::swap(text, m_text);
    std::swap(bytes, m_bytes);
    for (Column &c : m_columns) {
        if (c.kind != FieldKind::String && c.kind != FieldKind::Blob)
            continue;
        // Goes by slot and not by m_order, so rows that were removed are carried over too and slot
        // numbers do not change.
        for (quint32 slot = 0; slot < m_slots; ++slot) {
            if (nullAt(c, slot))
                continue;
            quint64 &w = wordAt(c, slot);
            if (c.kind == FieldKind::String && (w & Latin1)) {
                const auto [data, n] = placed<char>(bytes, w);
                // place() gives only offset and length, so the flag has to be set again or the
                // word would be looked up in the UTF-16 arena.
                w = place<char>(m_bytes, data, n) | Latin1;
            } else if (c.kind == FieldKind::String) {
                const auto [data, n] = placed<char16_t>(text, w);
                w = place<char16_t>(m_text, data, n);
            } else {
                const auto [data, n] = placed<char>(bytes, w);
                w = place<char>(m_bytes, data, n);
            }
        }
    }
    m_text.shrinkToFit();
    m_bytes.shrinkToFit();
}

size_t TRowStore::memoryBytes() const
{
    // Capacities are added up, not sizes, so reserved room counts before it is used and
    // shrinkToFit() can lower the result.
    size_t n = m_order.capacity() * sizeof(quint32) + m_text.memoryBytes() + m_bytes.memoryBytes()
        + m_columns.capacity() * sizeof(Column);
    for (const Column &c : m_columns) {
        n += c.segments.capacity() * sizeof(Segment);
        for (const Segment &s : c.segments)
            n += (s.words.capacity() + s.nulls.capacity()) * sizeof(quint64);
    }
    return n;
}
