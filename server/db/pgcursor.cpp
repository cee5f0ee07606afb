/*
 * Reads a SELECT in batches through a server-side cursor. open() sends the transaction, the
 * DECLARE and the first FETCH as one pipeline and keeps that first batch; next() hands it out,
 * then fetches further ones until a short batch shows the end, and finishes the cursor and its
 * transaction. m_open and m_ownTransaction record what is still to be ended, so the destructor can
 * clean up after a read abandoned halfway.
 */
#include "pgcursor.h"

#include <libpq-fe.h>

#include <utility>
#include <vector>

namespace {

// The name is fixed, so one transaction can hold only one such cursor at a time. The CLOSE
// commands below spell it out and must change with it.
constexpr char cursorName[] = "mqa_rows";

// "?" placeholders as libpq's $1, $2...; the queries hold no literals.
QByteArray numbered(const QString &sql)
{
    // "A = ? AND B = ?" becomes "A = $1 AND B = $2"; the numbers follow the order of the binds.
    QByteArray out;
    out.reserve(sql.size() + 32);
    int n = 0;
    for (const QChar c : sql) {
        if (c == u'?')
            out += '$' + QByteArray::number(++n);
        else
            out += QStringView(&c, 1).toUtf8();
    }
    return out;
}

} // namespace

// After a complete read both flags are false and nothing is sent. Otherwise the cursor is closed
// and, if the transaction is its own, rolled back, which loses nothing as it is read-only; a
// caller's transaction stays open.
PgCursor::~PgCursor()
{
    if (m_batch)
        PQclear(m_batch);
    if (m_prefetched)
        PQclear(m_prefetched);
    if (m_open)
        end("CLOSE mqa_rows");
    if (m_ownTransaction)
        end("ROLLBACK");
}

// The outcome is dropped: after a failed statement the CLOSE is refused as well, and the ROLLBACK
// behind it still ends the transaction.
void PgCursor::end(const char *command)
{
    PQclear(PQexec(m_conn, command));
}

// Takes ownership of result, whose message must be read before it is cleared. Null means there is
// no result to ask, so the connection's message is used. Returns false for open() to pass on.
bool PgCursor::fail(PGresult *result)
{
    m_error = QString::fromUtf8(result ? PQresultErrorMessage(result) : PQerrorMessage(m_conn))
                  .trimmed();
    if (result)
        PQclear(result);
    return false;
}

bool PgCursor::open(PGconn *conn, const QString &sql, const QVariantList &binds, int batchRows,
                    Format format)
{
    m_conn = conn;
    m_batchRows = batchRows;
    m_format = format;
    if (!conn || PQstatus(conn) != CONNECTION_OK)
        return fail(nullptr);
    // texts owns the bytes that values points into, so it must live until the sends are done. A
    // null pointer is SQL NULL; an empty string has a valid pointer and stays an empty string.
    std::vector<QByteArray> texts;
    std::vector<const char *> values;
    texts.reserve(size_t(binds.size()));
    for (const QVariant &v : binds) {
        texts.push_back(v.toString().toUtf8());
        values.push_back(v.isNull() ? nullptr : texts.back().constData());
    }
    const QByteArray declare
        = QByteArray("DECLARE ") + cursorName + " NO SCROLL CURSOR FOR " + numbered(sql);
    m_fetch = "FETCH " + QByteArray::number(batchRows) + " FROM " + cursorName;
    // BEGIN, DECLARE and the first FETCH in one round trip.
    m_ownTransaction = PQtransactionStatus(conn) == PQTRANS_IDLE;
    if (PQenterPipelineMode(conn) != 1)
        return fail(nullptr);
    // Every row is read: the plan of a whole read, not of a quick first row.
    bool sent = !m_ownTransaction
        || (PQsendQueryParams(conn, "BEGIN READ ONLY", 0, nullptr, nullptr, nullptr, nullptr, 0)
            && PQsendQueryParams(conn, "SET LOCAL cursor_tuple_fraction = 1", 0, nullptr, nullptr,
                                 nullptr, nullptr, 0));
    // The binds belong to DECLARE and travel as text. The rows' format is requested on the FETCH,
    // here and again in next().
    sent = sent
        && PQsendQueryParams(conn, declare.constData(), int(values.size()), nullptr, values.data(),
                             nullptr, nullptr, 0)
        && PQsendQueryParams(conn, m_fetch.constData(), 0, nullptr, nullptr, nullptr, nullptr,
                             int(m_format))
        && PQpipelineSync(conn);
    // Every result up to the sync, the first failure kept.
    PGresult *firstBatch = nullptr;
    PGresult *failure = nullptr;
    int ends = 0;
    for (bool synced = !sent; !synced;) {
        PGresult *r = PQgetResult(conn);
        if (!r) {
            // One null ends each command's results; two in a row: the
            // connection has nothing more (it broke).
            if (++ends > 1 || PQstatus(conn) != CONNECTION_OK) {
                sent = false;
                break;
            }
            continue;
        }
        ends = 0;
        const ExecStatusType status = PQresultStatus(r);
        if (status == PGRES_PIPELINE_SYNC) {
            synced = true;
            PQclear(r);
        } else if (status == PGRES_TUPLES_OK && !firstBatch) {
            // With a faulty query, DECLARE's error is kept as the failure; the server then skips
            // the FETCH, whose "aborted" result falls through to the last branch and is cleared.
            firstBatch = r;
        } else if (status != PGRES_COMMAND_OK && !failure) {
            failure = r;
        } else {
            PQclear(r);
        }
    }
    // Needed before next() can use PQexec and PQexecParams, which pipeline mode does not allow.
    PQexitPipelineMode(conn);
    if (!sent || failure || !firstBatch) {
        if (firstBatch)
            PQclear(firstBatch);
        return fail(failure);
    }
    m_open = true;
    m_prefetched = firstBatch;
    return true;
}

PGresult *PgCursor::next()
{
    // Pointers into the previous batch's cells die here.
    if (m_batch) {
        PQclear(m_batch);
        m_batch = nullptr;
    }
    if (!m_open || !m_error.isEmpty())
        return nullptr;
    if (!m_last) {
        PGresult *batch = m_prefetched ? std::exchange(m_prefetched, nullptr)
                                       : PQexecParams(m_conn, m_fetch.constData(), 0, nullptr,
                                                      nullptr, nullptr, nullptr, int(m_format));
        if (PQresultStatus(batch) != PGRES_TUPLES_OK) {
            fail(batch);
            return nullptr;
        }
        // With batches of 1000, 2500 rows arrive as 1000, 1000 and 500, and the short one saves a
        // fourth FETCH. With exactly 2000, the third FETCH comes back empty and ends the read.
        m_last = PQntuples(batch) < m_batchRows;
        if (PQntuples(batch) > 0) {
            m_batch = batch;
            return m_batch;
        }
        PQclear(batch);
    }
    // Past the last row: the cursor and its transaction end here.
    m_open = false;
    if (m_ownTransaction) {
        // Cleared before the COMMIT, so the destructor sends no ROLLBACK whatever its result. A
        // failed COMMIT shows in error() although all rows were delivered.
        m_ownTransaction = false;
        PGresult *done = PQexec(m_conn, "COMMIT");
        if (PQresultStatus(done) != PGRES_COMMAND_OK)
            fail(done);
        else
            PQclear(done);
    } else {
        end("CLOSE mqa_rows");
    }
    return nullptr;
}
