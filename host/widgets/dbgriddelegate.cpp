/*
 * Passes each cell's painting to the grid and edits cells in a plain line edit. An edit goes
 * through createEditor, setEditorData and setModelData; the last writes through the model, where
 * TDBGridModel::setData decides whether the text reaches the field.
 */
#include "dbgrid.h"
#include "dbgrid_p.h"

#include "edits.h"

#include <dataset.h>

#include <QLineEdit>

TDBGridDelegate::TDBGridDelegate(TDBGrid *grid)
    : QStyledItemDelegate(grid)
    , m_grid(grid)
{ }

void TDBGridDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                            const QModelIndex &index) const
{
    // The index holds the logical column, while paintCell takes the position on screen; the two
    // differ once a section has moved.
    const int dataCol = m_grid->horizontalHeader()->visualIndex(index.column());
    m_grid->paintCell(painter, option.rect, index.row(), dataCol);
}

QSize TDBGridDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return QSize(64, m_grid->rowHeight());
}

QWidget *TDBGridDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                       const QModelIndex &index) const
{
    auto *editor = new QLineEdit(parent);
    editor->setFrame(false);
    if (TField *f = m_grid->m_model->fieldAt(index.column())) {
        // A string field limits typing to its size; a size of 0 sets no limit here.
        if (f->Kind() == FieldKind::String && f->Size() > 0)
            editor->setMaxLength(f->Size());
        if (!f->EditMask().isEmpty())
            editor->setInputMask(qtInputMask(f->EditMask()));
    }
    return editor;
}

void TDBGridDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    // Only the current row is edited; its field reads the edit buffer.
    if (TField *f = m_grid->m_model->fieldAt(index.column()))
        static_cast<QLineEdit *>(editor)->setText(f->Text());
}

void TDBGridDelegate::setModelData(QWidget *editor, QAbstractItemModel *model,
                                   const QModelIndex &index) const
{
    // The role must be EditRole, since the model refuses others. The result can be ignored because
    // callGuarded has already reported an error from the field.
    model->setData(index, static_cast<QLineEdit *>(editor)->text(), Qt::EditRole);
}

void TDBGridDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                           const QModelIndex &) const
{
    editor->setGeometry(option.rect);
}
