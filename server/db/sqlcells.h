#pragma once

#include "pgbinary.h"
#include "pgcursor.h"
#include "variant.h"

#include <packetrowwriter.h>

#include <QDate>
#include <QSqlQuery>
#include <QString>

#include <optional>
#include <vector>

// The rows of an executed query, and the cells of the current one as packet
// values. They are read straight off the driver's own result where that
// can be had: on PostgreSQL the whole PGresult (a query that is not
// forward-only), on SQLite the statement, stepped here (a forward-only
// query). QSqlQuery::value makes a QVariant of every cell first, and the
// SQLite driver a UTF-16 copy of every text, which was most of the time of a
// large answer. Elsewhere through next() and value(). Same values either way
// as SqlValues' functions give, also from a cursor's binary rows: there a
// number or date column has no text (text() is Null).
class SqlCells
{
public:
    explicit SqlCells(QSqlQuery &q);
    // The rows of a PostgreSQL cursor, a batch at a time.
    explicit SqlCells(PgCursor &cursor);

    // The next row; false after the last, or on a failure (error() says).
    bool next();
    QString error() const { return m_error; }
    // Rows known to follow, the current one included: the rest of the
    // result, or of a cursor's batch; -1 where the driver does not say.
    int rowsAhead() const;

    Variant text(int column) const; // Null stays Null
    std::optional<double> number(int column) const; // nullopt: Null or not finite
    // A date column as an OLE date (Null stays Null); date, when given, gets
    // its calendar date (invalid for Null).
    Variant ole(int column, QDate *date = nullptr) const;
    std::optional<double> oleDate(int column, QDate *date = nullptr) const;
    // A text cell's UTF-8, valid until the next call; nullopt for Null.
    std::optional<QByteArrayView> utf8(int column) const;
    // A text cell straight into a packet being written: the database's own
    // UTF-8 where it is read directly, with no QString made.
    void writeText(int column, PacketRowWriter &w) const;

private:
    enum class Source { Values, PgResult, SqliteStatement, PgCursor };
    const char *raw(int column, int *length) const; // null for Null
    bool readsBinary() const { return !m_kinds.empty(); }
    bool takeBatch();

    QSqlQuery *m_q = nullptr;
    PgCursor *m_cursor = nullptr;
    Source m_source = Source::Values;
    void *m_handle = nullptr; // the PGresult or the sqlite3_stmt
    int m_row = -1; // PostgreSQL: the current row of the result (or batch)
    bool m_started = false;
    std::vector<PgBinary::Kind> m_kinds; // a binary batch's columns; empty for text
    mutable QByteArray m_utf8; // utf8() of a value read through the driver
    QString m_error;
};
