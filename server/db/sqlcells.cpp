/*
 * Reads the cells of a query's rows with as little conversion as the source allows. The
 * constructor picks the source: batches of a PgCursor, the PGresult or sqlite3_stmt behind a
 * QSqlQuery, or the query's QVariants. next() moves to a row, and text(), utf8(), number(), ole(),
 * oleDate() and writeText() then read its columns, mostly through raw(), which yields the bytes of
 * a cell. After next() returns false, m_error distinguishes a failure from the end of the rows.
 */
#include "sqlcells.h"

#include "sqlvalues.h"

#include <QByteArray>
#include <QSqlError>
#include <QSqlResult>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <charconv>
#include <cmath>

namespace {

// A plain decimal ("-1250.5") of at most 15 significant digits is its digits
// divided by a power of ten, both exact doubles, and IEEE division rounds
// correctly: the same double as a full parse, at a fraction of the cost.
// False for anything else.
bool plainDecimal(const char *s, qsizetype length, double *out)
{
    // The index stays within the table: at most 15 digits are accepted, so there are at most 15
    // decimals.
    static constexpr double powers[]
        = { 1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15 };
    qsizetype i = 0;
    const bool negative = length > 0 && s[0] == '-';
    if (negative)
        ++i;
    quint64 digits = 0;
    int count = 0, decimals = -1;
    for (; i < length; ++i) {
        const char c = s[i];
        if (c == '.' && decimals < 0) {
            decimals = 0;
            continue;
        }
        // A second point lands here too and is rejected, as are exponents and "NaN". Leading zeros
        // count as digits, so "0.000000000000001" has 16 and is left to the full parse.
        if (c < '0' || c > '9' || ++count > 15)
            return false;
        digits = digits * 10 + quint64(c - '0');
        if (decimals >= 0)
            ++decimals;
    }
    // Catches "", "-" and ".", which pass the loop without a digit.
    if (count == 0)
        return false;
    // "-1250.5" gives digits 12505 and decimals 1: 12505 / 10 = 1250.5, then the sign.
    const double d = double(digits) / powers[decimals > 0 ? decimals : 0];
    *out = negative ? -d : d;
    return true;
}

// The driver's own result of the query, by the name its metatype has.
void *driverHandle(const QSqlQuery &q, std::initializer_list<const char *> types)
{
    if (!q.result())
        return nullptr;
    // The QVariant stores the pointer itself, so constData() is the address of that pointer and
    // needs one more dereference. Comparing the type name first makes this cast valid, and it also
    // tells which driver is behind the query.
    const QVariant handle = q.result()->handle();
    for (const char *type : types) {
        if (qstrcmp(handle.typeName(), type) == 0)
            return *static_cast<void *const *>(handle.constData());
    }
    return nullptr;
}

} // namespace

// The cursor is borrowed and must outlive this object. No batch is taken yet; the first next()
// does that.
SqlCells::SqlCells(PgCursor &cursor)
    : m_cursor(&cursor)
    , m_source(Source::PgCursor)
{ }

SqlCells::SqlCells(QSqlQuery &q)
    : m_q(&q)
{
    // Forward-only on PostgreSQL is the driver's single-row mode, one result
    // per row; a forward-only SQLite query is one the driver steps a row at a
    // time, which this class can do in its place.
    if (!q.isForwardOnly()) {
        // PGresult is a typedef of the struct, which names the metatype.
        if ((m_handle = driverHandle(q, { "pg_result*", "PGresult*" })))
            m_source = Source::PgResult;
    } else if ((m_handle = driverHandle(q, { "sqlite3_stmt*" }))) {
        // The handle is taken once, here, so the query must have been executed before and must not
        // be executed again while this object reads it.
        m_source = Source::SqliteStatement;
    }
}

