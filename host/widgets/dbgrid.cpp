/*
 * Shows a data set in a table view and keeps the view's current cell and the data set's cursor on
 * one row. attach() builds the model and its connections, rebuildColumns() maps the grid's columns
 * onto header sections, followCursor() brings the view to the cursor, and currentChanged() passes
 * a person's move back to the data set. The counters m_syncing and m_structural keep these two
 * from answering each other. paintCell() lends a TCanvas to the drawing handlers, and
 * paintedText() runs it off screen to get the words for tooltips and copying. Row marks are held
 * as row keys, not row numbers, so they survive a sort.
 */
#include "dbgrid.h"
#include "dbgrid_p.h"

#include "widgetslog_p.h"

#include "accessibility.h"

#include "depthguard.h"
#include "edits.h"
#include "errorboundary.h"
#include "keyhandlers.h"

#include <dataset.h>
#include <datasetmodel.h>
#include <errors.h>

#include <QAccessible>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolTip>

#include <memory>

namespace {
struct OptionName
{
    const char *name;
    int flag;
};
// OptionsText() writes the names in this order, and setOptionsText() accepts just these spellings,
// case included.
constexpr OptionName optionNames[] = {
    { "dgEditing", dgEditing },
    { "dgAlwaysShowEditor", dgAlwaysShowEditor },
    { "dgTitles", dgTitles },
    { "dgIndicator", dgIndicator },
    { "dgColumnResize", dgColumnResize },
    { "dgColLines", dgColLines },
    { "dgRowLines", dgRowLines },
    { "dgTabs", dgTabs },
    { "dgRowSelect", dgRowSelect },
    { "dgAlwaysShowSelection", dgAlwaysShowSelection },
    { "dgConfirmDelete", dgConfirmDelete },
    { "dgCancelOnExit", dgCancelOnExit },
    { "dgMultiSelect", dgMultiSelect },
};
} // namespace

TDBGrid::TDBGrid(QWidget *parent)
    : QTableView(parent)
{
    ensureFocusTracking();
    ensureHostAccessibility();
    // The headers are replaced before anything else is set on them: the settings, the event filter
    // and the connections below belong to the header objects and would be lost with a later
    // replacement.
    setHorizontalHeader(new TDBGridHeader(this));
    setVerticalHeader(new TDBGridIndicator(this));
    setItemDelegate(new TDBGridDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    // Only the grid starts editing (startEdit); this lets the key reach the editor.
    setEditTriggers(QAbstractItemView::AnyKeyPressed);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setTabKeyNavigation(false);
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    horizontalHeader()->setMouseTracking(true);
    horizontalHeader()->installEventFilter(this);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsClickable(true);
    // One fixed height for every row: nothing is measured per row.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(rowHeight());
    verticalHeader()->setMinimumSectionSize(1);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setColor(clWindow);
    connect(horizontalHeader(), &QHeaderView::sectionResized, this,
            [this](int logical, int, int size) {
                // rebuildColumns() resizes sections itself under m_syncing. Without this test
                // those widths would be stored in m_width as if a person had dragged them.
                if (m_syncing)
                    return;
                if (TColumn *c = columnAt(horizontalHeader()->visualIndex(logical)))
                    c->m_width = size;
            });
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int logical) {
        // The logical index is the field's column in the model; the visual index is the position
        // among the shown columns, which is what columnAt() and sortByColumn() take.
        const int dataCol = horizontalHeader()->visualIndex(logical);
        if (TColumn *c = columnAt(dataCol)) {
            // The title handler runs before the sort, so it still sees the old order. The signal
            // carries no modifiers, so the ones the header noted at the press decide whether the
            // column is added to the sort keys.
            Q_EMIT OnTitleClick(c);
            if (m_titleSort)
                sortByColumn(dataCol,
                             static_cast<TDBGridHeader *>(horizontalHeader())->pressModifiers()
                                 & Qt::ShiftModifier);
        }
    });
    horizontalHeader()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(horizontalHeader(), &QWidget::customContextMenuRequested, this, [this](QPoint at) {
        if (m_choosable.isEmpty())
            return;
        QMenu *menu = columnMenu(this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(horizontalHeader()->mapToGlobal(at));
    });
    // Applied last because it sets header visibility, resize mode, tab navigation and selection
    // behaviour over the values given above.
    setOptions(dgEditing | dgTitles | dgIndicator | dgColumnResize | dgColLines | dgRowLines
               | dgTabs | dgConfirmDelete | dgCancelOnExit);
}

TDBGrid::~TDBGrid()
{
    // Qt's own disconnect comes in QObject's destructor, after the members of this class are gone.
    // Ending the connections here keeps a late signal from reaching a handler that uses them.
    for (const auto &c : m_connections)
        disconnect(c);
}

int TDBGrid::rowHeight() const
{
    // The 4 extra pixels leave 2 above the text, where DefaultDrawColumnCell() starts it, and 2
    // below.
    return fontMetrics().height() + 4;
}

void TDBGrid::setDataSource(TDataSource *source)
{
    // A source set directly replaces a remembered name, or showEvent() could look up the old one
    // again. Coming from setDataSourceObject() the objects are already equal, so a name that did
    // not resolve yet is kept for the retry.
    if (m_sourceRef.object != source) {
        m_sourceRef.object = source;
        m_sourceRef.name.clear();
    }
    if (m_source == source)
        return;
    if (m_source)
        disconnect(m_source, nullptr, this, nullptr);
    m_source = source;
    if (source)
        connect(source, &TDataSource::dataSetChanged, this, &TDBGrid::attach);
    attach();
}

void TDBGrid::setDataSourceObject(const QVariant &source)
{
    m_sourceRef.set(this, source);
    setDataSource(m_sourceRef.object);
}

void TDBGrid::showEvent(QShowEvent *event)
{
    // A layout may name a source that is created after the grid, so the name is tried again here.
    // resolve() returns true just when it found the object now, and the grid attaches then.
    if (m_sourceRef.resolve(this))
        setDataSource(m_sourceRef.object);
    QTableView::showEvent(event);
}

TDataSet *TDBGrid::dataSet() const
{
    return m_dataSet;
}

