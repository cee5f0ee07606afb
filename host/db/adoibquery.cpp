/*
 * Runs a query that only reads and loads its whole result into the data set. Open picks the SQL
 * text for the connection's driver, turns the bound parameters into positional values, runs the
 * statement with at most one retry on a new session, and pairs result columns with fields as
 * Bindings. The rows are converted and checked in full before fields are created or rows loaded,
 * so a bad value leaves the data set as it was. Parameters are shared by the SQL texts of all
 * dialects and found by name without regard to case.
 */
#include "adoibquery.h"
#include "dblog_p.h"

#include "dtmdbgeral.h"
#include "errors.h"
#include "formats.h"
#include "sqlparams.h"

#include <QDateTime>
#include <QHash>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTime>

#include <algorithm>
#include <optional>

namespace {

QString kindText(FieldKind kind)
{
    switch (kind) {
    case FieldKind::String:
        return QStringLiteral("texto");
    case FieldKind::Float:
        return QStringLiteral("número");
    case FieldKind::Integer:
        return QStringLiteral("inteiro");
    case FieldKind::Boolean:
        return QStringLiteral("lógico");
    case FieldKind::DateTime:
        return QStringLiteral("data e hora");
    case FieldKind::Blob:
        return QStringLiteral("binário");
    }
    return QString();
}

// Types not listed, among them whatever a driver reports for its own special columns, are read as
// text.
FieldKind kindOfColumn(QMetaType type)
{
    switch (type.id()) {
    case QMetaType::Bool:
        return FieldKind::Boolean;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return FieldKind::Integer;
    case QMetaType::Double:
    case QMetaType::Float:
        return FieldKind::Float;
    case QMetaType::QDate:
    case QMetaType::QTime:
    case QMetaType::QDateTime:
        return FieldKind::DateTime;
    case QMetaType::QByteArray:
        return FieldKind::Blob;
    default:
        return FieldKind::String;
    }
}

// Which column kinds a declared field accepts. Beyond equal kinds: integers
// widen to floats, and SQLite (no boolean or date types) keeps booleans as
// integers and dates as ISO text.
bool accepts(FieldKind field, FieldKind column)
{
    if (field == column)
        return true;
    switch (field) {
    case FieldKind::Float:
        return column == FieldKind::Integer;
    case FieldKind::Boolean:
        return column == FieldKind::Integer;
    case FieldKind::DateTime:
        return column == FieldKind::String;
    // Widening goes one way: an Integer field refuses a Float column, whose fractions it would
    // lose.
    default:
        return false;
    }
}

// Dates from date columns, or from ISO text where the database has no date type.
bool toOleDate(const QVariant &v, double &ole)
{
    switch (v.metaType().id()) {
    case QMetaType::QDateTime:
        ole = DateTimeToOle(v.toDateTime());
        return true;
    case QMetaType::QDate:
        ole = DateToOle(v.toDate());
        return true;
    case QMetaType::QTime:
        // A time alone becomes the fraction of a day: 06:00 is 21600000 / 86400000 = 0.25.
        ole = v.toTime().msecsSinceStartOfDay() / 86400000.0;
        return true;
    default:
        break;
    }
    QString s = v.toString().trimmed();
    // In YYYY-MM-DD hh:mm:ss the character at index 10 parts date and time; a space there becomes
    // the T of the ISO form. Texts of ten characters or fewer are read as a date at midnight.
    if (s.size() > 10 && s.at(10) == u' ')
        s[10] = u'T';
    const QDateTime dt = s.size() > 10 ? QDateTime::fromString(s, Qt::ISODateWithMs)
                                       : QDateTime(QDate::fromString(s, Qt::ISODate), QTime(0, 0));
    // ole is left untouched here; readRows turns the false into an error that names the field.
    if (!dt.isValid())
        return false;
    ole = DateTimeToOle(dt);
    return true;
}

QVariant toSqlValue(const Variant &value, const QString &paramName)
{
    // Resolves references, so the StringRef and DateTimeRef types do not reach the switch; its
    // default is left with arrays, maps, packets and deltas.
    const Variant v = value.deref();
    switch (v.type()) {
    case Variant::Type::Null:
        // An invalid QVariant is bound as SQL NULL.
        return QVariant();
    case Variant::Type::Boolean:
        return v.toBool();
    case Variant::Type::Integer:
        return qlonglong(v.toInteger());
    case Variant::Type::Float:
        return v.toFloat();
    case Variant::Type::DateTime:
        return OleToDateTime(v.toDateTime());
    case Variant::Type::String:
        return v.toString();
    case Variant::Type::Bytes:
        return v.toBytes();
    default:
        throw EDatabaseError(
            QStringLiteral("O parâmetro %1 recebeu um valor que não pode ser usado em consultas.")
                .arg(paramName));
    }
}

} // namespace

