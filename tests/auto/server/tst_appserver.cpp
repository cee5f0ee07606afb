// The real appserver: "init" with demo data, login as a demo manager and a
// call of the project analysis module, on each database.
#include "cbor.h"
#include "httptestsupport.h"
#include "pgtest.h"
#include "resultenvelope.h"
#include "variant.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <tuple>

using namespace Qt::StringLiterals;

namespace {

// Written to the password file with a line break and sent at login without one, so the line end
// must not count as part of the password.
const QString demoPassword = QStringLiteral("demo-senha-123");

// A body that is not valid CBOR becomes an empty Variant, so the comparison that follows fails as
// an ordinary test failure instead of an exception leaving the test function.
Variant decoded(const RawReply &r)
{
    try {
        return Cbor::decode(r.body);
    } catch (const std::exception &) {
        return {};
    }
}

// An empty database in a folder of its own: SQLite files there, or a fresh
// PostgreSQL database on MQA_TEST_PG's server, dropped at the end. Not
// ready (with the reason) when there is none, skipped unless one is required.
struct EmptyDatabase
{
    QTemporaryDir dir;
    LoginFixture pg;
    // Entries for the server's ini file: the two file paths for SQLite, or what createPostgres()
    // filled in for PostgreSQL.
    QHash<QString, QString> settings;
    bool ready = false;
    bool skip = false;
    QString why;

    // When MQA_TEST_PG is empty, skip follows pgRequired(): the test is skipped on a machine that
    // need not have PostgreSQL and fails on one that must. When createPostgres() fails, skip stays
    // false, so that is a failure as well.
    explicit EmptyDatabase(const QString &driver)
    {
        if (!dir.isValid()) {
            why = QStringLiteral("no temporary folder");
        } else if (driver == u"QSQLITE") {
            settings
                = { { QStringLiteral("database/path"), dir.filePath(QStringLiteral("main.db")) },
                    { QStringLiteral("database/authPath"),
                      dir.filePath(QStringLiteral("auth.db")) } };
            ready = true;
        } else if (const QString connInfo = qEnvironmentVariable("MQA_TEST_PG");
                   connInfo.isEmpty()) {
            skip = !testsupport::pgRequired();
            why = QStringLiteral("no PostgreSQL server (MQA_TEST_PG)");
        } else if (pg.createPostgres(connInfo, &why, false)) {
            settings = pg.settings;
            m_pg = true;
            ready = true;
        }
    }
    ~EmptyDatabase()
    {
        if (m_pg)
            pg.dropPostgres();
    }
    // The destructor drops a database, so a second owner of the same one must not exist.
    Q_DISABLE_COPY_MOVE(EmptyDatabase)

private:
    // Set once createPostgres() has succeeded, so the destructor leaves the server alone when this
    // object made no database.
    bool m_pg = false;
};

} // namespace

// Skips or fails the test when the EmptyDatabase is not ready.
#define REQUIRE_DATABASE(db)                                                                       \
    do {                                                                                           \
        if (!(db).ready) {                                                                         \
            if ((db).skip)                                                                         \
                QSKIP(qPrintable((db).why));                                                       \
            QFAIL(qPrintable((db).why));                                                           \
        }                                                                                          \
    } while (false)

// Runs the built appserver as a child process and judges it by its exit code, standard error, HTTP
// replies and the files or tables it leaves. A slot ending in _data supplies the rows, and Qt Test
// runs the slot of the same name once for each row.
class tst_AppServer : public QObject
{
    Q_OBJECT

private slots:
    void initThenServe_data();
    void initThenServe();
    void schemaVersionGatesServing_data();
    void schemaVersionGatesServing();
    void wrongDatabaseRefused_data();
    void wrongDatabaseRefused();
    void initCreatesPrivateFiles_data();
    void initCreatesPrivateFiles();
    void operatorCommand_data();
    void operatorCommand();
    void clientRoleIsBounded_data();
    void clientRoleIsBounded();
};

// operatorCommand_data() calls this too, so a driver added here is also tested there.
void tst_AppServer::initThenServe_data()
{
    QTest::addColumn<QString>("driver");
    QTest::newRow("SQLite") << QStringLiteral("QSQLITE");
    QTest::newRow("PostgreSQL") << QStringLiteral("QPSQL");
}

