#pragma once

#include <QString>
#include <QVariantList>

struct pg_conn;
struct pg_result;

// A SELECT read a batch of rows at a time through a cursor on the
// connection's own libpq handle, its values bound as parameters: a large
// answer never holds all of its rows in one result. The cursor lives in a
// read-only transaction of its own (or in the caller's, when one is open),
// which ends with the last batch or with the cursor.
class PgCursor
{
public:
    PgCursor() = default;
    ~PgCursor();
    PgCursor(const PgCursor &) = delete;
    PgCursor &operator=(const PgCursor &) = delete;

    // Binary rows carry numbers and dates in the server's own form
    // (pgbinary.h), which neither end turns into text and back.
    enum class Format { Text = 0, Binary = 1 };

    // sql with "?" placeholders, as the Qt driver takes it; false with the
    // server's text in error() when it does not open.
    bool open(pg_conn *conn, const QString &sql, const QVariantList &binds, int batchRows,
              Format format = Format::Text);
    // The next batch, owned by the cursor until the next call; null after the
    // last row (the transaction is over then) or on a failure (error() says).
    pg_result *next();
    QString error() const { return m_error; }

private:
    bool fail(pg_result *result);
    void end(const char *command);

    pg_conn *m_conn = nullptr;
    pg_result *m_batch = nullptr;
    pg_result *m_prefetched = nullptr; // the first batch, read as the cursor opened
    QByteArray m_fetch;
    int m_batchRows = 0;
    Format m_format = Format::Text;
    bool m_ownTransaction = false;
    bool m_open = false;
    bool m_last = false; // the batch held fewer rows than asked: no more
    QString m_error;
};
