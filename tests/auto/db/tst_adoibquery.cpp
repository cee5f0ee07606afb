// TADOIBQuery and its connection against real databases: a SQLite file made
// here, PostgreSQL when MQA_TEST_PG names a server and Firebird when
// MQA_TEST_FB does (a database of its own is created on each). Every test
// runs once per driver.
#include "adoconnection.h"
#include "adoibquery.h"
#include "dtmdbgeral.h"
#include "errors.h"
#include <closedport.h>
#include <fbtest.h>
#include <pgtest.h>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <functional>
#include <memory>

#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// The message of the EDatabaseError that f throws; empty when none.
QString databaseError(const std::function<void()> &f)
{
    // Catches EDatabaseError alone, so another kind of exception goes on to the caller. Since an
    // empty result means that nothing was thrown, a contains() or startsWith() check on the result
    // also fails when the expected error never came.
    try {
        f();
    } catch (const EDatabaseError &e) {
        return e.Message();
    }
    return QString();
}

// Goes with a fixture that inserts 0002 before 0001: without the ORDER BY, a result in key order
// would be luck and the expected lists of lookupQueries could fail.
const QStringList filialSql { u"SELECT CDFILIAL, NMFILIAL"_s, u"  FROM FILIAL"_s,
                              u" ORDER BY CDFILIAL"_s };
const QStringList grupoSql { u"SELECT"_s,   u"   CDGRUPOPROJ, NMGRUPOPROJ"_s,
                             u"FROM"_s,     u"   GRUPOPROJETO"_s,
                             u"ORDER BY"_s, u"   CDGRUPOPROJ"_s };
// The one parameter has the name of the column it is compared with. parameterBinding sends its
// hostile values through this text, and parameterErrors expects ParamNames() to return just this
// name.
const QStringList valGrupoSql { u"SELECT"_s, u"   CDGRUPOPROJ, NMGRUPOPROJ"_s,
                                u"FROM"_s,   u"   GRUPOPROJETO"_s,
                                u"WHERE"_s,  u"   CDGRUPOPROJ = :CDGRUPOPROJ"_s };
// The filter leaves out BRUNO, whose IDOPERATIVO is 'I'. ANA and CARLA remain, in that order
// although CARLA is inserted first.
const QStringList gerenteSql { u"SELECT CDOPERADOR, NMOPERADOR"_s, u"FROM OPERADOR"_s,
                               u"WHERE IDOPERATIVO = 'A'"_s, u"ORDER BY CDOPERADOR"_s };
// Without an ORDER BY the database may return the two rows either way round, so stringsKeepBlanks
// sorts the names before it compares them.
const QStringList clienteSql { u"SELECT CDCLIENTE, NMFANTCLIE"_s, u"FROM CLIENTE"_s };

// Run in this order on each database, so a table exists before its rows. The types and statements
// are ones that SQLite, PostgreSQL and Firebird all take. Rows go in out of key order, a doubled
// quote stores one quote (Grupo D'Ávila), and the code 'GP-ª_1    ' fills its ten characters with
// four trailing blanks. Tests count on three rows in FILIAL and three in GRUPOPROJETO.
const char *const fixtureSql[] = {
    "CREATE TABLE FILIAL (CDFILIAL VARCHAR(4) PRIMARY KEY, NMFILIAL VARCHAR(30))",
    "CREATE TABLE GRUPOPROJETO (CDGRUPOPROJ VARCHAR(10) PRIMARY KEY, NMGRUPOPROJ VARCHAR(50))",
    "CREATE TABLE OPERADOR (CDOPERADOR VARCHAR(12) PRIMARY KEY, NMOPERADOR VARCHAR(40), "
    "IDOPERATIVO CHAR(1))",
    "CREATE TABLE CLIENTE (CDCLIENTE VARCHAR(21) PRIMARY KEY, NMFANTCLIE VARCHAR(50))",
    "INSERT INTO FILIAL VALUES ('0002', 'Filial Rio de Janeiro')",
    "INSERT INTO FILIAL VALUES ('0001', 'Matriz São Paulo')",
    "INSERT INTO FILIAL VALUES ('0007', 'Filial Curitiba')",
    "INSERT INTO GRUPOPROJETO VALUES ('0000000001', 'Sistemas Internos')",
    "INSERT INTO GRUPOPROJETO VALUES ('0000000002', 'Grupo D''Ávila')",
    "INSERT INTO GRUPOPROJETO VALUES ('GP-ª_1    ', 'Grupo com brancos  ')",
    "INSERT INTO OPERADOR VALUES ('CARLA', 'Carla Dias', 'A')",
    "INSERT INTO OPERADOR VALUES ('BRUNO', 'Bruno Lima', 'I')",
    "INSERT INTO OPERADOR VALUES ('ANA', 'Ana Souza', 'A')",
    "INSERT INTO CLIENTE VALUES ('000000000000000000001', 'Padaria Pão Quente')",
    "INSERT INTO CLIENTE VALUES ('000000000000000000002', 'Mercado Boa Vista')",
};

// Reads one field from each record as text. It starts at First(), so the cursor's earlier place
// does not matter and it can be called again on the same dataset, but it leaves the cursor at the
// end.
QStringList column(TDataSet *ds, const QString &field)
{
    QStringList values;
    for (ds->First(); !ds->Eof(); ds->Next())
        values.append(ds->FieldByName(field)->AsString());
    return values;
}

} // namespace

// Each test sees two connections to the same database: m_connection, the one under test, opened
// anew by init(), and a plain Qt connection named "fixture-" plus the driver, which creates and
// changes the data behind its back. The rows of initTestCase_data are global, so QtTest repeats
// each test for each driver, and init() puts the current one into m_driver, on which the helpers
// depend.
class tst_ADOIBQuery : public QObject
{
    Q_OBJECT
private slots:
    // For initTestCase the data function fills the global table: init() reads it with
    // QFETCH_GLOBAL, and a test's own _data rows are run once for each of its rows.
    void initTestCase_data();
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void dialectChoice_data();
    void dialectChoice();
    void generalTextRunsOnOpenDialects();
    void lookupQueries_data();
    void lookupQueries();
    void stringsKeepBlanks();
    void parameterBinding_data();
    void parameterBinding();
    void parameterErrors();
    void reopenReflectsNewRows();
    void declaredFieldsBind();
    void declaredFieldMismatch_data();
    void declaredFieldMismatch();
    void readOnlyRefusal_data();
    void readOnlyRefusal();
    void readOnlyConnectionRefusesWrites();
    void databaseErrorIsPortuguese();
    void lostSessionReconnects();
    void unreachableDatabase();
    void defaultConnectionIsDtmDBGeral();
    void otherThreadRefused();

private:
    // The fixture's own read-write connection.
    QSqlQuery fixtureQuery() const;
    // For changes that another session makes while the client's query is open or closed.
    void execFixture(const QString &sql) const;
    // The query returned points at m_connection without owning it, so it must be gone before
    // cleanup() runs. A local variable of the test is.
    std::unique_ptr<TADOIBQuery> query(const QStringList &sql, const QString &name = u"qryTeste"_s);

