#pragma once

#include "database.h"
#include "httperror.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariantList>

#include <functional>
#include <utility>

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

// The 503 of a database that does not answer.
HttpError unreachable(const QString &detail);

enum class Connection { Main, Auth };

// The rows of one exec(): the connection's kept statement, its result let
// go of when this ends (on SQLite an unfinished statement holds a read lock).
// One at a time on a connection.
class Rows
{
public:
    Rows(QSqlDatabase db, QSqlQuery *query)
        : m_db(std::move(db))
        , m_query(query)
    { }
    ~Rows();
    Rows(Rows &&other) noexcept
        : m_db(other.m_db)
        , m_query(std::exchange(other.m_query, nullptr))
    { }
    Rows(const Rows &) = delete;
    Rows &operator=(const Rows &) = delete;
    Rows &operator=(Rows &&) = delete;

    QSqlQuery *operator->() const { return m_query; }

private:
    QSqlDatabase m_db;
    QSqlQuery *m_query;
};

// Runs sql with its bound values on this thread's connection, through the
// connection's kept statements (one round trip once prepared). A connection
// gone stale (the database restarted) is opened again and the query tried
// once more; a database that does not answer is a 503, a query that fails on
// one that does throws failed(the driver's text).
Rows exec(const DbSettings &settings, Connection which, const QString &sql,
          const QVariantList &bound, const std::function<HttpError(const QString &)> &failed);

} // namespace WorkerDb
