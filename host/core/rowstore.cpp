/*
 * Keeps table rows as columns of 64-bit words with a null bitmap for each column, and puts texts
 * and byte strings in two shared arenas that the words point into. A load pushes one cell to each
 * column and closes the row with endRow(); whole rows go through addSlot(), whose slot number the
 * caller then places in m_order. Reads go from row to slot through m_order, then to the word, and
 * for texts and byte strings on to an arena. Removing a row changes m_order alone, so its slot and
 * its arena data stay behind. A store made by fromRows() keeps Variant rows instead, so methods
 * serving both forms test m_holdsValues first.
 */
#include "rowstore.h"

#include <QStringDecoder>

#include <algorithm>
#include <cstring>
#include <numeric>

#ifdef Q_OS_LINUX
#include <sys/mman.h>
#endif

namespace {

// A text's place: its offset in the arena above, its length below. Lengths
// that do not fit are written in the arena before the text. Texts of
// Latin-1 characters only live in the byte arena, a byte a character.
constexpr int LengthBits = 24;
// The low 24 bits split into this flag, bit 23, and 23 bits of length; the 40 bits above hold the
// offset.
constexpr quint64 Latin1 = quint64(1) << (LengthBits - 1);
// All 23 length bits set, 8388607, means that the real length stands in the arena, so the longest
// length kept in the word itself is 8388606.
constexpr quint64 LongLength = Latin1 - 1;
// The 8-byte length takes four UTF-16 units.
constexpr size_t LengthUnits16 = sizeof(quint64) / sizeof(char16_t);

// The units are ORed together, so one unit above 0xFF leaves a high bit set: 0x41 | 0x20AC =
// 0x20ED, not Latin-1. An empty text counts as Latin-1.
bool isLatin1(const char16_t *text, qsizetype length)
{
    char16_t all = 0;
    for (qsizetype i = 0; i < length; ++i)
        all |= text[i];
    return all < 0x100;
}

quint64 wordOf(double d)
{
    quint64 w;
    // Copies the bits unchanged, so doubleOf() gets back exactly the same double; reading through
    // a cast pointer would break the aliasing rules.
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
template<typename Arena> size_t room(Arena &arena, qsizetype length, quint64 *word)
{
    using Unit = typename Arena::value_type;
    const size_t offset = arena.size();
    const quint64 n = quint64(length);
    // Counted in the arena's own units: 8 in the byte arena, 4 in the UTF-16 one.
    const size_t prefix = n >= LongLength ? sizeof(quint64) / sizeof(Unit) : 0;
    // This may move the arena, so callers get an index rather than a pointer and must ask for
    // data() again afterwards. A source text must not lie in the same arena.
    arena.resize(offset + prefix + size_t(length));
    if (prefix)
        std::memcpy(arena.data() + offset, &n, sizeof n);
    *word = quint64(offset) << LengthBits | std::min(n, LongLength);
    // The caller writes after the prefix, while *word points at the prefix itself, where placed()
    // looks for the length.
    return offset + prefix;
}

// Copies the units to the arena's end and returns their word with the Latin1 flag clear; a caller
// storing a narrowed text must add the flag.
template<typename Arena>
quint64 place(Arena &arena, const typename Arena::value_type *data, qsizetype length)
{
    quint64 word = 0;
    const size_t at = room(arena, length, &word);
    std::copy_n(data, length, arena.data() + at);
    return word;
}

// Undoes room(): the word 167772163 is 10 << 24 | 3, so offset 10 and length 3. The mask drops the
// Latin1 flag, so the caller must choose the right arena. The pointer holds only until that arena
// next grows.
template<typename Arena>
std::pair<const typename Arena::value_type *, qsizetype> placed(const Arena &arena, quint64 word)
{
    using Unit = typename Arena::value_type;
    quint64 offset = word >> LengthBits;
    quint64 n = word & LongLength;
    if (n == LongLength) {
        // Copied bytewise because a prefix may start at any offset, not just one aligned for a
        // quint64.
        std::memcpy(&n, arena.data() + offset, sizeof n);
        offset += sizeof(quint64) / sizeof(Unit);
    }
    return { arena.data() + offset, qsizetype(n) };
}

// A large arena filled at once faults in 2 MiB pages rather than 4 KiB ones.
void adviseLargePages(const void *data, size_t bytes)
{
#if defined(Q_OS_LINUX) && defined(MADV_HUGEPAGE)
    constexpr quintptr Large = 2 << 20;
    // The start is rounded up and the end down, so only whole 2 MiB pages inside the buffer are
    // advised. A buffer at 3 MiB that is 6 MiB long gives 4 to 8 MiB; a small one may give
    // nothing. The advice is a hint, so its result is ignored.
    const quintptr begin = (quintptr(data) + Large - 1) & ~(Large - 1);
    const quintptr end = (quintptr(data) + bytes) & ~(Large - 1);
    if (end > begin)
        madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
#else
    Q_UNUSED(data);
    Q_UNUSED(bytes);
#endif
}

} // namespace

TRowStore::TRowStore(const QList<FieldKind> &kinds)
{
    m_columns.reserve(size_t(kinds.size()));
    for (FieldKind k : kinds)
        m_columns.push_back(Column { k, {}, {} });
}

// The columns here give only the kinds and their count; their words stay empty. Slot i starts out
// as row i.
TRowStore TRowStore::fromRows(const QList<FieldKind> &kinds, std::vector<PacketRow> rows)
{
    TRowStore store(kinds);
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

// The columns, their kinds and the form of the store remain, and so does the allocated capacity.
// Slot numbers start again at 0, so any kept from before no longer mean anything.
void TRowStore::clear()
{
    for (Column &c : m_columns) {
        c.words.clear();
        c.nulls.clear();
    }
    m_order.clear();
    m_values.clear();
    m_text.clear();
    m_bytes.clear();
    m_slots = 0;
}

void TRowStore::shrinkToFit()
{
    for (Column &c : m_columns) {
        c.words.shrink_to_fit();
        c.nulls.shrink_to_fit();
    }
    m_order.shrink_to_fit();
    m_values.shrink_to_fit();
    m_text.shrink_to_fit();
    m_bytes.shrink_to_fit();
}

void TRowStore::reserve(size_t rows, size_t textUnits, size_t bytes)
{
    // Counted from the slots and not from the rows, since slots of removed rows still take up
    // words.
    const size_t slotCount = m_slots + rows;
    for (Column &c : m_columns) {
        c.words.reserve(slotCount);
        // Rounded up to whole bitmap words: 65 slots need 2.
        c.nulls.reserve((slotCount + 63) / 64);
    }
    m_order.reserve(m_order.size() + rows);
    m_text.reserve(m_text.size() + textUnits);
    m_bytes.reserve(m_bytes.size() + bytes);
    // The advice comes after the reserves, which settle the addresses, and before the load first
    // touches the new memory.
    adviseLargePages(m_text.data(), m_text.capacity() * sizeof(char16_t));
    adviseLargePages(m_bytes.data(), m_bytes.capacity());
    for (const Column &c : m_columns)
        adviseLargePages(c.words.data(), c.words.capacity() * sizeof(quint64));
}

bool TRowStore::isNull(size_t row, int column) const
{
    const quint32 slot = m_order[row];
    if (m_holdsValues)
        return valueAt(slot, column).isNull();
    // Slot 70 is bit 6 of bitmap word 1; the shift binds tighter than the &.
    return m_columns[size_t(column)].nulls[slot / 64] >> (slot % 64) & 1;
}

// A missing cell reads as null. The static object lets it be returned by reference like a stored
// one.
const Variant &TRowStore::valueAt(quint32 slot, int column) const
{
    // Rows of values may be short (a query's rows are not checked).
    static const Variant none;
    const PacketRow &r = m_values[slot];
    return size_t(column) < r.size() ? r[size_t(column)] : none;
}

Variant TRowStore::cell(size_t row, int column) const
{
    if (m_holdsValues)
        return valueAt(m_order[row], column);
    if (isNull(row, column))
        return Variant();
    const Column &c = m_columns[size_t(column)];
    const quint64 w = c.words[m_order[row]];
    switch (c.kind) {
    case FieldKind::String: {
        // The flag tells which arena the offset belongs to; the same offset in the other one would
        // read unrelated data.
        if (w & Latin1) {
            const auto [data, n] = placed(m_bytes, w);
            return n == 0 ? Variant(QString()) : Variant(QString::fromLatin1(data, n));
        }
        const auto [data, n] = placed(m_text, w);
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
        const auto [data, n] = placed(m_bytes, w);
        return Variant(QByteArray(data, n));
    }
    }
    return Variant();
}

PacketRow TRowStore::row(size_t row) const
{
    if (m_holdsValues)
        return m_values[m_order[row]];
    PacketRow r;
    r.reserve(m_columns.size());
    for (int c = 0; c < columnCount(); ++c)
        r.push_back(cell(row, c));
    return r;
}

// The slot comes from this column's own length, so columns may be uneven while a row is being
// filled, but must be level again at endRow().
void TRowStore::pushCell(Column &c, quint64 word, bool null)
{
    const quint32 slot = quint32(c.words.size());
    c.words.push_back(word);
    // Slots 0, 64, 128 and so on open a new bitmap word, with its bits clear, so only nulls need a
    // bit set.
    if (slot % 64 == 0)
        c.nulls.push_back(0);
    if (null)
        c.nulls.back() |= quint64(1) << (slot % 64);
}

void TRowStore::setNull(Column &c, quint32 slot, bool null)
{
    const quint64 bit = quint64(1) << (slot % 64);
    if (null)
        c.nulls[slot / 64] |= bit;
    else
        c.nulls[slot / 64] &= ~bit;
}

// Picks the arena by content: one unit above 0xFF sends the whole text to the UTF-16 arena.
quint64 TRowStore::placeText(const QChar *text, qsizetype length)
{
    const auto *units = reinterpret_cast<const char16_t *>(text);
    return isLatin1(units, length) ? placeNarrowed(units, length) : place(m_text, units, length);
}

// Every unit must be below 0x100, which callers check with isLatin1(); a larger one would lose its
// high byte.
quint64 TRowStore::placeNarrowed(const char16_t *units, qsizetype length)
{
    quint64 word = 0;
    const size_t at = room(m_bytes, length, &word);
    std::copy_n(units, length, m_bytes.data() + at); // each unit fits a byte
    return word | Latin1;
}

// No flag is needed, because a Blob column's words refer only to the byte arena.
quint64 TRowStore::placeBytes(const char *bytes, qsizetype length)
{
    return place(m_bytes, bytes, length);
}

void TRowStore::appendNull(int column)
{
    // The word 0 is a filler that keeps word positions equal to slot numbers; the null bit keeps
    // it from being read.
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

// Writes while it checks, in one pass. Inputs of 8388607 bytes or more are refused, since the word
// built for this path has no room for a length prefix.
qsizetype TRowStore::appendLatin1(QByteArrayView utf8)
{
    // Texts are mostly Latin-1 (Portuguese): ASCII bytes as they come, and
    // the two-byte sequences of U+0080 to U+00FF folded into one byte.
    if (quint64(utf8.size()) >= LongLength)
        return -1;
    const size_t start = m_bytes.size();
    // Room for the longest outcome, one byte out for each byte in; the surplus is cut off at the
    // end.
    m_bytes.resize(start + size_t(utf8.size()));
    char *out = m_bytes.data() + start;
    const auto *src = reinterpret_cast<const uchar *>(utf8.data());
    const auto *const end = src + utf8.size();
    while (src != end) {
        if (*src < 0x80) {
            *out++ = char(*src++);
        } else if ((*src == 0xC2 || *src == 0xC3) && end - src > 1 && (src[1] & 0xC0) == 0x80) {
            *out++ = char((src[0] & 0x1F) << 6 | (src[1] & 0x3F));
            src += 2;
        } else {
            // Any other sequence, valid or not, undoes the partial write; appendUtf8() then
            // decodes the text from its start.
            m_bytes.resize(start);
            return -1;
        }
    }
    const qsizetype n = out - (m_bytes.data() + start);
    m_bytes.resize(start + size_t(n));
    return n;
}

bool TRowStore::appendUtf8(int column, QByteArrayView utf8, qsizetype limit, qsizetype *characters)
{
    Column &c = m_columns[size_t(column)];
    // A negative result may mean other characters, invalid UTF-8 or too long a text; the decoder
    // below sorts these out.
    if (const qsizetype n = appendLatin1(utf8); n >= 0) {
        *characters = n;
        // The text is the last thing in the byte arena, so it starts n bytes before the end.
        pushCell(c, quint64(m_bytes.size() - size_t(n)) << LengthBits | Latin1 | quint64(n), false);
        return true;
    }
    // Decoded at the end of the UTF-16 arena: UTF-8 never takes fewer units.
    const size_t start = m_text.size();
    m_text.resize(start + size_t(utf8.size()));
    // Stateless makes a sequence cut off at the end an error instead of keeping it for a later
    // call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QChar *end
        = decoder.appendToBuffer(reinterpret_cast<QChar *>(m_text.data() + start), utf8);
    if (decoder.hasError()) {
        m_text.resize(start);
        return false;
    }
    const char16_t *const begin = m_text.data() + start;
    const qsizetype n = reinterpret_cast<const char16_t *>(end) - begin;
    // Units are never fewer than characters, so a text within the limit in units needs no count.
    // Beyond it each surrogate pair counts once: a letter and an emoji are 3 units with 1 low
    // surrogate, giving 2 characters.
    qsizetype count = n;
    if (n > limit) {
        for (const char16_t *u = begin; u != begin + n; ++u)
            count -= QChar::isLowSurrogate(*u) ? 1 : 0;
    }
    *characters = count;
    quint64 word = 0;
    // Reached by Latin-1 texts that appendLatin1() refused for their size; placeNarrowed() adds a
    // length prefix if they are still long after decoding.
    if (isLatin1(begin, n)) {
        word = placeNarrowed(begin, n);
        m_text.resize(start);
    } else if (quint64(n) >= LongLength) {
        // Its length goes before it.
        m_text.resize(start + LengthUnits16 + size_t(n));
        // The text moves up four units to make room for the length. The ranges overlap, hence
        // memmove, and data() is read again because the resize may have moved the arena.
        std::memmove(m_text.data() + start + LengthUnits16, m_text.data() + start,
                     size_t(n) * sizeof(char16_t));
        const quint64 length = quint64(n);
        std::memcpy(m_text.data() + start, &length, sizeof length);
        word = quint64(start) << LengthBits | LongLength;
    } else {
        m_text.resize(start + size_t(n));
        word = quint64(start) << LengthBits | quint64(n);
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
    // The row takes slot m_slots, which matches its cells only if each column received exactly
    // one.
    m_order.push_back(m_slots++);
}

// Stores the cells and returns their slot without touching m_order, so no row shows them until the
// caller places the slot there.
quint32 TRowStore::addSlot(const PacketRow &cells, const std::vector<int> *columns)
{
    if (m_holdsValues) {
        PacketRow r(m_columns.size());
        for (int c = 0; c < columnCount(); ++c) {
            // With columns[2] = 5, store column 2 takes cell 5. An index past the end of the cells
            // leaves a null.
            const size_t from = columns ? size_t((*columns)[size_t(c)]) : size_t(c);
            if (from < cells.size())
                r[size_t(c)] = cells[from];
        }
        m_values.push_back(std::move(r));
        return m_slots++;
    }
    // Every column gets a null cell first, so all stay level with m_slots even if a conversion in
    // setCell() throws; the slot is then simply in no row.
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

// Converts the value to the column's kind, so an Integer column given 2.5 stores 3. Text or bytes
// the slot held before stay unused in their arena.
void TRowStore::setCell(quint32 slot, int column, const Variant &v)
{
    Column &c = m_columns[size_t(column)];
    setNull(c, slot, v.isNull());
    if (v.isNull()) {
        c.words[slot] = 0;
        return;
    }
    // This reference stays good while texts are placed, because that grows the arenas and not
    // c.words.
    quint64 &w = c.words[slot];
    switch (c.kind) {
    case FieldKind::String: {
        const QString s = v.toString();
        w = placeText(s.constData(), s.size());
        break;
    }
    case FieldKind::Float:
    case FieldKind::DateTime:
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
    const quint32 slot = addSlot(cells);
    // A row equal to size() appends.
    m_order.insert(m_order.begin() + qsizetype(row), slot);
}

void TRowStore::replace(size_t row, const PacketRow &cells)
{
    // The slot is overwritten in place, so anyone who kept its number sees the new cells.
    const quint32 slot = m_order[row];
    if (m_holdsValues) {
        PacketRow &r = m_values[slot];
        r = cells;
        r.resize(m_columns.size());
        return;
    }
    for (int c = 0; c < columnCount(); ++c) {
        const Variant v = size_t(c) < cells.size() ? cells[size_t(c)] : Variant();
        // Unchanged texts keep their place in the arena.
        if (isNull(row, c) != v.isNull() || cell(row, c) != v)
            setCell(slot, c, v);
    }
}

// Rows after it move down by one; the slot keeps its cells, and setOrder() can bring it back.
void TRowStore::remove(size_t row)
{
    m_order.erase(m_order.begin() + qsizetype(row));
}

void TRowStore::project(const std::vector<int> &columns)
{
    Q_ASSERT(!m_holdsValues); // only stores decoded by column are projected
    std::vector<Column> kept;
    kept.reserve(columns.size());
    std::vector<bool> used(m_columns.size(), false);
    for (int c : columns) {
        // A column listed twice would already have been moved out and come back empty.
        Q_ASSERT(!used[size_t(c)]);
        used[size_t(c)] = true;
        kept.push_back(std::move(m_columns[size_t(c)]));
    }
    bool dropsText = false;
    for (size_t c = 0; c < m_columns.size(); ++c) {
        // Moving a Column empties its vectors but leaves the kind, an enum, readable here.
        const FieldKind k = m_columns[c].kind;
        dropsText = dropsText || (!used[c] && (k == FieldKind::String || k == FieldKind::Blob));
    }
    m_columns = std::move(kept);
    if (!dropsText)
        return;
    // The kept texts move to new arenas, in slot order.
    decltype(m_text) text;
    decltype(m_bytes) bytes;
    // The old arenas become locals, so the pointers from placed() stay good while place() grows
    // the new ones.
    std::swap(text, m_text);
    std::swap(bytes, m_bytes);
    for (Column &c : m_columns) {
        if (c.kind != FieldKind::String && c.kind != FieldKind::Blob)
            continue;
        // Goes over all slots and not just the rows in m_order, so slots of removed rows keep
        // usable texts as well.
        for (quint32 slot = 0; slot < m_slots; ++slot) {
            if (c.nulls[slot / 64] >> (slot % 64) & 1)
                continue;
            quint64 &w = c.words[slot];
            if (c.kind == FieldKind::String && (w & Latin1)) {
                const auto [data, n] = placed(bytes, w);
                // place() returns the word without the flag, so it is put back.
                w = place(m_bytes, data, n) | Latin1;
            } else if (c.kind == FieldKind::String) {
                const auto [data, n] = placed(text, w);
                w = place(m_text, data, n);
            } else {
                const auto [data, n] = placed(bytes, w);
                w = place(m_bytes, data, n);
            }
        }
    }
    m_text.shrink_to_fit();
    m_bytes.shrink_to_fit();
}

size_t TRowStore::memoryBytes() const
{
    // Capacities and not sizes, since spare room takes memory too.
    size_t n = m_order.capacity() * sizeof(quint32) + m_text.capacity() * sizeof(char16_t)
        + m_bytes.capacity() + m_columns.capacity() * sizeof(Column);
    for (const Column &c : m_columns)
        n += (c.words.capacity() + c.nulls.capacity()) * sizeof(quint64);
    return n;
}
