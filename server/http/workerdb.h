#pragma once

#include "database.h"
#include "httperror.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariantList>

#include <functional>

// The calling worker thread's own connections, opened on first use and
// closed when the thread ends its work.
namespace WorkerDb {

// Throw HttpError 503 (detail for the log) when the database cannot be opened.
QSqlDatabase main(const DbSettings &settings);
QSqlDatabase auth(const DbSettings &settings);
// Drop this thread's connections and open them afresh (after an outage).
QSqlDatabase reconnectMain(const DbSettings &settings);
QSqlDatabase reconnectAuth(const DbSettings &settings);
void closeThisThread();

// Whether the connection still reaches its database (a trivial query).
bool answers(const QSqlDatabase &db);
// The 503 of a database that does not answer.
HttpError unreachable(const QString &detail);

enum class Connection { Main, Auth };
// Runs sql with its bound values on this thread's connection. A connection
// gone stale (the database restarted) is opened again and the query tried
// once more; a database that does not answer is a 503, a query that fails on
// one that does throws failed(query).
QSqlQuery exec(const DbSettings &settings, Connection which, const QString &sql,
               const QVariantList &bound,
               const std::function<HttpError(const QSqlQuery &)> &failed);

} // namespace WorkerDb