void TParameter::setValue(const Variant &v)
{
    // The reference is read now: changing the caller's variable later does not change the
    // parameter. m_bound tells a parameter set to Null, which is allowed, from one that was never
    // set, which parameterValues refuses.
    m_value = v.deref();
    m_bound = true;
}

TADOIBQuery::TADOIBQuery(QObject *parent)
    : TDataSet(parent)
{
    // The events catch edits that reach the data set through TDataSet
    // (data-aware controls); the methods below catch direct calls.
    auto refuse = [this](TDataSet *) { refuseChange(); };
    BeforeEdit = refuse;
    BeforeInsert = refuse;
    BeforeDelete = refuse;
}

TADOIBQuery::~TADOIBQuery() = default;

QStringList TADOIBQuery::sqlFor(const QString &driver) const
{
    const QStringList *dialect = nullptr;
    if (driver == QLatin1String("QOCI"))
        dialect = &SQL_ORACLE;
    else if (driver == QLatin1String("QODBC") || driver == QLatin1String("QTDS"))
        dialect = &SQL_MSSQL;
    else if (driver == QLatin1String("QIBASE"))
        dialect = &SQL_IB;
    // A dialect text that is empty or only blanks counts as not given and falls back to SQL, the
    // text that PostgreSQL and SQLite use as well.
    if (dialect && !dialect->join(QString()).trimmed().isEmpty())
        return *dialect;
    return SQL;
}

QString TADOIBQuery::ActiveSQL() const
{
    // With no connection the driver is empty and the general SQL is shown.
    const TADOConnection *connection = effectiveConnection();
    return sqlFor(connection ? connection->Driver() : QString()).join(u'\n');
}

TADOConnection *TADOIBQuery::effectiveConnection() const
{
    // The query's own connection comes before the shared one of dtmDBGeral. Null when there is
    // neither; Open reports that.
    if (m_connection)
        return m_connection;
    return dtmDBGeral ? dtmDBGeral->adcGeral : nullptr;
}

void TADOIBQuery::refreshParams()
{
    // All four texts are searched, not just the active one, so a parameter can be set before the
    // driver is known. A bare '?' in any of them therefore throws here. Parameters already known
    // keep their values.
    for (const QStringList *lines : { &SQL, &SQL_ORACLE, &SQL_MSSQL, &SQL_IB }) {
        if (lines->isEmpty())
            continue;
        const SqlStatement statement = parseSqlParams(lines->join(u'\n'));
        for (const QString &name : statement.params) {
            // Held by unique_ptr, so a pointer that ParamByName handed out stays good when the
            // vector grows.
            if (!FindParam(name))
                m_params.push_back(std::make_unique<TParameter>(name));
        }
    }
}

TParameter *TADOIBQuery::FindParam(const QString &name)
{
    for (const auto &param : m_params) {
        if (param->Name().compare(name, Qt::CaseInsensitive) == 0)
            return param.get();
    }
    return nullptr;
}

TParameter *TADOIBQuery::ParamByName(const QString &name)
{
    // The SQL lists may have changed since the last call, so the names are gathered again before
    // the search.
    refreshParams();
    if (TParameter *param = FindParam(name))
        return param;
    throw EDatabaseError(
        QStringLiteral("A consulta %1 não tem o parâmetro %2.").arg(displayName(), name));
}

