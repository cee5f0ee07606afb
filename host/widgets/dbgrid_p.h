#pragma once

// The parts of TDBGrid that are Qt's item view machinery: its model, cell
// delegate, title row and row indicator.

#include <datasetmodel.h>

#include <QHeaderView>
#include <QStyledItemDelegate>

class TDBGrid;

// The data set's model, with cells of the current row editable while the
// grid allows it; a cell's new text goes in through its field.
class TDBGridModel : public TDataSetModel
{
public:
    TDBGridModel(TDataSet *ds, TDBGrid *grid);

    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;

private:
    TDBGrid *m_grid;
};

// Cells are painted by the grid (its OnDrawColumnCell); edited in a line edit
// that follows the field's size and mask.
class TDBGridDelegate : public QStyledItemDelegate
{
public:
    explicit TDBGridDelegate(TDBGrid *grid);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model,
                      const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &) const override;

private:
    TDBGrid *m_grid;
};

// Title row: the columns' titles in the grid's title font.
class TDBGridHeader : public QHeaderView
{
public:
    explicit TDBGridHeader(TDBGrid *grid);
    // Those of the press that ends in the click being handled.
    Qt::KeyboardModifiers pressModifiers() const { return m_pressModifiers; }

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    TDBGrid *m_grid;
    Qt::KeyboardModifiers m_pressModifiers;
};

// Row indicator: a blank column with a marker at the current row.
class TDBGridIndicator : public QHeaderView
{
public:
    explicit TDBGridIndicator(TDBGrid *grid);

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;

private:
    TDBGrid *m_grid;
};