void TDBGrid::attach()
{
    // The old connections go first, since their handlers work on m_model and m_dataSet, which are
    // about to change. From here on the order is: new model, begin handlers, view, end handlers,
    // marks, columns, cursor.
    for (const auto &c : m_connections)
        disconnect(c);
    m_connections.clear();
    TDataSet *ds = m_source ? m_source->DataSet() : nullptr;
    m_dataSet = ds;
    TDataSetModel *old = m_model;
    m_model = ds ? new TDBGridModel(ds, this) : nullptr;
    if (m_model) {
        // While rows come and go the view moves its current cell by itself;
        // that is no move by the person, and the cursor decides where it
        // stands afterwards. Connected before the view, so this runs first.
        auto begin = [this] { ++m_structural; };
        m_connections << connect(m_model, &QAbstractItemModel::rowsAboutToBeInserted, this, begin);
        m_connections << connect(m_model, &QAbstractItemModel::rowsAboutToBeRemoved, this, begin);
        m_connections << connect(m_model, &QAbstractItemModel::modelAboutToBeReset, this, begin);
        m_connections << connect(m_model, &QAbstractItemModel::layoutAboutToBeChanged, this, begin);
    }
    {
        // Giving the view a model changes its current cell. The guard makes currentChanged()
        // ignore that, so the data set's cursor stays where it is.
        DepthGuard s(m_syncing);
        setModel(m_model);
    }
    // Deleted only after setModel(), so the view does not hold a model that is gone.
    delete old;
    if (m_model) {
        auto end = [this] {
            // A negative count would also read as true in currentChanged() and would stop a
            // person's moves from reaching the data set, so the count is held at zero or more. The
            // cursor is followed after the decrement, once the rows are in place.
            m_structural = qMax(0, m_structural - 1);
            followCursor();
        };
        m_connections << connect(m_model, &QAbstractItemModel::rowsInserted, this, end);
        m_connections << connect(m_model, &QAbstractItemModel::rowsRemoved, this, end);
        m_connections << connect(m_model, &QAbstractItemModel::modelReset, this, [this, end] {
            // The columns are rebuilt before the cursor is followed, because followCursor() picks
            // its column by which sections are hidden.
            rebuildColumns();
            end();
        });
        m_connections << connect(m_model, &QAbstractItemModel::layoutChanged, this, [this, end] {
            rebuildColumns();
            end();
        });
        m_connections << connect(ds, &TDataSet::currentRowChanged, this, &TDBGrid::followCursor);
        m_connections << connect(ds, &TDataSet::dataReset, this, &TDBGrid::followCursor);
        // A sort keeps the marks; a new load, or a row added or removed, drops them.
        m_connections << connect(ds, &TDataSet::dataReset, this, [this] {
            // marksMade() noted the load count when the marks last changed. A reset with the same
            // count is a reorder of the same rows, whose keys still hold; a different count means
            // new contents, where old keys say nothing.
            if (m_dataSet && m_dataSet->contentLoads() != m_marksLoad)
                clearMarks();
        });
        m_connections << connect(ds, &TDataSet::rowInserted, this, &TDBGrid::clearMarks);
        m_connections << connect(ds, &TDataSet::rowRemoved, this, &TDBGrid::clearMarks);
    }
    // Marks are keys of the former data set and mean nothing in the new one. The columns come next
    // and the cursor last, as it needs a shown column to stand in.
    clearMarks();
    rebuildColumns();
    followCursor();
}

void TDBGrid::setOptions(int options)
{
    // The value replaces the whole set, so an option left out is turned off. Several options are
    // not pushed to the view but read from m_options later, in painting, editing and key handling,
    // hence the repaint at the end.
    m_options = options;
    horizontalHeader()->setVisible(options & dgTitles);
    verticalHeader()->setVisible(options & dgIndicator);
    horizontalHeader()->setSectionResizeMode(options & dgColumnResize ? QHeaderView::Interactive
                                                                      : QHeaderView::Fixed);
    // The view has a single switch for its grid lines, so either of the two line options turns it
    // on.
    setShowGrid(options & (dgColLines | dgRowLines));
    setTabKeyNavigation(options & dgTabs);
    setSelectionBehavior(options & dgRowSelect ? QAbstractItemView::SelectRows
                                               : QAbstractItemView::SelectItems);
    viewport()->update();
}

QString TDBGrid::OptionsText() const
{
    QStringList names;
    for (const auto &o : optionNames)
        if (m_options & o.flag)
            names << QLatin1String(o.name);
    return names.join(u',');
}

void TDBGrid::setOptionsText(const QString &text)
{
    // Starts from nothing: "[dgEditing, dgTitles]" leaves those two on and the rest off, and an
    // empty text turns all of them off. Brackets and blanks around names are accepted, and an
    // unknown name is logged and skipped.
    int options = 0;
    QString t = text;
    t.remove(u'[').remove(u']');
    for (const QString &part : t.split(u',', Qt::SkipEmptyParts)) {
        const QString name = part.trimmed();
        bool known = false;
        for (const auto &o : optionNames) {
            if (name == QLatin1String(o.name)) {
                options |= o.flag;
                known = true;
            }
        }
        if (!known)
            qCWarning(lcHostWidgets, "TDBGrid %s: unknown option %s", qPrintable(objectName()),
                      qPrintable(name));
    }
    setOptions(options);
}

TColumn *TDBGrid::addColumn(const QString &fieldName)
{
    auto *c = new TColumn(this, fieldName);
    // The grid owns the column. The first one added also ends the generated columns:
    // rebuildColumns() deletes them, so a TColumn pointer obtained earlier for a generated column
    // must not be used afterwards.
    m_columns.append(c);
    rebuildColumns();
    return c;
}

void TDBGrid::clearColumns()
{
    qDeleteAll(m_columns);
    m_columns.clear();
    // With no columns of its own the grid goes back to generated ones, one for each visible field
    // of the data set. The rebuild also clears m_shown, which until then still points at the
    // deleted columns.
    rebuildColumns();
}

