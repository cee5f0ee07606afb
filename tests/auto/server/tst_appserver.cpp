// The real appserver: "init" with demo data, login as a demo manager and a
// call of the project analysis module, on each database.
#include "cbor.h"
#include "httptestsupport.h"
#include "pgtest.h"
#include "variant.h"

#include <QCoreApplication>
#include <QFile>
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

const QString demoPassword = QStringLiteral("demo-senha-123");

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
    QHash<QString, QString> settings;
    bool ready = false;
    bool skip = false;
    QString why;

    explicit EmptyDatabase(const QString &driver)
    {
        if (!dir.isValid()) {
            why = QStringLiteral("no temporary folder");
        } else if (driver == u"QSQLITE") {
            settings = { { QStringLiteral("database/path"),
                           dir.filePath(QStringLiteral("main.db")) },
                         { QStringLiteral("database/authPath"),
                           dir.filePath(QStringLiteral("auth.db")) } };
            ready = true;
        } else if (const QString connInfo = qEnvironmentVariable("MQA_TEST_PG");
                   connInfo.isEmpty()) {
            skip = qEnvironmentVariable("MQA_REQUIRE_PG") != u"1";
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
    Q_DISABLE_COPY_MOVE(EmptyDatabase)

private:
    bool m_pg = false;
};

} // namespace

class tst_AppServer : public QObject
{
    Q_OBJECT

private slots:
    void initThenServe_data();
    void initThenServe();
    void schemaVersionGatesServing_data();
    void schemaVersionGatesServing();
    void initCreatesPrivateFiles_data();
    void initCreatesPrivateFiles();
    void operatorCommand_data();
    void operatorCommand();
    void clientRoleIsBounded();
};

void tst_AppServer::initThenServe_data()
{
    QTest::addColumn<QString>("driver");
    QTest::newRow("SQLite") << QStringLiteral("QSQLITE");
    QTest::newRow("PostgreSQL") << QStringLiteral("QPSQL");
}

