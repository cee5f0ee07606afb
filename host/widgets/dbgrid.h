#pragma once

#include "canvas.h"
#include "control.h"
#include "hostwidgets_global.h"

#include <dataset.h>

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTableView>

#include <functional>

class QMenu;
class TDataSet;
class TDataSetModel;
class TDataSource;
class TField;
class TDBGrid;

enum TAlignment : int { taDefault = -1, taLeftJustify = 0, taRightJustify, taCenter };

// Bit flags of a cell's state in OnDrawColumnCell.
enum TGridDrawState : int { gdSelected = 1, gdFocused = 2, gdFixed = 4 };

enum TDBGridOption : int {
    dgEditing = 0x1,
    dgAlwaysShowEditor = 0x2,
    dgTitles = 0x4,
    dgIndicator = 0x8,
    dgColumnResize = 0x10,
    dgColLines = 0x20,
    dgRowLines = 0x40,
    dgTabs = 0x80,
    dgRowSelect = 0x100,
    dgAlwaysShowSelection = 0x200,
    dgConfirmDelete = 0x400,
    dgCancelOnExit = 0x800,
    dgMultiSelect = 0x1000,
};

// A persistent column of a grid, bound to a field by name.
class HOSTWIDGETS_EXPORT TColumn : public QObject
{
    Q_OBJECT
public:
    explicit TColumn(TDBGrid *grid, const QString &fieldName = QString());

    TDBGrid *Grid() const;
    QString FieldName() const { return m_fieldName; }
    void setFieldName(const QString &name);
    TField *Field() const; // nullptr when the data set has no such field

    // Its own title, else the field's display label, else the field name.
    QString Title() const;
    QString TitleCaption() const { return m_title; }
    void setTitle(const QString &title);
    int Width() const; // the grid's default when not set
    void setWidth(int width);
    bool hasWidth() const { return m_width >= 0; }
    // taDefault follows the field: numbers to the right, the rest to the left.
    TAlignment Alignment() const;
    void setAlignment(TAlignment alignment);
    bool Visible() const { return m_visible; }
    void setVisible(bool visible);
    bool ReadOnly() const { return m_readOnly; }
    void setReadOnly(bool readOnly) { m_readOnly = readOnly; }
    QColor Color() const; // the grid's colour unless set
    void setColor(const QColor &color);

    // For a column its painting draws without words (a chart): the words
    // of the row being read, for screen readers, the tooltip and copies.
    // Such a column does not sort.
    std::function<QString()> Describe;

private:
    friend class TDBGrid;
    void changed();

    QString m_fieldName;
    QString m_title;
    int m_width = -1;
    TAlignment m_alignment = taDefault;
    bool m_visible = true;
    bool m_readOnly = false;
    QColor m_color;
};

// Data-aware grid over a data source. Rows have one fixed height and nothing
// measures them, so large tables scroll at once. The current row follows the
// data set's cursor and a person's move of the current cell moves the cursor
// (the data set's AfterScroll runs; its errors go to reportHostError).
// Each cell is drawn by DefaultDrawColumnCell (unless DefaultDrawing is off),
// then OnDrawColumnCell runs with Canvas() on that cell, the brush and font
// still those of the default drawing, and the fields reading the painted row.
class HOSTWIDGETS_EXPORT TDBGrid : public QTableView, public TFocusEvents
{
    Q_OBJECT
    Q_PROPERTY(bool Enabled READ isEnabled WRITE setEnabled)
    Q_PROPERTY(bool Visible READ Visible WRITE setVisible)
    Q_PROPERTY(QVariant DataSource READ dataSourceObject WRITE setDataSourceObject)
    Q_PROPERTY(QString Options READ OptionsText WRITE setOptionsText)
    Q_PROPERTY(QStringList Columns READ ColumnsText WRITE setColumnsText)
    Q_PROPERTY(bool ReadOnly READ ReadOnly WRITE setReadOnly)
    Q_PROPERTY(bool DefaultDrawing READ DefaultDrawing WRITE setDefaultDrawing)
    Q_PROPERTY(QVariant Color READ ColorVariant WRITE setColorVariant)
    Q_PROPERTY(QFont TitleFont READ TitleFont WRITE setTitleFont)
    Q_PROPERTY(QVariant BorderStyle READ hasBorder WRITE setBorderStyle)
    Q_PROPERTY(int Align READ Align WRITE setAlignValue)
    Q_PROPERTY(QString Hint READ toolTip WRITE setToolTip)
    Q_PROPERTY(bool TitleSort READ TitleSort WRITE setTitleSort)
public:
    bool Visible() const { return !isHidden(); } // the control's own flag
    explicit TDBGrid(QWidget *parent = nullptr);

