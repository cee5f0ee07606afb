/*
 * Reads the cells of a query's current row by one of two paths, chosen once in the constructor.
 * With a PostgreSQL result at hand, raw() fetches the cell's text from libpq and each reader
 * parses it; otherwise the cell goes through QSqlQuery::value and SqlValues. The query must
 * already have been executed, and it must outlive the object with its result unchanged, as both
 * are only borrowed.
 */
#include "sqlcells.h"

#include "sqlvalues.h"

#include <QByteArray>
#include <QSqlResult>

#include <libpq-fe.h>

#include <cmath>

namespace {

// The driver's whole result; null when forward-only (one result per row)
// or not PostgreSQL.
const PGresult *wholeResult(const QSqlQuery &q)
{
    if (q.isForwardOnly() || !q.result())
        return nullptr;
    const QVariant handle = q.result()->handle();
    // PGresult is a typedef of the struct, which names the metatype.
    const char *type = handle.typeName();
    if (qstrcmp(type, "pg_result*") != 0 && qstrcmp(type, "PGresult*") != 0)
        return nullptr;
    // The variant stores the PGresult pointer itself, so its data is a pointer to that pointer.
    return *static_cast<PGresult *const *>(handle.constData());
}

} // namespace

SqlCells::SqlCells(const QSqlQuery &q)
    : m_q(q)
    , m_result(wholeResult(q))
{ }

const char *SqlCells::raw(int column, int *length) const
{
    // Callers check m_result first. The row is taken from the query at each call, so one object
    // serves a whole next() loop. The returned bytes belong to the result, and length is left
    // unset for Null.
    const auto *r = static_cast<const PGresult *>(m_result);
    const int row = m_q.at();
    if (PQgetisnull(r, row, column))
        return nullptr;
    *length = PQgetlength(r, row, column);
    return PQgetvalue(r, row, column);
}

Variant SqlCells::text(int column) const
{
    if (!m_result)
        return SqlValues::textFromSql(m_q.value(column));
    int length = 0;
    const char *v = raw(column, &length);
    return v ? Variant(QString::fromUtf8(v, length)) : Variant();
}

std::optional<double> SqlCells::number(int column) const
{
    double d = 0;
    if (m_result) {
        int length = 0;
        const char *v = raw(column, &length);
        if (!v)
            return std::nullopt;
        bool ok = false;
        // The driver's own parse (locale-free); NaN and infinities fail it
        // and are not finite for the driver either.
        d = QByteArray::fromRawData(v, length).toDouble(&ok);
        if (!ok)
            return std::nullopt;
    } else {
        const QVariant v = m_q.value(column);
        if (v.isNull())
            return std::nullopt;
        d = v.toDouble();
    }
    // Covers the value() path too, where an infinite column value would otherwise get through.
    return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
}

Variant SqlCells::ole(int column) const
{
    if (!m_result)
        return SqlValues::oleFromSql(m_q.value(column));
    int length = 0;
    const char *v = raw(column, &length);
    // Dates are plain ASCII, so the cell is viewed in place as Latin-1 without building a QString.
    return v ? SqlValues::oleFromSqlText(QLatin1StringView(v, length)) : Variant();
}

QDate SqlCells::date(int column) const
{
    if (!m_result)
        return SqlValues::dateFromSql(m_q.value(column));
    int length = 0;
    const char *v = raw(column, &length);
    return v ? SqlValues::dateFromSqlText(QLatin1StringView(v, length)) : QDate();
}
