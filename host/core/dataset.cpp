/*
 * Runs a table with a current row, an edit buffer and a state: inactive, browse, edit or insert.
 * Changes to a row live in the buffer until Post writes them to the store or Cancel drops them,
 * and the navigation methods post first. A row being inserted is not stored yet, but views already
 * count it, so rowKey and bufferRow translate their row numbers. Views follow through signals,
 * which DisableControls holds back until one final reset, while event handlers and attached
 * sources are still called. Subclasses follow posts, deletes and closing through three hooks.
 */
#include "dataset.h"

#include "errors.h"

#include <algorithm>

TDataSet::TDataSet(QObject *parent)
    : QObject(parent)
{
    // A field's object name is the table's name followed by the field's, so it must follow a
    // rename: table Cli with field Nome gives CliNome.
    connect(this, &QObject::objectNameChanged, this, [this](const QString &name) {
        for (TField *f : std::as_const(m_fields))
            f->setObjectName(name + f->FieldName());
    });
}

TDataSet::~TDataSet()
{
    // Sources outlive us only as dangling links; their QPointer clears itself.
    m_sources.clear();
}

TField *TDataSet::AddField(const QString &fieldName, FieldKind kind, int size)
{
    return new TField(this, fieldName, kind, size);
}

TField *TDataSet::FindField(const QString &fieldName) const
{
    for (TField *f : m_fields) {
        if (f->FieldName().compare(fieldName, Qt::CaseInsensitive) == 0)
            return f;
    }
    return nullptr;
}

// The same case-insensitive lookup as FindField, with absence turned into an exception, so the
// result is never null.
TField *TDataSet::FieldByName(const QString &fieldName) const
{
    if (TField *f = FindField(fieldName))
        return f;
    throw EDatabaseError(
        QStringLiteral("Tabela %1: campo %2 não encontrado").arg(objectName(), fieldName));
}

void TDataSet::setActive(bool active)
{
    if (active)
        Open();
    else
        Close();
}

void TDataSet::Open()
{
    if (Active())
        return;
    // Opening means loading an empty store; loadRows changes the state and fires AfterOpen.
    loadRows(TRowStore(fieldKinds()));
}

void TDataSet::Close()
{
    if (!Active())
        return;
    m_buffer.clear();
    m_insertRow = -1;
    m_rows = TRowStore();
    // Goes up whenever the whole store is replaced, here and in loadRows.
    ++m_loads;
    m_current = -1;
    m_bof = m_eof = true;
    // Views recount on the reset, so the state must already be the new one.
    m_state = TDataSetState::dsInactive;
    // The hook runs before the signals, so a subclass has dropped what belonged to the old rows by
    // the time views react.
    contentClosed();
    notifyReset();
    announceState();
    fire(AfterClose);
}

bool TDataSet::IsEmpty() const
{
    return RecordCount() == 0;
}

int TDataSet::RecordCount() const
{
    return Active() ? int(m_rows.size()) : 0;
}

int TDataSet::RecNo() const
{
    // Record numbers start at 1, and 0 stands for no current row.
    if (!Active() || m_current < 0)
        return 0;
    return m_current + 1;
}

void TDataSet::setRecNo(int recNo)
{
    if (!Active() || m_rows.empty())
        return;
    // Numbers out of range land on the nearest row: with 5 rows, 9 gives row 4 and 0 gives row 0.
    const int row = std::clamp(recNo, 1, int(m_rows.size())) - 1;
    if (m_state == TDataSetState::dsEdit || m_state == TDataSetState::dsInsert)
        Post();
    if (row == m_current)
        return;
    m_bof = row == 0;
    // Landing on the last row this way does not set m_eof; that takes Last or a step past the end.
    m_eof = false;
    moveTo(row);
}

void TDataSet::First()
{
    if (!Active())
        return;
    // Posting comes first because it may store the row that makes the table non-empty, and the
    // flags below are read from the store.
    if (m_state == TDataSetState::dsEdit || m_state == TDataSetState::dsInsert)
        Post();
    m_bof = true;
    m_eof = m_rows.empty();
    if (!m_rows.empty())
        moveTo(0);
}

