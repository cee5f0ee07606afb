/*
 * Runs queries through WorkerDb against a new database for each test and checks that a statement
 * kept between calls gives fresh results, survives a change of its table and reports errors. The
 * global driver table repeats each test on SQLite, PostgreSQL and Firebird. init() creates the
 * database and a small KEPT table, and cleanup() closes the thread's connections and drops it.
 */
#include "fbtest.h"
#include "pgtest.h"
#include "rdmtestdb.h"
#include "workerdb.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

// The worker's queries through its kept statements, on both databases.
class tst_WorkerDb : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase_data();
    void init();
    void cleanup();

    void keptStatementRunsWithNewValues();
    void keptStatementOutlivesAChangedTable();
    void failureCarriesTheDriversText();

private:
    void run(const QString &sql);
    QString value(int key);

    std::unique_ptr<TestDatabase> m_test;
    bool m_pg = false;
    bool m_fb = false;
};

void tst_WorkerDb::initTestCase_data()
{
    QTest::addColumn<QString>("driver");
    QTest::newRow("sqlite") << u"QSQLITE"_s;
    QTest::newRow("postgresql") << u"QPSQL"_s;
    QTest::newRow("firebird") << u"QIBASE"_s;
}

void tst_WorkerDb::init()
{
    QFETCH_GLOBAL(QString, driver);
    m_pg = driver == u"QPSQL";
    QString why;
    m_fb = driver == u"QIBASE";
    // Leaves before a database is created, so m_test stays null for cleanup().
    if (m_pg && !TestDatabase::postgresWanted(&why))
        MQA_SKIP_WITHOUT_PG(why);
    if (m_fb && !TestDatabase::firebirdWanted(&why))
        MQA_SKIP_WITHOUT_FB(why);
    m_test = std::make_unique<TestDatabase>();
    QString error;
    QVERIFY2(m_test->create(driver, &error), qPrintable(error));
    initDatabase(m_test->settings(), InitOptions());
    // V starts at ten characters so that keptStatementOutlivesAChangedTable() has to widen it.
    run(u"CREATE TABLE KEPT (K integer, V varchar(10))"_s);
    run(u"INSERT INTO KEPT VALUES (1, 'um')"_s);
    run(u"INSERT INTO KEPT VALUES (2, 'dois')"_s);
}

void tst_WorkerDb::cleanup()
{
    // Must come before the drop: PostgreSQL refuses to drop a database that still has connections.
    WorkerDb::closeThisThread();
    if (m_test)
        m_test->drop();
    m_test.reset();
}

void tst_WorkerDb::run(const QString &sql)
{
    QSqlQuery q(WorkerDb::main(m_test->settings()));
    // A failure here returns from run() alone; the calling test goes on, but is marked as failed.
    QVERIFY2(q.exec(sql), qPrintable(q.lastError().text()));
}

QString tst_WorkerDb::value(int key)
{
    // The SQL text is the same on each call and the key is bound apart from it, which lets the
    // kept statement be used again. The last argument turns the driver's error text into the
    // exception that exec throws.
    const WorkerDb::Rows rows = WorkerDb::exec(
        m_test->settings(), WorkerDb::Connection::Main, u"SELECT V FROM KEPT WHERE K = ?"_s,
        { key }, [](const QString &error) { return HttpError(500, u"falhou"_s, error); });
    return rows->next() ? rows->value(0).toString() : u"<none>"_s;
}

void tst_WorkerDb::keptStatementRunsWithNewValues()
{
    QCOMPARE(value(1), u"um"_s);
    QCOMPARE(value(2), u"dois"_s);
    QCOMPARE(value(3), u"<none>"_s);
    // Its rows were let go of: the table takes a write on the same connection.
    run(u"UPDATE KEPT SET V = 'one' WHERE K = 1"_s);
    QCOMPARE(value(1), u"one"_s);
}

// PostgreSQL refuses a kept plan whose result type changed; the query is
// prepared again instead of failing.
void tst_WorkerDb::keptStatementOutlivesAChangedTable()
{
    // Has to run before the table changes, or there would be no kept statement to outlive the
    // change.
    QCOMPARE(value(1), u"um"_s);
    // SQLite cannot alter a column's type, so there the table is dropped and made again, with just
    // the row this test reads.
    if (m_pg || m_fb) {
        run(u"ALTER TABLE KEPT ALTER COLUMN V TYPE varchar(40)"_s);
    } else {
        run(u"DROP TABLE KEPT"_s);
        run(u"CREATE TABLE KEPT (K integer, V varchar(40))"_s);
        run(u"INSERT INTO KEPT VALUES (1, 'um')"_s);
    }
    // These 22 characters would not fit the old varchar(10), so reading them back whole shows that
    // the new column type is in use.
    run(u"UPDATE KEPT SET V = 'um, mais longo que dez' WHERE K = 1"_s);
    QCOMPARE(value(1), u"um, mais longo que dez"_s);
}

void tst_WorkerDb::failureCarriesTheDriversText()
{
    try {
        WorkerDb::exec(m_test->settings(), WorkerDb::Connection::Main,
                       u"SELECT V FROM MISSING_TABLE WHERE K = ?"_s, { 1 },
                       [](const QString &error) { return HttpError(500, u"falhou"_s, error); });
        QFAIL("a query of a missing table ran");
    } catch (const HttpError &e) {
        QCOMPARE(e.status(), 500);
        // Case is ignored because PostgreSQL folds unquoted names to lower case and Firebird to
        // upper case.
        QVERIFY2(e.detail().contains(u"missing_table"_s, Qt::CaseInsensitive),
                 qPrintable(e.detail()));
    }
    // The connection still serves the next query.
    QCOMPARE(value(2), u"dois"_s);
}

QTEST_GUILESS_MAIN(tst_WorkerDb)
#include "tst_workerdb.moc"
