#pragma once

// The PostgreSQL server tests may use: its libpq-style keywords (as in
// MQA_TEST_PG) and connections to databases on it.

#include <QByteArray>
#include <QHash>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

namespace testsupport {

// Whether this run must have PostgreSQL (MQA_REQUIRE_PG=1): a PostgreSQL body
// that cannot run then fails instead of being skipped.
inline bool pgRequired()
{
    return qEnvironmentVariable("MQA_REQUIRE_PG") == u"1";
}

inline QByteArray pgReasonText(const QString &why)
{
    return why.toUtf8();
}
inline QByteArray pgReasonText(const char *why)
{
    return QByteArray(why);
}

// "host=127.0.0.1 port=N user=U password=P dbname=D" as a map.
inline QHash<QString, QString> parsePgConnInfo(const QString &text)
{
    QHash<QString, QString> keys;
    const QStringList words = text.split(u' ', Qt::SkipEmptyParts);
    for (const QString &word : words) {
        const qsizetype eq = word.indexOf(u'=');
        if (eq > 0)
            keys.insert(word.left(eq), word.mid(eq + 1));
    }
    return keys;
}

// A (not yet open) connection named connectionName to database on the
// server of keys; the server's default port when keys name none.
inline QSqlDatabase addPgConnection(const QHash<QString, QString> &keys, const QString &database,
                                    const QString &connectionName)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connectionName);
    db.setHostName(keys.value(QStringLiteral("host")));
    db.setPort(keys.value(QStringLiteral("port"), QStringLiteral("5432")).toInt());
    db.setUserName(keys.value(QStringLiteral("user")));
    db.setPassword(keys.value(QStringLiteral("password")));
    db.setDatabaseName(database);
    return db;
}

} // namespace testsupport

// In a test function whose PostgreSQL body cannot run (why): skips it, or
// fails it when the run requires PostgreSQL.
#define MQA_SKIP_WITHOUT_PG(why)                                                                   \
    do {                                                                                           \
        const QByteArray mqaPgWhy = testsupport::pgReasonText(why);                                \
        if (testsupport::pgRequired())                                                             \
            QFAIL(mqaPgWhy.constData());                                                           \
        QSKIP(mqaPgWhy.constData());                                                               \
    } while (false)
