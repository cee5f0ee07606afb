/*
 * Opens cells for editing and writes new text to their fields, both only where the grid's
 * cellEditable agrees.
 */
#include "dbgrid.h"
#include "dbgrid_p.h"

#include "errorboundary.h"

#include <dataset.h>

TDBGridModel::TDBGridModel(TDataSet *ds, TDBGrid *grid)
    : TDataSetModel(ds, grid)
    , m_grid(grid)
{ }

Qt::ItemFlags TDBGridModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = TDataSetModel::flags(index);
    if (index.isValid() && m_grid->cellEditable(index))
        f |= Qt::ItemIsEditable;
    return f;
}

bool TDBGridModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !m_grid->cellEditable(index))
        return false;
    TField *field = fieldAt(index.column());
    // Unchanged text succeeds without marking the row as touched. If setText throws, the mark is
    // skipped and the result is false.
    return callGuarded([&] {
        if (field->Text() != value.toString()) {
            field->setText(value.toString());
            m_grid->m_rowTouched = true;
        }
    });
}
