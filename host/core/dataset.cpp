#include "dataset.h"

#include "errors.h"
#include "formats.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

[[noreturn]] void fieldError(const TField *f, const QString &what)
{
    throw EDatabaseError(QStringLiteral("Campo %1: %2").arg(f->FieldName(), what));
}

bool sameRow(const PacketRow &a, const PacketRow &b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

enum class Fit { Exact, Convertible, No };

// A quick check of a loaded cell against its field: no copies on the way.
Fit cellFit(const PacketField &f, const Variant &cell)
{
    using T = Variant::Type;
    const T t = cell.type();
    if (t == T::Null)
        return Fit::Exact;
    switch (f.kind) {
    case FieldKind::String:
        if (t != T::String)
            return Fit::No;
        {
            const QString s = cell.toString();
            return s.size() <= f.size || characterCount(s) <= f.size ? Fit::Exact : Fit::No;
        }
    case FieldKind::Float:
        return t == T::Float ? Fit::Exact : t == T::Integer ? Fit::Convertible : Fit::No;
    case FieldKind::Integer:
        return t == T::Integer ? Fit::Exact : Fit::No;
    case FieldKind::Boolean:
        return t == T::Boolean ? Fit::Exact : Fit::No;
    case FieldKind::DateTime:
        return t == T::DateTime                  ? Fit::Exact
            : (t == T::Float || t == T::Integer) ? Fit::Convertible
                                                 : Fit::No;
    case FieldKind::Blob:
        return t == T::Bytes ? Fit::Exact : Fit::No;
    }
    return Fit::No;
}

PacketField definitionOf(const TField *f)
{
    return PacketField { f->FieldName(), f->Kind(),
                         f->Kind() == FieldKind::String ? f->Size() : 0 };
}

} // namespace

// ------------------------------------------------------------------ TField

TField::TField(TDataSet *dataSet, const QString &fieldName, FieldKind kind, int size)
    : QObject(dataSet)
    , m_dataSet(dataSet)
    , m_fieldName(fieldName)
    , m_kind(kind)
    , m_size(kind == FieldKind::String ? size : 0)
{
    Q_ASSERT(dataSet);
    const QString table = dataSet->objectName();
    if (fieldName.trimmed().isEmpty())
        throw EDatabaseError(QStringLiteral("Tabela %1: campo sem nome").arg(table));
    if (dataSet->FindField(fieldName))
        throw EDatabaseError(
            QStringLiteral("Tabela %1: o campo %2 já existe").arg(table, fieldName));
    if (kind == FieldKind::String && size < 1)
        throw EDatabaseError(
            QStringLiteral("Campo %1: tamanho %2 inválido").arg(fieldName).arg(size));
    if (dataSet->Active())
        throw EDatabaseError(
            QStringLiteral("Tabela %1: não se declaram campos com a tabela aberta").arg(table));
    setObjectName(table + fieldName);
    dataSet->m_fields.append(this);
    dataSet->notifyReset();
}

int TField::Index() const
{
    return int(m_dataSet->m_fields.indexOf(const_cast<TField *>(this)));
}

QString TField::DisplayLabel() const
{
    return m_displayLabel.isEmpty() ? m_fieldName : m_displayLabel;
}

int TField::DisplayWidth() const
{
    if (m_displayWidth > 0)
        return m_displayWidth;
    switch (m_kind) {
    case FieldKind::String:
        return m_size;
    case FieldKind::DateTime:
        return 18;
    case FieldKind::Boolean:
        return 5;
    default:
        return 10;
    }
}

Variant TField::Value() const
{
    return m_dataSet->fieldValue(Index());
}

void TField::setValue(const Variant &v)
{
    const TDataSetState st = m_dataSet->State();
    if (st != TDataSetState::dsEdit && st != TDataSetState::dsInsert)
        fieldError(this, QStringLiteral("a tabela não está em edição nem em inclusão"));
    if (m_readOnly)
        fieldError(this, QStringLiteral("o campo não pode ser alterado"));
    Variant value;
    if (!v.isNull()) {
        try {
            switch (m_kind) {
            case FieldKind::String: {
                QString s = v.toString();
                if (characterCount(s) > m_size)
                    fieldError(
                        this,
                        QStringLiteral("o texto tem %1 caracteres, mais que os %2 permitidos")
                            .arg(characterCount(s))
                            .arg(m_size));
                value = Variant(std::move(s));
                break;
            }
            case FieldKind::Float:
                value = Variant(v.toFloat());
                break;
            case FieldKind::Integer:
                value = Variant(v.toInteger());
                break;
            case FieldKind::Boolean:
                value = Variant(v.toBool());
                break;
            case FieldKind::DateTime:
                value = Variant::fromDateTime(v.toDateTime());
                break;
            case FieldKind::Blob:
                value = Variant(v.toBytes());
                break;
            }
        } catch (const EConvertError &e) {
            throw EConvertError(QStringLiteral("Campo %1: %2").arg(m_fieldName, e.Message()));
        }
    }
    m_dataSet->setFieldValue(Index(), value);
}

