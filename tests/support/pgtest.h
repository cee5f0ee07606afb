#pragma once

// The PostgreSQL server tests may use: its libpq-style keywords (as in
// MQA_TEST_PG) and connections to databases on it.

#include <QHash>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

namespace testsupport {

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
