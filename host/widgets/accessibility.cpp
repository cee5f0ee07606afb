/*
 * Presents the host's grid and speed button to Qt's accessibility layer. A factory answers an
 * interface for each of the two widget types, and the grid's interface makes one small interface
 * per title or data cell when it is first asked for. Cells hold no text of their own: they keep a
 * row and a column and read the grid at each query. Rows are model rows, with -1 for the titles;
 * columns are positions as shown, so a model index or a header section has to be converted through
 * the horizontal header on the way in or out.
 */
#include "accessibility.h"

#include "buttons.h"
#include "dbgrid.h"

#include <QAccessibleWidget>
#include <QHash>
#include <QHeaderView>

namespace {

class TSpeedButtonAccessible : public QAccessibleWidget
{
public:
    explicit TSpeedButtonAccessible(TSpeedButton *button)
        : QAccessibleWidget(button, QAccessible::Button)
    { }

    TSpeedButton *button() const { return static_cast<TSpeedButton *>(widget()); }

    QString text(QAccessible::Text t) const override
    {
        // A name found by the base class wins; a button without one is named by its caption, and
        // one showing only a glyph by its hint.
        QString s = QAccessibleWidget::text(t);
        if (t == QAccessible::Name && s.isEmpty())
            s = button()->text().isEmpty() ? button()->toolTip() : button()->text();
        return s;
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        // The down flag is the state; a button of a group shows it.
        s.checkable = button()->GroupIndex() != 0;
        // Taken from the button's own flag: nextCheckState() is overridden to do nothing, so a
        // click never flips Qt's checked state.
        s.checked = button()->Down();
        return s;
    }

    QStringList actionNames() const override
    {
        // Press is offered in every case, toggle only to a button of a group, in step with the
        // checkable state above.
        QStringList names { pressAction() };
        if (button()->GroupIndex() != 0)
            names << toggleAction();
        return names;
    }

    // Uses Qt's click() and not the button's Click(), which only emits OnClick and would leave the
    // down flag as it was. A disabled button ignores both actions.
    void doAction(const QString &action) override
    {
        // Both are the person's click: the down flag flips and OnClick runs,
        // so the panel, the button and the menu check change together.
        if ((action == pressAction() || action == toggleAction()) && button()->isEnabled())
            button()->click();
    }
};

class TDBGridAccessible;

// A title (row -1) or a data cell of a grid, by visible column.
class TDBGridCellAccessible : public QAccessibleInterface, public QAccessibleTableCellInterface
{
public:
    TDBGridCellAccessible(TDBGrid *grid, int row, int column)
        : m_grid(grid)
        , m_row(row)
        , m_column(column)
    { }

    // A cell can outlive its row, since the table keeps it: with the model cut to 5 rows, the cell
    // of row 5 turns invalid, and valid again if the row comes back. A title needs no model, only
    // its column.
    bool isValid() const override
    {
        return m_grid && m_column < m_grid->columnCount()
            && (m_row < 0 || (m_grid->model() && m_row < m_grid->model()->rowCount()));
    }
    // A cell is painted, not a widget, so it has no object; it is reached through the table and
    // through its id in Qt's registry.
    QObject *object() const override { return nullptr; }
    QAccessibleInterface *parent() const override
    {
        return QAccessible::queryAccessibleInterface(m_grid);
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }

    // The whole text, not the elided one a narrow column paints: the reader
    // cannot widen the column to hear the rest.
    QString text(QAccessible::Text t) const override
    {
        if (!isValid()
            || (t != QAccessible::Name && t != QAccessible::Value && t != QAccessible::Description))
            return QString();
        // A title answers its caption, and its sort order as the description. A data cell below
        // gives the same text for all three kinds.
        if (m_row < 0) {
            const TColumn *c = m_grid->columnAt(m_column);
            if (!c)
                return QString();
            return t == QAccessible::Description ? m_grid->sortText(m_column) : c->Title();
        }
        QString whole;
        // The text wanted is the one written through the last argument; the call's own result is
        // not used.
        m_grid->paintedText(m_row, m_column, &whole);
        return whole;
    }
    void setText(QAccessible::Text, const QString &) override { }

