#include "rowstore.h"

#include <QStringDecoder>

#include <cstring>
#include <numeric>

#ifdef Q_OS_LINUX
#include <sys/mman.h>
#endif

namespace {

// A text's place: its offset in the arena above, its length below. Lengths
// that do not fit are written in the arena before the text.
constexpr int LengthBits = 24;
constexpr quint64 LongLength = (quint64(1) << LengthBits) - 1;
constexpr size_t LengthUnits16 = sizeof(quint64) / sizeof(char16_t);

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

template<typename Arena>
quint64 place(Arena &arena, const typename Arena::value_type *data, qsizetype length)
{
    using Unit = typename Arena::value_type;
    const quint64 offset = arena.size();
    const quint64 n = quint64(length);
    if (n >= LongLength) {
        Unit prefix[sizeof(quint64) / sizeof(Unit)];
        std::memcpy(prefix, &n, sizeof n);
        arena.insert(arena.end(), std::begin(prefix), std::end(prefix));
    }
    arena.insert(arena.end(), data, data + length);
    return offset << LengthBits | std::min(n, LongLength);
}

template<typename Arena>
std::pair<const typename Arena::value_type *, qsizetype> placed(const Arena &arena, quint64 word)
{
    using Unit = typename Arena::value_type;
    quint64 offset = word >> LengthBits;
    quint64 n = word & LongLength;
    if (n == LongLength) {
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
    const size_t slotCount = m_slots + rows;
    for (Column &c : m_columns) {
        c.words.reserve(slotCount);
        c.nulls.reserve((slotCount + 63) / 64);
    }
    m_order.reserve(m_order.size() + rows);
    m_text.reserve(m_text.size() + textUnits);
    m_bytes.reserve(m_bytes.size() + bytes);
    adviseLargePages(m_text.data(), m_text.capacity() * sizeof(char16_t));
    adviseLargePages(m_bytes.data(), m_bytes.capacity());
    for (const Column &c : m_columns)
        adviseLargePages(c.words.data(), c.words.capacity() * sizeof(quint64));
}

bool TRowStore::isNull(size_t row, int column) const
{
    const quint32 slot = m_order[row];
    if (m_holdsValues)
        return m_values[slot][size_t(column)].isNull();
    return m_columns[size_t(column)].nulls[slot / 64] >> (slot % 64) & 1;
}

Variant TRowStore::cell(size_t row, int column) const
{
    if (m_holdsValues)
        return m_values[m_order[row]][size_t(column)];
    if (isNull(row, column))
        return Variant();
    const Column &c = m_columns[size_t(column)];
    const quint64 w = c.words[m_order[row]];
    switch (c.kind) {
    case FieldKind::String: {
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

void TRowStore::pushCell(Column &c, quint64 word, bool null)
{
    const quint32 slot = quint32(c.words.size());
    c.words.push_back(word);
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

quint64 TRowStore::placeText(const QChar *text, qsizetype length)
{
    return place(m_text, reinterpret_cast<const char16_t *>(text), length);
}

quint64 TRowStore::placeBytes(const char *bytes, qsizetype length)
{
    return place(m_bytes, bytes, length);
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

bool TRowStore::appendUtf8(int column, QByteArrayView utf8, qsizetype limit, qsizetype *characters)
{
    // Decoded straight into the arena: UTF-8 never takes fewer units than UTF-16.
    const size_t start = m_text.size();
    const bool isLong = quint64(utf8.size()) >= LongLength;
    m_text.resize(start + (isLong ? LengthUnits16 : 0) + size_t(utf8.size()));
    char16_t *const begin = m_text.data() + start + (isLong ? LengthUnits16 : 0);
    // Texts are mostly ASCII: that part is widened here, the rest decoded.
    const auto *src = reinterpret_cast<const uchar *>(utf8.data());
    qsizetype ascii = 0;
    while (ascii < utf8.size() && src[ascii] < 0x80) {
        begin[ascii] = src[ascii];
        ++ascii;
    }
    qsizetype n = ascii;
    if (ascii < utf8.size()) {
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QChar *end
            = decoder.appendToBuffer(reinterpret_cast<QChar *>(begin + ascii), utf8.sliced(ascii));
        if (decoder.hasError()) {
            m_text.resize(start);
            return false;
        }
        n = reinterpret_cast<const char16_t *>(end) - begin;
    }
    qsizetype count = n;
    if (n > limit) {
        for (const char16_t *c = begin; c != begin + n; ++c)
            count -= QChar::isLowSurrogate(*c) ? 1 : 0;
    }
    *characters = count;
    if (isLong && quint64(n) < LongLength) {
        // Shorter once decoded: no length prefix after all.
        std::memmove(m_text.data() + start, begin, size_t(n) * sizeof(char16_t));
    }
    const bool keepsPrefix = quint64(n) >= LongLength;
    if (keepsPrefix) {
        const quint64 length = quint64(n);
        std::memcpy(m_text.data() + start, &length, sizeof length);
    }
    m_text.resize(start + (keepsPrefix ? LengthUnits16 : 0) + size_t(n));
    pushCell(m_columns[size_t(column)],
             quint64(start) << LengthBits | std::min(quint64(n), LongLength), false);
    return true;
}

void TRowStore::appendBytes(int column, const char *bytes, qsizetype length)
{
    pushCell(m_columns[size_t(column)], placeBytes(bytes, length), false);
}

void TRowStore::endRow()
{
    m_order.push_back(m_slots++);
}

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
    if (v.isNull()) {
        c.words[slot] = 0;
        return;
    }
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
    m_order.insert(m_order.begin() + qsizetype(row), slot);
}

void TRowStore::replace(size_t row, const PacketRow &cells)
{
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

void TRowStore::remove(size_t row)
{
    m_order.erase(m_order.begin() + qsizetype(row));
}

void TRowStore::project(const std::vector<int> &columns)
{
    if (m_holdsValues) {
        for (PacketRow &r : m_values) {
            PacketRow kept;
            kept.reserve(columns.size());
            for (int c : columns)
                kept.push_back(std::move(r[size_t(c)]));
            r = std::move(kept);
        }
        std::vector<Column> keptColumns;
        for (int c : columns)
            keptColumns.push_back(m_columns[size_t(c)]);
        m_columns = std::move(keptColumns);
        return;
    }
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
    if (!dropsText)
        return;
    // The kept texts move to new arenas, in slot order.
    decltype(m_text) text;
    decltype(m_bytes) bytes;
    std::swap(text, m_text);
    std::swap(bytes, m_bytes);
    for (Column &c : m_columns) {
        if (c.kind != FieldKind::String && c.kind != FieldKind::Blob)
            continue;
        for (quint32 slot = 0; slot < m_slots; ++slot) {
            if (c.nulls[slot / 64] >> (slot % 64) & 1)
                continue;
            quint64 &w = c.words[slot];
            if (c.kind == FieldKind::String) {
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
    size_t n = m_order.capacity() * sizeof(quint32) + m_text.capacity() * sizeof(char16_t)
        + m_bytes.capacity() + m_columns.capacity() * sizeof(Column);
    for (const Column &c : m_columns)
        n += (c.words.capacity() + c.nulls.capacity()) * sizeof(quint64);
    return n;
}