QString TField::AsString() const
{
    return Value().toString();
}

void TField::setAsString(const QString &s)
{
    // Blank text clears a field that is not text.
    if (m_kind != FieldKind::String && m_kind != FieldKind::Blob && s.trimmed().isEmpty())
        setValue(Variant());
    else
        setValue(Variant(s));
}

double TField::AsFloat() const
{
    return Value().toFloat();
}

void TField::setAsFloat(double v)
{
    setValue(Variant(v));
}

qint64 TField::AsInteger() const
{
    return Value().toInteger();
}

void TField::setAsInteger(qint64 v)
{
    setValue(Variant(v));
}

bool TField::AsBoolean() const
{
    return Value().toBool();
}

void TField::setAsBoolean(bool v)
{
    setValue(Variant(v));
}

double TField::AsDateTime() const
{
    return Value().toDateTime();
}

void TField::setAsDateTime(double oleDate)
{
    setValue(Variant::fromDateTime(oleDate));
}

QByteArray TField::AsBytes() const
{
    return Value().toBytes();
}

void TField::setAsBytes(const QByteArray &bytes)
{
    setValue(Variant(bytes));
}

QString TField::DisplayText() const
{
    return textOf(true);
}

QString TField::Text() const
{
    return textOf(false);
}

QString TField::textOf(bool displayText) const
{
    if (OnGetText) {
        QString text;
        OnGetText(const_cast<TField *>(this), text, displayText);
        return text;
    }
    return defaultText(Value(), displayText);
}

void TField::setText(const QString &text)
{
    if (OnSetText)
        OnSetText(this, text);
    else
        setAsString(text);
}

QString TField::defaultText(const Variant &v, bool displayText) const
{
    if (v.isNull())
        return QString();
    const bool formatted = displayText && !m_displayFormat.isEmpty();
    switch (m_kind) {
    case FieldKind::Float:
    case FieldKind::Integer:
        return formatted ? FormatFloat(m_displayFormat, v.toFloat()) : v.toString();
    case FieldKind::DateTime:
        if (formatted) {
            const QDateTime dt = OleToDateTime(v.toDateTime());
            return dt.isValid() ? dt.toString(m_displayFormat) : QString();
        }
        return DateTimeToStr(v.toDateTime());
    case FieldKind::Blob:
        return displayText ? QStringLiteral("(BLOB)") : v.toString();
    case FieldKind::Boolean:
    case FieldKind::String:
        break;
    }
    return v.toString();
}

// ------------------------------------------------------------------ TDataSet

TDataSet::TDataSet(QObject *parent)
    : QObject(parent)
{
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
    loadRows(std::move(m_rows));
}

void TDataSet::Close()
{
    if (!Active())
        return;
    m_buffer.clear();
    m_insertRow = -1;
    m_rows.clear();
    m_rows.shrink_to_fit();
    m_current = -1;
    m_bof = m_eof = true;
    // Views recount on the reset, so the state must already be the new one.
    m_state = TDataSetState::dsInactive;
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
    if (!Active() || m_current < 0)
        return 0;
    return m_current + 1;
}

void TDataSet::setRecNo(int recNo)
{
    if (!Active() || m_rows.empty())
        return;
    const int row = std::clamp(recNo, 1, int(m_rows.size())) - 1;
    if (m_state == TDataSetState::dsEdit || m_state == TDataSetState::dsInsert)
        Post();
    if (row == m_current)
        return;
    m_bof = row == 0;
    m_eof = false;
    moveTo(row);
}

void TDataSet::First()
{
    if (!Active())
        return;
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
    const qint64 target = qint64(m_current) + distance;
    const int last = int(m_rows.size()) - 1;
    const int row = int(std::clamp<qint64>(target, 0, last));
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
    fire(BeforeEdit);
    m_buffer = m_rows[size_t(m_current)];
    setState(TDataSetState::dsEdit);
    fire(AfterEdit);
}

