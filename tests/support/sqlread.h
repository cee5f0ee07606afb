#pragma once

// Reading a fixture's database from a test: the query the test checks the
// screens against.

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>

namespace testsupport {

// text run on db with binds; a query that fails warns with its error and
// gives no rows.
inline QSqlQuery query(const QSqlDatabase &db, const QString &text, const QVariantList &binds = {})
{
    QSqlQuery q(db);
    q.prepare(text);
    for (const QVariant &v : binds)
        q.addBindValue(v);
    if (!q.exec())
        qWarning("%s: %s", qPrintable(text), qPrintable(q.lastError().text()));
    return q;
}

// The first column of the first row; empty when there is none.
inline QString firstValue(const QSqlDatabase &db, const QString &text,
                          const QVariantList &binds = {})
{
    QSqlQuery q = query(db, text, binds);
    return q.next() ? q.value(0).toString() : QString();
}

} // namespace testsupport