QStringList TDBGrid::ColumnsText() const
{
    QStringList out;
    for (const TColumn *c : m_columns) {
        // Only settings that differ from a fresh column are written, so widths and titles that
        // come from the field stay out of the text. A null caption means none was set.
        QStringList parts { QStringLiteral("FieldName=") + c->FieldName() };
        if (!c->TitleCaption().isNull())
            parts << QStringLiteral("Title=") + c->TitleCaption();
        if (c->hasWidth())
            parts << QStringLiteral("Width=%1").arg(c->Width());
        if (c->m_alignment == taRightJustify)
            parts << QStringLiteral("Alignment=taRightJustify");
        else if (c->m_alignment == taCenter)
            parts << QStringLiteral("Alignment=taCenter");
        else if (c->m_alignment == taLeftJustify)
            parts << QStringLiteral("Alignment=taLeftJustify");
        if (!c->Visible())
            parts << QStringLiteral("Visible=false");
        if (c->ReadOnly())
            parts << QStringLiteral("ReadOnly=true");
        out << parts.join(u';');
    }
    return out;
}

void TDBGrid::setColumnsText(const QStringList &columns)
{
    // The new list replaces the old columns entirely. An entry such as
    // "FieldName=TOTAL;Width=80;Alignment=taRightJustify" makes one column. Settings go straight
    // into the members, and the header is rebuilt once, after the last entry.
    qDeleteAll(m_columns);
    m_columns.clear();
    for (const QString &entry : columns) {
        auto *c = new TColumn(this);
        for (const QString &part : entry.split(u';', Qt::SkipEmptyParts)) {
            const int eq = part.indexOf(u'=');
            const QString key = part.left(eq).trimmed();
            // Without "=" the index is -1 and left(-1) returns the whole part, so the part is
            // taken as a key with no value. "Visible" alone therefore leaves the column visible,
            // while "ReadOnly" alone leaves it writable, since that needs the word "true".
            const QString value = eq < 0 ? QString() : part.mid(eq + 1);
            if (key == u"FieldName")
                c->m_fieldName = value.trimmed();
            else if (key == u"Title")
                c->m_title = value;
            else if (key == u"Width")
                c->m_width = value.toInt();
            else if (key == u"Alignment")
                c->m_alignment = value == u"taRightJustify" ? taRightJustify
                    : value == u"taCenter"                  ? taCenter
                                                            : taLeftJustify;
            else if (key == u"Visible")
                c->m_visible = value.trimmed() != u"false";
            else if (key == u"ReadOnly")
                c->m_readOnly = value.trimmed() == u"true";
            else
                qCWarning(lcHostWidgets, "TDBGrid %s: unknown column setting %s",
                          qPrintable(objectName()), qPrintable(key));
        }
        m_columns.append(c);
    }
    rebuildColumns();
}

TColumn *TDBGrid::columnAt(int dataCol) const
{
    // dataCol counts the shown columns from the left, not the fields of the model. Callers pass
    // what visualIndex() gives them, -1 included, and rely on nullptr for a position outside the
    // list.
    return dataCol >= 0 && dataCol < m_shown.size() ? m_shown.at(dataCol) : nullptr;
}

int TDBGrid::dataColOf(const QString &fieldName) const
{
    for (int i = 0; i < m_shown.size(); ++i)
        if (m_shown.at(i)->FieldName() == fieldName)
            return i;
    return -1;
}

int TDBGrid::defaultColumnWidth(TField *field, const QString &title) const
{
    const QFontMetrics fm(font());
    const int chars = field ? field->DisplayWidth() : 10;
    // The title needs the header's own margins around it to show whole.
    const int margins = 2 * style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, this) + 2;
    // A null title falls back to the field's label, while an empty one that was set counts as no
    // title and asks for no room.
    const QString shown = !title.isNull() ? title : field ? field->DisplayLabel() : QString();
    const int titleWidth
        = shown.isEmpty() ? 0 : QFontMetrics(TitleFont()).horizontalAdvance(shown) + margins;
    // The wider of data and title wins. With an average character of 7 pixels and a display width
    // of 10 the data asks for 74; a title of 90 with margins of 10 makes the column 100.
    return qMax(fm.averageCharWidth() * qMax(1, chars) + 4, titleWidth);
}

void TDBGrid::rebuildColumns()
{
    // Generated columns are made anew on each rebuild, so pointers to them do not outlive it.
    // m_shown points into this list or m_columns and is cleared along with it.
    qDeleteAll(m_generated);
    m_generated.clear();
    m_shown.clear();
    if (m_columns.isEmpty() && m_dataSet) {
        for (TField *f : m_dataSet->Fields())
            if (f->Visible())
                m_generated.append(new TColumn(this, f->FieldName()));
    }
    const QList<TColumn *> &all = m_columns.isEmpty() ? m_generated : m_columns;
    for (TColumn *c : all)
        if (c->Visible())
            m_shown.append(c);
    if (!m_model)
        return;

    // The model has one column per field; the header shows the grid's
    // columns first, in order, and hides the rest.
    DepthGuard s(m_syncing);
    QHeaderView *h = horizontalHeader();
    const int n = m_model->columnCount();
    // Hiding everything first makes "hidden" mean "not placed yet" in the loop below, which is how
    // a second column of the same field is noticed.
    for (int logical = 0; logical < n; ++logical)
        h->setSectionHidden(logical, true);
    QList<TColumn *> kept;
    for (TColumn *c : m_shown) {
        const int logical = m_model->columnOf(c->FieldName());
        if (logical < 0 || !h->isSectionHidden(logical))
            continue; // no such field, or shown already by an earlier column
        // Each placed column goes right after the ones before it. With fields A, B, C and columns
        // C, A, the section of C moves to position 0, that of A to position 1, and B stays hidden
        // behind them.
        const int target = int(kept.size());
        h->moveSection(h->visualIndex(logical), target);
        h->setSectionHidden(logical, false);
        h->resizeSection(logical, c->Width());
        kept.append(c);
    }
    // Dropping the skipped columns keeps an index in m_shown equal to the visual index in the
    // header. columnAt(), cellRect() and the painting depend on that equality.
    m_shown = kept;
    viewport()->update();
}