    // Set by init() from the global row. fixtureQuery(), fromNothing() and the driver-dependent
    // branches of the tests read it.
    QString m_driver;
    // Holds the SQLite file and the damaged or closed files of unreachableDatabase. It is removed
    // when the test object goes, which is after cleanupTestCase has closed the connections.
    QTemporaryDir m_dir;
    DbConnectionSettings m_sqlite;
    DbConnectionSettings m_pg; // read-only session on the test's own database
    DbConnectionSettings m_pgAdmin; // as MQA_TEST_PG gave it
    bool m_havePg = false;
    // A user of the test's own database whose role reads the lookup tables.
    DbConnectionSettings m_fb;
    // An empty hash means that there is no Firebird server. Otherwise it is what the fixture's
    // connection and the clean-up use, while the client under test connects with m_fb.
    QHash<QString, QString> m_fbAdmin; // as MQA_TEST_FB gave it
    QString m_fbDatabase;
    bool m_haveFb = false;
    // The settings of the connection under test for driver.
    const DbConnectionSettings &settingsFor(const QString &driver) const
    {
        // The PostgreSQL and Firebird settings are filled in only when their server was given;
        // init() skips the test before it asks for empty ones. Any other driver name gets the
        // SQLite settings.
        return driver == u"QPSQL" ? m_pg : driver == u"QIBASE" ? m_fb : m_sqlite;
    }
    // A SELECT of constants needs a table on Firebird.
    QString fromNothing() const
    {
        // RDB$DATABASE holds exactly one row, so the constants come back once, as they do without
        // a FROM on the other two databases.
        return m_driver == u"QIBASE" ? u" FROM RDB$DATABASE"_s : QString();
    }
    // Lives from init() to cleanup(), so a session that one test cuts or breaks does not reach the
    // next.
    std::unique_ptr<TADOConnection> m_connection;
};

void tst_ADOIBQuery::initTestCase_data()
{
    QTest::addColumn<QString>("driver");
    QTest::newRow("sqlite") << "QSQLITE";
    QTest::newRow("postgresql") << "QPSQL";
    QTest::newRow("firebird") << "QIBASE";
}

// Runs once for the whole program, not once per driver, so it prepares all the databases at hand.
// The order matters: database, fixture connection, tables and rows, and last the Firebird grants,
// which need the tables to exist.
void tst_ADOIBQuery::initTestCase()
{
    QVERIFY(m_dir.isValid());

    m_sqlite.driver = u"QSQLITE"_s;
    m_sqlite.path = m_dir.filePath(u"lookups.db"_s);
    {
        // Opening this connection creates the file, which must be there before the client
        // connects: TADOConnection refuses a missing file, as unreachableDatabase checks. The
        // handle goes at the end of the block, but the connection stays registered under its name
        // and is found by that name later.
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"fixture-QSQLITE"_s);
        db.setDatabaseName(m_sqlite.path);
        QVERIFY2(db.open(), qPrintable(db.lastError().text()));
    }

    // Without a server the PostgreSQL rows skip, or fail where it is required.
    const QString conninfo = qEnvironmentVariable("MQA_TEST_PG");
    if (!conninfo.isEmpty()) {
        m_pgAdmin = DbConnectionSettings::fromConnectionString(conninfo);
        // CREATE DATABASE, DROP DATABASE and ALTER DATABASE go through these settings, and a
        // read-only session would refuse them.
        m_pgAdmin.readOnly = false;
        // The process id and a random number keep parallel runs on one server apart, as in
        // mqa_tst_adoibquery_4711_52. The name has to stay in lower case: PostgreSQL folds it to
        // that in the unquoted CREATE DATABASE, while the connection settings and the datname
        // comparison in lostSessionReconnects use it exactly as written.
        const QString dbName = QStringLiteral("mqa_tst_adoibquery_%1_%2")
                                   .arg(QCoreApplication::applicationPid())
                                   .arg(QRandomGenerator::global()->bounded(1000000));
        {
            // The block ends the administrator's session as soon as the database exists. The query
            // is declared after the connection, so it is destroyed before it.
            TADOConnection admin;
            admin.Open(m_pgAdmin);
            QSqlQuery q(admin.database());
            QVERIFY2(q.exec(QStringLiteral("CREATE DATABASE %1").arg(dbName)),
                     qPrintable(q.lastError().text()));
        }
        // Same server and user as the administrator's settings, but the new database and a
        // read-only session. What the client may not write is decided here by the session, not by
        // the user's rights.
        m_pg = m_pgAdmin;
        m_pg.name = dbName;
        m_pg.readOnly = true;
        // Built with Qt's own classes rather than TADOConnection, so the fixture can write and its
        // checks do not depend on the code under test.
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QPSQL"_s, u"fixture-QPSQL"_s);
        db.setHostName(m_pg.host);
        db.setPort(m_pg.port);
        db.setUserName(m_pg.user);
        db.setPassword(m_pg.password);
        db.setDatabaseName(dbName);
        QVERIFY2(db.open(), qPrintable(db.lastError().text()));
        // Set once the database and the fixture's connection are both there. The fixture loop,
        // init() and cleanupTestCase go by this flag.
        m_havePg = true;
    }

    m_fbAdmin = testsupport::fbServer();
    if (!m_fbAdmin.isEmpty()) {
        QString error;
        m_fbDatabase = testsupport::fbDatabaseName(u"tst_adoibquery"_s);
        QVERIFY2(testsupport::createFbDatabase(m_fbAdmin, m_fbDatabase, &error), qPrintable(error));
        // Connects with the administrator's data, because it has to create tables, users and
        // roles. The client gets a user of its own below.
        QSqlDatabase db
            = testsupport::addFbConnection(m_fbAdmin, m_fbDatabase, u"fixture-QIBASE"_s);
        QVERIFY2(db.open(), qPrintable(db.lastError().text()));
        m_fb.driver = u"QIBASE"_s;
        m_fb.host = m_fbAdmin.value(u"host"_s);
        m_fb.port = m_fbAdmin.value(u"port"_s).toInt();
        m_fb.name = m_fbDatabase;
        // Firebird users belong to the server and not to one database, so the process id keeps the
        // users of parallel runs apart.
        m_fb.user = QStringLiteral("MQA_TST_CLI_%1").arg(QCoreApplication::applicationPid());
        // A random 64-bit number in base 36: at most 13 characters, digits and lower-case letters
        // only. It can therefore stand between quotes in the CREATE USER statement below without
        // escaping.
        m_fb.password = QString::number(QRandomGenerator::global()->generate64(), 36);
        // The rights are granted to the role and not to the user, so a connection that did not
        // name the role could not read the tables.
        m_fb.role = u"MQA_LEITURA"_s;
        m_haveFb = true;
    }

    // The same statements run on each database that is there, through the connection whose name is
    // "fixture-" plus the driver. A driver without a server has no such connection and is passed
    // over.
    for (const QString &driver : { u"QSQLITE"_s, u"QPSQL"_s, u"QIBASE"_s }) {
        if ((driver == u"QPSQL"_s && !m_havePg) || (driver == u"QIBASE"_s && !m_haveFb))
            continue;
        QSqlQuery q(QSqlDatabase::database(u"fixture-"_s + driver));
        // The literals hold accented text as UTF-8 bytes, hence fromUtf8. Read as Latin-1, 'São'
        // would reach the database as other characters and the name comparisons would fail.
        for (const char *sql : fixtureSql)
            QVERIFY2(q.exec(QString::fromUtf8(sql)), qPrintable(q.lastError().text()));
    }
    if (m_haveFb) {
        // The client's user may only read, through its role.
        QSqlQuery q(QSqlDatabase::database(u"fixture-QIBASE"_s));
        // User and role come first, since the later statements name them. CREATE OR ALTER also
        // copes with a user of the same name left on the server by a process that had the same id.
        // The last grant gives the user the role.
        const QStringList grants {
            u"CREATE OR ALTER USER %1 PASSWORD '%2'"_s.arg(m_fb.user, m_fb.password),
            u"CREATE ROLE %1"_s.arg(m_fb.role),
            u"GRANT SELECT ON FILIAL TO ROLE %1"_s.arg(m_fb.role),
            u"GRANT SELECT ON GRUPOPROJETO TO ROLE %1"_s.arg(m_fb.role),
            u"GRANT SELECT ON OPERADOR TO ROLE %1"_s.arg(m_fb.role),
            u"GRANT SELECT ON CLIENTE TO ROLE %1"_s.arg(m_fb.role),
            u"GRANT %1 TO USER %2"_s.arg(m_fb.role, m_fb.user),
        };
        for (const QString &sql : grants)
            QVERIFY2(q.exec(sql), qPrintable(q.lastError().text()));
    }
}

