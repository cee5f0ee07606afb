#include "sqlcells.h"

#include "sqlvalues.h"

#include <QByteArray>
#include <QSqlResult>

#include <libpq-fe.h>

#include <charconv>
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
    return *static_cast<PGresult *const *>(handle.constData());
}

} // namespace

SqlCells::SqlCells(const QSqlQuery &q)
    : m_q(q)
    , m_result(wholeResult(q))
{ }

const char *SqlCells::raw(int column, int *length) const
{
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
        // Locale-free, as the driver's own parse; NaN and the infinities
        // are dropped below, as they are not finite for the driver either.
        const auto [end, ec] = std::from_chars(v, v + length, d);
        if (ec != std::errc() || end != v + length)
            return std::nullopt;
    } else {
        const QVariant v = m_q.value(column);
        if (v.isNull())
            return std::nullopt;
        d = v.toDouble();
    }
    return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
}

Variant SqlCells::ole(int column, QDate *date) const
{
    if (!m_result)
        return SqlValues::oleFromSql(m_q.value(column), date);
    int length = 0;
    const char *v = raw(column, &length);
    if (v)
        return SqlValues::oleFromSqlText(QLatin1StringView(v, length), date);
    if (date)
        *date = QDate();
    return Variant();
}

void SqlCells::writeText(int column, PacketRowWriter &w) const
{
    if (!m_result) {
        const Variant v = text(column);
        v.isNull() ? w.null() : w.text(v.toString());
        return;
    }
    int length = 0;
    const char *v = raw(column, &length);
    v ? w.text(QByteArrayView(v, length)) : w.null();
}