QStringList TADOIBQuery::ParamNames()
{
    refreshParams();
    QStringList names;
    for (const auto &param : m_params)
        names.append(param->Name());
    return names;
}

QString TADOIBQuery::displayName() const
{
    return objectName().isEmpty() ? QStringLiteral("sem nome") : objectName();
}

void TADOIBQuery::refuseChange() const
{
    throw EDatabaseError(QStringLiteral("A consulta %1 é somente leitura: seus registros não podem "
                                        "ser alterados, incluídos nem excluídos.")
                             .arg(displayName()));
}

void TADOIBQuery::Edit()
{
    refuseChange();
}

void TADOIBQuery::Insert()
{
    refuseChange();
}

void TADOIBQuery::Append()
{
    refuseChange();
}

void TADOIBQuery::Delete()
{
    refuseChange();
}

namespace {

// Where each field's value comes from; checked before anything changes.
struct Binding
{
    QString name;
    FieldKind kind;
    int size; // String: max characters, 0 while unknown
    // Index in the result, which can differ from the field's own; the binding's place in Bindings
    // is the cell's place in the row.
    int column;
    bool checkSize; // declared sizes are checked; sizes we chose are not
    int fixedChars = 0; // > 0: a text the driver padded past this many characters
};
using Bindings = std::vector<Binding>;

EDatabaseError readFailed(const QString &query, const QSqlError &error)
{
    // The driver's text goes to the log alone; the person sees only the query's name. The
    // exception is returned, not thrown, so that the throw stands at the caller.
    qCWarning(lcHostDb, "query %s failed: %s", qUtf8Printable(query), qUtf8Printable(error.text()));
    return EDatabaseError(QStringLiteral("Não foi possível ler os dados da consulta %1 no banco "
                                         "de dados. Tente novamente; se o erro continuar, "
                                         "avise o suporte.")
                              .arg(query));
}

// Prepares and runs the statement on a new query; false leaves the error in it.
bool execute(std::optional<QSqlQuery> &running, TADOConnection &connection,
             const SqlStatement &statement, const std::vector<QVariant> &values)
{
    // Replaces any earlier query; database() also checks the thread and throws if the connection
    // is closed.
    running.emplace(connection.database());
    // readRows goes through the result once from start to end, so the driver need not keep rows
    // for going back.
    running->setForwardOnly(true);
    // Set before prepare, which is when Qt applies it. Under the high precision policy numbers
    // would come as strings, which a Float field does not accept.
    running->setNumericalPrecisionPolicy(QSql::LowPrecisionDouble);
    if (!running->prepare(statement.text))
        return false;
    // Values go by position, one for each '?', so a name used twice has two entries.
    for (int i = 0; i < int(values.size()); ++i)
        running->bindValue(i, values[size_t(i)]);
    return running->exec();
}

QSqlQuery runWithReconnect(TADOConnection &connection, const SqlStatement &statement,
                           const std::vector<QVariant> &values, const QString &query)
{
    std::optional<QSqlQuery> running;
    if (!execute(running, connection, statement, values)) {
        // The error is copied out before the query is destroyed, and the query is destroyed before
        // the reconnect, which removes the connection it belongs to.
        const QSqlError error = running->lastError();
        running.reset();
        // A server restart leaves a dead session behind; reading again on a
        // new one is harmless, the query only reads.
        if (!connection.reconnectIfLost())
            throw readFailed(query, error);
        qCWarning(lcHostDb, "reconnected after: %s", qUtf8Printable(error.text()));
        // There is one retry; a second failure is reported even if the session was lost again.
        if (!execute(running, connection, statement, values))
            throw readFailed(query, running->lastError());
    }
    return std::move(*running);
}

// The sessions are UTF-8, and Firebird gives a text column's size in bytes,
// four a character.
int columnChars(const QSqlField &column, bool firebird)
{
    // A Firebird length of 80 bytes gives 20 characters. A zero or negative length means an
    // unknown width and is passed on as it is, so callers test for more than 0.
    return firebird && column.length() > 0 ? column.length() / 4 : column.length();
}

// Firebird's CHAR(n) (SQL_TEXT, 452; 453 when nullable) comes back padded to
// its byte size: its value is the first n characters.
bool paddedToBytes(const QSqlField &column, bool firebird)
{
    // Clearing the lowest bit maps 453 to 452, so one comparison covers both types.
    return firebird && (column.typeID() & ~1) == 452;
}

// How many UTF-16 units the first chars characters of s take.
qsizetype unitsOfChars(const QString &s, int chars)
{
    qsizetype units = 0;
    // A surrogate pair is one character of two units: for chars = 2, a pair followed by A gives 2
    // + 1 = 3. The bounds test keeps a high surrogate at the very end from counting a unit that is
    // not there.
    for (int n = 0; n < chars && units < s.size(); ++n)
        units += s.at(units).isHighSurrogate() && units + 1 < s.size() ? 2 : 1;
    return units;
}

QHash<QString, int> columnsByName(const QSqlRecord &record)
{
    QHash<QString, int> columns;
    for (int c = record.count() - 1; c >= 0; --c)
        columns.insert(record.fieldName(c).toUpper(), c); // the first of equal names wins
    return columns;
}

// Fields made from the columns, for a query that declares none.
Bindings columnFields(const QSqlRecord &record, bool firebird)
{
    const QHash<QString, int> columnByName = columnsByName(record);
    Bindings bindings;
    for (int c = 0; c < record.count(); ++c) {
        const QSqlField column = record.field(c);
        // PostgreSQL folds unquoted names to lower case; the fields keep
        // the upper-case names the code uses on every dialect.
        QString name = column.name();
        // Only names wholly in lower case are raised; a quoted alias in mixed case keeps its
        // spelling.
        if (name == name.toLower())
            name = name.toUpper();
        // In a join that returns ID twice, the map holds the first column's index, so the second
        // one is skipped.
        if (columnByName.value(name.toUpper()) != c)
            continue; // a repeated name: the field takes the first
        const FieldKind kind = kindOfColumn(column.metaType());
        const int chars = columnChars(column, firebird);
        // 0 marks a width the driver did not tell; Open then sizes the field from the data.
        const int size = kind == FieldKind::String && chars > 0 ? chars : 0;
        bindings.push_back(
            { name, kind, size, c, false, paddedToBytes(column, firebird) ? chars : 0 });
    }
    return bindings;
}

// The declared fields bound to their columns, kinds and sizes checked.
// autoFields: the fields were made by an earlier open, not declared.
Bindings declaredFields(const QList<TField *> &fields, const QSqlRecord &record, bool autoFields,
                        const QString &query, bool firebird)
{
    const QHash<QString, int> columnByName = columnsByName(record);
    Bindings bindings;
    for (TField *field : fields) {
        // Fields find their columns by name, so the order in the SELECT does not matter and
        // columns without a field are ignored.
        const auto it = columnByName.constFind(field->FieldName().toUpper());
        if (it == columnByName.constEnd()) {
            if (autoFields)
                throw EDatabaseError(
                    QStringLiteral("As colunas da consulta %1 mudaram (falta %2); declare "
                                   "os campos da consulta.")
                        .arg(query, field->FieldName()));
            throw EDatabaseError(
                QStringLiteral("O campo %1 não existe no resultado da consulta %2.")
                    .arg(field->FieldName(), query));
        }
        const QSqlField column = record.field(*it);
        const FieldKind columnKind = kindOfColumn(column.metaType());
        if (!accepts(field->Kind(), columnKind))
            throw EDatabaseError(
                QStringLiteral("O campo %1 da consulta %2 é do tipo %3, mas o banco "
                               "de dados devolve %4.")
                    .arg(field->FieldName(), query, kindText(field->Kind()), kindText(columnKind)));
        // Fields made by an earlier open may carry a size taken from that open's data, so longer
        // values in a later result must not be refused.
        const bool checkSize = !autoFields && field->Kind() == FieldKind::String;
        const int chars = columnChars(column, firebird);
        // A column of unknown width passes here; its values are still checked one by one in
        // readRows.
        if (checkSize && chars > field->Size())
            throw EDatabaseError(
                QStringLiteral("O campo %1 da consulta %2 tem %3 caracteres, mas a "
                               "coluna do banco de dados tem %4.")
                    .arg(field->FieldName(), query)
                    .arg(field->Size())
                    .arg(chars));
        bindings.push_back({ field->FieldName(), field->Kind(), field->Size(), *it, checkSize,
                             paddedToBytes(column, firebird) ? chars : 0 });
    }
    return bindings;
}

// Every row, each value converted to its field's kind; longest[f] ends as the
// most characters a text field held.
std::vector<PacketRow> readRows(QSqlQuery &query, const Bindings &bindings,
                                std::vector<int> &longest, const QString &queryName)
{
    auto badValue = [&](const Binding &b) {
        return EDatabaseError(QStringLiteral("O banco de dados devolveu um valor inválido para o "
                                             "campo %1 da consulta %2.")
                                  .arg(b.name, queryName));
    };
    longest.assign(bindings.size(), 0);
    std::vector<PacketRow> rows;
    while (query.next()) {
        // The cells start as Null, so skipping a NULL column below is all it needs.
        PacketRow row(bindings.size());
        for (size_t f = 0; f < bindings.size(); ++f) {
            const Binding &b = bindings[f];
            const QVariant v = query.value(b.column);
            if (v.isNull())
                continue;
            bool ok = true;
            Variant &cell = row[f];
            switch (b.kind) {
            case FieldKind::String: {
                QString s = v.toString();
                // A CHAR(3) holding AB arrives as 12 characters, 3 times 4 bytes, and is cut to AB
                // and one blank: the column's own padding stays.
                if (b.fixedChars > 0 && s.size() > b.fixedChars)
                    s.truncate(unitsOfChars(s, b.fixedChars));
                // A text has no more characters than UTF-16 units, so the slower count is needed
                // only when the units pass the longest so far or the allowed size.
                if (s.size() > longest[f] || (b.checkSize && s.size() > b.size)) {
                    const int count = int(characterCount(s));
                    if (b.checkSize && count > b.size)
                        throw EDatabaseError(QStringLiteral("Um valor do campo %1 da consulta %2 "
                                                            "passa de %3 caracteres.")
                                                 .arg(b.name, queryName)
                                                 .arg(b.size));
                    // The count can be below the longest so far even when the units were above it,
                    // hence the max.
                    longest[f] = std::max(longest[f], count);
                }
                cell = Variant(std::move(s));
                break;
            }
            case FieldKind::Integer:
                cell = Variant(qint64(v.toLongLong(&ok)));
                break;
            case FieldKind::Float:
                cell = Variant(v.toDouble(&ok));
                break;
            case FieldKind::Boolean:
                // SQLite gives booleans as integers, where anything but 0 is true; text that is
                // not a number clears ok.
                cell = Variant(v.metaType().id() == QMetaType::Bool ? v.toBool()
                                                                    : v.toLongLong(&ok) != 0);
                break;
            case FieldKind::DateTime: {
                double ole = 0;
                ok = toOleDate(v, ole);
                cell = Variant::fromDateTime(ole);
                break;
            }
            case FieldKind::Blob:
                cell = Variant(v.toByteArray());
                break;
            }
            if (!ok)
                throw badValue(b);
        }
        rows.push_back(std::move(row));
    }
    // next() returns false at the end and on an error alike; without this test a result cut short
    // would pass for a complete one.
    if (query.lastError().isValid())
        throw readFailed(queryName, query.lastError());
    return rows;
}

} // namespace