// Runs before each test and each of its data rows. The skips come before Open, because the
// settings of an absent server are empty.
void tst_ADOIBQuery::init()
{
    QFETCH_GLOBAL(QString, driver);
    m_driver = driver;
    if (driver == u"QPSQL"_s && !m_havePg)
        MQA_SKIP_WITHOUT_PG("MQA_TEST_PG is empty: no PostgreSQL server for this run");
    if (driver == u"QIBASE"_s && !m_haveFb)
        MQA_SKIP_WITHOUT_FB("MQA_TEST_FB is empty: no Firebird server for this run");
    m_connection = std::make_unique<TADOConnection>();
    // Open throws when it fails, so a test body starts with a connected m_connection.
    m_connection->Open(settingsFor(driver));
}

void tst_ADOIBQuery::cleanup()
{
    // Runs after a failed test too. The queries of the test were its locals and are already
    // destroyed, so none is left pointing at the connection.
    m_connection.reset();
}

void tst_ADOIBQuery::cleanupTestCase()
{
    // The client's session has to be closed before the databases are dropped; resetting a pointer
    // that is already empty does nothing.
    m_connection.reset();
    // The list names all three connections, and contains() passes over those that were never made
    // for want of a server.
    for (const QString &name : { u"fixture-QSQLITE"_s, u"fixture-QPSQL"_s, u"fixture-QIBASE"_s }) {
        if (QSqlDatabase::contains(name)) {
            // The false keeps Qt from opening a closed connection just to close it again. The
            // temporary handle is gone at the end of the statement, as removeDatabase needs: it
            // warns when a handle is still in use.
            QSqlDatabase::database(name, false).close();
            QSqlDatabase::removeDatabase(name);
        }
    }
    if (m_havePg) {
        TADOConnection admin;
        // PostgreSQL does not drop the database a session is connected to, so this goes through
        // the administrator's settings, which name another one. FORCE ends sessions that may still
        // be open on the test's database, which would otherwise block the drop.
        admin.Open(m_pgAdmin);
        QSqlQuery q(admin.database());
        QVERIFY2(q.exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_pg.name)),
                 qPrintable(q.lastError().text()));
    }
    if (m_haveFb) {
        // Users live in the server's security database, beside every test's.
        QString error;
        // The user goes before the database, because the statement is given the test's own
        // database as its target. Dropping the database alone would leave the user on the server.
        QVERIFY2(testsupport::fbIsql(m_fbAdmin, u"DROP USER %1;\nCOMMIT;\n"_s.arg(m_fb.user),
                                     &error, { testsupport::fbTarget(m_fbAdmin, m_fbDatabase) }),
                 qPrintable(error));
        QVERIFY2(testsupport::dropFbDatabase(m_fbAdmin, m_fbDatabase, &error), qPrintable(error));
    }
}

// Needs m_driver, so it works from init() onwards. It sees what is really stored, whatever the
// client's connection may do or report.
QSqlQuery tst_ADOIBQuery::fixtureQuery() const
{
    return QSqlQuery(QSqlDatabase::database(u"fixture-"_s + m_driver));
}

void tst_ADOIBQuery::execFixture(const QString &sql) const
{
    QSqlQuery q = fixtureQuery();
    // QFAIL returns from this function and not from the test that called it: the test is marked as
    // failed and goes on with its next line.
    if (!q.exec(sql))
        QFAIL(qPrintable(q.lastError().text()));
}

std::unique_ptr<TADOIBQuery> tst_ADOIBQuery::query(const QStringList &sql, const QString &name)
{
    auto q = std::make_unique<TADOIBQuery>();
    // The component's messages name the query by its object name. Tests that check a message pass
    // a name of their own and look for it in the text.
    q->setObjectName(name);
    q->setConnection(m_connection.get());
    q->SQL = sql;
    return q;
}

// The target is a Qt driver name and need not be one that this run can connect to; QOCI or QTDS
// are only passed to sqlFor() as text.
void tst_ADOIBQuery::dialectChoice_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("withIbText");
    QTest::addColumn<QString>("expected");

    QTest::newRow("sqlite: general") << "QSQLITE" << true << "general";
    QTest::newRow("postgresql: general") << "QPSQL" << true << "general";
    QTest::newRow("oracle") << "QOCI" << true << "oracle";
    QTest::newRow("odbc: ms sql") << "QODBC" << true << "mssql";
    QTest::newRow("tds: ms sql") << "QTDS" << true << "mssql";
    QTest::newRow("interbase") << "QIBASE" << true << "ib";
    QTest::newRow("interbase without text: general") << "QIBASE" << false << "general";
    QTest::newRow("unknown driver: general") << "QMYSQL" << true << "general";
}

void tst_ADOIBQuery::dialectChoice()
{
    QFETCH(QString, target);
    QFETCH(bool, withIbText);
    QFETCH(QString, expected);

    // No connection is set: the choice depends on the driver name and the four texts alone. The
    // texts all differ, so the result tells which one was taken.
    TADOIBQuery q;
    q.SQL = { u"general"_s };
    q.SQL_ORACLE = { u"oracle"_s };
    q.SQL_MSSQL = { u"mssql"_s };
    q.SQL_IB = withIbText ? QStringList { u"ib"_s } : QStringList { u"  "_s, u""_s };
    QCOMPARE(q.sqlFor(target), QStringList { expected });
}