void TDataSet::Last()
{
    if (!Active())
        return;
    if (m_state == TDataSetState::dsEdit || m_state == TDataSetState::dsInsert)
        Post();
    m_eof = true;
    m_bof = m_rows.empty();
    if (!m_rows.empty())
        moveTo(int(m_rows.size()) - 1);
}

void TDataSet::Next()
{
    MoveBy(1);
}

void TDataSet::Prior()
{
    MoveBy(-1);
}

void TDataSet::MoveBy(int distance)
{
    if (!Active() || distance == 0)
        return;
    if (m_state == TDataSetState::dsEdit || m_state == TDataSetState::dsInsert)
        Post();
    if (m_rows.empty()) {
        m_bof = m_eof = true;
        return;
    }
    // Widened so that a large distance cannot overflow before it is clamped.
    const qint64 target = qint64(m_current) + distance;
    const int last = int(m_rows.size()) - 1;
    const int row = int(std::clamp<qint64>(target, 0, last));
    // The flags come from the target before clamping. With rows 0 to 4 and the current row at 4, a
    // step of 1 aims at 5: the row stays 4, no scroll is announced and m_eof turns true, which is
    // what ends a loop that steps until the end.
    m_bof = target < 0;
    m_eof = target > last;
    if (row != m_current)
        moveTo(row);
}

void TDataSet::moveTo(int row)
{
    m_current = row;
    scrolled();
}

void TDataSet::Edit()
{
    if (m_state == TDataSetState::dsEdit || m_state == TDataSetState::dsInsert)
        return;
    if (!Active())
        throw EDatabaseError(
            QStringLiteral("Tabela %1 fechada: não é possível alterar").arg(objectName()));
    if (m_rows.empty()) {
        Insert();
        return;
    }
    // A handler that throws here leaves the table browsing, since neither buffer nor state has
    // changed. The row is copied afterwards, so it is the current one even if the handler moved.
    fire(BeforeEdit);
    m_buffer = m_rows.row(size_t(m_current));
    setState(TDataSetState::dsEdit);
    fire(AfterEdit);
}

void TDataSet::Insert()
{
    // The position is resolved later, because posting a pending edit and the BeforeInsert handler
    // may both move the current row.
    beginAppendOrInsert(-1);
}

void TDataSet::Append()
{
    beginAppendOrInsert(int(m_rows.size()));
}

// row -1: before the current row.
void TDataSet::beginAppendOrInsert(int row)
{
    if (!Active())
        throw EDatabaseError(
            QStringLiteral("Tabela %1 fechada: não é possível incluir").arg(objectName()));
    if (m_state == TDataSetState::dsEdit || m_state == TDataSetState::dsInsert)
        Post();
    fire(BeforeInsert);
    if (row < 0)
        row = m_current < 0 ? 0 : m_current;
    row = std::min(row, int(m_rows.size()));
    // Views read the rows around the new one before and after it appears, so
    // the state is switched between the two signals and announced after them.
    rowsAboutToChange(row, true);
    m_insertRow = row;
    // The store stays untouched until Post: the new row exists only as this buffer, with one empty
    // cell per field.
    m_buffer.assign(size_t(m_fields.size()), Variant());
    m_current = row;
    // From here on rowCount includes the new row, so 5 stored rows show as 6.
    m_state = TDataSetState::dsInsert;
    rowsChanged(row, true);
    if (!ControlsDisabled())
        Q_EMIT currentRowChanged(m_current);
    announceState();
    fire(AfterInsert);
}

