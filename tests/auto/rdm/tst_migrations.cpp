// Versioned schema: a database of the release before versioning upgrades
// with every row kept, an upgrade twice does nothing, and a database newer
// than the program is refused untouched. Once per driver.
#include "database.h"
#include "fbtest.h"
#include "migrations.h"
#include "pgtest.h"
#include "rdmtestdb.h"

#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>
#include <QUuid>

#include <memory>

namespace {

// Compared row by row before and after the upgrade. The password table SENHAOPERADOR is not
// listed, because on SQLite it lives in a second database; the upgrade test reads it through its
// own connection.
const char *const tables[]
    = { "FILIAL",     "GRUPOPROJETO", "OPERADOR", "CLIENTE",    "PROJETO",     "SOLICITACAO",
        "BASELINEPR", "QUALIFPROC",   "TAREFA",   "PLATIVTARE", "SOLUMONIPROJ" };

// MQA_FIXTURE_DIR must be a string literal, as it is joined to the path while compiling.
QString fixture(const QString &name)
{
    return QStringLiteral(MQA_FIXTURE_DIR "/release-0.1/") + name;
}

// Runs a script one statement at a time and stops at the first that fails, with the statement's
// first 80 characters and the driver's text in error. What ran before stays in the database, as no
// transaction is opened here.
bool runFile(QSqlDatabase &db, const QString &path, QString *error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = path + QStringLiteral(": ") + f.errorString();
        return false;
    }
    for (const QString &statement : Migrations::statements(QString::fromUtf8(f.readAll()))) {
        QSqlQuery q(db);
        if (!q.exec(statement)) {
            *error = statement.left(80) + QStringLiteral(": ") + q.lastError().text();
            return false;
        }
    }
    return true;
}

// Every row of a table as text, in key order, so two snapshots compare whole.
QStringList rowsOf(QSqlDatabase &db, const QString &table)
{
    QStringList rows;
    QSqlQuery q(db);
    // Sorts by column position, so each table read needs at least two columns. A failed query
    // gives one line starting with "error", which callers must tell from a row.
    if (!q.exec(QStringLiteral("SELECT * FROM %1 ORDER BY 1, 2").arg(table)))
        return { QStringLiteral("error: ") + q.lastError().text() };
    while (q.next()) {
        QStringList cells;
        for (int i = 0; i < q.record().count(); ++i) {
            const QVariant v = q.value(i);
            // Null gets a mark of its own so that it differs from an empty text, and bytes are
            // written in hex, so a change in either shows in the comparison.
            cells << (v.isNull() ? QStringLiteral("<null>")
                          : v.typeId() == QMetaType::QByteArray
                          ? QString::fromLatin1(v.toByteArray().toHex())
                          : v.toString());
        }
        rows << cells.join(u'|');
    }
    return rows;
}

} // namespace

// Each test starts on a new, empty database of the current driver, made in init and dropped in
// cleanup. Tests reach it through open(), which notes every connection name so that cleanup can
// close them all before the drop.
class tst_Migrations : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase_data();
    void init();
    void cleanup();

    void emptyDatabaseGetsCurrentSchema();
    void previousReleaseUpgradesKeepingEveryRow();
    void newerDatabaseIsRefusedUntouched();
    void firebirdNeedsUtf8();

private:
    QSqlDatabase open(bool auth = false);
    bool isPostgres() const { return m_test->settings().driver == u"QPSQL"; }
    bool isFirebird() const { return m_test->settings().driver == u"QIBASE"; }
    Migrations::Schema mainSchema() const
    {
        // The main schema only: on SQLite the password database has a schema of its own and is not
        // covered by this choice.
        return isPostgres() ? Migrations::Schema::Postgres
            : isFirebird()  ? Migrations::Schema::Firebird
                            : Migrations::Schema::SqliteMain;
    }

    std::unique_ptr<TestDatabase> m_test;
    QStringList m_connections;
};

void tst_Migrations::initTestCase_data()
{
    QTest::addColumn<QString>("driver");
    QTest::newRow("sqlite") << QStringLiteral("QSQLITE");
    QTest::newRow("postgresql") << QStringLiteral("QPSQL");
    QTest::newRow("firebird") << QStringLiteral("QIBASE");
}

