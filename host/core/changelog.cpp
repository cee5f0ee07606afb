/*
 * Keeps one net change per row by folding later edits into the entry already there. Entries for
 * rows still present hold current indexes, so each insert or delete shifts the ones behind it. A
 * second list, parallel to the current rows, remembers each row's loaded place, and undoAll uses
 * it to rebuild the loaded order. The table must report each change after making it, since the row
 * counts passed in are the new ones.
 */
#include "changelog.h"

#include <algorithm>
#include <numeric>

namespace {

bool sameRow(const PacketRow &a, const PacketRow &b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

} // namespace

void TChangeLog::clear()
{
    m_entries.clear();
    m_origin.clear();
}

void TChangeLog::numberLoadedRows(size_t loadedCount)
{
    if (!m_origin.empty())
        return;
    m_origin.resize(loadedCount);
    std::iota(m_origin.begin(), m_origin.end(), 0);
}

void TChangeLog::inserted(int row, size_t rowCount)
{
    // The count includes the new row, so the loaded rows are one fewer.
    numberLoadedRows(rowCount - 1);
    m_origin.insert(m_origin.begin() + row, -1);
    for (Entry &e : m_entries) {
        // Done before the new entry is added, or that entry would shift too. An insert at 2 moves
        // an entry at 2 to 3.
        if (e.kind != DeltaChange::Kind::Delete && e.row >= row)
            ++e.row;
    }
    m_entries.push_back(Entry { DeltaChange::Kind::Insert, {}, row, -1 });
}

void TChangeLog::modified(int row, const PacketRow &before, const PacketRow &now)
{
    // The first logged values stay: a row loaded as A and posted as B, then C, still has A as
    // original, and posting A again removes the entry. An inserted row needs no update, as its
    // values are read from the table later.
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (it->kind == DeltaChange::Kind::Delete || it->row != row)
            continue;
        // Back to its loaded values: the change is gone.
        if (it->kind == DeltaChange::Kind::Modify && sameRow(it->original, now))
            m_entries.erase(it);
        return;
    }
    if (!sameRow(before, now))
        m_entries.push_back(Entry { DeltaChange::Kind::Modify, before, row, -1 });
}

void TChangeLog::deleted(int row, const PacketRow &before, size_t rowCount)
{
    numberLoadedRows(rowCount + 1);
    // Taken before the erase, which drops the row's number.
    const int origin = m_origin[size_t(row)];
    m_origin.erase(m_origin.begin() + row);
    PacketRow original = before;
    bool logged = true;
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (it->kind == DeltaChange::Kind::Delete || it->row != row)
            continue;
        if (it->kind == DeltaChange::Kind::Insert) {
            // Inserted and deleted again: nothing for the server.
            logged = false;
        } else {
            // The row was modified earlier, so the loaded values are in its entry, not in before.
            original = std::move(it->original);
        }
        m_entries.erase(it);
        break;
    }
    for (Entry &e : m_entries) {
        if (e.kind != DeltaChange::Kind::Delete && e.row > row)
            --e.row;
    }
    if (logged)
        m_entries.push_back(Entry { DeltaChange::Kind::Delete, std::move(original), -1, origin });
}

std::vector<DeltaChange> TChangeLog::changes(const TRowStore &rows) const
{
    std::vector<DeltaChange> out;
    out.reserve(m_entries.size());
    for (const Entry &e : m_entries) {
        DeltaChange c;
        c.kind = e.kind;
        if (e.kind != DeltaChange::Kind::Insert)
            c.oldRow = e.original;
        // Several edits to a row thus give one change with its latest values.
        if (e.kind != DeltaChange::Kind::Delete)
            c.newRow = rows.row(size_t(e.row));
        out.push_back(std::move(c));
    }
    return out;
}

void TChangeLog::undoAll(TRowStore &rows)
{
    // Needed when rows were only modified: m_origin is then still empty, and the loop below
    // indexes it.
    numberLoadedRows(rows.size());
    // Loaded rows keep their slots (modified ones get their loaded cells
    // back); deleted ones come back in new slots; inserted ones are dropped.
    std::vector<std::pair<int, quint32>> restored;
    restored.reserve(rows.size() + m_entries.size());
    for (const Entry &e : m_entries) {
        if (e.kind == DeltaChange::Kind::Modify)
            rows.replace(size_t(e.row), e.original);
        else if (e.kind == DeltaChange::Kind::Delete)
            restored.emplace_back(e.origin, rows.addSlot(e.original));
    }
    for (size_t r = 0; r < rows.size(); ++r) {
        if (m_origin[r] >= 0)
            restored.emplace_back(m_origin[r], rows.slotOf(r));
    }
    // Loaded 0, 1, 2, with row 1 deleted and one inserted in front, m_origin is -1, 0, 2. The
    // pairs collected have origins 1, 0, 2, and sorting puts the deleted row back in the middle.
    std::sort(restored.begin(), restored.end(),
              [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<quint32> order;
    order.reserve(restored.size());
    for (const auto &entry : restored)
        order.push_back(entry.second);
    rows.setOrder(std::move(order));
    clear();
}