void TDBGrid::followCursor()
{
    // While the data set has its controls disabled the view stays where it is; it catches up at
    // the next signal that leads here.
    if (!m_model || !m_dataSet || m_dataSet->ControlsDisabled())
        return;
    // Setting the current index calls currentChanged(), which would otherwise send the row back to
    // the data set as a person's move.
    DepthGuard s(m_syncing);
    const int row = m_dataSet->currentRow();
    // With no current row, as in an empty data set, the view must not keep an old cell as current.
    if (row < 0 || row >= m_model->rowCount()) {
        selectionModel()->clearCurrentIndex();
        return;
    }
    int logical = currentIndex().isValid() ? currentIndex().column() : -1;
    // The person's column is kept across rows. If there is none, or its section is hidden now, the
    // first shown column is taken.
    if (logical < 0 || horizontalHeader()->isSectionHidden(logical))
        logical = horizontalHeader()->logicalIndex(0);
    const QModelIndex target = m_model->index(row, logical);
    if (currentIndex() != target)
        selectionModel()->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect);
    scrollTo(target);
}

void TDBGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTableView::currentChanged(current, previous);
    // The base class repaints the cells it knows to have changed, but row selection, the cursor's
    // frame and the indicator depend on the current row as a whole.
    viewport()->update();
    verticalHeader()->viewport()->update();
    if (m_syncing || m_structural || !m_dataSet || !current.isValid())
        return;
    // A move within the row changes only the column, which the data set does not know, so its
    // events are not run.
    if (current.row() == m_dataSet->currentRow())
        return;
    // A person moved the cursor: the data set's events run now, and a
    // failure has no caller to go back to but the application.
    callGuarded([&] { m_dataSet->setRecNo(current.row() + 1); });
    // Handlers may have refused the move or put the cursor elsewhere. Following it again brings
    // the view back to the row the data set really stands on.
    followCursor();
}

void TDBGrid::setTitleSort(bool on)
{
    m_titleSort = on;
    horizontalHeader()->viewport()->update();
}

void TDBGrid::sortByColumn(int dataCol, bool addKey)
{
    auto *table = qobject_cast<TClientDataSet *>(m_dataSet.data());
    const TColumn *column = columnAt(dataCol);
    // Sorting needs a TClientDataSet and a column with a real field. Columns with a Describe
    // function are left out.
    if (!table || !column || !column->Field() || column->Describe)
        return;
    QList<TSortKey> keys = table->SortKeys();
    bool descending = false;
    // Say the keys are A ascending. A click on A turns it descending, a click on B leaves B
    // ascending alone, and Shift with B gives A, then B. Shift on a column that is already a key
    // flips its direction in place. A plain click on A while there are two keys starts over with A
    // ascending alone.
    const int at = sortKeyOf(dataCol, &descending);
    if (addKey && at >= 0)
        keys[at].descending = !descending;
    else if (addKey)
        keys.append({ column->FieldName(), false });
    else if (at == 0 && keys.size() == 1)
        keys[0].descending = !descending;
    else
        keys = { { column->FieldName(), false } };
    // The reorder resets the model; the person stays in the column sorted.
    const int logical = horizontalHeader()->logicalIndex(dataCol);
    callGuarded([&] { table->setSortKeys(keys); });
    if (m_model && table->currentRow() >= 0) {
        DepthGuard s(m_syncing);
        const QModelIndex target = m_model->index(table->currentRow(), logical);
        selectionModel()->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect);
        scrollTo(target);
    }
    horizontalHeader()->viewport()->update();
    // The sort order is part of what the grid tells a screen reader, so a change is announced, but
    // the event is built only when such a tool is connected.
    if (QAccessible::isActive()) {
        QAccessibleEvent event(this, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&event);
    }
}

int TDBGrid::sortKeyOf(int dataCol, bool *descending) const
{
    // The result is the column's place among the sort keys, 0 being the main one, or -1. On -1
    // *descending is not written, so callers set it beforehand.
    const auto *table = qobject_cast<const TClientDataSet *>(m_dataSet.data());
    const TColumn *column = columnAt(dataCol);
    if (!table || !column)
        return -1;
    const QList<TSortKey> &keys = table->SortKeys();
    for (int i = 0; i < keys.size(); ++i) {
        if (keys.at(i).fieldName == column->FieldName()) {
            if (descending)
                *descending = keys.at(i).descending;
            return i;
        }
    }
    return -1;
}

QString TDBGrid::sortText(int dataCol) const
{
    bool descending = false;
    const int at = sortKeyOf(dataCol, &descending);
    if (at < 0)
        return QString();
    QString text
        = descending ? QStringLiteral("ordem decrescente") : QStringLiteral("ordem crescente");
    // The first key is told by its direction alone; later ones add their rank, so a second
    // ascending key reads "ordem crescente, 2ª chave".
    if (at > 0)
        text += QStringLiteral(", %1ª chave").arg(at + 1);
    return text;
}

void TDBGrid::setDefaultDrawing(bool on)
{
    m_defaultDrawing = on;
    viewport()->update();
}

QColor TDBGrid::Color() const
{
    return palette().color(QPalette::Base);
}

void TDBGrid::setColor(const QColor &color)
{
    QPalette p = palette();
    p.setColor(QPalette::Base, color);
    setPalette(p);
    viewport()->update();
}

QFont TDBGrid::TitleFont() const
{
    return horizontalHeader()->font();
}

void TDBGrid::setTitleFont(const QFont &font)
{
    horizontalHeader()->setFont(font);
}

void TDBGrid::setBorder(bool border)
{
    setFrameShape(border ? QFrame::StyledPanel : QFrame::NoFrame);
}

QRect TDBGrid::cellRect(int row, int dataCol) const
{
    if (!m_model || dataCol < 0 || dataCol >= m_shown.size())
        return QRect();
    const int logical = horizontalHeader()->logicalIndex(dataCol);
    const QRect r = visualRect(m_model->index(row, logical));
    // visualRect() counts from the viewport's corner. The shift makes the result relative to the
    // grid itself, headers included, and paintedText() takes it off again.
    return r.translated(viewport()->pos());
}

