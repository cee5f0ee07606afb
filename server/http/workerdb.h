#pragma once

#include "database.h"
#include "httperror.h"

#include <QSqlDatabase>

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

} // namespace WorkerDb