void tst_ADOIBQuery::generalTextRunsOnOpenDialects()
{
    // The other texts are not valid SQL: the query opens only if it runs
    // the one of its connection's dialect (on Firebird the InterBase text,
    // elsewhere the general one), lines joined with newlines.
    const QStringList valid { u"SELECT CDFILIAL"_s, u"FROM FILIAL"_s,
                              u"WHERE CDFILIAL = '0007'"_s };
    const bool fb = m_driver == u"QIBASE"_s;
    // On Firebird the general text is the invalid one, elsewhere the InterBase text is. Either way
    // a wrong choice fails at Open instead of passing unseen.
    auto q = query(fb ? QStringList { u"general only"_s } : valid);
    q->SQL_ORACLE = { u"oracle only"_s };
    q->SQL_MSSQL = { u"ms sql only"_s };
    q->SQL_IB = fb ? valid : QStringList { u"interbase only"_s };
    // ActiveSQL() is asked before Open, so the choice follows from the connection alone. The
    // newlines matter: a "--" comment in one line must not swallow the next.
    QCOMPARE(q->ActiveSQL(),
             QStringLiteral("SELECT CDFILIAL\nFROM FILIAL\nWHERE CDFILIAL = '0007'"));
    q->Open();
    QCOMPARE(q->RecordCount(), 1);
    QCOMPARE(q->FieldByName(u"CDFILIAL"_s)->AsString(), QStringLiteral("0007"));
}

void tst_ADOIBQuery::lookupQueries_data()
{
    QTest::addColumn<QStringList>("sql");
    QTest::addColumn<QString>("keyField");
    QTest::addColumn<QString>("nameField");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QStringList>("names");

    // Inserted as 0002, 0001, 0007 and expected as 0001, 0002, 0007, so the names must have moved
    // together with their keys.
    QTest::newRow("qryFilial: in code order")
        << filialSql << "CDFILIAL"
        << "NMFILIAL" << QStringList { u"0001"_s, u"0002"_s, u"0007"_s }
        << QStringList { u"Matriz São Paulo"_s, u"Filial Rio de Janeiro"_s, u"Filial Curitiba"_s };
    QTest::newRow("qryGerente: active operators only")
        << gerenteSql << "CDOPERADOR"
        << "NMOPERADOR" << QStringList { u"ANA"_s, u"CARLA"_s }
        << QStringList { u"Ana Souza"_s, u"Carla Dias"_s };
    // The third row keeps the trailing blanks of both its code and its name; a read that trimmed
    // them would fail here.
    QTest::newRow("qryGrupoProj") << grupoSql << "CDGRUPOPROJ"
                                  << "NMGRUPOPROJ"
                                  << QStringList { u"0000000001"_s, u"0000000002"_s,
                                                   u"GP-ª_1    "_s }
                                  << QStringList { u"Sistemas Internos"_s, u"Grupo D'Ávila"_s,
                                                   u"Grupo com brancos  "_s };
}

void tst_ADOIBQuery::lookupQueries()
{
    QFETCH(QStringList, sql);
    QFETCH(QString, keyField);
    QFETCH(QString, nameField);
    QFETCH(QStringList, keys);
    QFETCH(QStringList, names);

    // No declared fields: they come from the columns, under the names the
    // code uses on every dialect.
    auto q = query(sql);
    q->Open();
    QVERIFY(q->Active());
    QCOMPARE(q->Fields().size(), 2);
    // PostgreSQL reports unquoted column names in lower case, so its cdfilial has to arrive as
    // CDFILIAL for this comparison to hold.
    QCOMPARE(q->Fields().at(0)->FieldName(), keyField);
    QCOMPARE(q->Fields().at(1)->FieldName(), nameField);
    QCOMPARE(q->Fields().at(0)->Kind(), FieldKind::String);
    // Checked before column() moves the cursor: Open leaves the query on its first record.
    QCOMPARE(q->RecNo(), 1);
    QCOMPARE(column(q.get(), keyField), keys);
    QCOMPARE(column(q.get(), nameField), names);
}

void tst_ADOIBQuery::stringsKeepBlanks()
{
    // qryCliente has no ordering; compare as a set. CHAR columns come back
    // padded and stay so.
    auto q = query(clienteSql);
    q->Open();
    QStringList names = column(q.get(), u"NMFANTCLIE"_s);
    names.sort();
    QCOMPARE(names, (QStringList { u"Mercado Boa Vista"_s, u"Padaria Pão Quente"_s }));

    // IDOPERATIVO is CHAR(1), which its one letter fills, so no blank may be added on any of the
    // databases.
    auto flags = query({ u"SELECT IDOPERATIVO FROM OPERADOR WHERE CDOPERADOR = 'ANA'"_s });
    flags->Open();
    QCOMPARE(flags->FieldByName(u"IDOPERATIVO"_s)->AsString(), QStringLiteral("A"));

    // CAST to CHAR(4) pads 'ab' to 'ab  ' on PostgreSQL and Firebird. SQLite ignores the length
    // and does not pad, so the check of CODIGO leaves it out. The blanks in ' x ' belong to the
    // value and have to survive everywhere.
    auto padded
        = query({ u"SELECT CAST('ab' AS CHAR(4)) AS CODIGO, ' x ' AS TEXTO"_s + fromNothing() });
    padded->Open();
    if (m_driver != u"QSQLITE"_s)
        QCOMPARE(padded->FieldByName(u"CODIGO"_s)->AsString(), QStringLiteral("ab  "));
    QCOMPARE(padded->FieldByName(u"TEXTO"_s)->AsString(), QStringLiteral(" x "));
}