void TDBGrid::DefaultDrawColumnCell(const QRect &Rect, int, TColumn *Column, int)
{
    // The canvas exists only while paintCell() runs, so a call from anywhere else draws nothing.
    // Within that time the field gives the text of the row being painted, not of the cursor's row.
    if (!m_canvas || !Column)
        return;
    QString text;
    if (TField *f = Column->Field())
        text = f->DisplayText();
    const int w = m_canvas->TextWidth(text);
    int x = Rect.x() + 2;
    switch (Column->Alignment()) {
    case taRightJustify:
        // The 3 pixels keep the text inside TextRect's margin of 2: in a cell at 100 with width
        // 80, a text of 30 starts at 147 and ends at 177, below the limit of 178. A text wider
        // than the cell gets an x left of it, which TextRect moves back in before eliding.
        x = Rect.x() + Rect.width() - w - 3;
        break;
    case taCenter:
        x = Rect.x() + (Rect.width() - w) / 2;
        break;
    default:
        break;
    }
    m_canvas->TextRect(Rect, x, Rect.y() + 2, text);
}

void TDBGrid::paintCell(QPainter *painter, const QRect &rect, int row, int dataCol)
{
    TColumn *column = columnAt(dataCol);
    if (!m_dataSet || !column)
        return;
    const QModelIndex cur = currentIndex();
    int state = 0;
    // With dgRowSelect each cell of the cursor's row counts as selected, otherwise only the
    // current one. gdFocused is added to these cells while the grid has the focus, and not to
    // cells that are merely marked.
    if (cur.isValid() && cur.row() == row
        && ((m_options & dgRowSelect)
            || horizontalHeader()->visualIndex(cur.column()) == dataCol)) {
        state |= gdSelected;
        if (hasFocus())
            state |= gdFocused;
    }
    const bool marked = rowMarked(row);
    if (marked)
        state |= gdSelected;
    // Only the colours depend on this. The handler still receives gdSelected when the grid has
    // lost the focus and the cell is painted plain.
    const bool highlight
        = (state & gdSelected) && ((m_options & dgAlwaysShowSelection) || hasFocus());

    painter->save();
    painter->setClipRect(rect);
    TCanvas canvas(painter);
    canvas.Font = font();
    canvas.Font.Color = isEnabled() ? clWindowText.color() : clGrayText.color();
    canvas.Brush.Color = column->Color();
    if (highlight) {
        canvas.Brush.Color = clHighlight;
        canvas.Font.Color = clHighlightText;
    }
    // Painting can nest: a handler that asks for the text of another cell comes back here through
    // paintedText(). The outer canvas is put back afterwards.
    TCanvas *previous = m_canvas;
    m_canvas = &canvas;
    struct Restore
    {
        TDBGrid *g;
        TCanvas *prev;
        QPainter *p;
        // Runs on each way out, an exception included, so m_canvas does not point at a canvas that
        // has left the stack. The painter is restored last, which keeps the frame drawn below
        // inside the cell's clip.
        ~Restore()
        {
            g->m_canvas = prev;
            p->restore();
        }
    } restore { this, previous, painter };

    // Painting has no caller to hand a failure to; tell the application once,
    // after the paint, instead of once per cell.
    const auto reportAfterPaint = [this](const std::exception &e) {
        // The first failure sets the flag and starts the timer, and further ones are dropped until
        // the timer has fired. The message is copied because the exception is gone by then. With
        // the grid as the timer's context, nothing is reported once the grid is destroyed.
        if (m_paintErrorPending)
            return;
        m_paintErrorPending = true;
        auto copy = std::make_shared<QString>(QString::fromUtf8(e.what()));
        QTimer::singleShot(0, this, [this, copy] {
            m_paintErrorPending = false;
            reportHostError(Exception(*copy));
        });
    };
    callGuarded(
        [&] {
            // Fields read inside the scope give the values of this row without moving the data
            // set's cursor, which would run its events in the middle of a paint.
            TDataSet::ReadRowScope scope(m_dataSet, row);
            // The handler comes after the default drawing and can paint over it. With the default
            // off it gets a cell that is filled with the brush but has no text.
            if (m_defaultDrawing)
                DefaultDrawColumnCell(rect, dataCol, column, state);
            else
                canvas.FillRect(rect);
            Q_EMIT OnDrawColumnCell(this, rect, dataCol, column, state);
        },
        reportAfterPaint);
    // Among marked rows the cursor's cell needs a frame of its own.
    if (!m_marked.isEmpty() && cur.isValid() && cur.row() == row
        && horizontalHeader()->visualIndex(cur.column()) == dataCol) {
        QPen pen(marked && highlight ? clHighlightText.color() : clWindowText.color());
        pen.setStyle(Qt::DotLine);
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        // drawRect() with a thin pen covers one pixel more to the right and below than the
        // rectangle's size, so it is shrunk to keep those sides within the clip.
        painter->drawRect(rect.adjusted(0, 0, -1, -1));
    }
}

bool TDBGrid::cellEditable(const QModelIndex &index) const
{
    // Only the data set's current row can be edited, since an edit applies to the row under the
    // cursor. Both the column and its field can forbid it, and blob fields are not edited in a
    // cell.
    if (!m_dataSet || m_readOnly || !(m_options & dgEditing) || !index.isValid()
        || index.row() != m_dataSet->currentRow())
        return false;
    TColumn *c = columnAt(horizontalHeader()->visualIndex(index.column()));
    TField *f = c ? c->Field() : nullptr;
    return f && !c->ReadOnly() && !f->ReadOnly() && f->Kind() != FieldKind::Blob;
}

void TDBGrid::focusExited()
{
    // A new row the person left untouched goes away with the focus.
    if ((m_options & dgCancelOnExit) && m_dataSet && m_dataSet->State() == TDataSetState::dsInsert
        && !m_rowTouched) {
        callGuarded([this] { m_dataSet->Cancel(); });
    }
    // Emitted after the cancel, so a handler finds the data set without the untouched row.
    Q_EMIT OnExit(this);
}

bool TDBGrid::startEdit()
{
    // Typing into an editable grid asks the data set to edit; a refusal
    // (a silent abort from BeforeEdit) changes nothing and shows nothing.
    const QModelIndex index = currentIndex();
    if (!cellEditable(index))
        return false;
    // A data set that is already in edit or insert state skips this block, so AutoEdit matters
    // only for starting an edit, not for going on with one.
    if (m_dataSet->State() == TDataSetState::dsBrowse) {
        if (!m_source || !m_source->AutoEdit())
            return false;
        m_rowTouched = false;
        if (!callGuarded([this] { m_dataSet->Edit(); }))
            return false;
    }
    // The handlers run by Edit() may have closed the data set or taken it away, so pointer and
    // state are read again instead of assuming success.
    const TDataSetState state = m_dataSet ? m_dataSet->State() : TDataSetState::dsInactive;
    return state == TDataSetState::dsEdit || state == TDataSetState::dsInsert;
}