namespace {

// Firebird types a parameter as the column it meets and refuses a longer
// text instead of matching nothing; a parameter met twice takes two types.
// Each text value is cast to its own length, so it compares as a value.
SqlStatement withTextCasts(SqlStatement statement, const std::vector<QVariant> &values)
{
    // From the last mark to the first: each cast lengthens the text behind it, which would shift
    // marks not yet used. Afterwards marks still holds the places from before the casts.
    for (qsizetype i = statement.marks.size() - 1; i >= 0; --i) {
        const QVariant &v = values[size_t(i)];
        // Numbers, dates and NULL keep their plain '?'.
        if (v.metaType().id() != QMetaType::QString)
            continue;
        // 8191: the longest UTF8 VARCHAR; a longer value fails with the read error.
        const qsizetype chars = std::clamp<qsizetype>(characterCount(v.toString()), 1, 8191);
        statement.text.replace(statement.marks.at(i), 1,
                               QStringLiteral("CAST(? AS VARCHAR(%1))").arg(chars));
    }
    return statement;
}

} // namespace

std::vector<QVariant> TADOIBQuery::parameterValues(const SqlStatement &statement)
{
    refreshParams();
    std::vector<QVariant> values;
    values.reserve(statement.params.size());
    // Follows the occurrences in this statement, so :ID used twice gives two values, and
    // parameters found only in other dialects' texts may stay unset.
    for (const QString &name : statement.params) {
        const TParameter *param = FindParam(name);
        if (!param || !param->Bound())
            throw EDatabaseError(QStringLiteral("O parâmetro %1 da consulta %2 não recebeu valor.")
                                     .arg(name, displayName()));
        values.push_back(toSqlValue(param->Value(), name));
    }
    return values;
}