void tst_AppServer::initThenServe()
{
    QFETCH(QString, driver);
    EmptyDatabase db(driver);
    if (!db.ready) {
        if (db.skip)
            QSKIP(qPrintable(db.why));
        QFAIL(qPrintable(db.why));
    }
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
    env.insert(QStringLiteral("MQA_TOKEN_SECRET"), QStringLiteral("segredo-do-teste-do-appserver"));

    QProcess init;
    init.setProcessEnvironment(env);
    init.start(binaryPath(QStringLiteral("appserver")),
               { QStringLiteral("init"), QStringLiteral("--config"), ini, QStringLiteral("--demo"),
                 QStringLiteral("--projects"), QStringLiteral("20"), QStringLiteral("--seed"),
                 QStringLiteral("7"), QStringLiteral("--demo-password-file"), passwordFile });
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
    QCOMPARE(session.value(QStringLiteral("branch")), Variant("0001"));
    const QByteArray token = session.value(QStringLiteral("token")).toString().toLatin1();

    r = exchange(server.port(),
                 postRequest("/MQA08000.rdmAnCritProj/GetVdFilial",
                             Cbor::encode(Variant(VariantArray { Variant("0001") })), token));
    QCOMPARE(r.status, 200);
    const Variant envelope = decoded(r);
    QCOMPARE(envelope.value(QStringLiteral("ok")), Variant(true));
    QVERIFY(envelope.value(QStringLiteral("data")).isPacket());

    server.process().terminate();
    QVERIFY(server.process().waitForFinished(15'000));
    QCOMPARE(server.process().exitCode(), 0);
}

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
        << QStringLiteral("newer");
}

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
    QCOMPARE(exchange(server.port(), "GET /health HTTP/1.1\r\nHost: x\r\n\r\n").status, 200);
    server.process().terminate();
    QVERIFY(server.process().waitForFinished(15'000));
}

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
    if (group == u"own") {
        const struct group *own = ::getgrgid(::getgid());
        QVERIFY(own);
        group = QString::fromLocal8Bit(own->gr_name);
    }
    // With the usual umask, in a folder that does not exist yet.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("dados"));
    const QString mainPath = folder + QStringLiteral("/main.db");
    const QString authPath = folder + QStringLiteral("/auth.db");
    QHash<QString, QString> settings { { QStringLiteral("database/path"), mainPath },
                                       { QStringLiteral("database/authPath"), authPath } };
    if (!group.isEmpty())
        settings.insert(QStringLiteral("database/readerGroup"), group);
    const QString ini = writeIni(dir.path(), QStringLiteral("appserver.ini"), settings);
    const auto run = [&](const QString &command) {
        const mode_t previous = ::umask(022);
        QProcess p;
        p.start(binaryPath(QStringLiteral("appserver")),
                { command, QStringLiteral("--config"), ini });
        const bool finished = p.waitForFinished(60'000);
        ::umask(previous);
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
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
    };
    QCOMPARE(mode(folder), folderMode);
    QCOMPARE(mode(mainPath), mainMode);
    QCOMPARE(mode(authPath), 0600);

    // Files an older release or a hand left open go back to these modes.
    QVERIFY(QFile::setPermissions(mainPath, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup
                                      | QFile::ReadOther));
    QVERIFY(QFile::setPermissions(authPath, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    const auto [again, againErr] = run(QStringLiteral("upgrade"));
    QVERIFY2(again == 0, qPrintable(againErr));
    QCOMPARE(mode(mainPath), mainMode);
    QCOMPARE(mode(authPath), 0600);
}

void tst_AppServer::operatorCommand_data()
{
    initThenServe_data();
}

// The first operator of an installed, empty database, then a new password.
void tst_AppServer::operatorCommand()
{
    QFETCH(QString, driver);
    EmptyDatabase db(driver);
    if (!db.ready) {
        if (db.skip)
            QSKIP(qPrintable(db.why));
        QFAIL(qPrintable(db.why));
    }
    const QTemporaryDir &dir = db.dir;
    const QHash<QString, QString> &settings = db.settings;
    const QString ini = writeIni(dir.path(), QStringLiteral("appserver.ini"), settings);
    const QString first = dir.filePath(QStringLiteral("primeira.txt"));
    const QString second = dir.filePath(QStringLiteral("segunda.txt"));
    const QString empty = dir.filePath(QStringLiteral("vazia.txt"));
    QVERIFY(writePrivateFile(first, "Primeira senha do administrador\n"));
    QVERIFY(writePrivateFile(second, "outra-senha-2"));
    QVERIFY(writePrivateFile(empty, "\n"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("MQA_TOKEN_SECRET"), QStringLiteral("segredo-do-teste-do-appserver"));
    const auto run = [&](const QStringList &args) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(binaryPath(QStringLiteral("appserver")),
                QStringList { QStringLiteral("--config"), ini } + args);
        const bool finished = p.waitForFinished(60'000);
        return std::pair { finished ? p.exitCode() : -1,
                           QString::fromUtf8(p.readAllStandardError()) };
    };
    const auto add = [](const QString &passwordFile, const QStringList &more = {}) {
        return QStringList { QStringLiteral("operator"), QStringLiteral("add"),
                             QStringLiteral("ADM01"), QStringLiteral("--name"),
                             QStringLiteral("Administração"), QStringLiteral("--branch"),
                             QStringLiteral("0001"), QStringLiteral("--password-file"),
                             passwordFile }
        + more;
    };
    const auto password = [](const QString &code, const QString &passwordFile) {
        return QStringList { QStringLiteral("operator"), QStringLiteral("password"), code,
                             QStringLiteral("--password-file"), passwordFile };
    };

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
    for (const auto &r : refused) {
        std::tie(status, err) = run(r.args);
        QCOMPARE(status, 1);
        QVERIFY2(err.contains(r.says), qPrintable(err));
    }

    std::tie(status, err)
        = run(add(first, { QStringLiteral("--branch-name"), QStringLiteral("Matriz") }));
    QVERIFY2(status == 0, qPrintable(err));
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

    std::tie(status, err) = run(password(QStringLiteral("ADM01"), second));
    QVERIFY2(status == 0, qPrintable(err));
    QCOMPARE(login(QStringLiteral("Primeira senha do administrador")).status, 401);
    QCOMPARE(login(QStringLiteral("outra-senha-2")).status, 200);
    server.stop();
}

void tst_AppServer::clientRoleIsBounded()
{
    const QString connInfo = qEnvironmentVariable("MQA_TEST_PG");
    if (connInfo.isEmpty()) {
        QVERIFY2(qEnvironmentVariable("MQA_REQUIRE_PG") != u"1", "MQA_TEST_PG is empty");
        QSKIP("no PostgreSQL server (MQA_TEST_PG)");
    }
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    LoginFixture pg;
    QString error;
    QVERIFY2(pg.createPostgres(connInfo, &error, false), qPrintable(error));
    const auto drop = qScopeGuard([&] { pg.dropPostgres(); });
    const QString role
        = QStringLiteral("mqa_cli_") + QString::number(QCoreApplication::applicationPid());
    QHash<QString, QString> settings = pg.settings;
    settings.insert(QStringLiteral("database/clientRole"), role);
    settings.insert(QStringLiteral("database/clientConnectionLimit"), QStringLiteral("3"));
    const QString ini = writeIni(dir.path(), QStringLiteral("appserver.ini"), settings);
    const QString passwordFile = dir.filePath(QStringLiteral("cliente.txt"));
    QVERIFY(writePrivateFile(passwordFile, "senha-do-cliente"));
    QProcess init;
    init.start(binaryPath(QStringLiteral("appserver")),
               { QStringLiteral("init"), QStringLiteral("--config"), ini,
                 QStringLiteral("--client-password-file"), passwordFile });
    QVERIFY(init.waitForFinished(60'000));
    QVERIFY2(init.exitCode() == 0, init.readAllStandardError().constData());

    auto keys = testsupport::parsePgConnInfo(connInfo);
    const auto dropRole = qScopeGuard([&] {
        const QString name = QStringLiteral("drop-role");
        {
            QSqlDatabase admin = testsupport::addPgConnection(keys, keys.value(u"dbname"_s), name);
            if (admin.open())
                QSqlQuery(admin).exec(QStringLiteral("DROP ROLE IF EXISTS ") + role);
        }
        QSqlDatabase::removeDatabase(name);
    });
    keys.insert(QStringLiteral("user"), role);
    keys.insert(QStringLiteral("password"), QStringLiteral("senha-do-cliente"));
    const QString database = settings.value(QStringLiteral("database/name"));
    {
        QSqlDatabase client = testsupport::addPgConnection(keys, database, QStringLiteral("cli"));
        QVERIFY2(client.open(), qPrintable(client.lastError().text()));
        QSqlQuery q(client);
        QVERIFY(q.exec(QStringLiteral("SHOW statement_timeout")) && q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("30s"));
        QVERIFY(q.exec(QStringLiteral("SELECT rolconnlimit FROM pg_roles WHERE rolname = "
                                      "current_user"))
                && q.next());
        QCOMPARE(q.value(0).toInt(), 3);
        QVERIFY(q.exec(QStringLiteral("SELECT COUNT(*) FROM OPERADOR")));
        // What it does not need, it cannot do.
        for (const char *sql :
             { "CREATE TEMP TABLE t (x int)", "CREATE TABLE public.t (x int)",
               "SELECT * FROM SENHAOPERADOR", "SELECT * FROM PROJETO", "DELETE FROM OPERADOR" })
            QVERIFY2(!q.exec(QLatin1String(sql)), sql);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("cli"));
}

QTEST_GUILESS_MAIN(tst_AppServer)
#include "tst_appserver.moc"