void TDBGrid::closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint)
{
    // The editor is closed before the row is cancelled, so it is not left open over values that
    // are being taken back. An end with another hint leaves the row in edit state.
    QTableView::closeEditor(editor, hint);
    // Escape in the cell editor drops the row's changes, as in the platform.
    if (hint == QAbstractItemDelegate::RevertModelCache && m_dataSet
        && (m_dataSet->State() == TDataSetState::dsEdit
            || m_dataSet->State() == TDataSetState::dsInsert)) {
        callGuarded([this] { m_dataSet->Cancel(); });
    }
}

void TDBGrid::keyPressEvent(QKeyEvent *event)
{
    std::unique_ptr<QKeyEvent> replacement;
    // The handlers see the key first and may drop it, which gives nullptr, or change it, which
    // gives a replacement. Decisions below use e, but acceptance is set on event, as that is the
    // one Qt looks at after this call. The tests run in order, and a key taken by one does not
    // reach the next.
    QKeyEvent *e = runKeyHandlers(this, event, replacement);
    if (!e)
        return;
    // F4 sorts by the current column and Shift+F4 adds it to the keys, like a click on the title.
    // With Ctrl or Alt the key is left to others.
    if (m_titleSort && e->key() == Qt::Key_F4
        && !(e->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier))) {
        const QModelIndex current = currentIndex();
        if (current.isValid())
            sortByColumn(horizontalHeader()->visualIndex(current.column()),
                         e->modifiers() & Qt::ShiftModifier);
        event->accept();
        return;
    }
    if (!m_choosable.isEmpty()
        && (e->key() == Qt::Key_Menu
            || (e->key() == Qt::Key_F10 && e->modifiers() == Qt::ShiftModifier))) {
        // The points may be empty: for a keyboard request contextMenuEvent() works out the place
        // from the current cell.
        QContextMenuEvent menu(QContextMenuEvent::Keyboard, QPoint(), QPoint());
        contextMenuEvent(&menu);
        event->accept();
        return;
    }
    // While a cell editor is open, arrows, Space and select-all belong to its text and must not
    // touch the marks.
    if (m_rowMarking && state() != QAbstractItemView::EditingState) {
        const bool ctrlOnly = (e->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier;
        if (ctrlOnly && e->key() == Qt::Key_Space) {
            toggleMark(currentIndex().row());
            event->accept();
            return;
        }
        if (e->matches(QKeySequence::SelectAll) && m_dataSet) {
            for (int r = 0; r < m_dataSet->rowCount(); ++r)
                m_marked.insert(keyOf(r));
            // 0xffffffff stands for "no row" and must not stay among the marks.
            m_marked.remove(0xffffffffu);
            marksMade();
            event->accept();
            return;
        }
        switch (e->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Home:
        case Qt::Key_End: {
            const int from = currentIndex().row();
            const Qt::KeyboardModifiers modifiers = e->modifiers();
            // Shift would ask the view to select, which is the marks' job here.
            QKeyEvent plain(e->type(), e->key(), modifiers & ~Qt::ShiftModifier, e->text(),
                            e->isAutoRepeat(), ushort(e->count()));
            QTableView::keyPressEvent(&plain);
            event->setAccepted(plain.isAccepted());
            // A key that changes no row, such as Down on the last one, keeps the marks. With Shift
            // it goes on all the same, so Shift+Down there marks the row the cursor is on.
            if (currentIndex().row() != from || (modifiers & Qt::ShiftModifier))
                markAfterMove(from, currentIndex().row(), modifiers);
            return;
        }
        default:
            break;
        }
    }
    if (e->matches(QKeySequence::Copy)
        || (e->key() == Qt::Key_C
            && (e->modifiers() & ~Qt::KeypadModifier)
                == (Qt::ControlModifier | Qt::ShiftModifier))) {
        if (state() != QAbstractItemView::EditingState) {
            // Ctrl+C takes the current cell and Ctrl+Shift+C the whole row with its titles, unless
            // rows are marked. An empty result leaves the clipboard as it was.
            const QString text = copyText(e->modifiers() & Qt::ShiftModifier);
            if (!text.isEmpty())
                QGuiApplication::clipboard()->setText(text);
            event->accept();
            return;
        }
    }
    const QChar ch = keyChar(e);
    // keyChar() also gives characters for backspace, tab, return and escape; they lie below 32 and
    // so do not open an editor.
    const bool editKey = (!ch.isNull() && ch.unicode() >= 32) || e->key() == Qt::Key_F2;
    if (editKey && state() != QAbstractItemView::EditingState) {
        // The typed character opens the cell editor and goes into it.
        if (startEdit())
            edit(currentIndex(), AllEditTriggers, e);
        // The key is used up even if editing was refused. Passed on, it would start the view's own
        // keyboard search, which can move the cursor.
        event->accept();
        return;
    }
    if (e->key() == Qt::Key_Insert
        || (e->key() == Qt::Key_Down && m_dataSet && m_dataSet->RecNo() == m_dataSet->RecordCount()
            && m_dataSet->RecordCount() > 0)) {
        // Asking for a new row: only an editable grid passes it on.
        if (m_dataSet && !m_readOnly && (m_options & dgEditing) && e->key() == Qt::Key_Insert) {
            callGuarded([this] {
                // Marks the coming row as untouched, which is what focusExited() checks before it
                // cancels an insert.
                m_rowTouched = false;
                m_dataSet->Insert();
            });
        }
        event->accept();
        return;
    }
    QTableView::keyPressEvent(e);
}

void TDBGrid::mousePressEvent(QMouseEvent *event)
{
    // Both are read before the base class handles the press, because that moves the current cell
    // and may run the data set's events.
    const int from = currentIndex().row();
    const QModelIndex at = indexAt(event->position().toPoint());
    QTableView::mousePressEvent(event);
    if (!m_rowMarking || event->button() != Qt::LeftButton || !at.isValid())
        return;
    if (event->modifiers() & Qt::ControlModifier) {
        // The first Ctrl+click also takes in the row the cursor was on: from row 2, a Ctrl+click
        // on row 5 marks 2 and 5. A click on the cursor's own row marks just that one.
        if (m_marked.isEmpty() && from >= 0 && from != at.row())
            m_marked.insert(keyOf(from));
        toggleMark(at.row());
        return;
    }
    markAfterMove(from, at.row(), event->modifiers());
}

