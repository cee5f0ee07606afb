/*
 * Converts dates and column values between OLE day numbers, SQL text and packet variants, and
 * adapts statement text and connection checks to the driver in use. Reads from a QVariant go
 * through dateParts, reads from raw text straight to parseSqlDate; both end in a calendar date
 * plus seconds, which oleOf turns into a day number. A date that cannot be read becomes Null,
 * nullopt or an invalid QDate, while a failed prepare or exec throws. Nothing is kept between
 * calls.
 */
#include "sqlvalues.h"

#include "bulkload.h"

#include <QSqlDriver>
#include <QSqlError>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace SqlValues {

namespace {

    // Day 0 of the OLE count, shared by both directions of conversion: 1.0 is 1899-12-31 and 2.0
    // is 1900-01-01.
    const QDate oleEpoch(1899, 12, 30);
    const QString sqlFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

    // The message is held as UTF-8, which is how runAppServer decodes what() before printing it.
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

bool isSqlite(const QSqlDatabase &db)
{
    return db.driverName() == u"QSQLITE";
}

QString forDialect(const QSqlDatabase &db, const QString &sql)
{
    if (db.driverName() != u"QIBASE")
        return sql;
    QString text = sql;
    text.replace(QLatin1String(" AS TEXT)"), QLatin1String(" AS VARCHAR(24))"));
    // Just a closing LIMIT 1 is rewritten: size - 7 is where its L stands, and the five letters of
    // LIMIT give way to ROWS, leaving the number in place. One inside a subquery stays as written.
    if (text.endsWith(QLatin1String(" LIMIT 1")))
        text.replace(text.size() - 7, 5, QLatin1String("ROWS"));
    return text;
}

bool updateConflict(const QSqlDatabase &db, const QString &error)
{
    return db.driverName() == u"QIBASE"
        && error.contains(QLatin1String("update conflicts with concurrent update"));
}

QString withTextCasts(const QSqlDatabase &db, const QString &sql, const QVariantList &values)
{
    if (db.driverName() != u"QIBASE")
        return sql;
    QString out;
    // 24 characters is the length of CAST(? AS VARCHAR(8191)), the longest replacement, so out
    // need not grow again.
    out.reserve(sql.size() + values.size() * 24);
    bool quoted = false;
    qsizetype mark = 0;
    for (const QChar c : sql) {
        // A doubled quote inside a literal flips the flag twice, so 'it''s ?' is still quoted at
        // its question mark, which is copied and takes no value.
        if (c == u'\'')
            quoted = !quoted;
        if (c != u'?' || quoted) {
            out += c;
            continue;
        }
        // A mark beyond the end of values gets an invalid QVariant, which is no QString, and so
        // stays a plain '?'.
        const QVariant v = mark < values.size() ? values.at(mark) : QVariant();
        ++mark;
        if (v.metaType().id() != QMetaType::QString) {
            out += c;
            continue;
        }
        // 8191: the longest UTF8 VARCHAR.
        const qsizetype chars = std::clamp<qsizetype>(v.toString().size(), 1, 8191);
        // 'abc' gives VARCHAR(3), and an empty text VARCHAR(1), as a length of 0 is not allowed.
        out += QStringLiteral("CAST(? AS VARCHAR(%1))").arg(chars);
    }
    return out;
}

QString pingStatement(const QSqlDatabase &db)
{
    // Firebird's SELECT needs a FROM; RDB$DATABASE is its system table of one row.
    return db.driverName() == u"QIBASE" ? QStringLiteral("SELECT 1 FROM RDB$DATABASE")
                                        : QStringLiteral("SELECT 1");
}

bool answers(const QSqlDatabase &db)
{
    if (!db.isOpen())
        return false;
    QSqlQuery q(db);
    return q.exec(pingStatement(db)) && q.next();
}

bool transactionOpen(const QSqlDatabase &db)
{
    if (isPostgres(db)) {
        PGconn *conn = BulkLoad::connection(db);
        // libpq answers from its own state, without a round trip. A failed transaction, a running
        // command and a broken connection count as open too, and so does a null conn.
        return !conn || PQtransactionStatus(conn) != PQTRANS_IDLE;
    }
    if (db.driverName() != u"QSQLITE")
        return true;
    const QVariant handle = db.driver()->handle();
    // constData() is untyped, so the type name has to match before the cast below.
    if (qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return true;
    sqlite3 *connection = *static_cast<sqlite3 *const *>(handle.constData());
    return connection && sqlite3_get_autocommit(connection) == 0;
}

std::optional<QDateTime> dateTimeFromOle(double ole)
{
    // Years 1..9999, the range every dialect stores.
    if (!std::isfinite(ole) || ole < -693593.0 || ole >= 2958466.0)
        return std::nullopt;
    // floor, not truncation, keeps the time of day positive before the epoch: -1.25 is day -2 plus
    // 0.75, so 1899-12-28 18:00, and oleFromDateTime gives -1.25 back.
    const double day = std::floor(ole);
    qint64 secs = qint64(std::llround((ole - day) * 86400.0));
    qint64 days = qint64(day);
    // Rounding can reach a full day: 1.999999 leaves 86399.91 seconds, which round to 86400. QTime
    // would wrap to midnight of the same day, so the carry goes to the date.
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

namespace {

    // Gives -1 at the first character that is no digit; callers reject it through their lower
    // bounds. The range must lie inside s, which is not checked here.
    template<typename View> int digits(View s, qsizetype from, qsizetype count)
    {
        int n = 0;
        for (qsizetype i = from; i < from + count; ++i) {
            const char16_t c = s[i].unicode();
            if (c < u'0' || c > u'9')
                return -1;
            n = n * 10 + (c - u'0');
        }
        return n;
    }

    // The date of years 1 to 9999, or an invalid one, as QDate(y, m, d) gives
    // it; its general calendar code took a tenth of a large answer's time.
    QDate gregorianDate(int y, int m, int d)
    {
        static constexpr int days[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
        if (y < 1 || m < 1 || m > 12 || d < 1)
            return QDate();
        const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
        if (d > days[m - 1] + (m == 2 && leap ? 1 : 0))
            return QDate();
        // The year is counted from March, so that a leap day falls at its end: January and
        // February become months 10 and 11 of the year before. For 2000-03-01, a is 0, yy 6800 and
        // mm 0, giving Julian day 2451605.
        const qint64 a = (14 - m) / 12, yy = y + 4800 - a, mm = m + 12 * a - 3;
        return QDate::fromJulianDay(d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400
                                    - 32045);
    }

    // 'yyyy-MM-dd' with an optional ' HH:mm:ss': read by hand, as this runs for
    // every date cell of a large result.
    template<typename View> bool parseSqlDate(View s, QDate *date, int *secs)
    {
        auto at = [&s](qsizetype i) { return char16_t(s[i].unicode()); };
        if (s.size() < 10 || at(4) != u'-' || at(7) != u'-')
            return false;
        const QDate d = gregorianDate(digits(s, 0, 4), digits(s, 5, 2), digits(s, 8, 2));
        if (!d.isValid())
            return false;
        int t = 0;
        // A time counts only when complete to the seconds: '2024-03-05 10:20' is read as midnight,
        // while '2024-03-05 25:00:00' fails as a whole. The outputs are written on success alone.
        if (s.size() >= 19 && (at(10) == u' ' || at(10) == u'T') && at(13) == u':'
            && at(16) == u':') {
            const int h = digits(s, 11, 2), m = digits(s, 14, 2), sec = digits(s, 17, 2);
            if (h < 0 || h > 23 || m < 0 || m > 59 || sec < 0 || sec > 59)
                return false;
            t = h * 3600 + m * 60 + sec;
        }
        *date = d;
        *secs = t;
        return true;
    }

    bool dateParts(const QVariant &v, QDate *date, int *secs)
    {
        if (v.isNull())
            return false;
        if (v.metaType().id() == QMetaType::QDateTime) {
            const QDateTime dt = v.toDateTime();
            *date = dt.date();
            *secs = dt.time().msecsSinceStartOfDay() / 1000;
            return date->isValid();
        }
        if (v.metaType().id() == QMetaType::QDate) {
            *date = v.toDate();
            *secs = 0;
            return date->isValid();
        }
        // The temporary QString lives until the call returns, and parseSqlDate keeps no view of
        // it.
        return parseSqlDate(QStringView(v.toString()), date, secs);
    }

} // namespace

double oleOf(const QDate &date, int secs)
{
    // 1900-01-01 with 64800 seconds gives 2 + 0.75 = 2.75.
    return double(oleEpoch.daysTo(date)) + secs / 86400.0;
}

std::optional<double> oleDateFromSqlText(QLatin1StringView text, QDate *date)
{
    QDate d;
    int secs = 0;
    const bool ok = parseSqlDate(text, &d, &secs);
    if (date)
        *date = ok ? d : QDate();
    return ok ? std::optional<double>(oleOf(d, secs)) : std::nullopt;
}

Variant oleFromSqlText(QLatin1StringView text, QDate *date)
{
    const auto ole = oleDateFromSqlText(text, date);
    return ole ? Variant::fromDateTime(*ole) : Variant();
}

Variant oleFromSql(const QVariant &v, QDate *date)
{
    QDate d;
    int secs = 0;
    const bool ok = dateParts(v, &d, &secs);
    if (date)
        *date = ok ? d : QDate();
    return ok ? Variant::fromDateTime(oleOf(d, secs)) : Variant();
}

QDate dateFromSql(const QVariant &v)
{
    QDate date;
    int secs = 0;
    return dateParts(v, &date, &secs) ? date : QDate();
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
