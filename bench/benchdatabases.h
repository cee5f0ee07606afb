#pragma once

// The databases a benchmark runs on: SQLite, then the PostgreSQL server of
// MQA_TEST_PG when it is set (needs the test support library).

#include "database.h"
#include "pgtest.h"

#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

namespace bench {

// Runs run on a fresh SQLite database, then, with MQA_TEST_PG, on a fresh
// database of that PostgreSQL server, dropped afterwards.
inline void onEachDatabase(const std::function<void(const char *, const DbSettings &)> &run)
{
    QTemporaryDir dir;
    DbSettings sqlite;
    sqlite.path = dir.filePath(QStringLiteral("bench.sqlite"));
    sqlite.authPath = dir.filePath(QStringLiteral("bench-auth.sqlite"));
    run("sqlite", sqlite);

    const QString pg = qEnvironmentVariable("MQA_TEST_PG");
    if (pg.isEmpty())
        return;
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

} // namespace bench