    QRect rect() const override
    {
        if (!isValid())
            return QRect();
        QRect r;
        if (m_row < 0) {
            QHeaderView *h = m_grid->horizontalHeader();
            // The header measures sections by logical index, which differs from the shown position
            // once columns have been moved.
            const int logical = h->logicalIndex(m_column);
            r = QRect(h->sectionViewportPosition(logical), 0, h->sectionSize(logical), h->height());
            return r.translated(h->mapToGlobal(QPoint(0, 0)));
        }
        r = m_grid->cellRect(m_row, m_column);
        return r.translated(m_grid->mapToGlobal(QPoint(0, 0)));
    }

    QAccessible::Role role() const override
    {
        return m_row < 0 ? QAccessible::ColumnHeader : QAccessible::Cell;
    }

    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (m_row < 0)
            return s;
        s.selectable = true;
        s.selected = isSelected();
        return s;
    }

    void *interface_cast(QAccessible::InterfaceType t) override
    {
        // Titles do not offer the cell interface, so a row index of -1 is not handed out through
        // it.
        if (t == QAccessible::TableCellInterface && m_row >= 0)
            return static_cast<QAccessibleTableCellInterface *>(this);
        return nullptr;
    }

    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QList<QAccessibleInterface *> columnHeaderCells() const override;
    QList<QAccessibleInterface *> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return m_column; }
    int rowIndex() const override { return m_row; }
    // True for every cell of a marked row, and otherwise only for the current cell. When the grid
    // is gone the index stays invalid, which ends the test before the header is touched. A title
    // never matches, as a valid index has no row -1.
    bool isSelected() const override
    {
        const QModelIndex current = m_grid ? m_grid->currentIndex() : QModelIndex();
        if (m_grid && m_row >= 0 && m_grid->rowMarked(m_row))
            return true;
        return current.isValid() && current.row() == m_row
            && m_grid->horizontalHeader()->visualIndex(current.column()) == m_column;
    }
    QAccessibleInterface *table() const override { return parent(); }

private:
    // Becomes null when the grid is destroyed, which isValid() tests first.
    QPointer<TDBGrid> m_grid;
    // -1 for a title, otherwise the model's row.
    int m_row;
    int m_column;
};

// The grid as a table: only its visible columns, the titles row first.
class TDBGridAccessible : public QAccessibleWidget, public QAccessibleTableInterface
{
public:
    explicit TDBGridAccessible(TDBGrid *grid)
        : QAccessibleWidget(grid, QAccessible::Table)
    { }
    // The cells belong to Qt's registry, not to this object, so they are removed there by id;
    // otherwise they would stay registered after the table they name as parent.
    ~TDBGridAccessible() override
    {
        for (QAccessible::Id id : std::as_const(m_cells))
            QAccessible::deleteAccessibleInterface(id);
    }

    TDBGrid *grid() const { return static_cast<TDBGrid *>(widget()); }