void tst_ADOIBQuery::parameterBinding_data()
{
    QTest::addColumn<QStringList>("sql");
    QTest::addColumn<QString>("param");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QStringList>("found");

    QTest::newRow("qryValGrupo: existing code")
        << valGrupoSql << "CDGRUPOPROJ"
        << "0000000002" << QStringList { u"Grupo D'Ávila"_s };
    // No match is an ordinary result: the query opens and is empty, without an error.
    QTest::newRow("qryValGrupo: unknown code") << valGrupoSql << "CDGRUPOPROJ"
                                               << "0000000099" << QStringList();
    QTest::newRow("qryValGrupo: code with blanks and ordinal")
        << valGrupoSql << "CDGRUPOPROJ"
        << "GP-ª_1    " << QStringList { u"Grupo com brancos  "_s };
    // Six characters against the stored ten, four of them trailing blanks. SQLite and PostgreSQL
    // find nothing; parameterBinding replaces the expected list for Firebird.
    QTest::newRow("qryValGrupo: blanks are not trimmed") << valGrupoSql << "CDGRUPOPROJ"
                                                         << "GP-ª_1" << QStringList();
    // Pasted into the text, this would read CDGRUPOPROJ = '' OR '1'='1' and return all three
    // groups. Bound as a value it is just a code that no row has, so the result is empty.
    QTest::newRow("injection: or true") << valGrupoSql << "CDGRUPOPROJ"
                                        << "' OR '1'='1" << QStringList();
    QTest::newRow("injection: stacked drop") << valGrupoSql << "CDGRUPOPROJ"
                                             << "x'; DROP TABLE GRUPOPROJETO; --" << QStringList();
    // Pasted in, the quote would close the literal after a code that exists and the dashes would
    // hide the rest, so one row would come back. As a value it matches none.
    QTest::newRow("injection: comment") << valGrupoSql << "CDGRUPOPROJ"
                                        << "0000000001' --" << QStringList();
    // A value that looks like the placeholder must not be replaced a second time.
    QTest::newRow("placeholder text as value") << valGrupoSql << "CDGRUPOPROJ"
                                               << ":CDGRUPOPROJ" << QStringList();
    // Where a backslash escapes, doubling the quote is not enough: '\'' is then a complete
    // literal, and OR 1=1 after it would run as SQL and match each row.
    QTest::newRow("backslash and quote") << valGrupoSql << "CDGRUPOPROJ"
                                         << "\\' OR 1=1 --" << QStringList();
    // NOME and nome are one parameter, set once through ParamByName("nome") and used in both
    // places. Taken as two, the second would have no value and Open would refuse, as
    // parameterErrors shows. The name matches in the first condition; no code equals it in the
    // second.
    const QStringList byName { u"SELECT NMGRUPOPROJ FROM GRUPOPROJETO"_s,
                               u"WHERE NMGRUPOPROJ = :NOME OR CDGRUPOPROJ = :nome"_s,
                               u"ORDER BY NMGRUPOPROJ"_s };
    QTest::newRow("quote in value, repeated parameter")
        << byName << "nome"
        << "Grupo D'Ávila" << QStringList { u"Grupo D'Ávila"_s };
    // Only the last :NOME is a parameter; the ones in the literal and in the comment stay text.
    // The comment ends with its line, so the third line takes effect only because the lines are
    // joined with newlines.
    const QStringList literal { u"SELECT NMGRUPOPROJ FROM GRUPOPROJETO"_s,
                                u"WHERE NMGRUPOPROJ <> ':NOME' -- :NOME is text here"_s,
                                u"AND CDGRUPOPROJ = :NOME"_s };
    QTest::newRow("placeholder in literal and comment")
        << literal << "NOME"
        << "0000000001" << QStringList { u"Sistemas Internos"_s };
}

void tst_ADOIBQuery::parameterBinding()
{
    QFETCH(QStringList, sql);
    QFETCH(QString, param);
    QFETCH(QString, value);
    QFETCH(QStringList, found);

    auto q = query(sql, u"qryValGrupo"_s);
    q->ParamByName(param)->setAsString(value);
    // Firebird compares text as the standard says, trailing blanks ignored.
    if (m_driver == u"QIBASE"_s
        && QTest::currentDataTag() == "qryValGrupo: blanks are not trimmed"_ba)
        found = QStringList { u"Grupo com brancos  "_s };
    q->Open();
    QCOMPARE(column(q.get(), u"NMGRUPOPROJ"_s), found);
    QCOMPARE(q->IsEmpty(), found.isEmpty());

    // Nothing was changed by the value.
    QSqlQuery check = fixtureQuery();
    QVERIFY2(check.exec(u"SELECT COUNT(*) FROM GRUPOPROJETO"_s),
             qPrintable(check.lastError().text()));
    QVERIFY(check.next());
    QCOMPARE(check.value(0).toInt(), 3);
}

void tst_ADOIBQuery::parameterErrors()
{
    auto q = query(valGrupoSql, u"qryValGrupo"_s);
    // The names come from the SQL text alone: the query has not been opened yet.
    QCOMPARE(q->ParamNames(), QStringList { u"CDGRUPOPROJ"_s });

    QString error = databaseError([&] { q->ParamByName(u"CDFILIAL"_s); });
    QVERIFY2(error.contains(u"qryValGrupo"_s) && error.contains(u"CDFILIAL"_s), qPrintable(error));

    // A parameter that was never given a value stops Open, with a message that names it. It is not
    // sent as Null, so a forgotten value does not pass for an empty result.
    error = databaseError([&] { q->Open(); });
    QVERIFY2(error.contains(u"CDGRUPOPROJ"_s) && error.contains(u"valor"_s), qPrintable(error));
    QVERIFY(!q->Active());

    // An explicit Null is a value: it matches nothing.
    q->ParamByName(u"CDGRUPOPROJ"_s)->Clear();
    q->Open();
    QVERIFY(q->IsEmpty());
    q->Close();

    // The lookup ignores case. The pointer is kept over the Open and Close below and used again,
    // so opening must not build the parameters anew.
    TParameter *p = q->ParamByName(u"CdGrupoProj"_s);
    p->setAsString(u"0000000001"_s);
    QCOMPARE(p->AsString(), QStringLiteral("0000000001"));
    QCOMPARE(p->Value(), Variant("0000000001"));
    q->Open();
    QCOMPARE(q->RecordCount(), 1);

    // A value that is no SQL value at all.
    q->Close();
    // An array is a valid Variant but cannot be bound to a column. The fault shows at Open, where
    // the value is used, and not when it is set.
    p->setValue(Variant(VariantArray { Variant(1), Variant(2) }));
    error = databaseError([&] { q->Open(); });
    QVERIFY2(error.contains(u"CDGRUPOPROJ"_s), qPrintable(error));
}

void tst_ADOIBQuery::reopenReflectsNewRows()
{
    auto q = query(grupoSql, u"qryGrupoProj"_s);
    q->Open();
    QCOMPARE(q->RecordCount(), 3);

    // Written by another session while the query is open. The second Open changes nothing, so the
    // count stays at 3; after Close and Open the new row is there and it is 4.
    execFixture(u"INSERT INTO GRUPOPROJETO VALUES ('0000000003', 'Novo Grupo')"_s);
    q->Open(); // already open: keeps what it read
    QCOMPARE(q->RecordCount(), 3);
    q->Close();
    QVERIFY(!q->Active());
    q->Open();
    QCOMPARE(q->RecordCount(), 4);
    QVERIFY(column(q.get(), u"NMGRUPOPROJ"_s).contains(u"Novo Grupo"_s));

    // Puts the table back to three rows. The fixture is made once and shared, and parameterBinding
    // and the opening lines of this test count three.
    execFixture(u"DELETE FROM GRUPOPROJETO WHERE CDGRUPOPROJ = '0000000003'"_s);
    q->Close();
    q->Open();
    QCOMPARE(q->RecordCount(), 3);
}

