#pragma once

#include "database.h"
#include "remotedatamodule.h"

#include <QHash>
#include <QSqlDatabase>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>

// A fresh, empty database for one driver: a pair of SQLite files in a
// temporary folder, or a database (and client role) of its own on the
// PostgreSQL server of MQA_TEST_PG, dropped again by drop().
class TestDatabase
{
public:
    // Whether PostgreSQL tests should run; false with a reason to skip or
    // fail by (MQA_REQUIRE_PG=1 makes a missing server a failure).
    static bool postgresWanted(QString *why);

    bool create(const QString &driver, QString *error);
    void drop();
    const DbSettings &settings() const { return m_settings; }
    // The libpq keywords of MQA_TEST_PG (host, port, user, password, dbname).
    static QHash<QString, QString> connInfo();

private:
    QTemporaryDir m_dir;
    DbSettings m_settings;
};

// Values to bind in fixture rows as the server stores them: a date
// ("2025-03-31") as the drivers' date text, a null date, a null number.
QVariant sqlDate(const char *iso);
QVariant nul();

// A module's method called by name as the server calls it once resolved: the
// value it answered. An unknown name or a database that did not answer is
// a warning and Null, which no test takes for an answer.
Variant callMethod(RemoteDataModule &module, QStringView method, const VariantArray &args,
                   CallContext &ctx);

// A connection of its own (name) to that database that no longer reaches
// it, as after an outage: closed on SQLite, its server process ended on
// PostgreSQL (through admin, another connection). Invalid, with the reason
// in *error, when that could not be done.
QSqlDatabase lostConnection(const DbSettings &settings, const QString &name, QSqlDatabase &admin,
                            QString *error);