    // A QColor, or a colour name: "clInfoBk", "clBtnFace", "#ffffe1".
    QVariant ColorVariant() const { return Color(); }
    void setColorVariant(const QVariant &v)
    {
        if (const QColor c = colorFromVariant(v); c.isValid())
            setColor(c);
    }
    ~TDBGrid() override;

    TDataSource *DataSource() const { return m_source; }
    void setDataSource(TDataSource *source);
    // A TDataSource, or the name of one in the window.
    QVariant dataSourceObject() const { return m_sourceRef.variant(); }
    void setDataSourceObject(const QVariant &source);
    TDataSet *dataSet() const;

    int Options() const { return m_options; }
    void setOptions(int options);
    QString OptionsText() const;
    void setOptionsText(const QString &text); // "dgTitles,dgColLines,..."

    // Persistent columns; with none, every visible field is a column.
    const QList<TColumn *> &Columns() const { return m_columns; }
    TColumn *addColumn(const QString &fieldName);
    void clearColumns();
    // One entry per column: "FieldName=X;Title=Y;Width=50;Alignment=taRightJustify;
    // Visible=false;ReadOnly=true".
    QStringList ColumnsText() const;
    void setColumnsText(const QStringList &columns);
    // The columns shown, persistent or generated, left to right.
    int columnCount() const { return int(m_shown.size()); }
    TColumn *columnAt(int dataCol) const;
    int dataColOf(const QString &fieldName) const;

    bool ReadOnly() const { return m_readOnly; }
    void setReadOnly(bool readOnly) { m_readOnly = readOnly; }
    bool DefaultDrawing() const { return m_defaultDrawing; }
    void setDefaultDrawing(bool on);
    QColor Color() const;
    void setColor(const QColor &color);
    QFont TitleFont() const;
    void setTitleFont(const QFont &font);
    bool hasBorder() const { return frameShape() != QFrame::NoFrame; }
    void setBorder(bool border);
    // "bsNone"/"bsSingle", or a number or flag.
    void setBorderStyle(const QVariant &v) { setBorder(borderFromVariant(v)); }
    int Align() const { return alignOf(this); }
    void setAlignValue(int align) { setAlign(this, TAlign(align)); }
    // Wide enough for the field's display width and for the title.
    int defaultColumnWidth(TField *field, const QString &title = QString()) const;
    int rowHeight() const;

    // A click on a title (or F4 on a cell) orders a client table by that
    // column, again reverses it; with Shift (Shift+F4) the column becomes
    // a further key. Off by default.
    bool TitleSort() const { return m_titleSort; }
    void setTitleSort(bool on);
    void sortByColumn(int dataCol, bool addKey);
    // Position among the table's sort keys (0 = first), -1 when it is none.
    int sortKeyOf(int dataCol, bool *descending = nullptr) const;
    // "ordem crescente", "ordem decrescente, 2ª chave"; empty when unsorted.
    QString sortText(int dataCol) const;

    // Persistent columns a person may show or hide through the titles'
    // context menu (also the grid's own, by the menu key or Shift+F10);
    // OnColumnsChosen follows each change. "FIELD=Title" names a column the
    // grid adds at the end the first time it is shown.
    void setChoosableColumns(const QStringList &fieldNames) { m_choosable = fieldNames; }
    const QStringList &ChoosableColumns() const { return m_choosable; }
    // The menu of those columns, one check item each, titled as the column.
    QMenu *columnMenu(QWidget *parent);
    // What a check item of that menu does; title is that of a column made
    // on demand.
    void showColumn(const QString &fieldName, const QString &title, bool visible);

    // Valid only inside OnDrawColumnCell.
    TCanvas *Canvas() const { return m_canvas; }
    void DefaultDrawColumnCell(const QRect &Rect, int DataCol, TColumn *Column, int State);

