/*
 * Loads demo tables by a fast route for each database. PostgreSQL takes COPY text, built cell by
 * cell with appendCell() and sent by copy(), also from CopyWriter's own thread; SQLite takes one
 * prepared insert on the driver's own handle; Firebird takes blocks of many inserts in one
 * statement. DeferredKeys drops keys and indexes in its constructor and rebuilds them in restore()
 * or, for Firebird in a transaction of its own, reinstate(), so the rows are to be written between
 * the two. Failures found here are thrown as std::runtime_error through fail().
 */
#include "bulkload.h"

#include "sqlvalues.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QTime>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <stdexcept>

namespace BulkLoad {

namespace {

    // The exception's text is UTF-8, so a handler has to read what() back with
    // QString::fromUtf8(), as dropFirebird() does.
    [[noreturn]] void fail(const QString &text)
    {
        throw std::runtime_error(text.toUtf8().toStdString());
    }

    // PQerrorMessage() speaks for the latest operation on conn, so this has to be called before
    // anything else uses the connection.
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
        // The whole answer is read into memory before the caller runs its first drop, since the
        // drops change the catalog the query reads.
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

// Gives the driver's own handle, which stays the driver's to close, or nullptr when the database
// is not PostgreSQL or the handle has another type. The type name is compared before the cast
// because constData() is an untyped pointer.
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

// Works as connection() does: the handle stays the driver's, and nullptr means no driver or
// another kind of database.
sqlite3 *sqliteConnection(const QSqlDatabase &db)
{
    if (!db.driver())
        return nullptr;
    const QVariant handle = db.driver()->handle();
    if (qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(handle.constData());
}

// Prepares one insert that add() reuses for each row. The connection has to stay open longer than
// this object, whose destructor finalizes the statement.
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
        // A constructor that throws gets no destructor call, so the statement is finalized here,
        // after the error text has been copied out of the connection.
        const QString error = QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_finalize(m_stmt);
        fail(QStringLiteral("demo insert into %1 failed: %2").arg(table, error));
    }
}

SqliteInsert::~SqliteInsert()
{
    sqlite3_finalize(m_stmt);
}

// A row must bring a value for each column: sqlite3_reset() keeps the old bindings, so a shorter
// row would reuse those of the row before it. A longer row fails when its extra value is bound.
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
                // In Qt 6 a QVariant that holds a null QString is not itself null, so the text is
                // tested again; the QByteArray case does the same.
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
                    // text is gone before the step reads it, so SQLite has to make its own copy,
                    // unlike the texts bound in place above.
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
    // Reset before the result is judged, so that the statement can be bound again even after a
    // failed row.
    sqlite3_reset(m_stmt);
    if (rc != SQLITE_DONE)
        fail(QStringLiteral("demo insert into %1 failed: %2")
                 .arg(m_table, QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(m_stmt)))));
}

// Aims at no more than 600 parameters a block, within 1 to 40 rows: 10 columns give 60, cut to 40;
// 25 give 24; 700 give 0, raised to 1.
int firebirdRowsPerBlock(qsizetype columns)
{
    return std::max(1, std::min(40, 600 / int(std::max<qsizetype>(1, columns))));
}

// Builds one statement that inserts the given number of rows. Parameters are numbered row by row,
// so row r, column c is P(r * columns + c): with 3 columns the second row starts at P3. write()
// binds by position and relies on that order.
QString firebirdBlock(const QString &table, const QStringList &columns, int rows,
                      const std::vector<bool> &inlineColumns, int inlineWidth)
{
    QStringList parameters;
    QStringList inserts;
    const QString into
        = QStringLiteral("INSERT INTO %1 (%2) VALUES (").arg(table, columns.join(u','));
    for (int r = 0; r < rows; ++r) {
        QStringList values;
        for (qsizetype c = 0; c < columns.size(); ++c) {
            const QString name = QStringLiteral("P%1").arg(parameters.size());
            // An inlined cell travels inside the message as octets up to inlineWidth; the others
            // are declared with the type of their column.
            const bool inlined = inlineWidth > 0 && c < qsizetype(inlineColumns.size())
                && inlineColumns[size_t(c)];
            parameters << (inlined ? QStringLiteral("%1 VARCHAR(%2) CHARACTER SET OCTETS = ?")
                                         .arg(name)
                                         .arg(inlineWidth)
                                   : QStringLiteral("%1 TYPE OF COLUMN %2.%3 = ?")
                                         .arg(name, table, columns.at(c)));
            values << u':' + name;
        }
        inserts << into + values.join(u',') + QStringLiteral(");");
    }
    return QStringLiteral("EXECUTE BLOCK (%1) AS BEGIN %2 END")
        .arg(parameters.join(u','), inserts.join(u' '));
}