void TDataSet::Insert()
{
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
    m_buffer.assign(size_t(m_fields.size()), Variant());
    m_current = row;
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
    if (m_state == TDataSetState::dsInsert) {
        row = m_insertRow;
        m_rows.insert(m_rows.begin() + row, std::move(m_buffer));
        m_insertRow = -1;
        m_buffer.clear();
        m_current = row;
        rowPosted(row, true, PacketRow());
    } else {
        PacketRow before = std::move(m_rows[size_t(row)]);
        m_rows[size_t(row)] = std::move(m_buffer);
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
    if (m_state != TDataSetState::dsEdit && m_state != TDataSetState::dsInsert)
        return;
    const bool inserting = m_state == TDataSetState::dsInsert;
    const int row = inserting ? m_insertRow : m_current;
    if (inserting)
        rowsAboutToChange(row, false);
    m_buffer.clear();
    m_insertRow = -1;
    m_state = TDataSetState::dsBrowse;
    if (inserting) {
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
    PacketRow before = std::move(m_rows[size_t(row)]);
    m_rows.erase(m_rows.begin() + row);
    m_current = m_rows.empty() ? -1 : std::min(row, int(m_rows.size()) - 1);
    m_bof = m_rows.empty();
    m_eof = m_rows.empty();
    rowsChanged(row, false);
    rowDeleted(row, before);
    fire(AfterDelete);
    if (m_current >= 0)
        scrolled();
}

void TDataSet::DisableControls()
{
    ++m_disableCount;
}

void TDataSet::EnableControls()
{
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

const PacketRow *TDataSet::viewRow(int row) const
{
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
    if (row >= int(m_rows.size()))
        return nullptr;
    return &m_rows[size_t(row)];
}

Variant TDataSet::cellValue(int row, int field) const
{
    const PacketRow *r = viewRow(row);
    if (!r || field < 0 || size_t(field) >= r->size())
        return Variant();
    return (*r)[size_t(field)];
}

Variant TDataSet::fieldValue(int field) const
{
    if (m_readRow != -1)
        return cellValue(m_readRow, field);
    if (!Active())
        return Variant();
    return cellValue(m_current, field);
}

void TDataSet::setFieldValue(int field, const Variant &v)
{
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

void TDataSet::loadRows(std::vector<PacketRow> rows)
{
    const bool wasActive = Active();
    const bool stateChanges = m_state != TDataSetState::dsBrowse;
    m_buffer.clear();
    m_insertRow = -1;
    m_rows = std::move(rows);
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
    if (!ControlsDisabled())
        Q_EMIT stateChanged();
    // Handlers may detach sources while we walk them.
    const QList<TDataSource *> sources = m_sources;
    for (TDataSource *s : sources) {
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

void TDataSet::scrolled()
{
    if (!ControlsDisabled())
        Q_EMIT currentRowChanged(m_current);
    fire(AfterScroll);
}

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
    m_fields.clear();
    qDeleteAll(fields);
    notifyReset();
}

void TDataSet::rowPosted(int, bool, const PacketRow &) { }
void TDataSet::rowDeleted(int, const PacketRow &) { }
void TDataSet::contentClosed() { }

// ------------------------------------------------------------ TClientDataSet

TClientDataSet::TClientDataSet(QObject *parent)
    : TDataSet(parent)
{ }

void TClientDataSet::SetData(const Variant &packet)
{
    setData(packet, false);
}

void TClientDataSet::SetData(Variant &&packet)
{
    setData(packet, true);
}

void TClientDataSet::setData(const Variant &packet, bool mayTake)
{
    const std::shared_ptr<const DataPacket> p = packet.toPacket();
    if (!p)
        throw EDatabaseError(
            QStringLiteral("Tabela %1: os dados recebidos não são um pacote de dados (%2)")
                .arg(objectName(), Variant::typeName(packet.type())));

    // Everything is checked before the table is touched.
    const QList<TField *> &declared = Fields();
    const bool makeFields = declared.isEmpty() || m_dynamicFields;
    QList<PacketField> defs;
    std::vector<int> columns;
    if (makeFields) {
        defs = p->fields;
        columns.resize(size_t(defs.size()));
        std::iota(columns.begin(), columns.end(), 0);
    } else {
        for (TField *f : declared) {
            const int c = p->indexOf(f->FieldName());
            if (c < 0)
                fieldError(f, QStringLiteral("não existe no pacote de dados recebido"));
            const PacketField &pf = p->fields.at(c);
            if (pf.kind != f->Kind())
                fieldError(f,
                           QStringLiteral("o pacote traz o tipo %1, a tabela espera %2")
                               .arg(fieldKindName(pf.kind), fieldKindName(f->Kind())));
            if (f->Kind() == FieldKind::String && pf.size != f->Size())
                fieldError(f,
                           QStringLiteral("o pacote traz o tamanho %1, a tabela espera %2")
                               .arg(pf.size)
                               .arg(f->Size()));
            defs.append(definitionOf(f));
            columns.push_back(c);
        }
    }
    const size_t width = size_t(p->fields.size());
    bool needsNormalizing = false;
    for (size_t r = 0; r < p->rows.size(); ++r) {
        const PacketRow &row = p->rows[r];
        if (row.size() != width)
            throw EDatabaseError(
                QStringLiteral("Tabela %1: a linha %2 do pacote tem %3 valores para %4 campos")
                    .arg(objectName())
                    .arg(r + 1)
                    .arg(row.size())
                    .arg(width));
        for (size_t i = 0; i < columns.size(); ++i) {
            const Variant &cell = row[size_t(columns[i])];
            const PacketField &def = defs.at(qsizetype(i));
            switch (cellFit(def, cell)) {
            case Fit::Exact:
                break;
            case Fit::Convertible:
                needsNormalizing = true;
                break;
            case Fit::No: {
                Variant copy = cell;
                throw EDatabaseError(QStringLiteral("Campo %1, linha %2: %3")
                                         .arg(def.name)
                                         .arg(r + 1)
                                         .arg(normalizeCell(def, copy)));
            }
            }
        }
    }

    // The caller's packet is ours to empty when nobody else holds it.
    const bool take = mayTake && p.use_count() == 2;
    auto *source = const_cast<DataPacket *>(p.get());
    const bool identity = size_t(columns.size()) == width
        && std::is_sorted(columns.begin(), columns.end())
        && (columns.empty() || (columns.front() == 0 && columns.back() == int(width) - 1));
    std::vector<PacketRow> rows;
    if (identity && take) {
        rows = std::move(source->rows);
    } else if (identity) {
        rows = p->rows;
    } else {
        rows.reserve(p->rows.size());
        for (size_t r = 0; r < p->rows.size(); ++r) {
            PacketRow out;
            out.reserve(columns.size());
            for (int c : columns) {
                if (take)
                    out.push_back(std::move(source->rows[r][size_t(c)]));
                else
                    out.push_back(p->rows[r][size_t(c)]);
            }
            rows.push_back(std::move(out));
        }
    }
    if (needsNormalizing) {
        for (PacketRow &row : rows) {
            for (size_t i = 0; i < row.size(); ++i)
                normalizeCell(defs.at(qsizetype(i)), row[i]);
        }
    }

    if (makeFields) {
        // Fields follow the packet; the table closes quietly to swap them.
        if (Active()) {
            Close();
        }
        clearFields();
        for (const PacketField &pf : std::as_const(defs))
            AddField(pf.name, pf.kind, pf.size);
        m_dynamicFields = true;
    }
    m_log.clear();
    m_origin.clear();
    loadRows(std::move(rows));
}

Variant TClientDataSet::Data() const
{
    auto p = std::make_shared<DataPacket>();
    for (const TField *f : Fields())
        p->fields.append(definitionOf(f));
    if (Active())
        p->rows = this->rows();
    return Variant(std::shared_ptr<const DataPacket>(std::move(p)));
}

void TClientDataSet::Open()
{
    if (Active())
        return;
    if (Fields().isEmpty())
        throw EDatabaseError(
            QStringLiteral("Tabela %1 sem campos: carregue um pacote de dados antes de abrir")
                .arg(objectName()));
    m_log.clear();
    m_origin.clear();
    TDataSet::Open();
}

void TClientDataSet::CreateDataSet()
{
    if (Active())
        Close();
    Open();
}

int TClientDataSet::ChangeCount() const
{
    return int(m_log.size());
}

Variant TClientDataSet::Delta() const
{
    auto d = std::make_shared<DeltaPacket>();
    for (const TField *f : Fields())
        d->fields.append(definitionOf(f));
    d->changes.reserve(m_log.size());
    for (const LogEntry &e : m_log) {
        DeltaChange c;
        c.kind = e.kind;
        if (e.kind != DeltaChange::Kind::Insert)
            c.oldRow = e.original;
        if (e.kind != DeltaChange::Kind::Delete)
            c.newRow = rows()[size_t(e.row)];
        d->changes.push_back(std::move(c));
    }
    return Variant(std::shared_ptr<const DeltaPacket>(std::move(d)));
}

void TClientDataSet::MergeChangeLog()
{
    m_log.clear();
    m_origin.clear();
}

void TClientDataSet::CancelUpdates()
{
    if (State() == TDataSetState::dsEdit || State() == TDataSetState::dsInsert)
        Cancel();
    if (m_log.empty())
        return;
    std::vector<PacketRow> &current = rows();
    if (m_origin.empty()) {
        m_origin.resize(current.size());
        std::iota(m_origin.begin(), m_origin.end(), 0);
    }
    // Back to the rows as loaded, in their loaded order.
    std::vector<std::pair<int, PacketRow>> restored;
    restored.reserve(current.size() + m_log.size());
    for (const LogEntry &e : m_log) {
        if (e.kind == DeltaChange::Kind::Modify)
            current[size_t(e.row)] = e.original;
        else if (e.kind == DeltaChange::Kind::Delete)
            restored.emplace_back(e.origin, e.original);
    }
    for (size_t r = 0; r < current.size(); ++r) {
        if (m_origin[r] >= 0)
            restored.emplace_back(m_origin[r], std::move(current[r]));
    }
    std::sort(restored.begin(), restored.end(),
              [](const auto &a, const auto &b) { return a.first < b.first; });
    current.clear();
    for (auto &entry : restored)
        current.push_back(std::move(entry.second));
    m_log.clear();
    m_origin.clear();
    rowsReplaced();
}

void TClientDataSet::rowPosted(int row, bool inserted, const PacketRow &before)
{
    if (inserted) {
        // Rows as loaded are numbered before the first insert moves them.
        if (m_origin.empty()) {
            m_origin.resize(rows().size() - 1);
            std::iota(m_origin.begin(), m_origin.end(), 0);
        }
        m_origin.insert(m_origin.begin() + row, -1);
        for (LogEntry &e : m_log) {
            if (e.kind != DeltaChange::Kind::Delete && e.row >= row)
                ++e.row;
        }
        m_log.push_back(LogEntry { DeltaChange::Kind::Insert, {}, row, -1 });
        return;
    }
    for (auto it = m_log.begin(); it != m_log.end(); ++it) {
        if (it->kind == DeltaChange::Kind::Delete || it->row != row)
            continue;
        // Back to its loaded values: the change is gone.
        if (it->kind == DeltaChange::Kind::Modify && sameRow(it->original, rows()[size_t(row)]))
            m_log.erase(it);
        return;
    }
    if (!sameRow(before, rows()[size_t(row)]))
        m_log.push_back(LogEntry { DeltaChange::Kind::Modify, before, row, -1 });
}

void TClientDataSet::rowDeleted(int row, const PacketRow &before)
{
    if (m_origin.empty()) {
        m_origin.resize(rows().size() + 1);
        std::iota(m_origin.begin(), m_origin.end(), 0);
    }
    const int origin = m_origin[size_t(row)];
    m_origin.erase(m_origin.begin() + row);
    PacketRow original = before;
    bool logged = true;
    for (auto it = m_log.begin(); it != m_log.end(); ++it) {
        if (it->kind == DeltaChange::Kind::Delete || it->row != row)
            continue;
        if (it->kind == DeltaChange::Kind::Insert) {
            m_log.erase(it);
            logged = false;
        } else {
            original = std::move(it->original);
            m_log.erase(it);
        }
        break;
    }
    for (LogEntry &e : m_log) {
        if (e.kind != DeltaChange::Kind::Delete && e.row > row)
            --e.row;
    }
    if (logged)
        m_log.push_back(LogEntry { DeltaChange::Kind::Delete, std::move(original), -1, origin });
}

void TClientDataSet::contentClosed()
{
    m_log.clear();
    m_origin.clear();
}

// --------------------------------------------------------------- TDataSource

TDataSource::TDataSource(QObject *parent)
    : QObject(parent)
{ }

TDataSource::~TDataSource()
{
    if (m_dataSet)
        m_dataSet->detachSource(this);
}

void TDataSource::setDataSet(TDataSet *dataSet)
{
    if (m_dataSet == dataSet)
        return;
    if (m_dataSet)
        m_dataSet->detachSource(this);
    m_dataSet = dataSet;
    if (m_dataSet)
        m_dataSet->attachSource(this);
    Q_EMIT dataSetChanged();
}

TDataSetState TDataSource::State() const
{
    return m_dataSet ? m_dataSet->State() : TDataSetState::dsInactive;
}

void TDataSource::notifyStateChange()
{
    if (OnStateChange)
        OnStateChange(this);
}