void TDataSet::Post()
{
    if (m_state != TDataSetState::dsEdit && m_state != TDataSetState::dsInsert)
        throw EDatabaseError(
            QStringLiteral("Tabela %1 não está em edição nem em inclusão").arg(objectName()));
    fire(BeforePost);
    // A BeforePost handler may have cancelled or posted already.
    if (m_state != TDataSetState::dsEdit && m_state != TDataSetState::dsInsert)
        return;
    int row = m_current;
    // Views already count the inserted row, so the end of Post signals a changed row and not an
    // insertion: 5 stored rows and the buffer made 6, and now 6 are stored.
    if (m_state == TDataSetState::dsInsert) {
        row = m_insertRow;
        m_rows.insert(size_t(row), m_buffer);
        m_insertRow = -1;
        m_buffer.clear();
        m_current = row;
        rowPosted(row, true, PacketRow());
    } else {
        // replace overwrites the stored values, and rowPosted needs them as the row's earlier
        // state.
        PacketRow before = m_rows.row(size_t(row));
        m_rows.replace(size_t(row), m_buffer);
        m_buffer.clear();
        rowPosted(row, false, before);
    }
    m_bof = m_eof = false;
    setState(TDataSetState::dsBrowse);
    notifyRow(row);
    fire(AfterPost);
}

void TDataSet::Cancel()
{
    if (m_state != TDataSetState::dsEdit && m_state != TDataSetState::dsInsert)
        return;
    fire(BeforeCancel);
    // The handler may have ended the edit itself, in which case nothing is left to cancel.
    if (m_state != TDataSetState::dsEdit && m_state != TDataSetState::dsInsert)
        return;
    const bool inserting = m_state == TDataSetState::dsInsert;
    const int row = inserting ? m_insertRow : m_current;
    // Signalled while the state still makes rowCount include the row.
    if (inserting)
        rowsAboutToChange(row, false);
    m_buffer.clear();
    m_insertRow = -1;
    m_state = TDataSetState::dsBrowse;
    if (inserting) {
        // The stored row at that position becomes current, or the last one when there is none:
        // cancelling an insertion at position 5 after 5 stored rows leaves row 4 current.
        m_current = m_rows.empty() ? -1 : std::min(row, int(m_rows.size()) - 1);
        rowsChanged(row, false);
        if (!ControlsDisabled())
            Q_EMIT currentRowChanged(m_current);
    } else {
        notifyRow(row);
    }
    announceState();
    fire(AfterCancel);
}

void TDataSet::Delete()
{
    // A row being inserted is not in the store, so deleting it is a cancel, and the delete events
    // do not fire.
    if (m_state == TDataSetState::dsInsert) {
        Cancel();
        return;
    }
    if (!Active() || m_rows.empty())
        throw EDatabaseError(
            QStringLiteral("Tabela %1 sem registro para excluir").arg(objectName()));
    if (m_state == TDataSetState::dsEdit)
        Cancel();
    fire(BeforeDelete);
    const int row = m_current;
    rowsAboutToChange(row, false);
    // Copied before the removal, because rowDeleted is called once the row is gone.
    PacketRow before = m_rows.row(size_t(row));
    m_rows.remove(size_t(row));
    m_current = m_rows.empty() ? -1 : std::min(row, int(m_rows.size()) - 1);
    m_bof = m_rows.empty();
    m_eof = m_rows.empty();
    rowsChanged(row, false);
    rowDeleted(row, before);
    fire(AfterDelete);
    // The same position now holds another row, so a scroll is announced even when m_current has
    // kept its number.
    if (m_current >= 0)
        scrolled();
}

void TDataSet::DisableControls()
{
    // Calls nest: the views stay quiet until EnableControls has been called as many times.
    ++m_disableCount;
}

void TDataSet::EnableControls()
{
    // An unmatched call is ignored, which keeps the count from going below zero.
    if (m_disableCount == 0)
        return;
    if (--m_disableCount > 0)
        return;
    // One reset tells the views everything that happened meanwhile.
    m_resetPending = false;
    Q_EMIT dataReset();
    Q_EMIT stateChanged();
    Q_EMIT currentRowChanged(m_current);
}

int TDataSet::rowCount() const
{
    return int(m_rows.size()) + (m_state == TDataSetState::dsInsert ? 1 : 0);
}

// Gives the store's slot for a row as views number it. A row being inserted has no slot yet and
// gives none, as does a number out of range.
quint32 TDataSet::rowKey(int row) const
{
    constexpr quint32 none = 0xffffffffu;
    if (row < 0 || row >= rowCount())
        return none;
    if (m_state == TDataSetState::dsInsert) {
        if (row == m_insertRow || m_insertRow < 0)
            return none;
        // Rows after the inserted one are stored one place earlier: with the insertion at 2, view
        // row 3 is stored row 2.
        if (row > m_insertRow)
            --row;
    }
    return row < int(m_rows.size()) ? m_rows.slotOf(size_t(row)) : none;
}