namespace {

    enum class ColumnKind { Other, BinaryBlob, Timestamp };

    // The kind of each of columns, by position.
    std::vector<ColumnKind> columnKinds(QSqlDatabase &db, const QString &table,
                                        const QStringList &columns)
    {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        SqlValues::prepare(q,
                           QStringLiteral("SELECT TRIM(rf.RDB$FIELD_NAME), f.RDB$FIELD_TYPE, "
                                          "COALESCE(f.RDB$FIELD_SUB_TYPE, 0) FROM "
                                          "RDB$RELATION_FIELDS rf JOIN RDB$FIELDS f ON "
                                          "f.RDB$FIELD_NAME = rf.RDB$FIELD_SOURCE WHERE "
                                          "rf.RDB$RELATION_NAME = ?"));
        q.addBindValue(table.toUpper());
        SqlValues::exec(q);
        std::map<QString, ColumnKind> kinds;
        while (q.next()) {
            const int type = q.value(1).toInt();
            kinds[q.value(0).toString()] = type == 261 && q.value(2).toInt() == 0
                ? ColumnKind::BinaryBlob
                : type == 35 ? ColumnKind::Timestamp
                             : ColumnKind::Other;
        }
        std::vector<ColumnKind> out;
        for (const QString &column : columns) {
            // The catalog keeps unquoted names in upper case, hence toUpper(). A column it does
            // not list counts as Other and is bound as it comes.
            const auto it = kinds.find(column.toUpper());
            out.push_back(it == kinds.end() ? ColumnKind::Other : it->second);
        }
        return out;
    }

    // A date cell's 'yyyy-MM-dd[ HH:mm:ss]' text as a date and time in UTC,
    // which the driver writes as they are; bound as text, each cell would
    // be read as local time, a look at the time zone file each. Invalid
    // when the text is no such date.
    QDateTime wallClock(const QVariant &v)
    {
        if (v.metaType().id() != QMetaType::QString)
            return {};
        const QString text = v.toString();
        const QDate date = QDate::fromString(QStringView(text).left(10), Qt::ISODate);
        // Ten characters are a date alone, taken as midnight. A longer text counts only with 19
        // characters and a space after the date; one with a T there gives an invalid time, and
        // write() then binds the original value.
        QTime time(0, 0);
        if (text.size() > 10)
            time = text.size() == 19 && text.at(10) == u' '
                ? QTime::fromString(QStringView(text).mid(11), Qt::ISODate)
                : QTime();
        if (!date.isValid() || !time.isValid())
            return {};
        return QDateTime(date, time, Qt::UTC);
    }

    // What the message spends on inlined cells at most: the other columns of
    // a block already take up to about half of the 64 KiB.
    constexpr int inlineBudget = 24 * 1024;

} // namespace

FirebirdInsert::FirebirdInsert(QSqlDatabase &db, const QString &table, const QStringList &columns,
                               bool bulk, std::function<void()> beforeWrite)
    : m_db(db)
    , m_table(table)
    , m_columns(columns)
    , m_beforeWrite(std::move(beforeWrite))
    , m_rowsPerBlock(firebirdRowsPerBlock(columns.size()))
{
    // Without bulk both column vectors stay empty, which makes inlineWidth() return 0 and write()
    // bind each value as it comes.
    if (!bulk)
        return;
    for (const ColumnKind kind : columnKinds(db, table, columns)) {
        m_blobColumns.push_back(kind == ColumnKind::BinaryBlob);
        m_dateColumns.push_back(kind == ColumnKind::Timestamp);
    }
}

