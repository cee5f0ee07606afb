#pragma once

// Pieces every fixture that runs the real appserver needs: its secrets on
// disk, a database of the test's own on the PostgreSQL server, and an
// orderly stop.

#include "pgtest.h"

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QUuid>

namespace testsupport {

// Secrets are readable by their owner only, as the server expects of them.
inline bool writePrivateFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    return file.write(bytes) == bytes.size();
}

// Creates a database named prefix plus a random suffix on the server of
// keys, connecting to adminDatabase to do it. Empty on success (the name in
// *name), else what went wrong.
inline QString createPgDatabase(const QHash<QString, QString> &keys, const QString &adminDatabase,
                                const QString &prefix, QString *name)
{
    const QString candidate
        = prefix + QString::number(QRandomGenerator::system()->generate64(), 16);
    const QString connection = QStringLiteral("pg-admin-") + QUuid::createUuid().toString();
    QString error;
    {
        QSqlDatabase admin = addPgConnection(keys, adminDatabase, connection);
        if (!admin.open())
            error = QStringLiteral("cannot reach PostgreSQL: ") + admin.lastError().text();
        else if (QSqlQuery q(admin); !q.exec(QStringLiteral("CREATE DATABASE ") + candidate))
            error = QStringLiteral("cannot create the test database: ") + q.lastError().text();
    }
    QSqlDatabase::removeDatabase(connection);
    if (error.isEmpty())
        *name = candidate;
    return error;
}

// Drops what createPgDatabase made, even while clients are still connected.
inline void dropPgDatabase(const QHash<QString, QString> &keys, const QString &adminDatabase,
                           const QString &name)
{
    const QString connection = QStringLiteral("pg-admin-") + QUuid::createUuid().toString();
    {
        QSqlDatabase admin = addPgConnection(keys, adminDatabase, connection);
        if (admin.open())
            QSqlQuery(admin).exec(
                QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name));
    }
    QSqlDatabase::removeDatabase(connection);
}

// Asks the server to finish, and kills it when it does not.
inline void stopServer(QProcess &server)
{
    if (server.state() == QProcess::NotRunning)
        return;
    server.terminate();
    if (!server.waitForFinished(15'000))
        server.kill();
    server.waitForFinished(5'000);
}

} // namespace testsupport
