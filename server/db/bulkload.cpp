#include "bulkload.h"

#include "sqlvalues.h"

#include <QLocale>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <stdexcept>

namespace BulkLoad {

namespace {

    [[noreturn]] void fail(const QString &text)
    {
        throw std::runtime_error(text.toUtf8().toStdString());
    }

    [[noreturn]] void failWith(PGconn *conn, const QString &table)
    {
        fail(QStringLiteral("demo copy into %1 failed: %2")
                 .arg(table, QString::fromUtf8(PQerrorMessage(conn)).trimmed()));
    }

    // Each pair: the statement that drops an object, the one that creates it.
    std::vector<std::pair<QString, QString>> statements(QSqlDatabase &db, const QString &sql)
    {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (!q.exec(sql))
            fail(QStringLiteral("cannot read the keys of the demo tables: %1")
                     .arg(q.lastError().text()));
        std::vector<std::pair<QString, QString>> out;
        while (q.next())
            out.emplace_back(q.value(0).toString(), q.value(1).toString());
        return out;
    }

    // The constraints that match `where`, under their own names.
    std::vector<std::pair<QString, QString>> constraints(QSqlDatabase &db, const QString &where)
    {
        return statements(
            db,
            QStringLiteral("SELECT format('ALTER TABLE %s DROP CONSTRAINT %I', conrelid::regclass, "
                           "conname), format('ALTER TABLE %s ADD CONSTRAINT %I %s', "
                           "conrelid::regclass, conname, pg_get_constraintdef(oid)) "
                           "FROM pg_constraint WHERE ")
                + where + QStringLiteral(" ORDER BY conrelid, conname"));
    }

} // namespace

PGconn *connection(const QSqlDatabase &db)
{
    if (!SqlValues::isPostgres(db))
        return nullptr;
    const QVariant handle = db.driver()->handle();
    // PGconn is a typedef of the struct, which names the metatype.
    const char *type = handle.typeName();
    if (qstrcmp(type, "pg_conn*") != 0 && qstrcmp(type, "PGconn*") != 0)
        return nullptr;
    return *static_cast<PGconn *const *>(handle.constData());
}

sqlite3 *sqliteConnection(const QSqlDatabase &db)
{
    if (!db.driver())
        return nullptr;
    const QVariant handle = db.driver()->handle();
    if (qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(handle.constData());
}

SqliteInsert::SqliteInsert(sqlite3 *db, const QString &table, const QStringList &columns)
    : m_table(table)
{
    const QByteArray sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                               .arg(table, columns.join(u','),
                                    QStringList(columns.size(), QStringLiteral("?")).join(u','))
                               .toUtf8();
    if (sqlite3_prepare_v3(db, sql.constData(), int(sql.size()), SQLITE_PREPARE_PERSISTENT, &m_stmt,
                           nullptr)
        != SQLITE_OK) {
        const QString error = QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_finalize(m_stmt);
        fail(QStringLiteral("demo insert into %1 failed: %2").arg(table, error));
    }
}

SqliteInsert::~SqliteInsert()
{
    sqlite3_finalize(m_stmt);
}

void SqliteInsert::add(const QVariantList &row)
{
    // Texts are bound in place: the row outlives the step that reads them.
    for (int i = 0; i < row.size(); ++i) {
        const QVariant &v = row.at(i);
        const int at = i + 1;
        int rc = SQLITE_OK;
        if (v.isNull()) {
            rc = sqlite3_bind_null(m_stmt, at);
        } else {
            switch (v.metaType().id()) {
            case QMetaType::QString: {
                const QString *text = static_cast<const QString *>(v.constData());
                rc = text->isNull()
                    ? sqlite3_bind_null(m_stmt, at)
                    : sqlite3_bind_text16(m_stmt, at, text->utf16(),
                                          int(text->size() * sizeof(char16_t)), SQLITE_STATIC);
                break;
            }
            case QMetaType::Double:
                rc = sqlite3_bind_double(m_stmt, at, v.toDouble());
                break;
            case QMetaType::Int:
            case QMetaType::Bool:
                rc = sqlite3_bind_int(m_stmt, at, v.toInt());
                break;
            case QMetaType::LongLong:
            case QMetaType::UInt:
                rc = sqlite3_bind_int64(m_stmt, at, v.toLongLong());
                break;
            case QMetaType::QByteArray: {
                const QByteArray *bytes = static_cast<const QByteArray *>(v.constData());
                rc = bytes->isNull() ? sqlite3_bind_null(m_stmt, at)
                                     : sqlite3_bind_blob(m_stmt, at, bytes->constData(),
                                                         int(bytes->size()), SQLITE_STATIC);
                break;
            }
            default:
                // Whatever else, as text (dates as ISO text), as the driver does.
                if (v.metaType().id() == QMetaType::QDate && v.toDate().isNull()) {
                    rc = sqlite3_bind_null(m_stmt, at);
                } else {
                    const QString text = v.toString();
                    rc = sqlite3_bind_text16(m_stmt, at, text.utf16(),
                                             int(text.size() * sizeof(char16_t)), SQLITE_TRANSIENT);
                }
            }
        }
        if (rc != SQLITE_OK)
            fail(QStringLiteral("demo insert into %1 failed: %2")
                     .arg(m_table, QString::fromUtf8(sqlite3_errstr(rc))));
    }
    const int rc = sqlite3_step(m_stmt);
    sqlite3_reset(m_stmt);
    if (rc != SQLITE_DONE)
        fail(QStringLiteral("demo insert into %1 failed: %2")
                 .arg(m_table, QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(m_stmt)))));
}