void tst_Migrations::init()
{
    QFETCH_GLOBAL(QString, driver);
    QString why;
    // The skip comes before the database is made, so a server that is not wanted is never
    // contacted and m_test stays empty; cleanup allows for that.
    if (driver == u"QPSQL" && !TestDatabase::postgresWanted(&why))
        MQA_SKIP_WITHOUT_PG(why);
    if (driver == u"QIBASE" && !TestDatabase::firebirdWanted(&why))
        MQA_SKIP_WITHOUT_FB(why);
    m_test = std::make_unique<TestDatabase>();
    QString error;
    QVERIFY2(m_test->create(driver, &error), qPrintable(error));
}

void tst_Migrations::cleanup()
{
    // Connections go first, since a server can refuse to drop a database still in use. Passing
    // false keeps Qt from reopening a connection just to close it.
    for (const QString &name : std::as_const(m_connections)) {
        QSqlDatabase::database(name, false).close();
        QSqlDatabase::removeDatabase(name);
    }
    m_connections.clear();
    if (m_test)
        m_test->drop();
    m_test.reset();
}

QSqlDatabase tst_Migrations::open(bool auth)
{
    // A random name lets one test hold several connections at once without one replacing another.
    const QString name = QUuid::createUuid().toString();
    m_connections << name;
    return auth ? openAuthDatabase(m_test->settings(), name)
                : openDatabase(m_test->settings(), name);
}

void tst_Migrations::emptyDatabaseGetsCurrentSchema()
{
    // An empty database counts as out of date, so the check has to throw here and pass once
    // initDatabase has run.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, requireCurrentSchema(m_test->settings()));
    initDatabase(m_test->settings(), {});
    requireCurrentSchema(m_test->settings());
    QSqlDatabase db = open();
    QCOMPARE(Migrations::currentVersion(db), Migrations::latestVersion(mainSchema()));
    // The count of migrations applied: nothing is left to do after initDatabase.
    QCOMPARE(Migrations::upgrade(db, mainSchema()), 0);
}

void tst_Migrations::previousReleaseUpgradesKeepingEveryRow()
{
    if (isFirebird())
        QSKIP("Firebird came with the versioned schema: it has no older release to upgrade");
    QSqlDatabase db = open();
    // PostgreSQL keeps the passwords in the same database, so both names are one connection there;
    // SQLite opens its second file.
    QSqlDatabase auth = isPostgres() ? db : open(true);
    const QString dialect = isPostgres() ? QStringLiteral("postgresql") : QStringLiteral("sqlite");
    QString error;
    QVERIFY2(runFile(db, fixture(dialect + QStringLiteral("-schema.sql")), &error),
             qPrintable(error));
    QVERIFY2(runFile(db, fixture(dialect + QStringLiteral("-data.sql")), &error),
             qPrintable(error));
    if (!isPostgres()) {
        QVERIFY2(runFile(auth, fixture(QStringLiteral("sqlite-auth-schema.sql")), &error),
                 qPrintable(error));
        QVERIFY2(runFile(auth, fixture(QStringLiteral("sqlite-auth-data.sql")), &error),
                 qPrintable(error));
    }
    QHash<QString, QStringList> before;
    for (const char *table : tables) {
        const QStringList rows = rowsOf(db, QLatin1String(table));
        // A table without rows would compare equal whatever the upgrade did, so the fixture must
        // fill each one.
        QVERIFY2(!rows.isEmpty() && !rows.first().startsWith(u"error"), table);
        before.insert(QLatin1String(table), rows);
    }
    const QStringList hashesBefore = rowsOf(auth, QStringLiteral("SENHAOPERADOR"));
    QCOMPARE(hashesBefore.size(), 1);
    // A database from before versioning reads as version 0, which makes migration 1 the first to
    // run.
    QCOMPARE(Migrations::currentVersion(db), 0);

    // The server does not run on it until it is upgraded.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, requireCurrentSchema(m_test->settings()));
    QStringList log;
    InitOptions options;
    // The lambda holds log by reference, and the same options serve both runs below, so log has to
    // outlive them.
    options.log = [&log](const QString &line) { log << line; };
    initDatabase(m_test->settings(), options);
    // Each line names its database, as SQLite has two of them.
    QStringList expected { QStringLiteral("main database: schema migration 1 (base) applied") };
    if (!isPostgres())
        expected << QStringLiteral("password database: schema migration 1 (base) applied");
    // Only the lines of migration 1 are compared, so later migrations can add lines of their own.
    QCOMPARE(log.filter(QStringLiteral("migration 1 (base)")), expected);
    requireCurrentSchema(m_test->settings());

    for (const char *table : tables)
        QCOMPARE(rowsOf(db, QLatin1String(table)), before.value(QLatin1String(table)));
    QCOMPARE(rowsOf(auth, QStringLiteral("SENHAOPERADOR")), hashesBefore);
    QCOMPARE(Migrations::currentVersion(db), Migrations::latestVersion(mainSchema()));

    // Emptied first, so that a single line from the second run would fail the comparison.
    log.clear();
    initDatabase(m_test->settings(), options);
    QCOMPARE(log, QStringList());
}