    void *interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::TableInterface)
            return static_cast<QAccessibleTableInterface *>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    // The titles count as one more row: 10 rows of 4 columns make 44 children, of which 0 to 3 are
    // titles.
    int childCount() const override { return (rowCount() + 1) * columnCount(); }
    QAccessibleInterface *child(int index) const override
    {
        const int columns = columnCount();
        if (columns == 0 || index < 0 || index >= childCount())
            return nullptr;
        // With 4 columns, child 6 is row 6 / 4 - 1 = 0, column 6 % 4 = 2. indexOfChild() must stay
        // the inverse of this.
        return cell(index / columns - 1, index % columns);
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        if (!child || child->parent() != this)
            return -1;
        // Searches only the cells made so far, which is enough: a cell of this table comes from
        // cell() and is in the map. Row 0, column 2 of 4 gives (0 + 1) * 4 + 2 = 6.
        for (auto it = m_cells.cbegin(); it != m_cells.cend(); ++it) {
            if (QAccessible::accessibleInterface(it.value()) == child)
                return (it.key().first + 1) * columnCount() + it.key().second;
        }
        return -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        // indexAt() expects viewport coordinates, while the reader asks in screen ones.
        const QPoint p = grid()->viewport()->mapFromGlobal(QPoint(x, y));
        const QModelIndex index = grid()->indexAt(p);
        if (!index.isValid())
            return nullptr;
        return cell(index.row(), grid()->horizontalHeader()->visualIndex(index.column()));
    }

    QAccessibleInterface *cellAt(int row, int column) const override
    {
        // Counts data rows only, so row -1 is refused here; titles are reached through child() or
        // a cell's columnHeaderCells().
        if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount())
            return nullptr;
        return cell(row, column);
    }
    QAccessibleInterface *caption() const override { return nullptr; }
    QAccessibleInterface *summary() const override { return nullptr; }
    QString columnDescription(int column) const override
    {
        const TColumn *c = grid()->columnAt(column);
        return c ? c->Title() : QString();
    }
    QString rowDescription(int) const override { return QString(); }
    int columnCount() const override { return grid()->columnCount(); }
    int rowCount() const override { return grid()->model() ? grid()->model()->rowCount() : 0; }
    int selectedCellCount() const override { return int(selectedCells().size()); }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return grid()->markedCount(); }
    // Holds the current cell or nothing; marked rows are told by selectedRows().
    QList<QAccessibleInterface *> selectedCells() const override
    {
        const QModelIndex current = grid()->currentIndex();
        if (!current.isValid())
            return {};
        return { cell(current.row(), grid()->horizontalHeader()->visualIndex(current.column())) };
    }
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override { return grid()->markedRows(); }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int row) const override { return grid()->rowMarked(row); }
    // The reader can look at the selection but not change it: these four refuse by answering
    // false.
    bool selectRow(int) override { return false; }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int) override { return false; }
    bool unselectColumn(int) override { return false; }
    // Nothing to update: the cached cells stand for positions, not records, and read the grid
    // afresh each time.
    void modelChange(QAccessibleTableModelChangeEvent *) override { }

    // One interface per cell, kept (and owned by Qt's registry) while the
    // grid's interface lives.
    QAccessibleInterface *cell(int row, int column) const
    {
        // Does not check the range, so callers must. The same position gives the same interface
        // each time, which lets indexOfChild() compare pointers.
        const std::pair<int, int> key { row, column };
        if (const auto it = m_cells.constFind(key); it != m_cells.cend())
            return QAccessible::accessibleInterface(it.value());
        auto *iface = new TDBGridCellAccessible(grid(), row, column);
        m_cells.insert(key, QAccessible::registerAccessibleInterface(iface));
        return iface;
    }

private:
    // Registry ids by (row, shown column), not pointers, because the registry owns the interfaces.
    // Mutable since const queries fill it.
    mutable QHash<std::pair<int, int>, QAccessible::Id> m_cells;
};

// Defined down here because it needs the whole table class. The cast relies on the factory below
// giving this type for a TDBGrid.
QList<QAccessibleInterface *> TDBGridCellAccessible::columnHeaderCells() const
{
    auto *table
        = static_cast<TDBGridAccessible *>(QAccessible::queryAccessibleInterface(m_grid.data()));
    return { table->cell(-1, m_column) };
}

// Goes by the object's type and not by the class name passed in, so derived classes such as
// TButtonFlat are covered too. Null leaves other objects to Qt's remaining factories.
QAccessibleInterface *hostAccessibleFactory(const QString &, QObject *object)
{
    if (auto *grid = qobject_cast<TDBGrid *>(object))
        return new TDBGridAccessible(grid);
    if (auto *button = qobject_cast<TSpeedButton *>(object))
        return new TSpeedButtonAccessible(button);
    return nullptr;
}

} // namespace

void ensureHostAccessibility()
{
    // A local static is initialized on the first call only, so each control may call this freely.
    static const bool installed = [] {
        QAccessible::installFactory(hostAccessibleFactory);
        return true;
    }();
    Q_UNUSED(installed);
}
