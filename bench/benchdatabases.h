#pragma once

// The databases a benchmark runs on: SQLite, then the PostgreSQL server of
// MQA_TEST_PG and the Firebird server of MQA_TEST_FB when they are set
// (needs the test support library).

#include "database.h"
#include "fbtest.h"
#include "pgtest.h"

#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

namespace bench {

using DatabaseRun = std::function<void(const char *, const DbSettings &)>;

inline void onPostgres(const QString &pg, const DatabaseRun &run)
{
    const QHash<QString, QString> keys = testsupport::parsePgConnInfo(pg);
    const QString dbName
        = QStringLiteral("mqa_bench_%1").arg(QRandomGenerator::global()->generate(), 0, 36);
    {
        QSqlDatabase admin = testsupport::addPgConnection(
            keys, keys.value(QStringLiteral("dbname"), QStringLiteral("postgres")),
            QStringLiteral("bench-admin"));
        if (!admin.open() || !QSqlQuery(admin).exec(QStringLiteral("CREATE DATABASE ") + dbName)) {
            std::fprintf(stderr, "postgresql: cannot create the bench database\n");
        } else {
            DbSettings settings;
            settings.driver = QStringLiteral("QPSQL");
            settings.host = admin.hostName();
            settings.port = admin.port();
            settings.user = admin.userName();
            settings.password = admin.password();
            settings.name = dbName;
            run("postgresql", settings);
            QSqlQuery(admin).exec(
                QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(dbName));
        }
        admin.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench-admin"));
}

// The database is written without waiting for the disk, as the test
// PostgreSQL runs without fsync.
inline void onFirebird(const DatabaseRun &run)
{
    const QHash<QString, QString> keys = testsupport::fbServer();
    const QString dbName = testsupport::fbDatabaseName(QStringLiteral("mqa_bench"));
    QString error;
    if (!testsupport::createFbDatabase(keys, dbName, &error)) {
        std::fprintf(stderr, "firebird: cannot create the bench database: %s\n", qPrintable(error));
        return;
    }
    DbSettings settings;
    settings.driver = QStringLiteral("QIBASE");
    settings.host = keys.value(QStringLiteral("host"));
    settings.port = keys.value(QStringLiteral("port")).toInt();
    settings.user = keys.value(QStringLiteral("user"));
    settings.password = keys.value(QStringLiteral("password"));
    settings.name = dbName;
    run("firebird", settings);
    testsupport::dropFbDatabase(keys, dbName, &error);
}

// Runs run on a fresh SQLite database, then, with MQA_TEST_PG and
// MQA_TEST_FB, on a fresh database of each server, dropped afterwards.
inline void onEachDatabase(const DatabaseRun &run)
{
    {
        QTemporaryDir dir;
        DbSettings sqlite;
        sqlite.path = dir.filePath(QStringLiteral("bench.sqlite"));
        sqlite.authPath = dir.filePath(QStringLiteral("bench-auth.sqlite"));
        run("sqlite", sqlite);
    }
    const QString pg = qEnvironmentVariable("MQA_TEST_PG");
    if (!pg.isEmpty())
        onPostgres(pg, run);
    if (!qEnvironmentVariable("MQA_TEST_FB").isEmpty())
        onFirebird(run);
}

} // namespace bench
