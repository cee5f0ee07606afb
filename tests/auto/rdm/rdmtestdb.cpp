/*
 * Builds throwaway databases for the tests on SQLite, PostgreSQL or Firebird, fills them with one
 * shared set of projects and requests, and removes them again. Environment variables decide which
 * servers take part; SQLite needs none. create() leaves connection settings from which the schema
 * is set up, a named connection is opened and the rows are inserted. Closing goes the other way:
 * handles, then named connections, then the server databases. Two further helpers call a module's
 * method by name and produce a connection that has lost its database.
 */
#include "rdmtestdb.h"

#include "fbtest.h"
#include "pgtest.h"
#include "sqlvalues.h"

#include <QDateTime>
#include <QFile>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

QHash<QString, QString> TestDatabase::connInfo()
{
    return testsupport::parsePgConnInfo(qEnvironmentVariable("MQA_TEST_PG"));
}

// An unset variable and an empty one count alike. *why is written only when the answer is false.
bool TestDatabase::firebirdWanted(QString *why)
{
    if (!qEnvironmentVariable("MQA_TEST_FB").isEmpty())
        return true;
    *why = QStringLiteral("MQA_TEST_FB is empty");
    return false;
}

bool TestDatabase::postgresWanted(QString *why)
{
    if (!qEnvironmentVariable("MQA_TEST_PG").isEmpty())
        return true;
    *why = QStringLiteral("MQA_TEST_PG is empty");
    return false;
}

