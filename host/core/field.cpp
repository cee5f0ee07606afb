/*
 * Declares the columns of a data set and converts, checks and formats their values. A field stores
 * no cell value: reads go through Value() to the data set, and the typed setters end in
 * setValue(), which checks the state, converts to the field's kind and passes the result on. Text
 * for display and for editing comes from textOf(), where OnGetText replaces the default text, and
 * setText() gives OnSetText the same role for input.
 */
#include "dataset.h"

#include "dataset_p.h"
#include "errors.h"
#include "formats.h"

void fieldError(const TField *f, const QString &what)
{
    throw EDatabaseError(QStringLiteral("Campo %1: %2").arg(f->FieldName(), what));
}

// All checks run before the field joins m_fields, so a throw leaves the field list unchanged. The
// size must be at least 1 for a String and is stored as 0 for other kinds.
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
    // Must follow the append, so that whoever reacts to the reset already finds the new field.
    dataSet->notifyReset();
}

// Searched on each call, so the result follows the current order of m_fields, the same order that
// addresses the cells.
int TField::Index() const
{
    return int(m_dataSet->m_fields.indexOf(const_cast<TField *>(this)));
}

QString TField::DisplayLabel() const
{
    return m_displayLabel.isEmpty() ? m_fieldName : m_displayLabel;
}

// A width set above 0 wins; otherwise the kind decides, so a String of size 40 gives 40 and an
// Integer gives 10.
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

// Needs the data set in dsEdit or dsInsert and a field that is not read-only. A null skips
// conversion and the length check and is stored as null. The cell is written last, so a failed
// conversion leaves it untouched.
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
                // The limit is compared with characterCount(), not QString::size(), which counts
                // UTF-16 units.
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
            // Adds the field name to conversion errors only. The length error above is an
            // EDatabaseError that already names the field, so it passes this handler by.
            throw EConvertError(QStringLiteral("Campo %1: %2").arg(m_fieldName, e.Message()));
        }
    }
    m_dataSet->setFieldValue(Index(), value);
}

QString TField::AsString() const
{
    return Value().toString();
}

// Two spaces become null in an Integer field but stay two spaces in a String field.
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
    // The hook replaces the default entirely: if it leaves text alone, the result is empty.
    if (OnGetText) {
        QString text;
        OnGetText(const_cast<TField *>(this), text, displayText);
        return text;
    }
    return defaultText(Value(), displayText);
}

// With a hook set, nothing is stored here; the hook has to write the value itself.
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
    // The format applies to display text only, so editing starts from the plain value. It is a
    // FormatFloat() mask for numbers and a Qt date pattern for DateTime.
    const bool formatted = displayText && !m_displayFormat.isEmpty();
    switch (m_kind) {
    case FieldKind::Float:
    case FieldKind::Integer:
        return formatted ? FormatFloat(m_displayFormat, v.toFloat()) : v.toString();
    case FieldKind::DateTime:
        if (formatted) {
            const QDateTime dt = OleToDateTime(v.toDateTime());
            // A date outside the supported range shows as empty text.
            return dt.isValid() ? dt.toString(m_displayFormat) : QString();
        }
        return DateTimeToStr(v.toDateTime());
    case FieldKind::Blob:
        return displayText ? QStringLiteral("(BLOB)") : v.toString();
    // These kinds ignore the display format.
    case FieldKind::Boolean:
    case FieldKind::String:
        break;
    }
    return v.toString();
}