// The steps depend on each other: the login needs the operators that init --demo made, and the
// module calls need the token from the login reply.
void tst_AppServer::initThenServe()
{
    QFETCH(QString, driver);
    EmptyDatabase db(driver);
    REQUIRE_DATABASE(db);
    // The folder exists for PostgreSQL as well, where it holds just the password and ini files.
    const QTemporaryDir &dir = db.dir;
    const QHash<QString, QString> &settings = db.settings;
    const QString passwordFile = dir.filePath(QStringLiteral("demo.txt"));
    {
        QFile f(passwordFile);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(demoPassword.toUtf8() + '\n');
    }
    const QString ini = writeIni(dir.path(), QStringLiteral("appserver.ini"), settings);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // init and the server share this environment, so both run with the same token secret whatever
    // the machine's own environment holds.
    env.insert(QStringLiteral("MQA_TOKEN_SECRET"), QStringLiteral("segredo-do-teste-do-appserver"));

    QProcess init;
    init.setProcessEnvironment(env);
    init.start(binaryPath(QStringLiteral("appserver")),
               { QStringLiteral("init"), QStringLiteral("--config"), ini, QStringLiteral("--demo"),
                 QStringLiteral("--projects"), QStringLiteral("20"), QStringLiteral("--seed"),
                 QStringLiteral("7"), QStringLiteral("--demo-password-file"), passwordFile });
    // Two minutes, against one in the tests whose init adds no demo data.
    QVERIFY(init.waitForFinished(120'000));
    QVERIFY2(init.exitCode() == 0, init.readAllStandardError().constData());

    ServerProcess server;
    QVERIFY2(server.start(binaryPath(QStringLiteral("appserver")), ini, env),
             qPrintable(server.error()));

    const QByteArray login = Cbor::encode(
        Variant(VariantMap { { QStringLiteral("operator"), Variant("GER0001-001") },
                             { QStringLiteral("password"), Variant(demoPassword) } }));
    RawReply r = exchange(server.port(), postRequest("/login", login));
    QCOMPARE(r.status, 200);
    const Variant session = decoded(r);
    // The request names no branch, so the one in the reply has to come from what the server stores
    // about the operator.
    QCOMPARE(session.value(QStringLiteral("branch")), Variant("0001"));
    const QByteArray token = session.value(QStringLiteral("token")).toString().toLatin1();

    r = exchange(server.port(),
                 postRequest("/MQA08000.rdmAnCritProj/GetVdFilial",
                             Cbor::encode(Variant(VariantArray { Variant("0001") })), token));
    QCOMPARE(r.status, 200);
    // Status 200 says just that the call was answered. The envelope's ok tells whether the module
    // accepted it, and the data must be a packet rather than a plain value.
    const Envelope::Parts envelope = Envelope::read(decoded(r));
    QCOMPARE(envelope.ok, true);
    QVERIFY(envelope.data.isPacket());
    // Another argument count is the module's own refusal, in its envelope.
    r = exchange(server.port(),
                 postRequest("/MQA08000.rdmAnCritProj/GetVdFilial",
                             Cbor::encode(Variant(VariantArray { Variant("0001"), Variant(1) })),
                             token));
    // The refusal also travels with status 200, so a client has to read the envelope to tell it
    // from a result.
    QCOMPARE(r.status, 200);
    const Envelope::Parts refusal = Envelope::read(decoded(r));
    QCOMPARE(refusal.ok, false);
    QVERIFY2(!refusal.error.isEmpty(), r.body.constData());

    // On Unix terminate() sends SIGTERM, which the server must answer by ending with code 0 within
    // 15 s.
    server.process().terminate();
    QVERIFY(server.process().waitForFinished(15'000));
    QCOMPARE(server.process().exitCode(), 0);
}

// Without VERSAOESQUEMA the database counts as one of a previous release, refused unless
// autoUpgrade is on. A row with version 999 makes it newer than the server, which autoUpgrade
// cannot mend.
void tst_AppServer::schemaVersionGatesServing_data()
{
    QTest::addColumn<QString>("change"); // what happens to the versioned database first
    QTest::addColumn<bool>("autoUpgrade");
    QTest::addColumn<QString>("refusal"); // empty: the server starts

    QTest::newRow("current") << QString() << false << QString();
    QTest::newRow("previous release refused") << QStringLiteral("DROP TABLE VERSAOESQUEMA") << false
                                              << QStringLiteral("appserver upgrade");
    QTest::newRow("previous release upgraded at start")
        << QStringLiteral("DROP TABLE VERSAOESQUEMA") << true << QString();
    QTest::newRow("newer refused even with autoUpgrade")
        << QStringLiteral("INSERT INTO VERSAOESQUEMA VALUES (999, 'future', '2030-01-01')") << true
        << QStringLiteral("mais nova");
}

// init creates a database at the current version, the row's SQL then alters its version record
// directly in the file, and the server's start is judged against that.
void tst_AppServer::schemaVersionGatesServing()
{
    QFETCH(QString, change);
    QFETCH(bool, autoUpgrade);
    QFETCH(QString, refusal);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString mainPath = dir.filePath(QStringLiteral("main.db"));
    const QString ini = writeIni(
        dir.path(), QStringLiteral("appserver.ini"),
        { { QStringLiteral("database/path"), mainPath },
          { QStringLiteral("database/authPath"), dir.filePath(QStringLiteral("auth.db")) } });
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("MQA_TOKEN_SECRET"), QStringLiteral("segredo-do-teste-do-appserver"));
    // Set to false rather than left out, so a value inherited from the machine cannot turn the
    // upgrade on in the rows that expect a refusal.
    env.insert(QStringLiteral("MQA_DB_AUTO_UPGRADE"),
               autoUpgrade ? QStringLiteral("true") : QStringLiteral("false"));

    QProcess init;
    init.setProcessEnvironment(env);
    init.start(binaryPath(QStringLiteral("appserver")),
               { QStringLiteral("init"), QStringLiteral("--config"), ini });
    QVERIFY(init.waitForFinished(60'000));
    QVERIFY2(init.exitCode() == 0, init.readAllStandardError().constData());
    if (!change.isEmpty()) {
        const QString name = QStringLiteral("schema-change");
        {
            // The inner block ends db and q before removeDatabase(), because Qt requires that no
            // handle or query still uses a connection being removed. It also closes the file
            // before the server opens it.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(mainPath);
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY2(q.exec(change), qPrintable(q.lastError().text()));
        }
        QSqlDatabase::removeDatabase(name);
    }

    if (!refusal.isEmpty()) {
        QProcess serve;
        serve.setProcessEnvironment(env);
        // A plain QProcess, because this server is expected to end by itself. If it stays up
        // instead, the wait below runs out after 30 s and fails the test. Port 0 lets the system
        // pick a free port.
        serve.start(
            binaryPath(QStringLiteral("appserver")),
            { QStringLiteral("--config"), ini, QStringLiteral("--port"), QStringLiteral("0") });
        QVERIFY(serve.waitForFinished(30'000));
        QCOMPARE(serve.exitCode(), 1);
        const QString err = QString::fromUtf8(serve.readAllStandardError());
        QVERIFY2(err.contains(refusal), qPrintable(err));
        return;
    }
    ServerProcess server;
    QVERIFY2(server.start(binaryPath(QStringLiteral("appserver")), ini, env),
             qPrintable(server.error()));
    // Being started is not enough, the server must also answer. /health is asked without a token,
    // and the empty line at the end closes the request's headers.
    QCOMPARE(exchange(server.port(), "GET /health HTTP/1.1\r\nHost: x\r\n\r\n").status, 200);
    server.process().terminate();
    QVERIFY(server.process().waitForFinished(15'000));
}

// Each row pairs a state of the main database with a command. Missing and garbage are made by
// changing a path or a file, so they occur with SQLite alone; for PostgreSQL the fresh database is
// already the empty state.
void tst_AppServer::wrongDatabaseRefused_data()
{
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QString>("state"); // of the main database: missing, empty, garbage
    QTest::addColumn<QString>("command"); // serve, serve-auto (autoUpgrade), upgrade
    QTest::addColumn<QString>("refusal");

    // Searched for in the server's standard error as they stand, accents included, so a reworded
    // message there has to be changed here too.
    const QString missing = QStringLiteral("não existe");
    const QString empty = QStringLiteral("está vazio");
    const QString damaged = QStringLiteral("não é um banco de dados SQLite ou está danificado");
    const QString sqlite = QStringLiteral("QSQLITE");
    QTest::newRow("SQLite, wrong path, serve") << sqlite << "missing"
                                               << "serve" << missing;
    QTest::newRow("SQLite, wrong path, autoUpgrade") << sqlite << "missing"
                                                     << "serve-auto" << missing;
    QTest::newRow("SQLite, wrong path, upgrade") << sqlite << "missing"
                                                 << "upgrade" << missing;
    QTest::newRow("SQLite, empty file, autoUpgrade") << sqlite << "empty"
                                                     << "serve-auto" << empty;
    QTest::newRow("SQLite, empty file, upgrade") << sqlite << "empty"
                                                 << "upgrade" << empty;
    QTest::newRow("SQLite, damaged file, serve") << sqlite << "garbage"
                                                 << "serve" << damaged;
    QTest::newRow("SQLite, damaged file, upgrade") << sqlite << "garbage"
                                                   << "upgrade" << damaged;
    const QString pg = QStringLiteral("QPSQL");
    QTest::newRow("PostgreSQL, empty database, autoUpgrade") << pg << "empty"
                                                             << "serve-auto" << empty;
    QTest::newRow("PostgreSQL, empty database, upgrade") << pg << "empty"
                                                         << "upgrade" << empty;
}

// Whatever the command, the server must exit with 1, say why, and leave the database as it found
// it, even when it was told to upgrade.
void tst_AppServer::wrongDatabaseRefused()
{
    QFETCH(QString, driver);
    QFETCH(QString, state);
    QFETCH(QString, command);
    QFETCH(QString, refusal);
    EmptyDatabase db(driver);
    REQUIRE_DATABASE(db);
    const QTemporaryDir &dir = db.dir;
    QHash<QString, QString> settings = db.settings;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("MQA_TOKEN_SECRET"), QStringLiteral("segredo-do-teste-do-appserver"));
    // serve and serve-auto run with the same arguments and differ in this variable alone. The
    // upgrade command gets false, so its refusal does not depend on autoUpgrade.
    env.insert(QStringLiteral("MQA_DB_AUTO_UPGRADE"),
               command == u"serve-auto" ? QStringLiteral("true") : QStringLiteral("false"));
    // The missing file lies in a folder that does not exist either, which lets the end of the test
    // check that neither was created.
    const QString mainPath = dir.filePath(state == u"missing" ? QStringLiteral("errado/main.db")
                                                              : QStringLiteral("main.db"));
    QByteArray before; // the main file's bytes, which nothing may change
    if (driver == u"QSQLITE") {
        // A good pair first, whose main file is then lost or spoilt.
        const QString ini = writeIni(dir.path(), QStringLiteral("init.ini"), settings);
        QProcess init;
        init.start(binaryPath(QStringLiteral("appserver")),
                   { QStringLiteral("init"), QStringLiteral("--config"), ini });
        QVERIFY(init.waitForFinished(60'000));
        QVERIFY2(init.exitCode() == 0, init.readAllStandardError().constData());
        // Changes the path in the missing state; otherwise mainPath is the file init has just
        // made. auth.db stays as init left it, so the main database is the one thing wrong.
        settings.insert(QStringLiteral("database/path"), mainPath);
        if (state != u"missing") {
            // 8192 bytes of x lack the header of an SQLite file. A file of zero bytes is
            // different: SQLite itself would open it as a new, empty database, so the server has
            // to notice that one by its own check.
            before = state == u"garbage" ? QByteArray(8192, 'x') : QByteArray();
            QVERIFY(writePrivateFile(mainPath, before));
        }
    }
    const QString ini = writeIni(dir.path(), QStringLiteral("appserver.ini"), settings);

    QProcess run;
    run.setProcessEnvironment(env);
    QStringList args { QStringLiteral("--config"), ini, QStringLiteral("--port"),
                       QStringLiteral("0") };
    // The upgrade command is given no port, so the list is replaced rather than extended.
    if (command == u"upgrade")
        args = QStringList { QStringLiteral("upgrade"), QStringLiteral("--config"), ini };
    run.start(binaryPath(QStringLiteral("appserver")), args);
    QVERIFY(run.waitForFinished(30'000));
    const QString err = QString::fromUtf8(run.readAllStandardError());
    QCOMPARE(run.exitCode(), 1);
    QVERIFY2(err.contains(refusal), qPrintable(err));
    if (driver == u"QSQLITE") {
        QFile main(mainPath);
        // By default SQLite creates a file it is asked to open, so a server that just opened the
        // path could leave one behind. The folder shows that it made no directories on the way
        // either.
        if (state == u"missing") {
            QVERIFY(!main.exists());
            QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("errado"))));
        } else {
            QVERIFY(main.open(QIODevice::ReadOnly));
            // The file must still be 8192 bytes of x, or still empty: a schema begun before the
            // refusal would show here.
            QCOMPARE(main.readAll(), before);
        }
    } else {
        const QString name = QStringLiteral("wrong-db-check");
        {
            // Connects with the test server's own credentials to the database the command was
            // pointed at. It must list no tables, so a refused upgrade has left no part of a
            // schema.
            QSqlDatabase db = testsupport::addPgConnection(
                testsupport::parsePgConnInfo(qEnvironmentVariable("MQA_TEST_PG")),
                settings.value(QStringLiteral("database/name")), name);
            QVERIFY2(db.open(), qPrintable(db.lastError().text()));
            QVERIFY2(db.tables().isEmpty(), qPrintable(db.tables().join(u',')));
        }
        QSqlDatabase::removeDatabase(name);
    }
}

// The modes are octal: 0710 lets the group pass through the folder without listing it, and 0640
// lets it read the main file. The refused row's zeros are not looked at, as the test returns
// before the modes are checked.
void tst_AppServer::initCreatesPrivateFiles_data()
{
    QTest::addColumn<QString>("readerGroup"); // "own": this process's group
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<int>("mainMode");
    QTest::addColumn<QString>("refusal"); // empty: init succeeds

    QTest::newRow("owner alone") << QString() << 0700 << 0600 << QString();
    QTest::newRow("main file shared with a group")
        << QStringLiteral("own") << 0710 << 0640 << QString();
    QTest::newRow("unknown group refused")
        << QStringLiteral("nao-existe-grupo-mqa") << 0 << 0
        << QStringLiteral("\"nao-existe-grupo-mqa\" (database/readerGroup) does not exist");
}

void tst_AppServer::initCreatesPrivateFiles()
{
    QFETCH(QString, readerGroup);
    QFETCH(int, folderMode);
    QFETCH(int, mainMode);
    QFETCH(QString, refusal);
    QString group = readerGroup;
    // The name is known just at run time. The process's own group is one it may give its files to
    // without being root. The name is copied at once, since getgrgid() returns storage that a
    // later call may overwrite.
    if (group == u"own") {
        const struct group *own = ::getgrgid(::getgid());
        QVERIFY(own);
        group = QString::fromLocal8Bit(own->gr_name);
    }
    // With the usual umask, in a folder that does not exist yet.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Two levels are missing, servidor and dados, so the mode of a parent folder that init creates
    // is tested as well as that of the last one.
    const QString top = dir.filePath(QStringLiteral("servidor"));
    const QString folder = top + QStringLiteral("/dados");
    const QString mainPath = folder + QStringLiteral("/main.db");
    const QString authPath = folder + QStringLiteral("/auth.db");
    QHash<QString, QString> settings { { QStringLiteral("database/path"), mainPath },
                                       { QStringLiteral("database/authPath"), authPath } };
    // The first row leaves the setting out altogether rather than writing an empty value.
    if (!group.isEmpty())
        settings.insert(QStringLiteral("database/readerGroup"), group);
    const QString ini = writeIni(dir.path(), QStringLiteral("appserver.ini"), settings);
    const auto run = [&](const QString &command) {
        // The child inherits this mask, under which ordinary creation gives files 0644 and folders
        // 0755. The tighter modes expected below therefore have to come from the server itself.
        // The test's own mask is put back before the lambda returns.
        const mode_t previous = ::umask(022);
        QProcess p;
        p.start(binaryPath(QStringLiteral("appserver")),
                { command, QStringLiteral("--config"), ini });
        const bool finished = p.waitForFinished(60'000);
        ::umask(previous);
        // A run that does not finish in time gives -1, which matches neither the 0 nor the 1 that
        // the callers expect.
        return std::pair { finished ? p.exitCode() : -1,
                           QString::fromUtf8(p.readAllStandardError()) };
    };
    const auto [status, err] = run(QStringLiteral("init"));
    if (!refusal.isEmpty()) {
        QCOMPARE(status, 1);
        QVERIFY2(err.contains(refusal), qPrintable(err));
        return;
    }
    QVERIFY2(status == 0, qPrintable(err));
    const auto mode = [](const QString &path) {
        struct stat st;
        // Keeps the nine permission bits and drops the file type. A path that cannot be examined
        // gives -1, so a missing file fails the comparison.
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
    };
    QCOMPARE(mode(top), folderMode);
    QCOMPARE(mode(folder), folderMode);
    QCOMPARE(mode(mainPath), mainMode);
    // The reader group is given main.db alone: auth.db must be 0600 in the shared row too.
    QCOMPARE(mode(authPath), 0600);

    // Files an older release or a hand left open go back to these modes.
    QVERIFY(QFile::setPermissions(
        mainPath, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    // By now main.db is 0644 and auth.db becomes 0640, each wider than its expected mode in both
    // rows.
    QVERIFY(
        QFile::setPermissions(authPath, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    // The schema is already the one init has just created, so upgrade must set the modes even when
    // there is no older version to bring forward.
    const auto [again, againErr] = run(QStringLiteral("upgrade"));
    QVERIFY2(again == 0, qPrintable(againErr));
    QCOMPARE(mode(mainPath), mainMode);
    QCOMPARE(mode(authPath), 0600);
}

void tst_AppServer::operatorCommand_data()
{
    // The driver column is created for whichever test is running, so the shared function serves
    // this test's QFETCH as well.
    initThenServe_data();
}

// The first operator of an installed, empty database, then a new password.
void tst_AppServer::operatorCommand()
{
    QFETCH(QString, driver);
    EmptyDatabase db(driver);
    REQUIRE_DATABASE(db);
    const QTemporaryDir &dir = db.dir;
    const QHash<QString, QString> &settings = db.settings;
    const QString ini = writeIni(dir.path(), QStringLiteral("appserver.ini"), settings);
    const QString first = dir.filePath(QStringLiteral("primeira.txt"));
    const QString second = dir.filePath(QStringLiteral("segunda.txt"));
    const QString empty = dir.filePath(QStringLiteral("vazia.txt"));
    // The first password ends in a line break and the second does not, and both must work at
    // login. A file holding nothing but a line break must count as an empty password.
    QVERIFY(writePrivateFile(first, "Primeira senha do administrador\n"));
    QVERIFY(writePrivateFile(second, "outra-senha-2"));
    QVERIFY(writePrivateFile(empty, "\n"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("MQA_TOKEN_SECRET"), QStringLiteral("segredo-do-teste-do-appserver"));
    // Here --config comes before the command, while the other tests put it after, so the server
    // has to accept both orders.
    const auto run = [&](const QStringList &args) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(binaryPath(QStringLiteral("appserver")),
                QStringList { QStringLiteral("--config"), ini } + args);
        const bool finished = p.waitForFinished(60'000);
        return std::pair { finished ? p.exitCode() : -1,
                           QString::fromUtf8(p.readAllStandardError()) };
    };
    // Without more, the command names branch 0001 but gives no --branch-name, which is the form
    // that needs the branch to exist already.
    const auto add = [](const QString &passwordFile, const QStringList &more = {}) {
        return QStringList { QStringLiteral("operator"),
                             QStringLiteral("add"),
                             QStringLiteral("ADM01"),
                             QStringLiteral("--name"),
                             QStringLiteral("Administração"),
                             QStringLiteral("--branch"),
                             QStringLiteral("0001"),
                             QStringLiteral("--password-file"),
                             passwordFile }
        + more;
    };
    const auto password = [](const QString &code, const QString &passwordFile) {
        return QStringList { QStringLiteral("operator"), QStringLiteral("password"), code,
                             QStringLiteral("--password-file"), passwordFile };
    };

    // Declared once here and assigned again through std::tie below, since a structured binding
    // cannot be assigned as a whole.
    auto [status, err] = run({ QStringLiteral("init") });
    QVERIFY2(status == 0, qPrintable(err));

    // What the administrator gets wrong is refused with what to do, and
    // leaves the database as it was.
    const struct
    {
        QStringList args;
        QString says;
    } refused[] = {
        { add(first), QStringLiteral("A filial 0001 não existe; informe --branch-name") },
        { add(empty, { QStringLiteral("--branch-name"), QStringLiteral("Matriz") }),
          QStringLiteral("A senha precisa ter de 1 a 1024 bytes") },
        { password(QStringLiteral("ADM01"), second),
          QStringLiteral("O operador ADM01 não existe") },
        { { QStringLiteral("operator"), QStringLiteral("remove"), QStringLiteral("ADM01") },
          QStringLiteral("appserver operator add") },
    };
    // The entries run in order on one database, which makes the third a check of the first two:
    // ADM01 must still be unknown after two refused adds. The last asks for an operator action
    // that does not exist and must be shown the add command.
    for (const auto &r : refused) {
        std::tie(status, err) = run(r.args);
        QCOMPARE(status, 1);
        QVERIFY2(err.contains(r.says), qPrintable(err));
    }

    std::tie(status, err)
        = run(add(first, { QStringLiteral("--branch-name"), QStringLiteral("Matriz") }));
    QVERIFY2(status == 0, qPrintable(err));
    // Branch 0001 exists by now, so leaving out its name is no longer the error, and the refusal
    // must be about the operator.
    std::tie(status, err) = run(add(second));
    QCOMPARE(status, 1);
    QVERIFY2(err.contains(u"O operador ADM01 já existe"_s), qPrintable(err));

    ServerProcess server;
    QVERIFY2(server.start(binaryPath(QStringLiteral("appserver")), ini, env),
             qPrintable(server.error()));
    const auto login = [&](const QString &secret) {
        return exchange(server.port(),
                        postRequest("/login",
                                    Cbor::encode(Variant(VariantMap {
                                        { QStringLiteral("operator"), Variant("ADM01") },
                                        { QStringLiteral("password"), Variant(secret) } }))));
    };
    RawReply r = login(QStringLiteral("Primeira senha do administrador"));
    QCOMPARE(r.status, 200);
    QCOMPARE(decoded(r).value(QStringLiteral("branch")), Variant("0001"));

    // The change is made by a second process while the server runs. The old password must then
    // give 401 and the new one 200, so the server may not go on using what it read at the first
    // login.
    std::tie(status, err) = run(password(QStringLiteral("ADM01"), second));
    QVERIFY2(status == 0, qPrintable(err));
    QCOMPARE(login(QStringLiteral("Primeira senha do administrador")).status, 401);
    QCOMPARE(login(QStringLiteral("outra-senha-2")).status, 200);
    server.stop();
}

// In the second row the server's role is no superuser: it can create roles and owns the database,
// and init must manage to set up the client's role with that much.
void tst_AppServer::clientRoleIsBounded_data()
{
    QTest::addColumn<bool>("superuser"); // the server's own role
    QTest::newRow("server role is a superuser") << true;
    QTest::newRow("server role owns the database, may create roles") << false;
}

// Runs on PostgreSQL alone. init creates a restricted role for clients; the test connects as that
// role first with no server running, to read its limits and rights, and then beside a running
// server, to see the limits enforced.
void tst_AppServer::clientRoleIsBounded()
{
    QFETCH(bool, superuser);
    const QString connInfo = qEnvironmentVariable("MQA_TEST_PG");
    if (connInfo.isEmpty())
        MQA_SKIP_WITHOUT_PG("no PostgreSQL server (MQA_TEST_PG)");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const auto adminKeys = testsupport::parsePgConnInfo(connInfo);
    // A copy whose user and password become the client's further down, while adminKeys goes on
    // serving asAdmin().
    auto keys = adminKeys;
    // Roles belong to the whole PostgreSQL server rather than to one database, so the process id
    // keeps two runs on it apart: process 4321 uses mqa_cli_4321 and mqa_srv_4321.
    const QString pid = QString::number(QCoreApplication::applicationPid());
    const QString role = QStringLiteral("mqa_cli_") + pid;
    const QString serverRole = QStringLiteral("mqa_srv_") + pid;
    // Runs the statements in order on a connection opened for this call. After the first failure,
    // or when the connection does not open, the rest are skipped and the result is false.
    const auto asAdmin = [&](const QStringList &statements) {
        const QString name = QStringLiteral("admin-") + pid;
        bool ok = true;
        {
            QSqlDatabase admin
                = testsupport::addPgConnection(adminKeys, adminKeys.value(u"dbname"_s), name);
            ok = admin.open();
            for (const QString &sql : statements) {
                QSqlQuery q(admin);
                if (ok && !q.exec(sql)) {
                    qWarning().noquote() << sql << q.lastError().text();
                    ok = false;
                }
            }
        }
        QSqlDatabase::removeDatabase(name);
        return ok;
    };
    // Dropped after the database, which holds what they were granted.
    const auto dropRoles = qScopeGuard([&] {
        // IF EXISTS matters because the superuser row does not create serverRole, and a test may
        // end before init has made the other role.
        asAdmin({ QStringLiteral("DROP ROLE IF EXISTS ") + role,
                  QStringLiteral("DROP ROLE IF EXISTS ") + serverRole });
    });
    LoginFixture pg;
    QString error;
    QVERIFY2(pg.createPostgres(connInfo, &error, false), qPrintable(error));
    // Scope guards run in reverse order of declaration, so this one comes before dropRoles.
    // PostgreSQL refuses to drop a role that still owns a database or holds rights in one.
    const auto drop = qScopeGuard([&] { pg.dropPostgres(); });
    QHash<QString, QString> settings = pg.settings;
    if (!superuser) {
        // The role has to exist before the database can be given to it. The settings changed below
        // make the server log in as this role, while asAdmin() keeps the administrator's keys.
        QVERIFY(
            asAdmin({ QStringLiteral("CREATE ROLE %1 LOGIN CREATEROLE PASSWORD 'senha-do-servidor'")
                          .arg(serverRole),
                      QStringLiteral("ALTER DATABASE %1 OWNER TO %2")
                          .arg(settings.value(QStringLiteral("database/name")), serverRole) }));
        settings.insert(QStringLiteral("database/user"), serverRole);
        settings.insert(QStringLiteral("database/password"), QStringLiteral("senha-do-servidor"));
    }
    settings.insert(QStringLiteral("database/clientRole"), role);
    // This limit and the next are read back from PostgreSQL below, as a rolconnlimit of 3 and a
    // statement_timeout of 800ms.
    settings.insert(QStringLiteral("database/clientConnectionLimit"), QStringLiteral("3"));
    settings.insert(QStringLiteral("database/clientStatementTimeoutMs"), QStringLiteral("800"));
    const QString ini = writeIni(dir.path(), QStringLiteral("appserver.ini"), settings);
    const QString passwordFile = dir.filePath(QStringLiteral("cliente.txt"));
    QVERIFY(writePrivateFile(passwordFile, "senha-do-cliente"));
    QProcess init;
    init.start(binaryPath(QStringLiteral("appserver")),
               { QStringLiteral("init"), QStringLiteral("--config"), ini,
                 QStringLiteral("--client-password-file"), passwordFile });
    QVERIFY(init.waitForFinished(60'000));
    QVERIFY2(init.exitCode() == 0, init.readAllStandardError().constData());

    keys.insert(QStringLiteral("user"), role);
    keys.insert(QStringLiteral("password"), QStringLiteral("senha-do-cliente"));
    const QString database = settings.value(QStringLiteral("database/name"));
    {
        QSqlDatabase client = testsupport::addPgConnection(keys, database, QStringLiteral("cli"));
        QVERIFY2(client.open(), qPrintable(client.lastError().text()));
        QSqlQuery q(client);
        // A setting stored for a role takes effect when a session begins, so a fresh connection
        // shows what init has set without the client asking for it.
        QVERIFY(q.exec(QStringLiteral("SHOW statement_timeout")) && q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("800ms"));
        QVERIFY(q.exec(QStringLiteral("SELECT rolconnlimit FROM pg_roles WHERE rolname = "
                                      "current_user"))
                && q.next());
        QCOMPARE(q.value(0).toInt(), 3);
        // OPERADOR may be read but not changed: this must succeed, and the DELETE in the list
        // below must fail.
        QVERIFY(q.exec(QStringLiteral("SELECT COUNT(*) FROM OPERADOR")));
        // What it does not need, it cannot do.
        for (const char *sql :
             { "CREATE TEMP TABLE t (x int)", "CREATE TABLE public.t (x int)",
               "SELECT * FROM SENHAOPERADOR", "SELECT * FROM PROJETO", "DELETE FROM OPERADOR" })
            QVERIFY2(!q.exec(QLatin1String(sql)), sql);
    }
    // The second connection uses the name cli again, so the first has to be removed, after the
    // block above has ended its handle and query.
    QSqlDatabase::removeDatabase(QStringLiteral("cli"));

    // The limits are defaults the client can lift; a serving appserver
    // holds them anyway.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("MQA_TOKEN_SECRET"), QStringLiteral("segredo-do-teste-do-appserver"));
    ServerProcess server;
    QVERIFY2(server.start(binaryPath(QStringLiteral("appserver")), ini, env),
             qPrintable(server.error()));
    {
        QSqlDatabase client = testsupport::addPgConnection(keys, database, QStringLiteral("cli"));
        QVERIFY2(client.open(), qPrintable(client.lastError().text()));
        QSqlQuery q(client);
        // With this timeout and the next at 0, PostgreSQL itself no longer ends anything here, so
        // the cancel and the disconnect that follow have to come from the running server.
        QVERIFY(q.exec(QStringLiteral("SET statement_timeout = 0")));
        QVERIFY(q.exec(QStringLiteral("SET idle_in_transaction_session_timeout = 0")));
        // What the lookups read still works.
        for (const char *table : { "FILIAL", "GRUPOPROJETO", "OPERADOR", "CLIENTE" })
            QVERIFY2(q.exec(QStringLiteral("SELECT COUNT(*) FROM ") + QLatin1String(table)), table);
        // The bound is far above the watch's 0.8 s, so a loaded machine meets
        // it, and far below the statement's own minute.
        QElapsedTimer clock;
        clock.start();
        QVERIFY2(!q.exec(QStringLiteral("SELECT pg_sleep(60)")), "a 60 s statement ran to its end");
        // Failure alone would not be enough: a statement ended after 45 s would pass the line
        // above but not this one.
        QVERIFY2(clock.elapsed() < 30'000, QByteArray::number(clock.elapsed()).constData());
        // Cancelling the statement must leave the session usable, so this query has to succeed. It
        // also gives the process id by which the watcher finds the session.
        QVERIFY(q.exec(QStringLiteral("SELECT pg_backend_pid()")) && q.next());
        const int backend = q.value(0).toInt();
        // A transaction left open is ended too: watched from a second
        // connection, since a statement on this one would end its idleness.
        QVERIFY(q.exec(QStringLiteral("BEGIN")));
        // After this nothing more is sent on the connection, so the session sits idle inside its
        // open transaction.
        QVERIFY(q.exec(QStringLiteral("SELECT COUNT(*) FROM OPERADOR")));
        {
            QSqlDatabase watcher
                = testsupport::addPgConnection(keys, database, QStringLiteral("watcher"));
            QVERIFY2(watcher.open(), qPrintable(watcher.lastError().text()));
            QSqlQuery w(watcher);
            const QString alive
                = QStringLiteral("SELECT 1 FROM pg_stat_activity WHERE pid = %1").arg(backend);
            // pg_stat_activity has a row for each live session, so no row for this pid means that
            // the session itself is gone, not just its transaction. The check is repeated for up
            // to 30 s, and exec() must succeed too, so a failing watcher query cannot pass for an
            // empty result.
            QTRY_VERIFY2_WITH_TIMEOUT(w.exec(alive) && !w.next(),
                                      "the idle transaction was left open", 30'000);
        }
        QSqlDatabase::removeDatabase(QStringLiteral("watcher"));
        // The client notices the loss at its next statement, which must fail because its session
        // has ended.
        QVERIFY2(!q.exec(QStringLiteral("SELECT 1")), "the idle transaction was left open");
    }
    QSqlDatabase::removeDatabase(QStringLiteral("cli"));
    server.stop();
    // Ties the failed pg_sleep to the server: the log must show its own cancel, which a statement
    // that failed for another reason would not leave.
    QVERIFY2(server.log().contains("statement cancelled"), server.log().constData());
}

// Creates a QCoreApplication, so the tests need no display. The moc include below is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(tst_AppServer)
#include "tst_appserver.moc"