// Gathers the cells flat in m_pending, row after row, and writes once a full block is there. Rows
// short of a full block wait until finish() is called, so a load has to end with that call.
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
    // Runs once for each flush that has rows, ahead of its first statement, and not at all for an
    // empty one.
    if (m_beforeWrite)
        m_beforeWrite();
    const qsizetype rows = m_pending.size() / m_columns.size();
    for (qsizetype from = 0; from < rows;) {
        qsizetype count = rows - from;
        // Long cells make a block of fewer rows, down to one row a block.
        while (count > 1) {
            // Measured anew for each count, as a smaller block may leave out the longest cell.
            // With one blob column and a width of 1024, 40 rows come to 40960 bytes, over the
            // budget of 24576; halved to 20 rows they come to 20480 and fit.
            const int width = inlineWidth(from, count);
            const qsizetype blobs = std::count(m_blobColumns.begin(), m_blobColumns.end(), true);
            // Width 0 means that nothing is inlined, so the budget does not apply and the block
            // keeps its rows.
            if (width == 0 || qsizetype(width) * blobs * count <= inlineBudget)
                break;
            count = (count + 1) / 2;
        }
        write(from, count);
        from += count;
    }
    m_pending.clear();
}

// Gives a width that holds each blob cell of these rows, or 0 for no inlining. A single cell that
// is no QByteArray, is too long or is not valid UTF-8 gives 0 for the whole range, so its
// neighbours are then bound as ordinary blobs too.
int FirebirdInsert::inlineWidth(qsizetype from, qsizetype count) const
{
    if (std::find(m_blobColumns.begin(), m_blobColumns.end(), true) == m_blobColumns.end())
        return 0;
    qsizetype longest = 0;
    const qsizetype columns = m_columns.size();
    for (qsizetype r = from; r < from + count; ++r) {
        for (qsizetype c = 0; c < columns; ++c) {
            if (!m_blobColumns[size_t(c)])
                continue;
            const QVariant &v = m_pending.at(r * columns + c);
            if (v.isNull())
                continue;
            if (v.metaType().id() != QMetaType::QByteArray)
                return 0;
            const QByteArray bytes = v.toByteArray();
            // The driver binds text as the UTF-8 of a QString: other bytes
            // would not come through unchanged.
            if (bytes.size() > maxInlineBytes || QString::fromUtf8(bytes).toUtf8() != bytes)
                return 0;
            longest = std::max(longest, bytes.size());
        }
    }
    // Few widths, so that few statements are prepared.
    int width = 256;
    // A longest cell of 300 bytes gives 512; one of 200 bytes, or nothing but nulls, gives 256.
    while (width < longest)
        width *= 2;
    return width;
}

void FirebirdInsert::write(qsizetype from, qsizetype count)
{
    // Measured for exactly the rows written here, because the statement's declared width and the
    // way the cells are bound below have to agree.
    const int width = inlineWidth(from, count);
    QSqlQuery &q = statement(int(count), width);
    const qsizetype columns = m_columns.size();
    for (qsizetype i = 0; i < count * columns; ++i) {
        const QVariant &v = m_pending.at(from * columns + i);
        // i follows the numbering of firebirdBlock(), so i % columns is the cell's column.
        if (width > 0 && m_blobColumns[size_t(i % columns)]) {
            const QByteArray bytes = v.toByteArray();
            QString text = QString::fromUtf8(bytes);
            // An empty blob is no NULL.
            if (text.isNull() && !v.isNull() && !bytes.isNull())
                text = QStringLiteral("");
            q.bindValue(int(i), v.isNull() ? QVariant(QMetaType(QMetaType::QString)) : text);
        } else if (!m_dateColumns.empty() && m_dateColumns[size_t(i % columns)]) {
            const QDateTime at = wallClock(v);
            // A text that wallClock() cannot read is bound unchanged and left to the driver and
            // the database.
            q.bindValue(int(i), at.isValid() ? QVariant(at) : v);
        } else
            q.bindValue(int(i), v);
    }
    SqlValues::exec(q);
}

// Statements are kept by row count and width, so blocks of the same shape share one. The reference
// stays good while m_statements grows, since each query sits behind its own pointer.
QSqlQuery &FirebirdInsert::statement(int rows, int width)
{
    auto &slot = m_statements[{ rows, width }];
    if (!slot) {
        slot = std::make_unique<QSqlQuery>(m_db);
        SqlValues::prepare(*slot, firebirdBlock(m_table, m_columns, rows, m_blobColumns, width));
    }
    return *slot;
}