void tst_ADOIBQuery::declaredFieldsBind()
{
    // Declared in another order and case than the columns, with a column
    // left over: each field takes the column of its name.
    auto q = query({ u"SELECT CDFILIAL, NMFILIAL, 1 AS SOBRA FROM FILIAL ORDER BY CDFILIAL"_s },
                   u"qryFilial"_s);
    // Fields declared before Open decide what the query offers: SOBRA gets no field, and the size
    // of Fields() stays 2 instead of 3. CdFilial finds CDFILIAL, as names are compared without
    // case.
    TField *nome = q->AddField(u"NMFILIAL"_s, FieldKind::String, 30);
    TField *codigo = q->AddField(u"CdFilial"_s, FieldKind::String, 4);
    nome->setDisplayLabel(u"Nome"_s);
    q->Open();
    QCOMPARE(q->Fields().size(), 2);
    QCOMPARE(codigo->AsString(), QStringLiteral("0001"));
    QCOMPARE(nome->AsString(), QStringLiteral("Matriz São Paulo"));
    QCOMPARE(nome->DisplayLabel(), QStringLiteral("Nome"));
    QCOMPARE(q->FindField(u"SOBRA"_s), nullptr);
    // The pointers returned by AddField follow the cursor, so codigo now reads the last row
    // without being looked up again.
    q->Last();
    QCOMPARE(codigo->AsString(), QStringLiteral("0007"));

    // Kinds the database gives; an integer widens into a float field.
    auto kinds
        = query({ u"SELECT COUNT(*) AS QTD, COUNT(*) AS VRTOTAL, 2.5 AS VRMEDIO FROM FILIAL"_s });
    TField *qtd = kinds->AddField(u"QTD"_s, FieldKind::Integer);
    TField *total = kinds->AddField(u"VRTOTAL"_s, FieldKind::Float);
    TField *medio = kinds->AddField(u"VRMEDIO"_s, FieldKind::Float);
    kinds->Open();
    QCOMPARE(qtd->AsInteger(), 3);
    QCOMPARE(total->AsFloat(), 3.0);
    QCOMPARE(medio->AsFloat(), 2.5);

    // Reopening after the fields were created from the columns reuses them.
    auto automatic = query(filialSql);
    automatic->Open();
    TField *first = automatic->Fields().at(0);
    automatic->Close();
    automatic->Open();
    // Compares pointers, not names: code that keeps a TField from the first Open can go on using
    // it after the query is reopened.
    QCOMPARE(automatic->Fields().at(0), first);
    QCOMPARE(automatic->RecordCount(), 3);
}

// The kind travels as an int and is turned back into a FieldKind in the test, so the enumeration
// need not be registered as a type of a data column.
void tst_ADOIBQuery::declaredFieldMismatch_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("size");

    QTest::newRow("missing column") << "NMFANTASIA" << int(FieldKind::String) << 30;
    QTest::newRow("text column into integer field") << "NMFILIAL" << int(FieldKind::Integer) << 0;
    QTest::newRow("text column into blob field") << "NMFILIAL" << int(FieldKind::Blob) << 0;
    // 'Filial Curitiba' alone has 15 characters, over the declared 10. The expected result is an
    // error and not a shortened value.
    QTest::newRow("values longer than the field") << "NMFILIAL" << int(FieldKind::String) << 10;
}

void tst_ADOIBQuery::declaredFieldMismatch()
{
    QFETCH(QString, field);
    QFETCH(int, kind);
    QFETCH(int, size);

    auto q = query(filialSql, u"qryFilial"_s);
    // This field fits its column, so the error can come only from the second one, whose name the
    // message has to contain.
    q->AddField(u"CDFILIAL"_s, FieldKind::String, 4);
    q->AddField(field, FieldKind(kind), size);
    const QString error = databaseError([&] { q->Open(); });
    QVERIFY2(error.contains(field) && error.contains(u"qryFilial"_s), qPrintable(error));
    // A refused Open leaves the query closed and the two declared fields in place, with none added
    // from the columns.
    QVERIFY(!q->Active());
    QCOMPARE(q->Fields().size(), 2);
}

void tst_ADOIBQuery::readOnlyRefusal_data()
{
    // The number is an index into the operations array of readOnlyRefusal: 3 is Delete on the
    // query, 4 the same Edit as 0 but called through TDataSet. A new operation must be added at
    // the same place in both.
    QTest::addColumn<int>("operation");
    QTest::newRow("Edit") << 0;
    QTest::newRow("Insert") << 1;
    QTest::newRow("Append") << 2;
    QTest::newRow("Delete") << 3;
    QTest::newRow("Edit through TDataSet") << 4;
    QTest::newRow("Insert through TDataSet") << 5;
    QTest::newRow("Delete through TDataSet") << 6;
}

void tst_ADOIBQuery::readOnlyRefusal()
{
    QFETCH(int, operation);
    auto q = query(filialSql, u"qryFilial"_s);
    q->Open();
    // Screens that hold just a TDataSet pointer call through the base class, so the refusal has to
    // hold on that path too.
    TDataSet *base = q.get();
    const std::function<void()> operations[] = {
        [&] { q->Edit(); },      [&] { q->Insert(); },  [&] { q->Append(); },
        [&] { q->Delete(); },    [&] { base->Edit(); }, [&] { base->Insert(); },
        [&] { base->Delete(); },
    };
    const QString error = databaseError(operations[operation]);
    QVERIFY2(error.contains(u"somente leitura"_s) && error.contains(u"qryFilial"_s),
             qPrintable(error));
    // The refusal comes before anything changes: the query is still browsing, still has three
    // records and still stands on the first.
    QCOMPARE(q->State(), TDataSetState::dsBrowse);
    QCOMPARE(q->RecordCount(), 3);
    QCOMPARE(q->FieldByName(u"CDFILIAL"_s)->AsString(), QStringLiteral("0001"));
    QVERIFY(q->FieldByName(u"NMFILIAL"_s)->ReadOnly());
}

void tst_ADOIBQuery::readOnlyConnectionRefusesWrites()
{
    // Straight through the client's connection, past the query component.
    {
        // Qt's own query on the client's connection: here the database has to refuse, not the
        // component. The block destroys it before the next query runs.
        QSqlQuery raw(m_connection->database());
        QVERIFY(!raw.exec(u"INSERT INTO FILIAL VALUES ('0099', 'Intrusa')"_s));
        QVERIFY(!raw.exec(u"UPDATE FILIAL SET NMFILIAL = 'x'"_s));
        QVERIFY(!raw.exec(u"CREATE TABLE INTRUSA (A INTEGER)"_s));
    }
    auto q = query({ u"DELETE FROM FILIAL"_s }, u"qryApaga"_s);
    // ignoreMessage also demands the message: the test fails if the warning never comes. The
    // pattern covers SQLite's "readonly", PostgreSQL's "read-only" and Firebird's "no permission".
    QTest::ignoreMessage(
        QtWarningMsg, QRegularExpression(u"query qryApaga failed: .*(read-?only|no permission)"_s));
    const QString error = databaseError([&] { q->Open(); });
    QVERIFY2(error.contains(u"qryApaga"_s), qPrintable(error));

    QSqlQuery check = fixtureQuery();
    // The count shows that nothing was added or removed. 'Filial Curitiba' is the smallest of the
    // three names, so the UPDATE to 'x' would show in MIN.
    QVERIFY(check.exec(u"SELECT COUNT(*), MIN(NMFILIAL) FROM FILIAL"_s));
    QVERIFY(check.next());
    QCOMPARE(check.value(0).toInt(), 3);
    QCOMPARE(check.value(1).toString(), QStringLiteral("Filial Curitiba"));
}