bool SqlCells::next()
{
    if (m_source == Source::PgCursor) {
        // m_handle is null before the first batch, and a used-up batch fails the comparison; both
        // lead to takeBatch(), which starts again at row 0.
        if (m_handle && ++m_row < PQntuples(static_cast<const PGresult *>(m_handle)))
            return true;
        return takeBatch();
    }
    if (m_source != Source::SqliteStatement) {
        if (m_q->next()) {
            // Keeps m_row in step with the driver, as raw() addresses the PGresult by row number.
            m_row = m_q->at();
            return true;
        }
        if (m_q->lastError().isValid())
            m_error = m_q->lastError().text();
        return false;
    }
    // From here the statement is stepped behind the driver's back: the QSqlQuery does not learn of
    // the moves, so its own next() and value() must not be mixed in.
    auto *stmt = static_cast<sqlite3_stmt *>(m_handle);
    if (!m_started) {
        // The driver's exec() has stepped the first row already.
        m_started = true;
        // Zero columns of data means that first step already found no row.
        return sqlite3_data_count(stmt) > 0;
    }
    switch (sqlite3_step(stmt)) {
    case SQLITE_ROW:
        return true;
    case SQLITE_DONE:
        return false;
    default:
        m_error = QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(stmt)));
        return false;
    }
}

// Counts the current row: on row 0 of a 500-row result it gives 500. For a cursor it covers only
// the batch in hand, not the whole answer; -1 means the number is unknown.
int SqlCells::rowsAhead() const
{
    switch (m_source) {
    case Source::PgResult:
    case Source::PgCursor:
        return m_handle ? PQntuples(static_cast<const PGresult *>(m_handle)) - m_row : 0;
    case Source::Values:
        return m_q->size() < 0 ? -1 : m_q->size() - m_q->at();
    case Source::SqliteStatement:
        break;
    }
    return -1;
}

// The batch still belongs to the cursor, which frees it on the next call, so views into its cells
// last no longer than that.
bool SqlCells::takeBatch()
{
    auto *batch = m_cursor->next();
    m_handle = batch;
    m_row = 0;
    m_kinds.clear();
    if (!batch) {
        // Empty at the normal end, the server's text after a failure.
        m_error = m_cursor->error();
        return false;
    }
    const int columns = PQnfields(batch);
    // One FETCH asks for a single format for its whole result, so column 0 speaks for the others.
    // m_kinds is filled for binary batches only.
    if (columns > 0 && PQfformat(batch, 0) == 1) {
        m_kinds.reserve(size_t(columns));
        for (int c = 0; c < columns; ++c) {
            m_kinds.push_back(PgBinary::kindOf(PQftype(batch, c)));
            // Stops before a row is read instead of returning bytes that would be misread.
            // Supporting another type means extending PgBinary's kindOf and its readers.
            if (m_kinds.back() == PgBinary::Kind::Unsupported) {
                m_error = QStringLiteral("column %1 (%2) has a type the binary reader does not "
                                         "read (oid %3)")
                              .arg(c)
                              .arg(QString::fromUtf8(PQfname(batch, c)))
                              .arg(PQftype(batch, c));
                m_handle = nullptr;
                return false;
            }
        }
    }
    return true;
}

// Returns null for SQL NULL only. Not for Source::Values, which has no native handle to read;
// callers branch off before. On SQLite length is left untouched for a NULL.
const char *SqlCells::raw(int column, int *length) const
{
    if (m_source == Source::SqliteStatement) {
        auto *stmt = static_cast<sqlite3_stmt *>(m_handle);
        if (sqlite3_column_type(stmt, column) == SQLITE_NULL)
            return nullptr;
        // The order matters: the type is asked before this call, which may convert the cell and so
        // change the answer, and the byte count after it, so that it measures the converted text.
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, column));
        *length = sqlite3_column_bytes(stmt, column);
        return text ? text : "";
    }
    const auto *r = static_cast<const PGresult *>(m_handle);
    // Null has no bytes: most cells need no second question.
    *length = PQgetlength(r, m_row, column);
    // Length 0 is either NULL or an empty string; only this call can tell.
    if (*length == 0 && PQgetisnull(r, m_row, column))
        return nullptr;
    return PQgetvalue(r, m_row, column);
}

Variant SqlCells::text(int column) const
{
    if (m_source == Source::Values)
        return SqlValues::textFromSql(m_q->value(column));
    const auto bytes = utf8(column);
    return bytes ? Variant(QString::fromUtf8(*bytes)) : Variant();
}

