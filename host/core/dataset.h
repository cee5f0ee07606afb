#pragma once

#include "changelog.h"
#include "datapacket.h"
#include "hostcore_global.h"
#include "rowsort.h"
#include "rowstore.h"
#include "variant.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <vector>

class TDataSet;
class TDataSource;

enum class TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };

// A persistent field: bound by name to a packet or query column. Its values
// are those of the data set's current row, or of the row a view is painting
// (see TDataSet::ReadRowScope).
class HOSTCORE_EXPORT TField : public QObject
{
    Q_OBJECT
public:
    using GetTextEvent = std::function<void(TField *sender, QString &text, bool displayText)>;
    using SetTextEvent = std::function<void(TField *sender, const QString &text)>;

    TField(TDataSet *dataSet, const QString &fieldName, FieldKind kind, int size = 0);

    TDataSet *DataSet() const { return m_dataSet; }
    QString FieldName() const { return m_fieldName; }
    FieldKind Kind() const { return m_kind; }
    int Size() const { return m_size; }
    int Index() const; // position among the data set's fields

    // Definition; DisplayLabel() falls back to the field name.
    QString DisplayLabel() const;
    void setDisplayLabel(const QString &label) { m_displayLabel = label; }
    QString DisplayFormat() const { return m_displayFormat; }
    void setDisplayFormat(const QString &format) { m_displayFormat = format; }
    QString EditMask() const { return m_editMask; }
    void setEditMask(const QString &mask) { m_editMask = mask; }
    bool Visible() const { return m_visible; } // false = hidden flag
    void setVisible(bool visible) { m_visible = visible; }
    bool ReadOnly() const { return m_readOnly; }
    void setReadOnly(bool readOnly) { m_readOnly = readOnly; }
    int DisplayWidth() const; // characters; defaults from the kind and size
    void setDisplayWidth(int width) { m_displayWidth = width; }

    GetTextEvent OnGetText;
    SetTextEvent OnSetText;

    // Value of the current row (the edit buffer while editing).
    Variant Value() const;
    // Needs the edit or insert state; converts to the field's kind and checks
    // the size; throws EDatabaseError / EConvertError with a clear message.
    void setValue(const Variant &v);
    void Clear() { setValue(Variant()); }
    bool IsNull() const { return Value().isNull(); }

    QString AsString() const;
    void setAsString(const QString &s);
    double AsFloat() const;
    void setAsFloat(double v);
    qint64 AsInteger() const;
    void setAsInteger(qint64 v);
    bool AsBoolean() const;
    void setAsBoolean(bool v);
    double AsDateTime() const; // OLE date
    void setAsDateTime(double oleDate);
    QByteArray AsBytes() const;
    void setAsBytes(const QByteArray &bytes);

    // Through OnGetText when set, else the format: the display format for
    // floats, the general float text, the default date-time text. Text() is
    // the editing text (OnGetText with displayText false).
    QString DisplayText() const;
    QString Text() const;
    // Through OnSetText when set, else parsed for the field's kind.
    void setText(const QString &text);

    // The default text of a value, without any hook.
    QString defaultText(const Variant &v, bool displayText) const;

private:
    QString textOf(bool displayText) const;

    TDataSet *m_dataSet;
    QString m_fieldName;
    FieldKind m_kind;
    int m_size;
    QString m_displayLabel;
    QString m_displayFormat;
    QString m_editMask;
    bool m_visible = true;
    bool m_readOnly = false;
    int m_displayWidth = 0;
};

// In-memory table with a cursor, states and the events forms rely on.
// Form handlers hang on the std::function events; they may throw, and the
// error goes on to whatever called the operation. Views observe through the
// Qt signals, which never carry an error.
class HOSTCORE_EXPORT TDataSet : public QObject
{
    Q_OBJECT
public:
    using DataSetEvent = std::function<void(TDataSet *dataSet)>;

    explicit TDataSet(QObject *parent = nullptr);
    ~TDataSet() override;

    // Persistent fields, owned by the data set. The field's objectName is the
    // data set's objectName followed by the field name (cdsProjetoCDPROJETO).
    TField *AddField(const QString &fieldName, FieldKind kind, int size = 0);
    const QList<TField *> &Fields() const { return m_fields; }
    TField *FindField(const QString &fieldName) const;
    TField *FieldByName(const QString &fieldName) const; // throws EDatabaseError