namespace {

// CREATE and DROP DATABASE need a session on some other, existing database: the dbname given, or
// "postgres" when that key is absent.
QSqlDatabase adminConnection(const QString &name)
{
    const auto pg = TestDatabase::connInfo();
    return testsupport::addPgConnection(
        pg, pg.value(QStringLiteral("dbname"), QStringLiteral("postgres")), name);
}

// Runs the statements in order and stops at the first that fails, with its text and the server's
// message in *error. There is no transaction around them, because PostgreSQL refuses CREATE and
// DROP DATABASE inside one, so what ran before a failure stays done.
bool adminExec(const QStringList &statements, QString *error)
{
    const QString name = QStringLiteral("rdm-test-admin");
    bool ok = true;
    {
        // The block ends the life of this handle and its queries before removeDatabase(), which
        // warns about a connection still in use.
        QSqlDatabase db = adminConnection(name);
        if (!db.open()) {
            *error = db.lastError().text();
            ok = false;
        } else {
            // Keeps notices, such as those DROP ... IF EXISTS gives for a missing object, out of
            // the test output. The result is ignored since a failure costs only noise.
            QSqlQuery(db).exec(QStringLiteral("SET client_min_messages = warning"));
            for (const QString &sql : statements) {
                QSqlQuery q(db);
                if (!q.exec(sql)) {
                    *error = sql + QStringLiteral(": ") + q.lastError().text();
                    ok = false;
                    break;
                }
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

} // namespace

// Starts from blank settings each time and fills only the fields its driver uses. A driver that is
// neither QSQLITE nor QIBASE is handled as PostgreSQL.
bool TestDatabase::create(const QString &driver, QString *error)
{
    m_settings = DbSettings();
    m_settings.driver = driver;
    if (driver == u"QSQLITE") {
        // The folder is made with the object and goes with it, which is why drop() has nothing to
        // do for SQLite.
        if (!m_dir.isValid()) {
            *error = QStringLiteral("no temporary folder");
            return false;
        }
        m_settings.path = m_dir.filePath(QStringLiteral("main.sqlite"));
        m_settings.authPath = m_dir.filePath(QStringLiteral("auth.sqlite"));
        // Two empty databases, as CREATE DATABASE gives on PostgreSQL: the
        // server opens only files that exist.
        for (const QString &path : { m_settings.path, m_settings.authPath }) {
            QFile file(path);
            // Opening for writing creates the file and truncates an older one, so a second
            // create() starts empty again. The permissions can only be set once the file exists.
            if (!file.open(QIODevice::WriteOnly)
                || !file.setPermissions(QFile::ReadOwner | QFile::WriteOwner)) {
                *error = QStringLiteral("cannot create %1: %2").arg(path, file.errorString());
                return false;
            }
        }
        return true;
    }
    // 64 random bits in base 36 are at most 13 digits and lower-case letters. The longest name
    // built here is thus 12 + 13 = 25 characters, well within PostgreSQL's 63, and being lower
    // case it survives the folding of unquoted names.
    const QString suffix = QString::number(QRandomGenerator::global()->generate64(), 36);
    if (driver == u"QIBASE") {
        const auto fb = testsupport::fbServer();
        m_settings.host = fb.value(QStringLiteral("host"));
        m_settings.port = fb.value(QStringLiteral("port")).toInt();
        m_settings.user = fb.value(QStringLiteral("user"));
        m_settings.password = fb.value(QStringLiteral("password"));
        m_settings.name = testsupport::fbDatabaseName(QStringLiteral("mqa_rdm"));
        m_settings.clientRole = QStringLiteral("mqa_rdm_cli_") + suffix;
        return testsupport::createFbDatabase(fb, m_settings.name, error);
    }
    const auto pg = connInfo();
    m_settings.host = pg.value(QStringLiteral("host"));
    m_settings.port = pg.value(QStringLiteral("port"), QStringLiteral("5432")).toInt();
    m_settings.user = pg.value(QStringLiteral("user"));
    m_settings.password = pg.value(QStringLiteral("password"));
    m_settings.name = QStringLiteral("mqa_rdm_") + suffix;
    m_settings.clientRole = QStringLiteral("mqa_rdm_cli_") + suffix;
    return adminExec({ QStringLiteral("CREATE DATABASE %1").arg(m_settings.name) }, error);
}

// An empty name means there is nothing to drop, so a call without create(), or a second call, does
// nothing. Both server branches clear the name for that reason.
void TestDatabase::drop()
{
    if (m_settings.driver == u"QSQLITE" || m_settings.name.isEmpty())
        return;
    QString error;
    if (m_settings.driver == u"QIBASE") {
        const auto fb = testsupport::fbServer();
        // The client's user, when a test made one, lives in the server's
        // security database and outlives the database.
        testsupport::fbIsql(
            fb, QStringLiteral("DROP USER %1;\nCOMMIT;\n").arg(m_settings.clientRole.toUpper()),
            &error, { testsupport::fbTarget(fb, m_settings.name) });
        // Comes after DROP USER, which was sent with this database as its target.
        testsupport::dropFbDatabase(fb, m_settings.name, &error);
        m_settings.name.clear();
        return;
    }
    // FORCE ends sessions still connected, which would otherwise block the drop. The database goes
    // before the role, because PostgreSQL will not drop a role that still owns objects or holds
    // rights in it.
    adminExec({ QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_settings.name),
                QStringLiteral("DROP ROLE IF EXISTS %1").arg(m_settings.clientRole) },
              &error);
    m_settings.name.clear();
}

// A null pointer gives a null typed as text, the form in which dates are bound; a date is taken at
// midnight.
QVariant sqlDate(const char *iso)
{
    if (!iso)
        return QVariant(QMetaType(QMetaType::QString));
    return SqlValues::sqlDateText(
        QDateTime(QDate::fromString(QString::fromLatin1(iso), Qt::ISODate), QTime(0, 0)));
}

QVariant nul()
{
    return QVariant(QMetaType(QMetaType::Double));
}

using namespace Qt::StringLiterals;

// Prepares once and executes per row. A failed QVERIFY2 returns from this function only, so the
// caller carries on and has to ask QTest::currentTestFailed().
void insertFixtureRows(QSqlDatabase &db, const QString &table, const QStringList &columns,
                       const QList<QVariantList> &rows)
{
    QSqlQuery q(db);
    // For FILIAL this gives INSERT INTO FILIAL (CDFILIAL,NMFILIAL) VALUES (?,?). Names are pasted
    // in as they stand; only values are bound.
    QVERIFY2(q.prepare(u"INSERT INTO %1 (%2) VALUES (%3)"_s.arg(
                 table, columns.join(u','), QStringList(columns.size(), u"?"_s).join(u','))),
             qPrintable(q.lastError().text()));
    for (const QVariantList &row : rows) {
        // Binding is by position, so a row needs its values in the order of the columns.
        for (int i = 0; i < row.size(); ++i)
            q.bindValue(i, row.at(i));
        QVERIFY2(q.exec(), qPrintable(table + u": "_s + q.lastError().text()));
    }
}

// Rows go in from the referred to the referring (branch, operator, client, project, request), as
// any foreign keys between them would demand.
void fillForecastFixture(QSqlDatabase &db)
{
    insertFixtureRows(db, u"FILIAL"_s, { u"CDFILIAL"_s, u"NMFILIAL"_s },
                      { { u"0001"_s, u"Campinas"_s }, { u"0002"_s, u"Natal"_s } });
    insertFixtureRows(db, u"OPERADOR"_s,
                      { u"CDOPERADOR"_s, u"NMOPERADOR"_s, u"IDOPERATIVO"_s, u"CDFILIAL"_s },
                      { { u"GER1"_s, u"Ana Gerente"_s, u"A"_s, u"0001"_s },
                        { u"ANA1"_s, u"Beto Analista"_s, u"A"_s, u"0001"_s },
                        { u"GER2"_s, u"Caio Gerente"_s, u"A"_s, u"0002"_s } });
    insertFixtureRows(db, u"CLIENTE"_s, { u"CDCLIENTE"_s, u"NMFANTCLIE"_s, u"IDPORTECLIE"_s },
                      { { u"C1"_s, u"Padaria"_s, u"P"_s } });
    // F1's own completion of 99 disagrees with its requests on purpose of the figures: they give
    // 40 % of 1000, so a calculation that took the project's value would show EV 990 instead of
    // 400.
    insertFixtureRows(db, u"PROJETO"_s,
                      { u"CDFILIAL"_s, u"CDPROJETO"_s, u"NMPROJETO"_s, u"IDSITPROJETO"_s,
                        u"IDTPPROJETO"_s, u"CDCLIENTE"_s, u"CDOPERESPRJ"_s, u"DTINIPLANPRJ"_s,
                        u"DTFIMPLANPRJ"_s, u"DTCONCPROJ"_s, u"QTESFPREVPRJ"_s, u"QTESFREALPRJ"_s,
                        u"VRCUSTOPLANPRJ"_s, u"VRCUSTOREALPRJ"_s, u"VRPERCONCPRJ"_s },
                      {
                          { u"0001"_s, u"F1"_s, u"Fiscal"_s, u"A"_s, u"1"_s, u"C1"_s, u"GER1"_s,
                            sqlDate("2025-06-10"), sqlDate("2025-07-20"), sqlDate(nullptr), 100.0,
                            60.0, 1000.0, 500.0, 99.0 },
                          { u"0001"_s, u"F2"_s, u"Vendas"_s, u"A"_s, u"1"_s, u"C1"_s, u"GER1"_s,
                            sqlDate("2025-06-10"), sqlDate("2025-07-20"), sqlDate(nullptr), nul(),
                            nul(), 1000.0, 200.0, 30.0 },
                          { u"0001"_s, u"F3"_s, u"Rede"_s, u"C"_s, u"1"_s, u"C1"_s, u"GER1"_s,
                            sqlDate("2025-01-01"), sqlDate("2025-03-31"), sqlDate("2025-04-20"),
                            nul(), nul(), 1000.0, 1100.0, nul() },
                          { u"0002"_s, u"F4"_s, u"Frota"_s, u"A"_s, u"1"_s, u"C1"_s, u"GER2"_s,
                            sqlDate("2025-06-10"), sqlDate("2025-07-20"), sqlDate(nullptr), 1.0,
                            1.0, 1.0, 1.0, 1.0 },
                      });
    // The requests add up to F1's own totals: planned cost 600 + 400 = 1000, real cost 300 + 200 =
    // 500, effort 60 + 40 = 100 planned and 40 + 20 = 60 spent. Change one side and the other must
    // follow.
    insertFixtureRows(
        db, u"SOLICITACAO"_s,
        { u"CDFILIAL"_s, u"CDPROJETO"_s, u"NRSOLICITACAO"_s, u"DSSOLICITACAO"_s,
          u"IDTPSOLICITACAO"_s, u"VRPERCONCSOL"_s, u"QTESFPREVSOL"_s, u"QTESFREALSOL"_s,
          u"VRCUSTOPLANSOL"_s, u"VRCUSTOREALSOL"_s, u"DTINIPLANSOL"_s, u"DTFINITCRPRJ"_s,
          u"DTENCESOLI"_s },
        {
            { u"0001"_s, u"F1"_s, u"S1"_s, u"Notas"_s, u"1"_s, 50.0, 60.0, 40.0, 600.0, 300.0,
              sqlDate("2025-06-10"), sqlDate("2025-06-30"), sqlDate(nullptr) },
            { u"0001"_s, u"F1"_s, u"S2"_s, u"Livros"_s, u"2"_s, 25.0, 40.0, 20.0, 400.0, 200.0,
              sqlDate("2025-06-20"), sqlDate("2025-07-20"), sqlDate(nullptr) },
        });
}

// The PostgreSQL row is there even when no server is wanted, so its absence shows as a skip or a
// failure.
void ForecastDatabases::addDriverRows(bool firebird)
{
    QTest::addColumn<QString>("driver");
    QTest::newRow("sqlite") << u"QSQLITE"_s;
    QTest::newRow("postgresql") << u"QPSQL"_s;
    if (firebird)
        QTest::newRow("firebird") << u"QIBASE"_s;
}

void ForecastDatabases::open(const QString &connectionPrefix, bool firebird)
{
    m_prefix = connectionPrefix;
    const auto openOne = [this](TestDatabase &database, const QString &driver,
                                const QString &suffix, QSqlDatabase &db) {
        QString error;
        QVERIFY2(database.create(driver, &error), qPrintable(error));
        // create() gave an empty database; the tables must exist before the fixture is inserted.
        initDatabase(database.settings(), {});
        db = openDatabase(database.settings(), m_prefix + suffix);
        fillForecastFixture(db);
    };
    openOne(m_sqlite, u"QSQLITE"_s, u"-sqlite"_s, m_sqliteDb);
    // A QVERIFY2 in the lambda, or in the fixture under it, leaves only that function, so the
    // failure is looked up here before the next server is touched.
    if (QTest::currentTestFailed())
        return;
    m_havePg = TestDatabase::postgresWanted(&m_pgWhy);
    if (m_havePg)
        openOne(m_pg, u"QPSQL"_s, u"-pg"_s, m_pgDb);
    if (QTest::currentTestFailed())
        return;
    // Without firebird the environment is not asked and m_fbWhy stays empty.
    m_haveFb = firebird && TestDatabase::firebirdWanted(&m_fbWhy);
    if (m_haveFb)
        openOne(m_fb, u"QIBASE"_s, u"-fb"_s, m_fbDb);
}

void ForecastDatabases::close()
{
    m_sqliteDb.close();
    m_pgDb.close();
    m_fbDb.close();
    // Qt wants no handle left on a connection when it is removed, so the members are reset first.
    // A name that was never opened is simply ignored by removeDatabase().
    m_sqliteDb = m_pgDb = m_fbDb = QSqlDatabase();
    for (const QString &suffix : { u"-sqlite"_s, u"-pg"_s, u"-fb"_s })
        QSqlDatabase::removeDatabase(m_prefix + suffix);
    m_pg.drop();
    m_fb.drop();
}

Variant callMethod(RemoteDataModule &module, QStringView method, const VariantArray &args,
                   CallContext &ctx)
{
    const MethodDescriptor *descriptor = module.method(method);
    if (!descriptor) {
        qWarning("%s has no method %s", qPrintable(module.name()), qPrintable(method.toString()));
        return {};
    }
    CallResult result = module.call(*descriptor, args, ctx);
    if (!result.reachedDatabase())
        qWarning("database unreachable: %s", qPrintable(result.detail));
    // A member of a local is not moved implicitly on return; std::move spares the copy.
    return std::move(result.value);
}

QSqlDatabase lostConnection(const DbSettings &settings, const QString &name, QSqlDatabase &admin,
                            QString *error)
{
    QSqlDatabase db = openDatabase(settings, name);
    // Whatever is not PostgreSQL is only closed. The handle stays valid, which tells this case
    // from a failure.
    if (!SqlValues::isPostgres(db)) {
        db.close();
        return db;
    }
    // The process id has to be asked on the connection that is to die, and the kill sent through
    // the other one, which survives to read the answer.
    QSqlQuery pid(db);
    QSqlQuery kill(admin);
    kill.prepare(QStringLiteral("SELECT pg_terminate_backend(?)"));
    if (!pid.exec(QStringLiteral("SELECT pg_backend_pid()")) || !pid.next()) {
        *error = pid.lastError().text();
        return {};
    }
    kill.addBindValue(pid.value(0));
    // The function can run without error and still answer false, when no signal was sent, so its
    // value is checked too.
    if (!kill.exec() || !kill.next() || !kill.value(0).toBool()) {
        *error = QStringLiteral("pg_terminate_backend: ") + kill.lastError().text();
        return {};
    }
    // The client side has not noticed yet: the handle still counts as open and the loss shows at
    // its next statement.
    return db;
}