void tst_ADOIBQuery::databaseErrorIsPortuguese()
{
    auto q = query({ u"SELECT NAOEXISTE FROM TABELA_QUE_NAO_HA"_s }, u"qryQuebrada"_s);
    // The driver's text belongs in the log and must name the table. The (?i) is needed because
    // PostgreSQL reports the name in lower case.
    QTest::ignoreMessage(
        QtWarningMsg, QRegularExpression(u"query qryQuebrada failed: .*(?i)tabela_que_nao_ha"_s));
    const QString error = databaseError([&] { q->Open(); });
    QVERIFY2(error.contains(u"Não foi possível ler os dados da consulta qryQuebrada"_s),
             qPrintable(error));
    // The reverse of the log check: the text for the person names the query but not the table, in
    // either case.
    QVERIFY2(!error.contains(u"TABELA_QUE_NAO_HA"_s, Qt::CaseInsensitive), qPrintable(error));
    QVERIFY(!q->Active());

    // Lines of blanks alone count as no statement. No warning is expected here, unlike above, and
    // the text says what is missing instead of reporting a failed read.
    auto empty = query({ u"  "_s, u""_s }, u"qryVazia"_s);
    QVERIFY(databaseError([&] { empty->Open(); }).contains(u"não tem instrução SQL"_s));
}

void tst_ADOIBQuery::lostSessionReconnects()
{
    if (m_driver == u"QSQLITE"_s)
        QSKIP("a SQLite file has no session to lose");
    const bool fb = m_driver == u"QIBASE"_s;
    // Opened and closed once, so the session has been in use before it is cut and the next Open
    // meets a dead one.
    auto q = query(filialSql, u"qryFilial"_s);
    q->Open();
    q->Close();

    // What a server restart does to the client's session: every session but
    // the fixture's is cut.
    const QString cutOthers = fb
        ? u"DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION"_s
        : u"SELECT pg_terminate_backend(pid) FROM pg_stat_activity "_s
          u"WHERE datname = current_database() AND pid <> pg_backend_pid()"_s;
    execFixture(cutOthers);
    // The reconnection must be logged, though the person sees no error: Open succeeds on the new
    // session with its three rows.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"reconnected after: .*"_s));
    q->Open();
    QCOMPARE(q->RecordCount(), 3);
    QVERIFY(m_connection->Connected());

    // With the database out of reach for good, the person gets the
    // connection text.
    q->Close();
    QString error;
    if (fb) {
        // An inactive user cannot log in again, but a session already open would live on, so the
        // sessions are cut after it. The user is made active again before the result is checked,
        // so that later tests can connect even if a check fails.
        execFixture(u"ALTER USER %1 INACTIVE"_s.arg(m_fb.user));
        execFixture(cutOthers);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"cannot open the database.*"_s));
        error = databaseError([&] { q->Open(); });
        execFixture(u"ALTER USER %1 ACTIVE"_s.arg(m_fb.user));
    } else {
        TADOConnection admin;
        admin.Open(m_pgAdmin);
        // The QVERIFY2 inside returns from the lambda only: a failed statement marks the test as
        // failed, and the statements after it still run.
        auto adminExec = [&](const QString &sql) {
            QSqlQuery a(admin.database());
            QVERIFY2(a.exec(sql), qPrintable(a.lastError().text()));
        };
        // New connections are refused from here on, while open ones stay, so the client's session
        // is still ended below. Done the other way round, a client could reconnect in between.
        adminExec(QStringLiteral("ALTER DATABASE %1 WITH ALLOW_CONNECTIONS false").arg(m_pg.name));
        // The process id has to be asked for on the fixture's own connection: on the
        // administrator's session pg_backend_pid() would give that session's id, and the fixture
        // would be cut too.
        QSqlQuery fixturePid = fixtureQuery();
        QVERIFY(fixturePid.exec(u"SELECT pg_backend_pid()"_s) && fixturePid.next());
        adminExec(QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                                 "WHERE datname = '%1' AND pid <> %2")
                      .arg(m_pg.name)
                      .arg(fixturePid.value(0).toInt()));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"cannot open the database.*"_s));
        error = databaseError([&] { q->Open(); });
        // Allowed again before the checks below, so a failed check does not leave the database
        // closed to the tests that follow.
        adminExec(QStringLiteral("ALTER DATABASE %1 WITH ALLOW_CONNECTIONS true").arg(m_pg.name));
    }
    QVERIFY2(error.startsWith(u"Não foi possível conectar ao banco de dados"_s), qPrintable(error));
    QVERIFY(!q->Active());
}

namespace {

// Root reads whatever the modes say: as root the file checks run under the
// file-system identity of nobody (which drops root's override), the test's
// folder open to pass through.
class AsAnotherUser
{
public:
    // The folder is opened first, while the process is still root and may change its mode: 0711
    // lets others pass through without listing it. With the mode kept at 0700, nobody could not
    // pass, and a missing file would look like a folder out of reach.
    AsAnotherUser(bool wanted, const QString &folder)
        : m_folder(folder)
        , m_active(wanted && ::geteuid() == 0)
    {
        if (!m_active)
            return;
        ::chmod(QFile::encodeName(m_folder).constData(), 0711);
        ::setfsgid(65534);
        ::setfsuid(65534);
    }
    // Undone in reverse: root's identity comes back before the mode is changed, since nobody does
    // not own the folder. 0700 is the mode QTemporaryDir creates it with.
    ~AsAnotherUser()
    {
        if (!m_active)
            return;
        ::setfsuid(0);
        ::setfsgid(0);
        ::chmod(QFile::encodeName(m_folder).constData(), 0700);
    }
    Q_DISABLE_COPY_MOVE(AsAnotherUser)

private:
    QString m_folder;
    // False when the test does not run as root. Then nothing is switched, and the owner's missing
    // permissions are enough for the file checks.
    bool m_active;
};

} // namespace