int firebirdRowsPerBlock(qsizetype columns)
{
    return std::max(1, std::min(40, 600 / int(std::max<qsizetype>(1, columns))));
}

QString firebirdBlock(const QString &table, const QStringList &columns, int rows)
{
    QStringList parameters;
    QStringList inserts;
    const QString into
        = QStringLiteral("INSERT INTO %1 (%2) VALUES (").arg(table, columns.join(u','));
    for (int r = 0; r < rows; ++r) {
        QStringList values;
        for (const QString &column : columns) {
            const QString name = QStringLiteral("P%1").arg(parameters.size());
            parameters << QStringLiteral("%1 TYPE OF COLUMN %2.%3 = ?").arg(name, table, column);
            values << u':' + name;
        }
        inserts << into + values.join(u',') + QStringLiteral(");");
    }
    return QStringLiteral("EXECUTE BLOCK (%1) AS BEGIN %2 END")
        .arg(parameters.join(u','), inserts.join(u' '));
}

FirebirdInsert::FirebirdInsert(QSqlDatabase &db, const QString &table, const QStringList &columns)
    : m_db(db)
    , m_table(table)
    , m_columns(columns)
    , m_rowsPerBlock(firebirdRowsPerBlock(columns.size()))
{ }

void FirebirdInsert::add(const QVariantList &row)
{
    Q_ASSERT(row.size() == m_columns.size());
    m_pending += row;
    if (m_pending.size() == m_rowsPerBlock * m_columns.size())
        finish();
}

void FirebirdInsert::finish()
{
    if (m_pending.isEmpty())
        return;
    QSqlQuery &q = statement(int(m_pending.size() / m_columns.size()));
    for (qsizetype i = 0; i < m_pending.size(); ++i)
        q.bindValue(int(i), m_pending.at(i));
    m_pending.clear();
    SqlValues::exec(q);
}

QSqlQuery &FirebirdInsert::statement(int rows)
{
    auto &slot = m_statements[rows];
    if (!slot) {
        slot = std::make_unique<QSqlQuery>(m_db);
        SqlValues::prepare(*slot, firebirdBlock(m_table, m_columns, rows));
    }
    return *slot;
}

SqliteLoadCache::SqliteLoadCache(QSqlDatabase &db)
    : m_db(db)
{
    QSqlQuery q(db);
    if (q.exec(QStringLiteral("PRAGMA cache_size")) && q.next())
        m_previous = q.value(0).toString();
    // 512 MiB at most (a negative size is in KiB); pages are taken as used.
    SqlValues::exec(db, QStringLiteral("PRAGMA cache_size = -524288"));
}

SqliteLoadCache::~SqliteLoadCache()
{
    if (!m_previous.isEmpty())
        QSqlQuery(m_db).exec(QStringLiteral("PRAGMA cache_size = ") + m_previous);
}

void appendCell(QByteArray &out, const QVariant &v)
{
    if (v.isNull()) {
        out += "\\N";
        return;
    }
    switch (v.metaType().id()) {
    case QMetaType::Double:
        out += QByteArray::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
        return;
    case QMetaType::Int:
    case QMetaType::LongLong:
        out += QByteArray::number(v.toLongLong());
        return;
    case QMetaType::QByteArray:
        out += "\\\\x"; // bytea hex input, its backslash escaped for COPY
        out += v.toByteArray().toHex();
        return;
    default:
        break;
    }
    const QByteArray text = v.toString().toUtf8();
    const auto special = [](char c) { return c == '\\' || c == '\t' || c == '\n' || c == '\r'; };
    if (std::none_of(text.begin(), text.end(), special)) {
        out += text;
        return;
    }
    for (const char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
}

void copy(PGconn *conn, const QString &table, const QStringList &columns, const QByteArray &rows)
{
    const QByteArray sql
        = QStringLiteral("COPY %1 (%2) FROM STDIN").arg(table, columns.join(u',')).toUtf8();
    PGresult *start = PQexec(conn, sql.constData());
    const bool copying = PQresultStatus(start) == PGRES_COPY_IN;
    PQclear(start);
    if (!copying)
        failWith(conn, table);
    const bool sent = PQputCopyData(conn, rows.constData(), int(rows.size())) == 1;
    if (PQputCopyEnd(conn, sent ? nullptr : "demo data not sent") != 1)
        failWith(conn, table);
    bool ok = sent;
    while (PGresult *result = PQgetResult(conn)) {
        ok = ok && PQresultStatus(result) == PGRES_COMMAND_OK;
        PQclear(result);
    }
    if (!ok)
        failWith(conn, table);
}

CopyWriter::CopyWriter(PGconn *conn)
    : m_conn(conn)
    , m_thread(&CopyWriter::run, this)
{ }

CopyWriter::~CopyWriter()
{
    stop();
}

void CopyWriter::push(const QString &table, const QStringList &columns, QByteArray rows)
{
    std::unique_lock lock(m_mutex);
    // Two chunks waiting keep the writer fed and the memory bounded.
    m_changed.wait(lock, [this] { return m_queue.size() < 2 || !m_failure.empty(); });
    if (!m_failure.empty()) {
        lock.unlock();
        throwFailure();
    }
    m_queue.push_back({ table, columns, std::move(rows) });
    m_changed.notify_all();
}

void CopyWriter::finish()
{
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return (m_queue.empty() && !m_busy) || !m_failure.empty(); });
    }
    stop();
    throwFailure();
}

