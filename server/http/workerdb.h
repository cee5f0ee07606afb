#pragma once

#include "database.h"

#include <QSqlDatabase>

// The calling worker thread's own connections, opened on first use and
// closed when the thread ends its work.
namespace WorkerDb {

// Throws HttpError 500 (detail for the log) when the database cannot be opened.
QSqlDatabase main(const DbSettings &settings);
QSqlDatabase auth(const DbSettings &settings);
void closeThisThread();

} // namespace WorkerDb
