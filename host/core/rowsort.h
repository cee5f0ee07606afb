#pragma once

#include "datapacket.h"
#include "hostcore_global.h"

#include <QList>
#include <QString>

#include <vector>

class TRowStore;

// One key of a table's order: a field by name, ascending unless descending.
struct TSortKey
{
    QString fieldName;
    bool descending = false;
    friend bool operator==(const TSortKey &, const TSortKey &) = default;
};

struct TSortColumn
{
    int column; // in the store
    FieldKind kind;
    bool descending;
};

// The store's slots in the order of the keys: numbers and dates by value,
// texts by the pt_BR collation, empty cells last whatever the direction,
// ties in slot order (a load's own order), so the order never depends on
// an earlier one.
HOSTCORE_EXPORT std::vector<quint32> sortedSlots(const TRowStore &rows,
                                                 const QList<TSortColumn> &keys);
