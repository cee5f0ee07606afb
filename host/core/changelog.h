#pragma once

#include "datapacket.h"
#include "rowstore.h"

#include <vector>

// The change log of a client table: what was inserted, modified and deleted
// since the rows were loaded, with the values as loaded, so that the changes
// can be sent as a delta or all undone. The table tells it of each posted or
// deleted row; the log never touches the rows except to undo.
class TChangeLog
{
public:
    void clear();
    int count() const { return int(m_entries.size()); }
    bool isEmpty() const { return m_entries.empty(); }

    // A row was inserted at row; rowCount counts it.
    void inserted(int row, size_t rowCount);
    // The row at row was posted with now, after holding before.
    void modified(int row, const PacketRow &before, const PacketRow &now);
    // The row that was at row, holding before, is gone; rowCount no longer counts it.
    void deleted(int row, const PacketRow &before, size_t rowCount);

    // The logged changes; the new values are read from rows.
    std::vector<DeltaChange> changes(const TRowStore &rows) const;
    // Brings rows back to what was loaded, in the loaded order, and clears the log.
    void undoAll(TRowStore &rows);

private:
    struct Entry
    {
        DeltaChange::Kind kind;
        PacketRow original; // as loaded; empty for inserts
        int row; // current index; -1 for deletes
        int origin; // for deletes: the row's place as loaded
    };
    // Rows as loaded are numbered before the first insert or delete moves them.
    void numberLoadedRows(size_t loadedCount);

    std::vector<Entry> m_entries;
    // Place as loaded of each current row (-1 for inserted ones); empty while
    // no row was inserted or deleted since the load.
    std::vector<int> m_origin;
};