// The view is short-lived: for Source::Values it points into m_utf8, which the next utf8() call
// overwrites; otherwise into the driver's memory, gone once the row or batch is.
std::optional<QByteArrayView> SqlCells::utf8(int column) const
{
    if (m_source == Source::Values) {
        const QVariant v = m_q->value(column);
        if (v.isNull())
            return std::nullopt;
        m_utf8 = v.toString().toUtf8();
        return QByteArrayView(m_utf8);
    }
    Q_ASSERT(!readsBinary() || m_kinds[size_t(column)] == PgBinary::Kind::Text);
    // The bytes of a binary number or date are not text, so without the assertion such a column
    // reads as no value.
    if (readsBinary() && m_kinds[size_t(column)] != PgBinary::Kind::Text)
        return std::nullopt;
    int length = 0;
    const char *v = raw(column, &length);
    return v ? std::optional<QByteArrayView>(QByteArrayView(v, length)) : std::nullopt;
}

std::optional<double> SqlCells::number(int column) const
{
    double d = 0;
    if (m_source == Source::SqliteStatement) {
        auto *stmt = static_cast<sqlite3_stmt *>(m_handle);
        switch (sqlite3_column_type(stmt, column)) {
        case SQLITE_NULL:
            return std::nullopt;
        case SQLITE_INTEGER:
        case SQLITE_FLOAT:
            d = sqlite3_column_double(stmt, column);
            break;
        default:
            // A text or blob where a number belongs: read as the driver's
            // QVariant would have been (0 when it is not a number).
            d = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, column)),
                                  sqlite3_column_bytes(stmt, column))
                    .toDouble();
            break;
        }
    } else if (m_source == Source::PgResult || m_source == Source::PgCursor) {
        int length = 0;
        const char *v = raw(column, &length);
        if (!v)
            return std::nullopt;
        // Text columns of a binary batch carry the same bytes as in text format, so they go on to
        // the decimal parse below.
        if (readsBinary() && m_kinds[size_t(column)] != PgBinary::Kind::Text)
            return PgBinary::number(m_kinds[size_t(column)], v, length);
        // Locale-free, as the driver's own parse; NaN and the infinities
        // are dropped below, as they are not finite for the driver either.
        if (!plainDecimal(v, length, &d)) {
            const auto [end, ec] = std::from_chars(v, v + length, d);
            // The whole cell must be a number: "12abc" stops at "a" and yields no value, as does a
            // number beyond double's range.
            if (ec != std::errc() || end != v + length)
                return std::nullopt;
        }
    } else {
        const QVariant v = m_q->value(column);
        if (v.isNull())
            return std::nullopt;
        d = v.toDouble();
    }
    return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
}

Variant SqlCells::ole(int column, QDate *date) const
{
    if (m_source == Source::Values)
        return SqlValues::oleFromSql(m_q->value(column), date);
    const auto ole = oleDate(column, date);
    return ole ? Variant::fromDateTime(*ole) : Variant();
}

// Sets date, when given, along with the result, and to an invalid QDate when there is none, so no
// day is left over from an earlier row.
std::optional<double> SqlCells::oleDate(int column, QDate *date) const
{
    if (m_source == Source::Values) {
        const Variant v = SqlValues::oleFromSql(m_q->value(column), date);
        return v.isNull() ? std::nullopt : std::optional<double>(v.toDateTime());
    }
    int length = 0;
    const char *v = raw(column, &length);
    if (v && readsBinary() && m_kinds[size_t(column)] != PgBinary::Kind::Text) {
        if (const auto at = PgBinary::dayTime(m_kinds[size_t(column)], v, length)) {
            const QDate day = QDate::fromJulianDay(at->julianDay);
            if (date)
                *date = day;
            return SqlValues::oleOf(day, at->secs);
        }
        // Infinity, a year out of range or a column that is no date: treated like NULL, so its
        // binary bytes never reach the text parser below.
        v = nullptr;
    }
    if (v)
        return SqlValues::oleDateFromSqlText(QLatin1StringView(v, length), date);
    if (date)
        *date = QDate();
    return std::nullopt;
}

void SqlCells::writeText(int column, PacketRowWriter &w) const
{
    // Goes through text() rather than utf8() so that the conversion in textFromSql applies; the
    // other sources hand their UTF-8 bytes to the writer without building a QString.
    if (m_source == Source::Values) {
        const Variant v = text(column);
        v.isNull() ? w.null() : w.text(v.toString());
        return;
    }
    const auto bytes = utf8(column);
    bytes ? w.text(*bytes) : w.null();
}