quint32 TDBGrid::keyOf(int row) const
{
    // 0xffffffff is the key for "no row". Code that adds keys either tests for it or removes it
    // afterwards.
    return m_dataSet ? m_dataSet->rowKey(row) : 0xffffffffu;
}

void TDBGrid::setRowMarking(bool on)
{
    m_rowMarking = on;
    if (!on)
        clearMarks();
}

bool TDBGrid::rowMarked(int row) const
{
    // This runs for each cell painted, so with no marks the key is not even looked up.
    return !m_marked.isEmpty() && m_marked.contains(keyOf(row));
}

QList<int> TDBGrid::markedRows() const
{
    QList<int> rows;
    if (m_marked.isEmpty() || !m_dataSet)
        return rows;
    // Rows come out in their present order, not in the order they were marked. The scan ends early
    // once as many rows are found as there are marks.
    for (int r = 0, n = m_dataSet->rowCount(); r < n && rows.size() < m_marked.size(); ++r)
        if (m_marked.contains(keyOf(r)))
            rows << r;
    return rows;
}

void TDBGrid::clearMarks()
{
    // The anchor moves to the cursor's row even if nothing was marked. marksMade(), and with it
    // the signal, follows only when marks were really dropped.
    m_anchor = keyOf(currentIndex().row());
    m_markedAtAnchor.clear();
    if (m_marked.isEmpty())
        return;
    m_marked.clear();
    marksMade();
}

void TDBGrid::toggleMark(int row)
{
    const quint32 key = keyOf(row);
    if (key == 0xffffffffu)
        return;
    if (!m_marked.remove(key))
        m_marked.insert(key);
    // The row becomes the anchor of the next Shift range whether it was marked or unmarked, and
    // the marks as they are now become the base that the range is added to.
    m_anchor = key;
    m_markedAtAnchor = m_marked;
    marksMade();
}

void TDBGrid::markAfterMove(int from, int to, Qt::KeyboardModifiers modifiers)
{
    // Three cases: Shift marks the range from the anchor to the new row, Ctrl leaves the marks
    // alone, and a plain move drops them and makes the new row the anchor.
    if (modifiers & Qt::ShiftModifier) {
        if (!m_dataSet || to < 0)
            return;
        // Without marks a range starts where the cursor stood, wherever a
        // search or the program had put it since.
        if (m_marked.isEmpty())
            m_anchor = 0xffffffffu;
        int anchorRow = -1;
        // The anchor is a key, and a sort may have moved its row, so its present position is
        // searched. If it is not found, the range starts at the row the move came from.
        if (m_anchor != 0xffffffffu)
            for (int r = 0, n = m_dataSet->rowCount(); r < n && anchorRow < 0; ++r)
                if (keyOf(r) == m_anchor)
                    anchorRow = r;
        if (anchorRow < 0) {
            anchorRow = from < 0 ? to : from;
            m_anchor = keyOf(anchorRow);
            m_markedAtAnchor = m_marked;
        }
        // Starting from the marks at the anchor lets a range shrink again. With row 0 marked
        // before and the anchor at 3, Shift to row 6 gives 0 and 3 to 6, and then Shift to 4 gives
        // 0, 3 and 4.
        m_marked = m_markedAtAnchor;
        for (int r = qMin(anchorRow, to), last = qMax(anchorRow, to); r <= last; ++r)
            m_marked.insert(keyOf(r));
        m_marked.remove(0xffffffffu);
        marksMade();
        return;
    }
    // Ctrl moves the cursor and keeps the marks (Ctrl+Space marks there).
    if (modifiers & Qt::ControlModifier)
        return;
    clearMarks();
    // clearMarks() has set the anchor to the current row, which the data set's events may have
    // moved; the next range must start at the row of this move.
    m_anchor = keyOf(to);
}

void TDBGrid::marksMade()
{
    // Noted at each change of the marks, so the dataReset handler in attach() can tell a sort from
    // a new load.
    m_marksLoad = m_dataSet ? m_dataSet->contentLoads() : 0;
    viewport()->update();
    if (QAccessible::isActive()) {
        QAccessibleEvent event(this, QAccessible::SelectionWithin);
        QAccessible::updateAccessibility(&event);
    }
    Q_EMIT marksChanged();
}

void TDBGrid::mouseDoubleClickEvent(QMouseEvent *event)
{
    QTableView::mouseDoubleClickEvent(event);
    Q_EMIT OnDblClick(this);
}

void TDBGrid::mouseMoveEvent(QMouseEvent *event)
{
    // Handlers get positions relative to the whole grid. eventFilter() converts moves over the
    // titles in the same way, so both kinds share one coordinate system.
    const QPoint p = viewport()->mapTo(this, event->position().toPoint());
    Q_EMIT OnMouseMove(this, event->modifiers(), p.x(), p.y());
    QTableView::mouseMoveEvent(event);
}

bool TDBGrid::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == horizontalHeader() && event->type() == QEvent::MouseMove) {
        auto *me = static_cast<QMouseEvent *>(event);
        const QPoint p = horizontalHeader()->mapTo(this, me->position().toPoint());
        Q_EMIT OnMouseMove(this, me->modifiers(), p.x(), p.y());
    }
    // The move is only reported, not taken, so the header still gets it for resizing and its
    // cursor shape.
    return QTableView::eventFilter(watched, event);
}