// Raises SQLite's page cache for as long as this object lives; the destructor puts back the size
// read here, if it could be read.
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
    // QSqlQuery::exec() reports a failure by its result and does not throw, which suits a
    // destructor.
    if (!m_previous.isEmpty())
        QSqlQuery(m_db).exec(QStringLiteral("PRAGMA cache_size = ") + m_previous);
}

// Writes one cell in COPY's text format. The tab between cells and the newline after a row are the
// caller's to add, which is why those characters are escaped inside a text.
void appendCell(QByteArray &out, const QVariant &v)
{
    if (v.isNull()) {
        // Backslash and N is how COPY spells null, as distinct from an empty text.
        out += "\\N";
        return;
    }
    switch (v.metaType().id()) {
    case QMetaType::Double:
        // The shortest digits that read back as the same double: 0.1 goes out as 0.1, with no
        // digits lost or invented.
        out += QByteArray::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
        return;
    case QMetaType::Int:
    case QMetaType::LongLong:
        out += QByteArray::number(v.toLongLong());
        return;
    case QMetaType::QByteArray:
        out += "\\\\x"; // bytea hex input, its backslash escaped for COPY
        // The bytes 01 and AF go out as \\x01af; COPY takes off one backslash and bytea reads
        // \x01af.
        out += v.toByteArray().toHex();
        return;
    default:
        break;
    }
    const QByteArray text = v.toString().toUtf8();
    const auto special = [](char c) { return c == '\\' || c == '\t' || c == '\n' || c == '\r'; };
    // A text without special characters is appended in one piece; the others are walked byte by
    // byte. That works in UTF-8, where no byte of a longer character equals an ASCII one.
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

// Sends rows, already in COPY's text format and in the order of columns, as one COPY command.
// libpq takes the size as an int, so one chunk has to stay below 2 GiB.
void copy(PGconn *conn, const QString &table, const QStringList &columns, const QByteArray &rows)
{
    const QByteArray sql
        = QStringLiteral("COPY %1 (%2) FROM STDIN").arg(table, columns.join(u',')).toUtf8();
    PGresult *start = PQexec(conn, sql.constData());
    const bool copying = PQresultStatus(start) == PGRES_COPY_IN;
    PQclear(start);
    if (!copying)
        failWith(conn, table);
    // If sending fails, the copy is ended with an error text, which makes the server reject the
    // whole command instead of keeping part of the rows.
    const bool sent = PQputCopyData(conn, rows.constData(), int(rows.size())) == 1;
    if (PQputCopyEnd(conn, sent ? nullptr : "demo data not sent") != 1)
        failWith(conn, table);
    bool ok = sent;
    // libpq wants results read until it returns null before the connection takes another command,
    // so the loop goes on after a bad result too.
    while (PGresult *result = PQgetResult(conn)) {
        ok = ok && PQresultStatus(result) == PGRES_COMMAND_OK;
        PQclear(result);
    }
    if (!ok)
        failWith(conn, table);
}

// The thread starts at once and may touch the other members, so m_thread has to be initialized
// after them. While it copies, nothing else may use conn: libpq allows one thread at a time on a
// connection.
CopyWriter::CopyWriter(PGconn *conn)
    : m_conn(conn)
    , m_thread(&CopyWriter::run, this)
{ }

// Drops what is still queued and does not report a failure, so finish() is the call that confirms
// the rows were written.
CopyWriter::~CopyWriter()
{
    stop();
}

// Queues a chunk and returns, or waits while two are queued. Besides the caller's own, up to three
// chunks are held then: two waiting and one being copied. A failure on the thread surfaces here as
// an exception, at a later chunk than the one that caused it.
void CopyWriter::push(const QString &table, const QStringList &columns, QByteArray rows)
{
    std::unique_lock lock(m_mutex);
    // Two chunks waiting keep the writer fed and the memory bounded.
    m_changed.wait(lock, [this] { return m_queue.size() < 2 || !m_failure.empty(); });
    if (!m_failure.empty()) {
        // throwFailure() locks m_mutex itself, so the lock is given up first.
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
        // An empty queue is not enough: the last chunk leaves the queue before it is copied, and
        // m_busy covers that time.
        m_changed.wait(lock, [this] { return (m_queue.empty() && !m_busy) || !m_failure.empty(); });
    }
    // This ends the thread, so no push() may follow: nothing would take its chunk from the queue.
    stop();
    throwFailure();
}

void CopyWriter::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return !m_queue.empty() || m_closing; });
        // The wait ends only for a chunk or for m_closing, so an empty queue here means closing.
        if (m_queue.empty())
            return;
        Chunk chunk = std::move(m_queue.front());
        m_queue.pop_front();
        m_busy = true;
        m_changed.notify_all();
        // The copy runs without the lock, so push() can queue the next chunk meanwhile.
        lock.unlock();
        std::string failure;
        try {
            copy(m_conn, chunk.table, chunk.columns, chunk.rows);
        } catch (const std::exception &e) {
            // An exception that left the thread's function would end the program, so its text is
            // kept for the caller's thread to throw.
            failure = e.what();
        }
        // Frees the rows now, not when the next chunk arrives.
        chunk = {};
        lock.lock();
        m_busy = false;
        if (!failure.empty()) {
            m_failure = failure;
            // Chunks queued behind a failed one are dropped; push() and finish() see m_failure,
            // stop waiting and throw.
            m_queue.clear();
        }
        m_changed.notify_all();
    }
}