    // A cell the person may edit now: the current row, dgEditing, nothing
    // read-only, not a blob.
    bool cellEditable(const QModelIndex &index) const;

    // Visual rectangle of a data cell (row 0-based) in grid coordinates.
    QRect cellRect(int row, int dataCol) const;
    // The words a cell shows, as its painting (OnDrawColumnCell included)
    // wrote them: "12,5%", an elided "2987,…%"; the field's display text
    // when the painting wrote none (an icon). fullText gets the text before
    // eliding, when asked for.
    QString paintedText(int row, int dataCol, QString *fullText = nullptr) const;
    void Repaint() { viewport()->repaint(); }
    // What Ctrl+C (the current cell) and Ctrl+Shift+C (the current row under
    // the titles) put on the clipboard: the cells as the grid shows them,
    // tab-separated, so that they paste into a spreadsheet as columns.
    // With marked rows both copy those rows, in the grid's order, under the titles.
    QString copyText(bool wholeRow) const;
    QString rowsText(const QList<int> &rows) const;

    // With RowMarking on a person marks rows besides the cursor's: Ctrl+click
    // and Ctrl+Space mark or unmark one, Shift+click and Shift with the
    // arrows, PgUp, PgDn, Home or End mark from the row where the marking
    // began, Ctrl+A marks all; a plain move or click drops the marks. The
    // cursor moves as it does without the option. Marks stay with their rows
    // through a sort and go with a new load.
    bool RowMarking() const { return m_rowMarking; }
    void setRowMarking(bool on);
    bool rowMarked(int row) const;
    QList<int> markedRows() const; // in the grid's order
    int markedCount() const { return int(m_marked.size()); }
    void clearMarks();

    void focusEntered() override { Q_EMIT OnEnter(this); }
    void focusExited() override;

Q_SIGNALS:
    void OnDrawColumnCell(QObject *Sender, const QRect &Rect, int DataCol, TColumn *Column,
                          int State);
    void OnDblClick(QObject *Sender);
    void OnMouseMove(QObject *Sender, Qt::KeyboardModifiers Shift, int X, int Y);
    void OnKeyDown(QObject *Sender, int *Key, Qt::KeyboardModifiers Shift);
    void OnKeyPress(QObject *Sender, QChar *Key);
    void OnEnter(QObject *Sender);
    void OnExit(QObject *Sender);
    void OnTitleClick(TColumn *Column);
    void OnColumnsChosen(QObject *Sender);
    void marksChanged();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override;
    void showEvent(QShowEvent *event) override;
    bool viewportEvent(QEvent *event) override; // the tooltip of an elided cell
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    friend class TColumn;
    friend class TDBGridDelegate;
    friend class TDBGridModel;
    void attach();
    void rebuildColumns();
    void followCursor();
    void paintCell(QPainter *painter, const QRect &rect, int row, int dataCol);
    bool startEdit();
    quint32 keyOf(int row) const;
    // The marks after the cursor went from row from to row to.
    void markAfterMove(int from, int to, Qt::KeyboardModifiers modifiers);
    void toggleMark(int row);
    void marksMade();

    QPointer<TDataSource> m_source;
    TComponentRef<TDataSource> m_sourceRef;
    QPointer<TDataSet> m_dataSet;
    TDataSetModel *m_model = nullptr;
    QList<TColumn *> m_columns; // persistent
    QList<TColumn *> m_generated; // when there are no persistent ones
    QList<TColumn *> m_shown; // visual order, visible only
    QList<QMetaObject::Connection> m_connections;
    int m_options = 0;
    bool m_readOnly = false;
    bool m_defaultDrawing = true;
    bool m_titleSort = false;
    bool m_rowMarking = false;
    QStringList m_choosable;
    int m_syncing = 0;
    int m_structural = 0; // inside a change of the model's rows
    TCanvas *m_canvas = nullptr;
    bool m_paintErrorPending = false;
    bool m_rowTouched = false; // the person changed a cell of the row being edited
    QSet<quint32> m_marked; // row keys of the data set
    QSet<quint32> m_markedAtAnchor; // those before the Shift range began
    quint32 m_anchor = 0xffffffffu; // where a Shift range begins
    quint32 m_marksLoad = 0; // the data set's load they belong to
};