QString TDBGrid::paintedText(int row, int dataCol, QString *fullText) const
{
    TColumn *column = columnAt(dataCol);
    if (!m_dataSet || !column || !m_model || row < 0 || row >= m_model->rowCount())
        return QString();
    QRect rect = cellRect(row, dataCol).translated(-viewport()->pos());
    // A cell with an empty rectangle still needs room to be painted in, so it gets its column's
    // width and the usual row height at the origin.
    if (rect.isEmpty())
        rect = QRect(0, 0, qMax(1, column->Width()), rowHeight());
    // Has to exist before paintCell() starts, since the canvas reports to the recorder that is
    // alive at the moment of drawing.
    TCanvasText words;
    {
        QImage scratch(rect.size(), QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&scratch);
        // The handler sees the cell's real coordinates while the paint lands at the corner of an
        // image no larger than the cell.
        painter.translate(-rect.topLeft());
        painter.setFont(font());
        // paintCell() sets m_canvas and emits OnDrawColumnCell, hence the cast. The handler thus
        // also runs for tooltips and copies, not just for paints on screen.
        const_cast<TDBGrid *>(this)->paintCell(&painter, rect, row, dataCol);
    }
    QString shown = words.text(), full = words.fullText();
    // The words come from the first source that has some: what was painted, then the column's
    // Describe, then the field's display text. This gives a cell that shows only a drawing a text
    // as well.
    if (shown.isEmpty() && column->Describe) {
        TDataSet::ReadRowScope scope(m_dataSet, row);
        shown = full = column->Describe();
    }
    if (shown.isEmpty()) {
        if (TField *f = column->Field()) {
            TDataSet::ReadRowScope scope(m_dataSet, row);
            shown = full = f->DisplayText();
        }
    }
    if (fullText)
        *fullText = full;
    return shown;
}

QMenu *TDBGrid::columnMenu(QWidget *parent)
{
    auto *menu = new QMenu(QStringLiteral("Colunas"), parent);
    menu->setObjectName(objectName() + QStringLiteral("Colunas"));
    for (const QString &entry : std::as_const(m_choosable)) {
        // An entry is a field name, or a name and a title as in "TOTAL=Valor"; text after the
        // first "=" belongs to the title, further signs included.
        const QString name = entry.section(u'=', 0, 0);
        const QString title = entry.section(u'=', 1);
        TColumn *column = nullptr;
        for (TColumn *c : std::as_const(m_columns))
            if (c->FieldName() == name)
                column = c;
        // A field without a column and without a title has nothing to show in the menu.
        if (!column && title.isEmpty())
            continue;
        QAction *a = menu->addAction(column ? column->Title() : title);
        a->setCheckable(true);
        // Set before the connection below is made, so building the menu does not count as a
        // choice.
        a->setChecked(column && column->Visible());
        a->setData(name);
        connect(a, &QAction::toggled, this, [this, name, title](bool on) {
            showColumn(name, title, on);
            Q_EMIT OnColumnsChosen(this);
        });
    }
    return menu;
}

void TDBGrid::showColumn(const QString &fieldName, const QString &title, bool visible)
{
    for (TColumn *c : std::as_const(m_columns)) {
        if (c->FieldName() == fieldName) {
            // An existing column is hidden, not deleted, so its settings are there when it is
            // shown again. A field without one gets a new column at the end the first time it is
            // ticked.
            c->setVisible(visible);
            return;
        }
    }
    if (!visible || title.isEmpty())
        return;
    auto *c = new TColumn(this, fieldName);
    c->m_title = title;
    m_columns.append(c);
    rebuildColumns();
}

void TDBGrid::contextMenuEvent(QContextMenuEvent *event)
{
    if (m_choosable.isEmpty()) {
        QTableView::contextMenuEvent(event);
        return;
    }
    QMenu *menu = columnMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QPoint at = event->globalPos();
    if (event->reason() == QContextMenuEvent::Keyboard) {
        // From the keyboard the menu opens under the current cell, or at the viewport's corner
        // when there is none.
        const QRect cell = visualRect(currentIndex());
        at = viewport()->mapToGlobal(cell.isValid() ? cell.bottomLeft() : QPoint(0, 0));
    }
    menu->popup(at);
    event->accept();
}

namespace {
// A tab or line break inside a cell would split it in the spreadsheet.
QString copiedCell(QString text)
{
    // Each character is replaced by one blank, so a line break made of two characters leaves two.
    text.replace(u'\t', u' ').replace(u'\n', u' ').replace(u'\r', u' ');
    return text;
}
} // namespace

QString TDBGrid::copyText(bool wholeRow) const
{
    // Marked rows win over both the current cell and wholeRow.
    if (!m_marked.isEmpty())
        return rowsText(markedRows());
    const QModelIndex current = currentIndex();
    if (!current.isValid())
        return QString();
    const int row = current.row();
    if (!wholeRow) {
        QString whole;
        // The full text is taken, so a figure elided on screen is copied whole.
        paintedText(row, horizontalHeader()->visualIndex(current.column()), &whole);
        return copiedCell(whole);
    }
    return rowsText({ row });
}

QString TDBGrid::rowsText(const QList<int> &rows) const
{
    QStringList titles;
    for (int c = 0; c < columnCount(); ++c)
        titles << copiedCell(columnAt(c)->Title());
    // Titles make the first line; cells are parted by tabs and each line ends with a line break.
    // Each cell is painted off screen for its words, so the work grows with rows times columns.
    QString text = titles.join(u'\t') + u'\n';
    for (const int row : rows) {
        QStringList values;
        for (int c = 0; c < columnCount(); ++c) {
            QString whole;
            paintedText(row, c, &whole);
            values << copiedCell(whole);
        }
        text += values.join(u'\t') + u'\n';
    }
    return text;
}

bool TDBGrid::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const QModelIndex index = indexAt(help->pos());
        QString full;
        const QString shown = index.isValid()
            ? paintedText(index.row(), horizontalHeader()->visualIndex(index.column()), &full)
            : QString();
        const TColumn *column
            = index.isValid() ? columnAt(horizontalHeader()->visualIndex(index.column())) : nullptr;
        // The cell's text is shown when it was cut on screen or when a Describe column has words
        // for it; otherwise the grid's own hint, if any. Passing the cell's rectangle makes the
        // tip vanish when the mouse leaves the cell.
        if (shown != full || (column && column->Describe && !full.isEmpty()))
            QToolTip::showText(help->globalPos(), full, viewport(), visualRect(index));
        else if (!toolTip().isEmpty())
            QToolTip::showText(help->globalPos(), toolTip(), viewport());
        else
            QToolTip::hideText();
        // The event ends here, or the base class would go on to ask the delegate for a tip of its
        // own.
        return true;
    }
    return QTableView::viewportEvent(event);
}
