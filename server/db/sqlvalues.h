#pragma once

#include "variant.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <optional>

// Values between the packets (OLE dates, bytes) and the SQL dialects. Dates
// travel to the database as 'yyyy-MM-dd HH:mm:ss' text on every driver: the
// PostgreSQL driver would otherwise shift a bound QDateTime to UTC. They come
// back as text too (the SELECTs say CAST(column AS TEXT)) and are read here:
// that driver's own QDateTime parse of every cell goes through the time zone
// code and its global lock, and serialised the server's workers.
namespace SqlValues {

bool isPostgres(const QSqlDatabase &db);
bool isSqlite(const QSqlDatabase &db);
// The statement text for db's dialect. The queries are written once, for
// SQLite and PostgreSQL; Firebird has no TEXT type, and its VARCHAR(24) cast
// of a date gives the same 'yyyy-MM-dd HH:mm:ss' the readers take (with
// a fraction after it, which they ignore); its LIMIT 1 is ROWS 1.
QString forDialect(const QSqlDatabase &db, const QString &sql);
// Firebird types a '?' as the column it meets and fails on a longer text
// instead of matching nothing: there each text value's mark becomes a cast
// to the value's own length. sql's marks stand outside quotes, one per value.
QString withTextCasts(const QSqlDatabase &db, const QString &sql, const QVariantList &values);
// Whether error (a failure's text) is Firebird's conflict with another
// transaction that changed or locked the same row: worth one more try.
bool updateConflict(const QSqlDatabase &db, const QString &error);
// The cheapest statement that proves db's session alive.
QString pingStatement(const QSqlDatabase &db);
// Whether the connection is inside a transaction: false too once SQLite
// has ended one by itself (it rolls back on some errors, a full disk among
// them); true when the driver cannot say.
bool transactionOpen(const QSqlDatabase &db);
// Whether the connection still reaches its database (a trivial query).
bool answers(const QSqlDatabase &db);

// Calendar date and time of an OLE date; nullopt when out of range.
std::optional<QDateTime> dateTimeFromOle(double ole);
double oleFromDateTime(const QDateTime &dt);
QString sqlDateText(const QDateTime &dt);

// A date column's value as an OLE date variant (Null stays Null); date, when
// given, gets its calendar date (invalid for Null).
Variant oleFromSql(const QVariant &v, QDate *date = nullptr);
// The calendar date of a date column; invalid for Null.
QDate dateFromSql(const QVariant &v);
// oleFromSql of a date column's text ('yyyy-MM-dd[ HH:mm:ss]'): Null and an
// invalid date when it is not one.
Variant oleFromSqlText(QLatin1StringView text, QDate *date = nullptr);
std::optional<double> oleDateFromSqlText(QLatin1StringView text, QDate *date = nullptr);
// The OLE date of a calendar date and the seconds into it.
double oleOf(const QDate &date, int secs);
// Float, text and blob columns as packet cells (Null stays Null).
Variant floatFromSql(const QVariant &v);
Variant textFromSql(const QVariant &v);
Variant bytesFromSql(const QVariant &v);

// Prepares or throws std::runtime_error with the driver's text (for the log).
void prepare(QSqlQuery &q, const QString &sql);
void exec(QSqlQuery &q);
void exec(QSqlDatabase &db, const QString &sql);

} // namespace SqlValues