void TADOIBQuery::Open()
{
    // An open query keeps its rows; new parameter values take effect only when it is closed and
    // opened again.
    if (Active())
        return;

    TADOConnection *connection = effectiveConnection();
    if (!connection || !connection->Connected())
        throw EDatabaseError(
            QStringLiteral("Não há conexão com o banco de dados para a consulta %1.")
                .arg(displayName()));
    const QString text = ActiveSQL();
    if (text.trimmed().isEmpty())
        throw EDatabaseError(
            QStringLiteral("A consulta %1 não tem instrução SQL.").arg(displayName()));

    SqlStatement statement = parseSqlParams(text);
    // Gathered before the database is asked, so a parameter without a value fails here.
    // withTextCasts needs the values too, since it picks its casts by their type and length.
    const std::vector<QVariant> values = parameterValues(statement);
    if (connection->Driver() == QLatin1String("QIBASE"))
        statement = withTextCasts(std::move(statement), values);
    QSqlQuery query = runWithReconnect(*connection, statement, values, displayName());

    // Noted now, because AddField below makes the list no longer empty.
    const bool createFields = Fields().isEmpty();
    const bool firebird = connection->Driver() == QLatin1String("QIBASE");
    const Bindings bindings = createFields
        ? columnFields(query.record(), firebird)
        : declaredFields(Fields(), query.record(), m_autoFields, displayName(), firebird);
    std::vector<int> longest;
    // Reads everything before the first AddField, both to know the widest texts and so that a
    // failed read creates no fields.
    std::vector<PacketRow> rows = readRows(query, bindings, longest, displayName());

    if (createFields) {
        // Text columns of unknown width take the widest value read.
        for (size_t f = 0; f < bindings.size(); ++f) {
            const Binding &b = bindings[f];
            // A column with nothing but empty or NULL texts gets size 1, not 0, which stands for
            // an unknown size in the bindings.
            const int size = b.kind != FieldKind::String ? 0
                : b.size > 0                             ? b.size
                                                         : std::max(1, longest[f]);
            AddField(b.name, b.kind, size);
        }
        // The next open finds fields in place and goes through declaredFields, which uses this to
        // skip the size checks and to report a missing column as a changed result.
        m_autoFields = true;
    }
    // Done at each open, so fields declared by the caller become read-only as well as those made
    // here.
    for (TField *field : Fields())
        field->setReadOnly(true);
    // Comes last, when fields and rows agree in number and order; the rows are moved, not copied.
    loadRows(std::move(rows));
}
