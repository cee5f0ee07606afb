#pragma once

#include <QByteArray>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <QSqlQuery>

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

typedef struct pg_conn PGconn;
typedef struct sqlite3 sqlite3;
typedef struct sqlite3_stmt sqlite3_stmt;

// Bulk loading: on PostgreSQL COPY on the driver's own connection (and so
// its transaction), written from a thread of its own, on SQLite rows bound
// straight to the driver's own connection; either way into tables whose
// indexes (and on PostgreSQL keys) are built once the rows are in.
namespace BulkLoad {

// The driver's libpq connection; null for another driver.
PGconn *connection(const QSqlDatabase &db);

// The driver's sqlite3 connection; null for another driver.
sqlite3 *sqliteConnection(const QSqlDatabase &db);

// One prepared INSERT of a row, its cells bound as the Qt driver binds them
// (null strings and dates as NULL, dates as ISO text) without the driver's
// per-value work. Throws std::runtime_error on failure.
class SqliteInsert
{
public:
    SqliteInsert(sqlite3 *db, const QString &table, const QStringList &columns);
    ~SqliteInsert();
    SqliteInsert(const SqliteInsert &) = delete;
    SqliteInsert &operator=(const SqliteInsert &) = delete;

    void add(const QVariantList &row);

private:
    sqlite3_stmt *m_stmt = nullptr;
    QString m_table;
};

// Firebird's INSERT takes one row of VALUES: rows go in blocks of INSERTs
// (EXECUTE BLOCK, each parameter of its column's type), as many in one
// round trip as keep the parameters well inside its 64 KiB message.
int firebirdRowsPerBlock(qsizetype columns);
// inlineColumns (by position, may be empty) are binary blob columns whose
// cells travel in the message as VARCHAR(inlineWidth) CHARACTER SET OCTETS,
// turned into the blob on the server.
QString firebirdBlock(const QString &table, const QStringList &columns, int rows,
                      const std::vector<bool> &inlineColumns = {}, int inlineWidth = 0);

// Rows added one by one, written in such blocks on the caller's connection
// and transaction. With bulk, cells go in their cheapest form: a block whose
// binary blob cells are short (and valid UTF-8, which the driver's text
// binding keeps byte for byte) sends them in its message (a blob of its own
// costs three round trips of the client library each), and a date cell's
// text goes as the date and time it names. beforeWrite runs before each
// block is sent. Throws std::runtime_error on failure.
class FirebirdInsert
{
public:
    FirebirdInsert(QSqlDatabase &db, const QString &table, const QStringList &columns,
                   bool bulk = true, std::function<void()> beforeWrite = {});
    FirebirdInsert(const FirebirdInsert &) = delete;
    FirebirdInsert &operator=(const FirebirdInsert &) = delete;

    void add(const QVariantList &row);
    // Writes the rows still pending.
    void finish();

    // The longest blob cell sent in the message.
    static constexpr int maxInlineBytes = 8192;

private:
    QSqlQuery &statement(int rows, int width);
    // The inline width that fits the blob cells of rows [from, from + count), 0 for none.
    int inlineWidth(qsizetype from, qsizetype count) const;
    void write(qsizetype from, qsizetype count);

    QSqlDatabase &m_db;
    QString m_table;
    QStringList m_columns;
    std::vector<bool> m_blobColumns;
    std::vector<bool> m_dateColumns;
    std::function<void()> m_beforeWrite;
    int m_rowsPerBlock;
    std::map<std::pair<int, int>, std::unique_ptr<QSqlQuery>> m_statements;
    QVariantList m_pending;
};

// SQLite's page cache raised for a load (the index builds sort in it), put
// back as it was when this ends.
class SqliteLoadCache
{
public:
    explicit SqliteLoadCache(QSqlDatabase &db);
    ~SqliteLoadCache();
    SqliteLoadCache(const SqliteLoadCache &) = delete;
    SqliteLoadCache &operator=(const SqliteLoadCache &) = delete;

private:
    QSqlDatabase &m_db;
    QString m_previous;
};

// Appends one cell in COPY's text format.
void appendCell(QByteArray &out, const QVariant &v);

// One COPY ... FROM STDIN of rows in COPY's text format; throws
// std::runtime_error on failure.
void copy(PGconn *conn, const QString &table, const QStringList &columns, const QByteArray &rows);

// Runs the COPYs pushed to it in order on its own thread, so that the
// server stores one chunk while the caller draws the next. The connection
// is the writer's alone until finish() returns.
class CopyWriter
{
public:
    explicit CopyWriter(PGconn *conn);
    ~CopyWriter();
    CopyWriter(const CopyWriter &) = delete;
    CopyWriter &operator=(const CopyWriter &) = delete;

    // Waits while the queue is full; throws the writer's first failure.
    void push(const QString &table, const QStringList &columns, QByteArray rows);
    // Waits until every chunk is written; throws the first failure.
    void finish();

private:
    struct Chunk
    {
        QString table;
        QStringList columns;
        QByteArray rows;
    };
    void run();
    void stop();
    void throwFailure();

    PGconn *m_conn;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Chunk> m_queue;
    bool m_busy = false;
    bool m_closing = false;
    std::string m_failure;
    std::thread m_thread;
};

// The primary, unique and foreign keys and the indexes of `tables` (and the
// foreign keys that point at them), dropped at construction and created
// again, under their own names and definitions, by restore(). SQLite keeps
// the keys of a table's definition: only its CREATE INDEX indexes go. Row by row
// upkeep of the indexes and the foreign-key triggers cost more than the
// rows; one sort per index and one join per key cost far less. Runs inside
// the caller's transaction, so that a failed load rolls the catalog back
// with the rows.
//
// Firebird applies DDL at commit: rows written in the transaction that drops
// a key still go through its index. There the keys are dropped (and the plain
// indexes made inactive) in a transaction of their own, committed before the
// caller's starts; restore() adds them back, under their own names and
// index names, in the caller's transaction, which builds them as it commits.
// A load that fails is rolled back with those statements: reinstate() then
// runs them again in a transaction of its own.
class DeferredKeys
{
public:
    DeferredKeys(QSqlDatabase &db, const QStringList &tables);
    void restore();
    // Firebird, once the caller's transaction was rolled back: the keys
    // back in a transaction of their own. Does nothing elsewhere.
    void reinstate();

private:
    void dropFirebird(const QStringList &tables);

    QSqlDatabase &m_db;
    std::vector<QString> m_create;
    std::vector<QString> m_firebirdCreate;
};

} // namespace BulkLoad