// Discards the queued chunks, lets the one being copied run to its end and joins. finish() and the
// destructor both come through here, hence the joinable() test.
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

// m_failure is not cleared, so a later call throws the same text again.
void CopyWriter::throwFailure()
{
    std::lock_guard lock(m_mutex);
    if (!m_failure.empty())
        throw std::runtime_error(m_failure);
}

// Drops the keys and indexes of tables and remembers the SQL that brings them back: in
// m_firebirdCreate for Firebird, in m_create for the other two.
DeferredKeys::DeferredKeys(QSqlDatabase &db, const QStringList &tables)
    : m_db(db)
{
    if (db.driverName() == u"QIBASE") {
        dropFirebird(tables);
        return;
    }
    if (!SqlValues::isPostgres(db)) {
        QStringList names;
        for (const QString &table : tables)
            names << u'\'' + table + u'\'';
        // The indexes SQLite makes itself for a primary key or UNIQUE have no sql and cannot be
        // dropped, so the query leaves them out.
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
    // Serves both sides of a foreign key below: one in another table that points at these would
    // otherwise block the drop of the key it needs.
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
    // The three lists are complete before the first drop, because a definition cannot be read once
    // its object is gone.
    for (const auto *group : { &foreign, &keys, &indexes })
        for (const auto &statement : *group)
            SqlValues::exec(db, statement.first);
    for (const auto *group : { &keys, &indexes, &foreign })
        for (const auto &statement : *group)
            m_create.push_back(statement.second);
}

// Runs the remembered SQL. On Firebird the list is left as it is, since reinstate() empties it
// only after its commit; on the others it is cleared here, and a second call creates nothing.
void DeferredKeys::restore()
{
    if (m_db.driverName() == u"QIBASE") {
        for (const QString &create : m_firebirdCreate)
            SqlValues::exec(m_db, create);
        return;
    }
    if (!SqlValues::isPostgres(m_db)) {
        for (const QString &create : m_create)
            SqlValues::exec(m_db, create);
        m_create.clear();
        return;
    }
    // Memory for the sorts and the joins of this session's one pass.
    SqlValues::exec(m_db, QStringLiteral("SET LOCAL maintenance_work_mem = '256MB'"));
    // SET LOCAL lasts until the transaction ends and does nothing outside one, so on PostgreSQL
    // restore() belongs inside an open transaction.
    SqlValues::exec(m_db, QStringLiteral("SET LOCAL work_mem = '256MB'"));
    SqlValues::exec(m_db, QStringLiteral("SET LOCAL max_parallel_maintenance_workers = 4"));
    for (const QString &create : m_create)
        SqlValues::exec(m_db, create);
    m_create.clear();
}

// Restores Firebird's keys in a transaction of its own, rolled back if one of them fails. On the
// other databases m_firebirdCreate is empty and this does nothing.
void DeferredKeys::reinstate()
{
    if (m_firebirdCreate.empty())
        return;
    if (!m_db.transaction())
        fail(QStringLiteral("cannot start the transaction that restores the demo tables' keys: %1")
                 .arg(m_db.lastError().text()));
    try {
        restore();
        if (!m_db.commit())
            fail(m_db.lastError().text());
    } catch (...) {
        m_db.rollback();
        throw;
    }
    // Emptied only after the commit: when it fails, the list is still whole and reinstate() can be
    // called again.
    m_firebirdCreate.clear();
}

namespace {

    // Doubles an embedded quote, so A"B becomes "A""B". Quoting also keeps the exact case in which
    // the catalog gives a name.
    QString quoted(const QString &name)
    {
        return u'"' + QString(name).replace(u'"', QStringLiteral("\"\"")) + u'"';
    }

    QString quotedList(const QStringList &names)
    {
        QStringList out;
        for (const QString &name : names)
            out << quoted(name);
        return out.join(u',');
    }

    // One constraint as the catalog describes it. referenced is the name of the key a foreign key
    // points at, not of a table, and is empty for the other types. index is the backing index,
    // through which the constraint's columns are found.
    struct FirebirdKey
    {
        QString name, table, type, index, referenced, updateRule, deleteRule;
        bool descending = false;
    };

} // namespace

// Reads the catalog, builds the SQL for both directions, then runs the drops and commits them
// together. If a step fails, the rollback leaves the keys in place and m_firebirdCreate empty, so
// reinstate() has nothing to do.
void DeferredKeys::dropFirebird(const QStringList &tables)
{
    QStringList upper;
    for (const QString &table : tables)
        upper << table.toUpper();
    if (!m_db.transaction())
        fail(QStringLiteral("cannot start the transaction that drops the demo tables' keys: %1")
                 .arg(m_db.lastError().text()));
    try {
        std::map<QString, QStringList> segments; // index: its columns in order
        for (const auto &[index, column] : statements(
                 m_db,
                 QStringLiteral("SELECT TRIM(RDB$INDEX_NAME), TRIM(RDB$FIELD_NAME) FROM "
                                "RDB$INDEX_SEGMENTS ORDER BY RDB$INDEX_NAME, RDB$FIELD_POSITION")))
            segments[index] << column;
        QSqlQuery q(m_db);
        q.setForwardOnly(true);
        SqlValues::prepare(
            q,
            QStringLiteral(
                "SELECT TRIM(c.RDB$CONSTRAINT_NAME), TRIM(c.RDB$RELATION_NAME), "
                "TRIM(c.RDB$CONSTRAINT_TYPE), TRIM(c.RDB$INDEX_NAME), COALESCE(i.RDB$INDEX_TYPE, "
                "0), TRIM(r.RDB$CONST_NAME_UQ), TRIM(r.RDB$UPDATE_RULE), TRIM(r.RDB$DELETE_RULE) "
                "FROM RDB$RELATION_CONSTRAINTS c JOIN RDB$INDICES i ON i.RDB$INDEX_NAME = "
                "c.RDB$INDEX_NAME LEFT JOIN RDB$REF_CONSTRAINTS r ON r.RDB$CONSTRAINT_NAME = "
                "c.RDB$CONSTRAINT_NAME WHERE c.RDB$CONSTRAINT_TYPE IN ('PRIMARY KEY', 'UNIQUE', "
                "'FOREIGN KEY') ORDER BY c.RDB$CONSTRAINT_NAME"));
        SqlValues::exec(q);
        // Holds the keys of other tables too: a foreign key there may point at a demo table, and
        // its target is looked up here by name. foreign and unique below keep pointers into this
        // map, so its entries have to stay until the SQL is built.
        std::map<QString, FirebirdKey> keys;
        while (q.next()) {
            // The fields are not in the query's order: column 4, the index direction, goes last.
            FirebirdKey k { q.value(0).toString(), q.value(1).toString(),  q.value(2).toString(),
                            q.value(3).toString(), q.value(5).toString(),  q.value(6).toString(),
                            q.value(7).toString(), q.value(4).toInt() == 1 };
            keys.emplace(k.name, k);
        }
        // Names the backing index outright, so that the rebuilt key gets the same index name and
        // direction as before.
        const auto using_ = [&](const FirebirdKey &k) {
            return QStringLiteral(" USING %1INDEX %2")
                .arg(k.descending ? QStringLiteral("DESC ") : QString(), quoted(k.index));
        };
        std::vector<const FirebirdKey *> foreign, unique;
        for (const auto &[name, k] : keys) {
            if (k.type == u"FOREIGN KEY") {
                const auto target = keys.find(k.referenced);
                if (upper.contains(k.table)
                    || (target != keys.end() && upper.contains(target->second.table)))
                    foreign.push_back(&k);
            } else if (upper.contains(k.table)) {
                unique.push_back(&k);
            }
        }
        // Foreign keys go first and come back last: they need the keys they
        // point at.
        std::vector<QString> drops, creates, foreignCreates;
        for (const FirebirdKey *k : foreign) {
            const FirebirdKey &target = keys.at(k->referenced);
            QString create
                = QStringLiteral("ALTER TABLE %1 ADD CONSTRAINT %2 FOREIGN KEY (%3) "
                                 "REFERENCES %4 (%5)")
                      .arg(quoted(k->table), quoted(k->name), quotedList(segments[k->index]),
                           quoted(target.table), quotedList(segments[target.index]));
            // RESTRICT is what a key without a rule gets.
            if (!k->updateRule.isEmpty() && k->updateRule != u"RESTRICT")
                create += QStringLiteral(" ON UPDATE ") + k->updateRule;
            if (!k->deleteRule.isEmpty() && k->deleteRule != u"RESTRICT")
                create += QStringLiteral(" ON DELETE ") + k->deleteRule;
            drops.push_back(QStringLiteral("ALTER TABLE %1 DROP CONSTRAINT %2")
                                .arg(quoted(k->table), quoted(k->name)));
            foreignCreates.push_back(create + using_(*k));
        }
        for (const FirebirdKey *k : unique) {
            drops.push_back(QStringLiteral("ALTER TABLE %1 DROP CONSTRAINT %2")
                                .arg(quoted(k->table), quoted(k->name)));
            creates.push_back(
                QStringLiteral("ALTER TABLE %1 ADD CONSTRAINT %2 %3 (%4)")
                    .arg(quoted(k->table), quoted(k->name), k->type, quotedList(segments[k->index]))
                + using_(*k));
        }
        // The plain indexes keep their definitions: inactive, then active
        // again, which builds them.
        QStringList names;
        // The query takes only active indexes that back no constraint, so one that was inactive
        // before the load is not switched on after it. Its empty second column just fills the pair
        // that statements() returns.
        for (const QString &table : upper)
            names << u'\'' + table + u'\'';
        for (const auto &[index, unused] : statements(
                 m_db,
                 QStringLiteral("SELECT TRIM(i.RDB$INDEX_NAME), '' FROM RDB$INDICES i WHERE "
                                "i.RDB$RELATION_NAME IN (%1) AND COALESCE(i.RDB$SYSTEM_FLAG, 0) "
                                "= 0 AND COALESCE(i.RDB$INDEX_INACTIVE, 0) = 0 AND NOT EXISTS "
                                "(SELECT 1 FROM RDB$RELATION_CONSTRAINTS c WHERE "
                                "c.RDB$INDEX_NAME = i.RDB$INDEX_NAME) ORDER BY 1")
                     .arg(names.join(u',')))) {
            drops.push_back(QStringLiteral("ALTER INDEX %1 INACTIVE").arg(quoted(index)));
            creates.push_back(QStringLiteral("ALTER INDEX %1 ACTIVE").arg(quoted(index)));
        }
        // drops holds foreign keys first, then primary and unique keys, then plain indexes, in the
        // order they were added above.
        for (const QString &drop : drops)
            SqlValues::exec(m_db, drop);
        if (!m_db.commit())
            fail(m_db.lastError().text());
        // Taken over only once the drops are committed. creates holds the keys and the plain
        // indexes; the foreign keys are appended after them.
        m_firebirdCreate = std::move(creates);
        m_firebirdCreate.insert(m_firebirdCreate.end(), foreignCreates.begin(),
                                foreignCreates.end());
    } catch (const std::exception &e) {
        m_db.rollback();
        fail(QStringLiteral("cannot drop the keys of the demo tables: %1")
                 .arg(QString::fromUtf8(e.what())));
    }
}

} // namespace BulkLoad
