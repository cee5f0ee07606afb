#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

// Prepared statements kept on their connection: a query run again costs one
// round trip (execute) instead of prepare, execute and deallocate. The
// statements live as long as the connection's driver; a connection is used by
// one thread at a time, and so is its cache. On Firebird a statement is kept
// for one call only (see release()).
namespace StatementCache {

// The connection's query for sql (forward-only on SQLite; on PostgreSQL the
// whole result in one answer: forward-only there is the driver's single-row
// mode, one result object per row), prepared on first use (then
// *fresh is set), kept until forget(), clear() or the cache's capacity
// drops it; null with the driver's text in *error when it does not prepare.
QSqlQuery *prepared(QSqlDatabase &db, const QString &sql, QString *error, bool *fresh = nullptr);
// Drops sql's statement, e.g. after it failed on a connection that was opened
// again since it was prepared.
void forget(QSqlDatabase &db, const QString &sql);
// Lets go of the results of every statement used since the last release (on
// SQLite a statement left stepping would hold its snapshot); a statement
// whose result was large is dropped, so its memory goes too.
void release(QSqlDatabase &db);
// Drops every statement of the connection; call before it closes.
void clear(QSqlDatabase &db);

// release() at the end of a scope.
class Release
{
public:
    explicit Release(QSqlDatabase &db)
        : m_db(db)
    { }
    ~Release() { release(m_db); }
    Release(const Release &) = delete;
    Release &operator=(const Release &) = delete;

private:
    QSqlDatabase &m_db;
};

} // namespace StatementCache
