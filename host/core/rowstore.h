#pragma once

#include "datapacket.h"
#include "hostcore_global.h"
#include "variant.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <vector>

// The rows of a table held by column: eight bytes a cell, in segments of
// rows that never move; texts in blocks of UTF-16 (a byte a character in
// the byte blocks when they are Latin-1) and byte strings in the byte
// blocks, nulls in a bitmap per column. Rows are slots reached through an
// order, so inserts and deletes move four bytes a row; a changed text goes
// to the end of its arena and the old one stays until the next load (edits
// are few, loads replace everything). Rows that come as rows of values
// (queries, packets built in memory or decoded by row) are kept as they
// are, in slots too: moved in, not converted.
class HOSTCORE_EXPORT TRowStore
{
public:
    TRowStore() = default;
    explicit TRowStore(const QList<FieldKind> &kinds);

    static QList<FieldKind> kindsOf(const QList<PacketField> &fields);
    // Rows of values, one cell a column, kept as they are.
    static TRowStore fromRows(const QList<FieldKind> &kinds, std::vector<PacketRow> rows);
    bool holdsValues() const { return m_holdsValues; }

    int columnCount() const { return int(m_columns.size()); }
    size_t size() const { return m_order.size(); }
    bool empty() const { return m_order.empty(); }
    void clear();
    void shrinkToFit();

    // Room for rows more rows holding textUnits UTF-16 units of text and
    // bytes of byte strings in all (what a first segment or block can take).
    void reserve(size_t rows, size_t textUnits, size_t bytes);

    // A cell as a value of its column's kind: Integer cells of a float
    // column, numbers of a datetime column are converted on the way in.
    Variant cell(size_t row, int column) const;
    bool isNull(size_t row, int column) const;
    PacketRow row(size_t row) const;

    // The cells of a row, one a column; cells of another kind than their
    // column's are converted (the caller checked they fit).
    void append(const PacketRow &cells);
    // The cells of a packet's row, the store's column i taken from its cell columns[i].
    void append(const PacketRow &cells, const std::vector<int> &columns);
    void insert(size_t row, const PacketRow &cells);
    void replace(size_t row, const PacketRow &cells);
    void remove(size_t row);

    // Slots: where a row's cells live, for the change log's undo.
    quint32 slotOf(size_t row) const { return m_order[row]; }
    quint32 addSlot(const PacketRow &cells, const std::vector<int> *columns = nullptr);
    void setOrder(std::vector<quint32> order) { m_order = std::move(order); }

    // Filling a new row cell by cell, column after column (the decoder;
    // stores by column only).
    void appendNull(int column);
    void appendBoolean(int column, bool b);
    void appendInteger(int column, qint64 i);
    void appendFloat(int column, double d); // float and datetime columns
    // A text given as UTF-8; false, with nothing appended, when it is not
    // valid UTF-8. *characters: its characters as people count them, counted
    // only when its UTF-16 units are more than limit (else its units).
    bool appendUtf8(int column, QByteArrayView utf8, qsizetype limit, qsizetype *characters);
    void appendBytes(int column, const char *bytes, qsizetype length);
    void endRow(); // every column got its cell

    // Where the rows and texts end now; back to it drops the rows ended
    // since, the cells of a row not ended and the texts placed since (a
    // decoder whose bytes ran out within a row; stores by column only).
    struct Mark
    {
        quint32 rows;
        size_t order;
        std::pair<size_t, size_t> text, bytes;
    };
    Mark mark() const;
    void backTo(const Mark &mark);

    // Keeps the columns listed, in that order; texts of dropped columns
    // leave the arenas. Stores by column only.
    void project(const std::vector<int> &columns);

    // Bytes the store takes on the heap.
    size_t memoryBytes() const;

private:
    // Grown by the decoder before it writes: no zeros written first.
    template<typename T> struct Uninitialized : std::allocator<T>
    {
        template<typename U> struct rebind
        {
            using other = Uninitialized<U>;
        };
        template<typename U, typename... Args> void construct(U *p, Args &&...args)
        {
            if constexpr (sizeof...(Args) == 0)
                ::new (static_cast<void *>(p)) U;
            else
                ::new (static_cast<void *>(p)) U(std::forward<Args>(args)...);
        }
    };
    // Slots come in segments of SegmentSlots: a full segment is never moved
    // or grown, so a table whose size nobody knows up front (an answer that
    // streams) grows without copying and without leaving freed room behind.
    // Only the first grows by doubling, so that small tables stay small.
    static constexpr int SegmentBits = 16;
    static constexpr quint32 SegmentSlots = quint32(1) << SegmentBits;
    struct Segment
    {
        std::vector<quint64, Uninitialized<quint64>> words; // the value, or where the text is
        std::vector<quint64> nulls; // one bit a slot
    };
    struct Column
    {
        FieldKind kind;
        std::vector<Segment> segments;
    };
    // Texts in blocks of 1 MiB that never move: a text lies within one
    // block, one longer than a block has a block of its own. A place is
    // the block's number above Bits and where the text starts in it below.
    template<typename Unit> class Arena
    {
    public:
        // length units, not yet written, at the end; its place in *offset.
        Unit *append(size_t length, quint64 *offset);
        // Gives back the last length units appended.
        void dropBack(size_t length) { m_blocks.back().resize(m_blocks.back().size() - length); }
        const Unit *at(quint64 offset) const
        {
            return m_blocks[size_t(offset >> Bits)].data() + (offset & (BlockUnits - 1));
        }
        void reserve(size_t units);
        // Blocks and the last one's size, and back to them.
        std::pair<size_t, size_t> end() const
        {
            return { m_blocks.size(), m_blocks.empty() ? 0 : m_blocks.back().size() };
        }
        void backTo(std::pair<size_t, size_t> end);
        void clear() { m_blocks.clear(); }
        void shrinkToFit();
        size_t memoryBytes() const;

    private:
        static constexpr int Bits = 20 - (sizeof(Unit) == 2 ? 1 : 0);
        static constexpr size_t BlockUnits = size_t(1) << Bits;
        std::vector<std::vector<Unit, Uninitialized<Unit>>> m_blocks;
    };

    static quint64 wordAt(const Column &c, quint32 slot)
    {
        return c.segments[slot >> SegmentBits].words[slot & (SegmentSlots - 1)];
    }
    static quint64 &wordAt(Column &c, quint32 slot)
    {
        return c.segments[slot >> SegmentBits].words[slot & (SegmentSlots - 1)];
    }
    static bool nullAt(const Column &c, quint32 slot)
    {
        const quint32 i = slot & (SegmentSlots - 1);
        return c.segments[slot >> SegmentBits].nulls[i / 64] >> (i % 64) & 1;
    }
    void setCell(quint32 slot, int column, const Variant &v);
    const Variant &valueAt(quint32 slot, int column) const;
    static void setNull(Column &c, quint32 slot, bool null);
    static void pushCell(Column &c, quint64 word, bool null);
    quint64 placeText(const QChar *text, qsizetype length);
    quint64 placeNarrowed(const char16_t *units, qsizetype length);
    // A text of Latin-1 characters at the end of the byte arena: its length
    // and in *word its place, or -1 (nothing appended) when it has others.
    qsizetype appendLatin1(QByteArrayView utf8, quint64 *word);
    quint64 placeBytes(const char *bytes, qsizetype length);

    std::vector<Column> m_columns;
    std::vector<quint32> m_order;
    Arena<char16_t> m_text;
    Arena<char> m_bytes;
    quint32 m_slots = 0;
    bool m_holdsValues = false;
    std::vector<PacketRow> m_values; // by slot, when holdsValues
};