    TDataSetState State() const { return m_state; }
    bool Active() const { return m_state != TDataSetState::dsInactive; }
    void setActive(bool active);
    virtual void Open();
    void Close();

    bool IsEmpty() const;
    int RecordCount() const;
    int RecNo() const; // 1-based; 0 when empty or closed
    void setRecNo(int recNo);
    bool Bof() const { return m_bof; }
    bool Eof() const { return m_eof; }
    void First();
    void Next();
    void Prior();
    void Last();
    void MoveBy(int distance);

    // Edit on a table without rows starts an insert. BeforeEdit and
    // BeforeInsert may abort (EAbort) and the operation is then cancelled.
    void Edit();
    void Insert();
    void Append();
    void Post();
    void Cancel();
    void Delete();

    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return m_disableCount > 0; }

    DataSetEvent AfterOpen;
    DataSetEvent AfterClose;
    DataSetEvent AfterScroll;
    DataSetEvent BeforeInsert;
    DataSetEvent AfterInsert;
    DataSetEvent BeforeEdit;
    DataSetEvent AfterEdit;
    DataSetEvent BeforePost;
    DataSetEvent AfterPost;
    DataSetEvent BeforeCancel;
    DataSetEvent AfterCancel;
    DataSetEvent BeforeDelete;
    DataSetEvent AfterDelete;

    // Storage access for fields and views. currentRow() is 0-based, -1 for none.
    // While inserting, the new row is one of the rows views see (at
    // currentRow()), and cellValue of the row being edited reads the edit buffer.
    int currentRow() const { return m_current; }
    int rowCount() const;
    Variant cellValue(int row, int field) const;
    // What names a row while its table is sorted again and again: rowKey is
    // the row's own until the content is loaded anew, which contentLoads
    // counts (a load, a close). The row being inserted has none (0xffffffff).
    quint32 rowKey(int row) const;
    quint32 contentLoads() const { return m_loads; }

    // While a view paints or reads row r, fields read that row; no event runs.
    class HOSTCORE_EXPORT ReadRowScope
    {
    public:
        ReadRowScope(const TDataSet *dataSet, int row);
        ~ReadRowScope();
        ReadRowScope(const ReadRowScope &) = delete;
        ReadRowScope &operator=(const ReadRowScope &) = delete;

    private:
        const TDataSet *m_dataSet;
        int m_previous;
    };

    // The data sources that show this data set; called directly (not through
    // signals) so that their state-change handlers can raise.
    void attachSource(TDataSource *source);
    void detachSource(TDataSource *source);

Q_SIGNALS:
    void stateChanged();
    void dataReset(); // content replaced, opened or closed
    void rowChanged(int row);
    // Each insert or removal comes as a pair, the first while the data set
    // still holds its old rows (as Qt models need).
    void rowAboutToBeInserted(int row);
    void rowInserted(int row);
    void rowAboutToBeRemoved(int row);
    void rowRemoved(int row);
    void currentRowChanged(int row);

protected:
    // Replaces the whole content and opens the table in browse state, the
    // cursor on the first row (AfterScroll runs when there is one).
    void loadRows(std::vector<PacketRow> rows);
    // The same with rows already in the store of the fields' kinds.
    void loadRows(TRowStore rows);
    TRowStore &rows() { return m_rows; }
    const TRowStore &rows() const { return m_rows; }
    QList<FieldKind> fieldKinds() const;
    void setState(TDataSetState state);
    void fire(const DataSetEvent &event);
    void notifyReset();
    void notifyRow(int row);
    void scrolled(); // runs AfterScroll and tells views the cursor moved
    // The rows were rearranged in place: keeps the cursor in range, tells views.
    void rowsReplaced();
    // The same with the cursor put on row current first.
    void rowsReplaced(int current);
    // Removes every field (the table must be closed).
    void clearFields();

    // Hooks for the change log of TClientDataSet.
    virtual void rowPosted(int row, bool inserted, const PacketRow &before);
    virtual void rowDeleted(int row, const PacketRow &before);
    virtual void contentClosed();

