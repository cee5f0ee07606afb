#include "sqlvalues.h"

#include <QSqlDriver>
#include <QSqlError>

#include <cmath>
#include <stdexcept>

namespace SqlValues {

namespace {

    const QDate oleEpoch(1899, 12, 30);
    const QString sqlFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

    std::runtime_error sqlFailure(const QString &what, const QSqlError &error)
    {
        return std::runtime_error(
            QStringLiteral("%1: %2").arg(what, error.text()).toUtf8().toStdString());
    }

} // namespace

bool isPostgres(const QSqlDatabase &db)
{
    return db.driverName() == u"QPSQL";
}

std::optional<QDateTime> dateTimeFromOle(double ole)
{
    // Years 1..9999, the range every dialect stores.
    if (!std::isfinite(ole) || ole < -693593.0 || ole >= 2958466.0)
        return std::nullopt;
    const double day = std::floor(ole);
    qint64 secs = qint64(std::llround((ole - day) * 86400.0));
    qint64 days = qint64(day);
    if (secs >= 86400) {
        secs -= 86400;
        ++days;
    }
    return QDateTime(oleEpoch.addDays(days), QTime(0, 0).addSecs(int(secs)));
}

double oleFromDateTime(const QDateTime &dt)
{
    return double(oleEpoch.daysTo(dt.date())) + dt.time().msecsSinceStartOfDay() / 86400000.0;
}

QString sqlDateText(const QDateTime &dt)
{
    return dt.toString(sqlFormat);
}

Variant oleFromSql(const QVariant &v)
{
    if (v.isNull())
        return Variant();
    QDateTime dt;
    if (v.metaType().id() == QMetaType::QDateTime) {
        const QDateTime given = v.toDateTime();
        dt = QDateTime(given.date(), given.time());
    } else if (v.metaType().id() == QMetaType::QDate) {
        dt = QDateTime(v.toDate(), QTime(0, 0));
    } else {
        const QString text = v.toString();
        dt = QDateTime::fromString(text, sqlFormat);
        if (!dt.isValid())
            dt = QDateTime(QDate::fromString(text, Qt::ISODate), QTime(0, 0));
    }
    if (!dt.isValid())
        return Variant();
    return Variant::fromDateTime(oleFromDateTime(dt));
}

Variant floatFromSql(const QVariant &v)
{
    if (v.isNull())
        return Variant();
    return Variant(v.toDouble());
}

Variant textFromSql(const QVariant &v)
{
    if (v.isNull())
        return Variant();
    return Variant(v.toString());
}

Variant bytesFromSql(const QVariant &v)
{
    if (v.isNull())
        return Variant();
    return Variant(v.toByteArray());
}

void prepare(QSqlQuery &q, const QString &sql)
{
    if (!q.prepare(sql))
        throw sqlFailure(QStringLiteral("prepare failed"), q.lastError());
}

void exec(QSqlQuery &q)
{
    if (!q.exec())
        throw sqlFailure(QStringLiteral("query failed"), q.lastError());
}

void exec(QSqlDatabase &db, const QString &sql)
{
    QSqlQuery q(db);
    if (!q.exec(sql))
        throw sqlFailure(QStringLiteral("statement failed"), q.lastError());
}

} // namespace SqlValues