// Has three answers: the buffer when the row is being edited or inserted; null with *stored set
// when the row is read from the store; null with *stored at -1 when there is no such row.
const PacketRow *TDataSet::bufferRow(int row, int *stored) const
{
    *stored = -1;
    if (row < 0)
        return nullptr;
    if (m_state == TDataSetState::dsInsert) {
        if (row == m_insertRow)
            return &m_buffer;
        if (row > m_insertRow)
            --row;
        if (m_insertRow < 0)
            return nullptr;
    } else if (m_state == TDataSetState::dsEdit && row == m_current) {
        return &m_buffer;
    }
    if (row < int(m_rows.size()))
        *stored = row;
    return nullptr;
}

Variant TDataSet::cellValue(int row, int field) const
{
    int stored = -1;
    if (const PacketRow *r = bufferRow(row, &stored))
        return field >= 0 && size_t(field) < r->size() ? (*r)[size_t(field)] : Variant();
    // Rows and fields out of range read as an empty Variant rather than failing.
    if (stored < 0 || field < 0 || field >= m_rows.columnCount())
        return Variant();
    return m_rows.cell(size_t(stored), field);
}

Variant TDataSet::fieldValue(int field) const
{
    // An active ReadRowScope sends field reads to its own row, without moving the current row or
    // firing events.
    if (m_readRow != -1)
        return cellValue(m_readRow, field);
    if (!Active())
        return Variant();
    return cellValue(m_current, field);
}

void TDataSet::setFieldValue(int field, const Variant &v)
{
    // The buffer is empty outside edit and insert, so this test also drops writes made while
    // browsing.
    if (field < 0 || size_t(field) >= m_buffer.size())
        return;
    m_buffer[size_t(field)] = v;
    notifyRow(m_current);
}

TDataSet::ReadRowScope::ReadRowScope(const TDataSet *dataSet, int row)
    : m_dataSet(dataSet)
    , m_previous(dataSet->m_readRow)
{
    // -1 means "no scope"; any other negative row reads as no row.
    dataSet->m_readRow = row == -1 ? -2 : row;
}

TDataSet::ReadRowScope::~ReadRowScope()
{
    // Putting back the earlier value, rather than -1, lets scopes nest.
    m_dataSet->m_readRow = m_previous;
}

void TDataSet::attachSource(TDataSource *source)
{
    if (!m_sources.contains(source))
        m_sources.append(source);
}

void TDataSet::detachSource(TDataSource *source)
{
    m_sources.removeAll(source);
}

QList<FieldKind> TDataSet::fieldKinds() const
{
    QList<FieldKind> kinds;
    kinds.reserve(m_fields.size());
    for (const TField *f : m_fields)
        kinds.append(f->Kind());
    return kinds;
}

void TDataSet::loadRows(std::vector<PacketRow> rows)
{
    loadRows(TRowStore::fromRows(fieldKinds(), std::move(rows)));
}

void TDataSet::loadRows(TRowStore rows)
{
    // Both are taken before the state changes below, to tell opening from reloading: a table
    // reloaded while browsing fires no AfterOpen and announces no state.
    const bool wasActive = Active();
    const bool stateChanges = m_state != TDataSetState::dsBrowse;
    // An edit in progress is discarded, not posted, since its row belongs to the store being
    // replaced.
    m_buffer.clear();
    m_insertRow = -1;
    m_rows = std::move(rows);
    ++m_loads;
    m_current = m_rows.empty() ? -1 : 0;
    m_bof = true;
    m_eof = m_rows.empty();
    m_state = TDataSetState::dsBrowse;
    notifyReset();
    if (stateChanges)
        announceState();
    if (!wasActive)
        fire(AfterOpen);
    if (m_current >= 0)
        scrolled();
}

