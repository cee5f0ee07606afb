#pragma once

#include "database.h"
#include "remotedatamodule.h"

#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

// A fresh, empty database for one driver: a pair of SQLite files in a
// temporary folder, or a database (and client role) of its own on the
// PostgreSQL server of MQA_TEST_PG or the Firebird server of MQA_TEST_FB,
// dropped again by drop().
class TestDatabase
{
public:
    // Whether PostgreSQL tests should run; false with a reason to skip or
    // fail by (MQA_REQUIRE_PG=1 makes a missing server a failure).
    static bool postgresWanted(QString *why);
    // The same for Firebird (MQA_REQUIRE_FB=1).
    static bool firebirdWanted(QString *why);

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

// Inserts the rows, a failure being the test's (QVERIFY).
void insertFixtureRows(QSqlDatabase &db, const QString &table, const QStringList &columns,
                       const QList<QVariantList> &rows);

// The forecasts' and the analyses' fixture, for an analysis on 2025-06-30.
// F1: halfway through 40 days, two requests; F2: no requests, its own
// completion; F3: concluded; F4 in another branch. GER1 manages the projects
// of 0001, ANA1 works there and manages none, GER2 manages F4 in 0002.
void fillForecastFixture(QSqlDatabase &db);

// That fixture on each driver, for a test whose bodies run once per driver:
// addDriverRows() in initTestCase_data, open() in initTestCase (PostgreSQL
// and Firebird only when they are wanted), close() in cleanupTestCase.
class ForecastDatabases
{
public:
    // Column "driver": QSQLITE, QPSQL and, with firebird, QIBASE.
    static void addDriverRows(bool firebird = false);
    void open(const QString &connectionPrefix, bool firebird = false);
    void close();
    bool havePg() const { return m_havePg; }
    QString pgWhy() const { return m_pgWhy; }
    bool haveFb() const { return m_haveFb; }
    QString fbWhy() const { return m_fbWhy; }
    const DbSettings &settings(const QString &driver) const
    {
        return (driver == u"QPSQL" ? m_pg : driver == u"QIBASE" ? m_fb : m_sqlite).settings();
    }
    QSqlDatabase &db(const QString &driver)
    {
        return driver == u"QPSQL" ? m_pgDb : driver == u"QIBASE" ? m_fbDb : m_sqliteDb;
    }

private:
    TestDatabase m_sqlite, m_pg, m_fb;
    QSqlDatabase m_sqliteDb, m_pgDb, m_fbDb;
    QString m_prefix;
    bool m_havePg = false, m_haveFb = false;
    QString m_pgWhy, m_fbWhy;
};

// In init() of a test over ForecastDatabases: a body of a server that is not
// there skips, or fails when that server is required.
#define MQA_SKIP_WITHOUT_FORECAST_DB(dbs, driver)                                                  \
    do {                                                                                           \
        if ((driver) == u"QPSQL" && !(dbs).havePg())                                               \
            MQA_SKIP_WITHOUT_PG((dbs).pgWhy());                                                    \
        if ((driver) == u"QIBASE" && !(dbs).haveFb())                                              \
            MQA_SKIP_WITHOUT_FB((dbs).fbWhy());                                                    \
    } while (false)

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
