/*
 * Sorts row numbers, not the rows themselves: the key cells are first read into plain arrays, then
 * the numbers are sorted by comparing those arrays, and at the end each is turned into its slot.
 * The store is only read, so the caller decides what to do with the order.
 */
#include "rowsort.h"

#include "rowstore.h"

#include <QCollator>
#include <QLocale>

#include <algorithm>
#include <numeric>

namespace {
bool textual(FieldKind kind)
{
    return kind == FieldKind::String || kind == FieldKind::Blob;
}
} // namespace

std::vector<quint32> sortedSlots(const TRowStore &rows, const QList<TSortColumn> &keys)
{
    const size_t n = rows.size();
    std::vector<size_t> index(n);
    std::iota(index.begin(), index.end(), size_t(0));
    QCollator collator { QLocale(QLocale::Portuguese, QLocale::Brazil) };
    collator.setCaseSensitivity(Qt::CaseSensitive);

    // One pass a key reads each cell once; comparisons read these.
    struct Column
    {
        std::vector<double> numbers;
        std::vector<QCollatorSortKey> texts;
        std::vector<bool> null;
    };
    std::vector<Column> columns(size_t(keys.size()));
    for (qsizetype k = 0; k < keys.size(); ++k) {
        const TSortColumn &key = keys.at(k);
        Column &c = columns[size_t(k)];
        // The three arrays are indexed by row number, the same a and b that less() is given.
        c.null.resize(n);
        if (!textual(key.kind))
            c.numbers.resize(n);
        for (size_t r = 0; r < n; ++r) {
            c.null[r] = rows.isNull(r, key.column);
            if (textual(key.kind)) {
                // Null cells push a key too, or the later texts would move out of step with their
                // rows.
                c.texts.push_back(
                    collator.sortKey(c.null[r] ? QString() : rows.cell(r, key.column).toString()));
                // Empty text counts as null here, so it sorts last with the nulls.
                if (!c.null[r] && rows.cell(r, key.column).toString().isEmpty())
                    c.null[r] = true;
            } else if (!c.null[r]) {
                const Variant v = rows.cell(r, key.column);
                c.numbers[r] = key.kind == FieldKind::DateTime ? v.toDateTime()
                    : key.kind == FieldKind::Boolean           ? double(v.toBool())
                                                               : v.toFloat();
            }
        }
    }
    auto less = [&](size_t a, size_t b) {
        for (qsizetype k = 0; k < keys.size(); ++k) {
            const Column &c = columns[size_t(k)];
            // Decided before the direction is looked at, so descending does not bring the empty
            // cells to the front.
            if (c.null[a] != c.null[b])
                return c.null[b]; // empty last
            if (c.null[a])
                continue;
            int cmp = 0;
            // Only text keys fill texts, and less() runs only when there are rows, so an empty
            // array means a numeric key.
            if (!c.texts.empty())
                cmp = c.texts[a].compare(c.texts[b]);
            else
                cmp = c.numbers[a] < c.numbers[b] ? -1 : c.numbers[a] > c.numbers[b] ? 1 : 0;
            if (cmp != 0)
                return keys.at(k).descending ? cmp > 0 : cmp < 0;
        }
        // std::sort does not keep equal elements in place, so ties need this last comparison.
        return rows.slotOf(a) < rows.slotOf(b);
    };
    std::sort(index.begin(), index.end(), less);
    std::vector<quint32> order(n);
    for (size_t i = 0; i < n; ++i)
        order[i] = rows.slotOf(index[i]);
    return order;
}