void TDataSet::rowsAboutToChange(int row, bool insert)
{
    if (ControlsDisabled())
        return;
    if (insert)
        Q_EMIT rowAboutToBeInserted(row);
    else
        Q_EMIT rowAboutToBeRemoved(row);
}

void TDataSet::rowsChanged(int row, bool insert)
{
    // Single row signals are dropped while controls are disabled; the reset in EnableControls
    // makes up for them.
    if (ControlsDisabled()) {
        m_resetPending = true;
        return;
    }
    if (insert)
        Q_EMIT rowInserted(row);
    else
        Q_EMIT rowRemoved(row);
}

void TDataSet::setState(TDataSetState state)
{
    if (m_state == state)
        return;
    m_state = state;
    announceState();
}

void TDataSet::announceState()
{
    // Only the views' signal is held back by disabled controls; the sources below are told in
    // either case.
    if (!ControlsDisabled())
        Q_EMIT stateChanged();
    // Handlers may detach sources while we walk them.
    const QList<TDataSource *> sources = m_sources;
    for (TDataSource *s : sources) {
        // A source destroyed by an earlier handler has detached itself, so its pointer in the copy
        // is compared here but not followed.
        if (m_sources.contains(s))
            s->notifyStateChange();
    }
}

void TDataSet::fire(const DataSetEvent &event)
{
    if (event)
        event(this);
}

void TDataSet::notifyReset()
{
    if (ControlsDisabled()) {
        m_resetPending = true;
        return;
    }
    Q_EMIT dataReset();
}

void TDataSet::notifyRow(int row)
{
    if (ControlsDisabled()) {
        m_resetPending = true;
        return;
    }
    if (row >= 0)
        Q_EMIT rowChanged(row);
}

// AfterScroll fires with controls disabled too, so its handlers follow a loop that the views do
// not see.
void TDataSet::scrolled()
{
    if (!ControlsDisabled())
        Q_EMIT currentRowChanged(m_current);
    fire(AfterScroll);
}

void TDataSet::rowsReplaced(int current)
{
    m_current = current;
    rowsReplaced();
}

// Called after the stored rows were reordered or changed in place. The current row is kept within
// the new count: row 7 with 4 rows left becomes row 3. AfterScroll does not fire.
void TDataSet::rowsReplaced()
{
    const int count = int(m_rows.size());
    m_current = count == 0 ? -1 : std::clamp(m_current, 0, count - 1);
    m_bof = m_eof = count == 0;
    notifyReset();
    if (!ControlsDisabled())
        Q_EMIT currentRowChanged(m_current);
}

void TDataSet::clearFields()
{
    Q_ASSERT(!Active());
    const QList<TField *> fields = m_fields;
    // Emptied before the deletion, so the member list does not hold fields that are being
    // destroyed.
    m_fields.clear();
    qDeleteAll(fields);
    notifyReset();
}

// Hooks for subclasses, empty here: Post and Delete call the first two after the store has
// changed, and Close calls the third.
void TDataSet::rowPosted(int, bool, const PacketRow &) { }
void TDataSet::rowDeleted(int, const PacketRow &) { }
void TDataSet::contentClosed() { }

// --------------------------------------------------------------- TDataSource

TDataSource::TDataSource(QObject *parent)
    : QObject(parent)
{ }

TDataSource::~TDataSource()
{
    // Keeps a dead pointer out of the table's source list, which announceState walks.
    if (m_dataSet)
        m_dataSet->detachSource(this);
}

void TDataSource::setDataSet(TDataSet *dataSet)
{
    if (m_dataSet == dataSet)
        return;
    // The old table lets go before the new one takes the source, so state changes arrive from one
    // table only.
    if (m_dataSet)
        m_dataSet->detachSource(this);
    m_dataSet = dataSet;
    if (m_dataSet)
        m_dataSet->attachSource(this);
    Q_EMIT dataSetChanged();
}

TDataSetState TDataSource::State() const
{
    // A source without a table reports the same state as one whose table is closed.
    return m_dataSet ? m_dataSet->State() : TDataSetState::dsInactive;
}

void TDataSource::notifyStateChange()
{
    if (OnStateChange)
        OnStateChange(this);
}
