#pragma once

#include "variant.h"

#include <packetrowwriter.h>

#include <QDate>
#include <QSqlQuery>

#include <optional>

// The cells of a query's current row as packet values. On PostgreSQL they
// are read straight off the driver's whole result (a query that is not
// forward-only): QSqlQuery::value makes a QVariant of every cell first, and
// that was most of the time of a large answer. Elsewhere through value().
// Same values either way as SqlValues' functions give.
class SqlCells
{
public:
    explicit SqlCells(const QSqlQuery &q);

    Variant text(int column) const; // Null stays Null
    std::optional<double> number(int column) const; // nullopt: Null or not finite
    // A date column as an OLE date (Null stays Null); date, when given, gets
    // its calendar date (invalid for Null).
    Variant ole(int column, QDate *date = nullptr) const;
    // A text cell straight into a packet being written: on PostgreSQL the
    // driver's own UTF-8, with no QString made.
    void writeText(int column, PacketRowWriter &w) const;

private:
    const char *raw(int column, int *length) const; // null for Null

    const QSqlQuery &m_q;
    const void *m_result = nullptr; // the PGresult, when read directly
};