void tst_Migrations::newerDatabaseIsRefusedUntouched()
{
    initDatabase(m_test->settings(), {});
    QSqlDatabase db = open();
    // One above the newest known: if the latest were 3, the row below would claim 4.
    const int newer = Migrations::latestVersion(mainSchema()) + 1;
    QSqlQuery q(db);
    QVERIFY(q.prepare(QStringLiteral(
        "INSERT INTO VERSAOESQUEMA (NRVERSAO, NMMIGRACAO, DTAPLICACAO) VALUES (?, ?, ?)")));
    q.addBindValue(newer);
    q.addBindValue(QStringLiteral("future"));
    q.addBindValue(QStringLiteral("2030-01-01 00:00:00"));
    QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
    // Taken after the false version is in, so the later comparison shows whether the refused
    // upgrade wrote or removed a version row.
    const QStringList versions = rowsOf(db, QStringLiteral("VERSAOESQUEMA"));

    try {
        initDatabase(m_test->settings(), {});
        QFAIL("a newer schema was upgraded");
    } catch (const std::runtime_error &e) {
        QVERIFY2(QString::fromUtf8(e.what()).contains(u"mais nova"), e.what());
    }
    // The start-up check refuses a newer schema as well as an older one.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, requireCurrentSchema(m_test->settings()));
    QCOMPARE(rowsOf(db, QStringLiteral("VERSAOESQUEMA")), versions);
    QCOMPARE(Migrations::currentVersion(db), newer);
}

void tst_Migrations::firebirdNeedsUtf8()
{
    if (!isFirebird())
        QSKIP("the character set is the database's own on Firebird only");
    // A database made without a default character set would store the
    // Portuguese texts in NONE: the schema is not made in it.
    const auto fb = testsupport::fbServer();
    const QString name = testsupport::fbDatabaseName(QStringLiteral("mqa_none"));
    QString error;
    QVERIFY2(testsupport::fbIsql(
                 fb, QStringLiteral("CREATE DATABASE '%1';\n").arg(testsupport::fbTarget(fb, name)),
                 &error),
             qPrintable(error));
    // A copy with only the name changed, so the connection data stays that of the test server.
    DbSettings settings = m_test->settings();
    settings.name = name;
    try {
        initDatabase(settings, {});
        QFAIL("the schema was made in a database that is not UTF8");
    } catch (const std::runtime_error &e) {
        QVERIFY2(QString::fromUtf8(e.what()).contains(u"UTF8"), e.what());
    }
    {
        QSqlDatabase db = openDatabase(settings, QStringLiteral("mqa-none"));
        // No table at all: the refusal must come before the first migration creates anything. The
        // inner block ends the handle's life before removeDatabase, which Qt requires.
        QCOMPARE(db.tables(), QStringList());
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("mqa-none"));
    QVERIFY2(testsupport::dropFbDatabase(fb, name, &error), qPrintable(error));
}

QTEST_GUILESS_MAIN(tst_Migrations)
#include "tst_migrations.moc"