private:
    friend class TField;
    friend class ReadRowScope;
    Variant fieldValue(int field) const;
    void setFieldValue(int field, const Variant &v);
    void moveTo(int row);
    void announceState(); // the state changed: views and data sources
    void rowsAboutToChange(int row, bool insert);
    void rowsChanged(int row, bool insert);
    // The buffer when a view's row is the one being edited or inserted;
    // else nullptr, and *stored is its row in the store (-1 for none).
    const PacketRow *bufferRow(int row, int *stored) const;
    void beginAppendOrInsert(int row);

    QList<TField *> m_fields;
    TRowStore m_rows;
    PacketRow m_buffer; // edit/insert buffer
    int m_current = -1;
    int m_insertRow = -1;
    quint32 m_loads = 0;
    mutable int m_readRow = -1;
    bool m_bof = true;
    bool m_eof = true;
    int m_disableCount = 0;
    bool m_resetPending = false;
    TDataSetState m_state = TDataSetState::dsInactive;
    QList<TDataSource *> m_sources;
};

// The VCL-style client table: loads data packets and keeps a change log.
class HOSTCORE_EXPORT TClientDataSet : public TDataSet
{
    Q_OBJECT
public:
    explicit TClientDataSet(QObject *parent = nullptr);

    // Binds the declared fields to the packet's columns by name. A missing
    // column, or one of another kind or size, fails with a message naming
    // the field and leaves the table exactly as it was. With no declared
    // fields, the packet's columns become the fields. Replaces the content,
    // clears the change log, opens the table with the cursor on the first row.
    // The rows of a packet handed over (an rvalue) that nobody else holds
    // are moved in; otherwise they are copied.
    void SetData(const Variant &packet);
    void SetData(Variant &&packet);
    Variant Data() const; // the current content as a Packet

    void Open() override; // an empty table of the declared fields when nothing was loaded
    void CreateDataSet();

    int ChangeCount() const;
    Variant Delta() const; // a Delta packet of the logged changes
    void MergeChangeLog();
    void CancelUpdates();

    // Orders the loaded rows by these keys (see sortedSlots), the cursor
    // staying on its record, and every later load the same way; no key
    // keeps the order a load brings. Only a browsing table without logged
    // changes is reordered (EDatabaseError otherwise); fields it does not
    // hold are left out.
    void setSortKeys(const QList<TSortKey> &keys);
    const QList<TSortKey> &SortKeys() const { return m_sortKeys; }

protected:
    void rowPosted(int row, bool inserted, const PacketRow &before) override;
    void rowDeleted(int row, const PacketRow &before) override;
    void contentClosed() override;

private:
    // How the packet's columns become the table's fields, found and checked
    // before the table is touched.
    struct Binding
    {
        QList<PacketField> fields; // in the table's order
        std::vector<int> columns; // the packet column of each
        bool identity = false; // the packet's own columns, in its order
        bool makeFields = false; // the fields follow the packet
        bool needsNormalizing = false; // some cells are converted on the way in
    };
    Binding bind(const DataPacket &packet) const;
    void install(Binding binding, std::vector<PacketRow> rows);
    void install(const Binding &binding, TRowStore rows);

    void sortStore(TRowStore &store) const;

    TChangeLog m_log;
    QList<TSortKey> m_sortKeys;
    bool m_dynamicFields = false; // fields made from the last packet
};

// Links a data set to data-aware controls; its state-change event is the
// form's handler (dtsPadraoStateChange).
class HOSTCORE_EXPORT TDataSource : public QObject
{
    Q_OBJECT
public:
    using NotifyEvent = std::function<void(TDataSource *sender)>;

    explicit TDataSource(QObject *parent = nullptr);
    ~TDataSource() override;

    TDataSet *DataSet() const { return m_dataSet; }
    void setDataSet(TDataSet *dataSet);
    TDataSetState State() const;
    bool AutoEdit() const { return m_autoEdit; }
    void setAutoEdit(bool autoEdit) { m_autoEdit = autoEdit; }

    NotifyEvent OnStateChange;

    // Called by the data set on each state change; runs OnStateChange.
    void notifyStateChange();

Q_SIGNALS:
    void dataSetChanged(); // another data set was attached

private:
    QPointer<TDataSet> m_dataSet;
    bool m_autoEdit = true;
};