void CopyWriter::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return !m_queue.empty() || m_closing; });
        if (m_queue.empty())
            return;
        Chunk chunk = std::move(m_queue.front());
        m_queue.pop_front();
        m_busy = true;
        m_changed.notify_all();
        lock.unlock();
        std::string failure;
        try {
            copy(m_conn, chunk.table, chunk.columns, chunk.rows);
        } catch (const std::exception &e) {
            failure = e.what();
        }
        chunk = {};
        lock.lock();
        m_busy = false;
        if (!failure.empty()) {
            m_failure = failure;
            m_queue.clear();
        }
        m_changed.notify_all();
    }
}

void CopyWriter::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_closing = true;
        m_queue.clear();
        m_changed.notify_all();
    }
    if (m_thread.joinable())
        m_thread.join();
}

void CopyWriter::throwFailure()
{
    std::lock_guard lock(m_mutex);
    if (!m_failure.empty())
        throw std::runtime_error(m_failure);
}

DeferredKeys::DeferredKeys(QSqlDatabase &db, const QStringList &tables)
    : m_db(db)
{
    if (!SqlValues::isPostgres(db)) {
        QStringList names;
        for (const QString &table : tables)
            names << u'\'' + table + u'\'';
        const auto indexes = statements(
            db,
            QStringLiteral("SELECT 'DROP INDEX \"' || name || '\"', sql FROM sqlite_master "
                           "WHERE type = 'index' AND sql IS NOT NULL AND tbl_name IN (%1) "
                           "ORDER BY name")
                .arg(names.join(u',')));
        for (const auto &[drop, create] : indexes) {
            SqlValues::exec(db, drop);
            m_create.push_back(create);
        }
        return;
    }
    QStringList oids;
    for (const QString &table : tables)
        oids << u'\'' + table + QStringLiteral("'::regclass");
    const QString in = oids.join(u',');
    // Foreign keys go first and come back last: they need the keys they
    // point at. Plain indexes are those that back no constraint.
    const auto foreign = constraints(
        db, QStringLiteral("contype = 'f' AND (conrelid IN (%1) OR confrelid IN (%1))").arg(in));
    const auto keys
        = constraints(db, QStringLiteral("contype IN ('p', 'u') AND conrelid IN (%1)").arg(in));
    const auto indexes = statements(
        db,
        QStringLiteral("SELECT format('DROP INDEX %s', i.indexrelid::regclass), "
                       "pg_get_indexdef(i.indexrelid) FROM pg_index i WHERE i.indrelid IN (%1) "
                       "AND NOT EXISTS (SELECT 1 FROM pg_constraint c WHERE c.conindid = "
                       "i.indexrelid AND c.conrelid = i.indrelid) ORDER BY i.indexrelid")
            .arg(in));
    for (const auto *group : { &foreign, &keys, &indexes })
        for (const auto &statement : *group)
            SqlValues::exec(db, statement.first);
    for (const auto *group : { &keys, &indexes, &foreign })
        for (const auto &statement : *group)
            m_create.push_back(statement.second);
}

void DeferredKeys::restore()
{
    if (!SqlValues::isPostgres(m_db)) {
        for (const QString &create : m_create)
            SqlValues::exec(m_db, create);
        m_create.clear();
        return;
    }
    // Memory for the sorts and the joins of this session's one pass.
    SqlValues::exec(m_db, QStringLiteral("SET LOCAL maintenance_work_mem = '256MB'"));
    SqlValues::exec(m_db, QStringLiteral("SET LOCAL work_mem = '256MB'"));
    SqlValues::exec(m_db, QStringLiteral("SET LOCAL max_parallel_maintenance_workers = 4"));
    for (const QString &create : m_create)
        SqlValues::exec(m_db, create);
    m_create.clear();
}

} // namespace BulkLoad