void tst_ADOIBQuery::unreachableDatabase()
{
    struct Case
    {
        const char *what;
        DbConnectionSettings settings;
        QString mustName;
        bool logged; // the driver's text went to the log
        QString says; // what tells the person which fault it is
    };
    std::vector<Case> cases;
    const testsupport::ClosedPort closed; // bound until every case has run
    // Opened again whatever happens, so the temporary folder can go.
    struct Reopen
    {
        QString folder;
        ~Reopen()
        {
            if (!folder.isEmpty())
                QFile::setPermissions(folder,
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
    } reopen;
    // Random, so finding it in a message can only mean that the password was put there.
    const QString secret
        = QStringLiteral("S3nh@-Secreta-%1").arg(QRandomGenerator::global()->generate());

    if (m_driver == u"QSQLITE"_s) {
        // Each case starts from settings that work and spoils one thing, so the message can be
        // tied to that fault.
        DbConnectionSettings missing = m_sqlite;
        missing.path = m_dir.filePath(u"nao-existe.db"_s);
        cases.push_back({ "missing file", missing, missing.path, false, u"não foi encontrado"_s });
        DbConnectionSettings folder = m_sqlite;
        folder.path = m_dir.path();
        cases.push_back(
            { "a folder", folder, folder.path, false, u"não é um arquivo de banco de dados"_s });
        {
            DbConnectionSettings unreadable = m_sqlite;
            unreadable.path = m_dir.filePath(u"sem-leitura.db"_s);
            QVERIFY(QFile::copy(m_sqlite.path, unreadable.path));
            // Copied first and then closed to reading. Write permission alone stays, so the file
            // exists but cannot be read.
            QVERIFY(QFile::setPermissions(unreadable.path, QFile::WriteOwner));
            cases.push_back({ "unreadable file", unreadable, unreadable.path, false,
                              u"não tem permissão para lê-lo"_s });
            const QString closed = m_dir.filePath(u"fechada"_s);
            QVERIFY(QDir().mkdir(closed));
            // Noted before the permissions are taken away, so that a check failing in between
            // still has the folder reopened.
            reopen.folder = closed;
            DbConnectionSettings behindClosed = m_sqlite;
            behindClosed.path = closed + u"/geral.db"_s;
            QVERIFY(QFile::copy(m_sqlite.path, behindClosed.path));
            // Without the execute permission the folder can be listed but not passed through, so
            // the file in it cannot be reached whatever its own mode. The copy therefore has to
            // come first.
            QVERIFY(QFile::setPermissions(closed, QFile::ReadOwner | QFile::WriteOwner));
            cases.push_back({ "folder out of reach", behindClosed, behindClosed.path, false,
                              u"numa pasta que este usuário não pode abrir"_s });
        }
        const QString junk = m_dir.filePath(u"lixo.db"_s);
        QFile f(junk);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
        f.close();
        DbConnectionSettings notDb = m_sqlite;
        notDb.path = junk;
        // SQLite may accept the file at open and fail only at the first read;
        // either way the person gets a clear text.
        TADOConnection junkConnection;
        // The pattern covers both moments at which the fault can show: at Open of the connection
        // or at the first query.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(u"cannot open the database|query .* failed"_s));
        QString error = databaseError([&] { junkConnection.Open(notDb); });
        // An empty text means that the connection accepted the file, and the query then has to
        // fail. This case stays out of the list because the loop below tries the connection alone.
        if (error.isEmpty()) {
            TADOIBQuery q;
            q.setConnection(&junkConnection);
            q.SQL = filialSql;
            error = databaseError([&] { q.Open(); });
        }
        QVERIFY2(error.startsWith(u"Não foi possível"_s), qPrintable(error));
    } else {
        QVERIFY(closed.port() > 0);
        const quint16 closedPort = closed.port();
        DbConnectionSettings refused = settingsFor(m_driver);
        refused.port = closedPort;
        refused.password = secret;
        cases.push_back({ "refused port", refused, QStringLiteral("127.0.0.1:%1").arg(closedPort),
                          true, u"Não foi possível conectar"_s });
        // Works only against a server that checks passwords: one that lets local users in without
        // would connect, and the loop would find no error.
        DbConnectionSettings wrongPassword = settingsFor(m_driver);
        wrongPassword.password = secret;
        cases.push_back({ "wrong password", wrongPassword,
                          QStringLiteral("127.0.0.1:%1").arg(wrongPassword.port), true,
                          u"Não foi possível conectar"_s });
    }

    for (const Case &c : cases) {
        // Switched for each case and back at its end. The connection is declared later and so
        // destroyed earlier, still under the other identity.
        const AsAnotherUser other(m_driver == u"QSQLITE"_s, m_dir.path());
        TADOConnection connection;
        // Expected only where a driver was really asked. The file cases are not marked as logged.
        if (c.logged)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"cannot open the database"_s));
        const QString error = databaseError([&] { connection.Open(c.settings); });
        QVERIFY2(!error.isEmpty(), c.what);
        QVERIFY2(error.contains(c.mustName), qPrintable(error));
        QVERIFY2(error.contains(c.says), qPrintable(error));
        QVERIFY2(!error.contains(secret), qPrintable(error));
        QVERIFY(!connection.Connected());
        // A failed Open leaves no half-open state: database() throws instead of handing out a
        // connection that does not work.
        QVERIFY(databaseError([&] { connection.database(); }).contains(u"Não há conexão"_s));
    }
    // SQLite by default creates a file that is not there. The failed Open must not have done so,
    // or the next attempt would find an empty database and no error.
    if (m_driver == u"QSQLITE"_s)
        QVERIFY(!QFile::exists(m_dir.filePath(u"nao-existe.db"_s)));
}

void tst_ADOIBQuery::defaultConnectionIsDtmDBGeral()
{
    // No setConnection here: the query has to find its connection through dtmDBGeral at the moment
    // of Open, and fail clearly while that is null.
    TADOIBQuery q;
    q.setObjectName("qryFilial");
    q.SQL = filialSql;
    QCOMPARE(dtmDBGeral, nullptr);
    QVERIFY(databaseError([&] { q.Open(); }).contains(u"Não há conexão com o banco de dados"_s));

    {
        TdtmDBGeral *module = OpenDBGeral(settingsFor(m_driver));
        // The caller owns the module that OpenDBGeral returns. At the end of the block it is
        // destroyed, dtmDBGeral becomes null again and the same query goes back to its first
        // error.
        std::unique_ptr<TdtmDBGeral> owner(module);
        QCOMPARE(dtmDBGeral, module);
        QCOMPARE(module->adcGeral->objectName(), QStringLiteral("adcGeral"));
        q.Open();
        QCOMPARE(q.RecordCount(), 3);
        // Closed while the module still exists, so that the Open after the block has to look for a
        // connection again.
        q.Close();
    }
    QCOMPARE(dtmDBGeral, nullptr);
    QVERIFY(databaseError([&] { q.Open(); }).contains(u"Não há conexão"_s));
}

void tst_ADOIBQuery::otherThreadRefused()
{
    auto q = query(filialSql, u"qryFilial"_s);
    QString error;
    // The query and its connection belong to the main thread, and Qt allows an SQL connection to
    // be used only in the thread that created it. The error is caught inside the new thread,
    // because an exception must not leave it.
    std::unique_ptr<QThread> thread(
        QThread::create([&] { error = databaseError([&] { q->Open(); }); }));
    thread->start();
    // Also what makes reading error below correct: the thread has finished writing it once wait()
    // returns true.
    QVERIFY(thread->wait(30000));
    QVERIFY2(error.contains(u"tarefa que a abriu"_s), qPrintable(error));
    QVERIFY(!q->Active());
}

QTEST_GUILESS_MAIN(tst_ADOIBQuery)
#include "tst_adoibquery.moc"
