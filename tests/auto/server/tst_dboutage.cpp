// The server across outages of its database server, PostgreSQL and
// Firebird: a restart costs no failed request, a database that is down is a
// 503 with a message for the person, and the server recovers when it comes
// back. Each body runs a database server of its own (scripts/pgserver.sh,
// scripts/fbserver.sh), since it stops and starts it.
#include "cbor.h"
#include "fbtest.h"
#include "httptestsupport.h"
#include "pgtest.h"
#include "resultenvelope.h"
#include "variant.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Turns a reply body that is not CBOR into a marker text. callAtOnce runs this inside std::thread,
// where an escaping exception would end the whole test program; the marker just fails the
// comparison and is reported.
Variant decoded(const RawReply &r)
{
    try {
        return Cbor::decode(r.body);
    } catch (const std::exception &) {
        return Variant(QStringLiteral("<undecodable>"));
    }
}

QByteArray loginRequest()
{
    return postRequest("/login",
                       Cbor::encode(Variant(VariantMap {
                           { QStringLiteral("operator"), Variant("GERENTE1") },
                           { QStringLiteral("password"), Variant(LoginFixture::testPassword) } })));
}

} // namespace

// Each test function runs once per driver row of initTestCase_data. init starts a database server,
// fills it, starts the application server on top of it and logs in; cleanup takes them down in the
// opposite order, so no state passes from one body to the next.
class tst_DbOutage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase_data();
    void init();
    void cleanup();
    void restartCostsNoRequest();
    void outageIsServiceUnavailable();

private:
    // Runs the database server's script with action on this body's server.
    bool pg(const QString &action);
    // Sends the same call from `clients` connections at once; the statuses
    // and bodies that are not a success.
    QStringList callAtOnce(const QByteArray &path, const Variant &expected, int clients);

    // Holds the database server's env file and the application server's ini, so cleanup drops it
    // last.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_driver;
    // Path of the env file that the script is given with every action. While it is not empty there
    // is a database server to stop.
    QString m_env;
    LoginFixture m_db;
    ServerProcess m_server;
    QByteArray m_token;
    // Keeps the last result of callAtOnce, so that a check's condition and its message use the
    // same run of calls.
    QStringList m_failures;
};

// Succeeds when the script ends by itself with exit code 0 within 120 s; a timeout, a crash or
// another code all give false. MQA_SOURCE_DIR must name the source tree, since the script's path
// is resolved against it.
bool tst_DbOutage::pg(const QString &action)
{
    QProcess p;
    // The script's output goes straight to the test's own, so a failed start shows its reason
    // there.
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    const QString script
        = m_driver == u"QIBASE" ? u"scripts/fbserver.sh"_s : u"scripts/pgserver.sh"_s;
    p.start(QStringLiteral("bash"),
            { QDir(qEnvironmentVariable("MQA_SOURCE_DIR")).filePath(script), action, m_env });
    return p.waitForFinished(120'000) && p.exitStatus() == QProcess::NormalExit
        && p.exitCode() == 0;
}

void tst_DbOutage::initTestCase_data()
{
    QTest::addColumn<QString>("driver");
    QTest::newRow("postgresql") << u"QPSQL"_s;
    QTest::newRow("firebird") << u"QIBASE"_s;
}

void tst_DbOutage::init()
{
    QFETCH_GLOBAL(QString, driver);
    m_driver = driver;
    const bool fb = driver == u"QIBASE";
    // The suite's server must be there, though each body runs its own.
    if (!fb && qEnvironmentVariable("MQA_TEST_PG").isEmpty())
        MQA_SKIP_WITHOUT_PG("no PostgreSQL (MQA_TEST_PG)");
    if (fb && qEnvironmentVariable("MQA_TEST_FB").isEmpty())
        MQA_SKIP_WITHOUT_FB("no Firebird (MQA_TEST_FB)");
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Set before the start, so that cleanup runs the stop action even when the start fails
    // halfway. A skipped row returns earlier and leaves it empty.
    m_env = m_dir->filePath(QStringLiteral("db.env"));
    QVERIFY(pg(QStringLiteral("start")));
    QFile env(m_env);
    QVERIFY(env.open(QIODevice::ReadOnly));
    // The script leaves the connection text in the env file. A line MQA_TEST_PG='abc' gives abc:
    // the name and the equals sign are cut off and the quotes removed. If several lines match, the
    // last one counts.
    const QByteArray variable = fb ? QByteArray("MQA_TEST_FB=") : QByteArray("MQA_TEST_PG=");
    QString connInfo;
    for (const QByteArray &line : env.readAll().split('\n')) {
        if (line.startsWith(variable))
            connInfo = QString::fromUtf8(line.mid(variable.size())).remove(u'\'');
    }
    QString error;
    QVERIFY2(fb ? m_db.createFirebird(connInfo, &error) : m_db.createPostgres(connInfo, &error),
             qPrintable(error));
    QHash<QString, QString> settings = m_db.settings;
    settings.insert({ { QStringLiteral("server/workers"), QStringLiteral("3") },
                      // Reads trust the operator check, so their own stale
                      // connection is what meets the restart.
                      { QStringLiteral("server/activeCacheMs"), QStringLiteral("600000") },
                      { QStringLiteral("login/threads"), QStringLiteral("1") } });
    const QString ini = writeIni(m_dir->path(), QStringLiteral("outage.ini"), settings);
    QProcessEnvironment processEnv = QProcessEnvironment::systemEnvironment();
    processEnv.insert(QStringLiteral("MQA_TOKEN_SECRET"),
                      QStringLiteral("segredo-da-queda-0123456"));
    QVERIFY2(m_server.start(binaryPath(QStringLiteral("appserver_testhost")), ini, processEnv),
             qPrintable(m_server.error()));
    // The first login proves the whole chain works before a test disturbs it, and gives the token
    // that the later calls carry.
    const RawReply r = exchange(m_server.port(), loginRequest());
    QCOMPARE(r.status, 200);
    m_token = decoded(r).value(QStringLiteral("token")).toString().toLatin1();
}

void tst_DbOutage::cleanup()
{
    if (QTest::currentTestFailed() || qEnvironmentVariableIsSet("MQA_SHOW_LOG"))
        qWarning().noquote() << m_server.log().right(6000);
    // The application server goes before its database, so its shutdown does not run into an
    // outage.
    if (m_server.isRunning()) {
        m_server.process().terminate();
        m_server.process().waitForFinished(15'000);
    }
    if (!m_env.isEmpty())
        pg(QStringLiteral("stop"));
    m_env.clear();
    m_dir.reset();
}

// Runs one thread and one connection per client and waits for them all, so the captured references
// stay valid. Nothing is asserted inside the threads; each mismatch becomes a line such as "503
// <body>", and an empty list means success.
QStringList tst_DbOutage::callAtOnce(const QByteArray &path, const Variant &expected, int clients)
{
    QStringList failures;
    std::mutex mutex;
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            const RawReply r = exchange(
                m_server.port(),
                postRequest(path,
                            Cbor::encode(Variant(VariantArray { Variant(QString::number(c)) })),
                            m_token),
                30'000);
            const Variant v = decoded(r);
            if (r.status != 200 || v != expected) {
                // Guards the one list that the threads share; the calls themselves run without the
                // lock.
                std::lock_guard lock(mutex);
                failures << QStringLiteral("%1 %2").arg(r.status).arg(QString::fromUtf8(r.body));
            }
        });
    }
    for (auto &t : threads)
        t.join();
    return failures;
}

void tst_DbOutage::restartCostsNoRequest()
{
    // The answer Banco must give both before and after the restart.
    const Variant operators(2);
    const Variant saved = Envelope::ok(Variant());
    // Every worker holds a connection before the restart.
    for (int round = 0; round < 3; ++round)
        QVERIFY2((m_failures = callAtOnce("/Teste.rdmEco/Banco", operators, 6)).isEmpty(),
                 qPrintable(m_failures.join(u'\n')));

    // The connections opened by the rounds above are now dead. Login, reads and saves must each
    // get through without the client seeing an error.
    QVERIFY(pg(QStringLiteral("restart")));
    QCOMPARE(exchange(m_server.port(), loginRequest()).status, 200);
    for (int round = 0; round < 3; ++round) {
        QVERIFY2((m_failures = callAtOnce("/Teste.rdmEco/Banco", operators, 6)).isEmpty(),
                 qPrintable(m_failures.join(u'\n')));
        QVERIFY2((m_failures = callAtOnce("/Teste.rdmEco/Grava", saved, 3)).isEmpty(),
                 qPrintable(m_failures.join(u'\n')));
    }

    // After the first restart reads came before the saves. Here saves are the first calls, so a
    // save itself has to cope with the dead connection.
    QVERIFY(pg(QStringLiteral("restart")));
    for (int round = 0; round < 3; ++round)
        QVERIFY2((m_failures = callAtOnce("/Teste.rdmEco/Grava", saved, 6)).isEmpty(),
                 qPrintable(m_failures.join(u'\n')));
}

void tst_DbOutage::outageIsServiceUnavailable()
{
    // The real module's calls, on a database that answers (this one lacks
    // the project tables): its failures are its own, answered with 200.
    const QByteArray branch = Cbor::encode(Variant(VariantArray { Variant(u"0001"_s) }));
    const QByteArray note = Cbor::encode(
        Variant(VariantArray { Variant(u"0001"_s), Variant(u"T1"_s), Variant(u"00001"_s) }));
    // Used twice: with the database up, where the module's own failure comes back with status 200,
    // and again during the outage, where the same calls must give 503.
    const QList<std::pair<QByteArray, QByteArray>> real {
        { "/MQA08000.rdmAnCritProj/GetVdFilial", branch },
        { "/MQA08000.rdmAnCritProj/GetRespAtiv", note },
    };
    for (const auto &[path, body] : real) {
        const RawReply r = exchange(m_server.port(), postRequest(path, body, m_token));
        QCOMPARE(r.status, 200);
        QVERIFY2(r.body.contains("Tente novamente"), r.body.constData());
    }

    QVERIFY(pg(QStringLiteral("halt")));
    // A failing check leaves the function early, and the guard then brings the database back. It
    // is not dismissed, so it also restarts once more at the normal end.
    const auto restart = qScopeGuard([this] { pg(QStringLiteral("restart")); });

    QList<std::pair<QByteArray, QByteArray>> calls {
        { "/Teste.rdmEco/Banco", Cbor::encode(Variant(VariantArray {})) },
        { "/Teste.rdmEco/Grava", Cbor::encode(Variant(VariantArray {})) },
    };
    calls += real;
    for (const auto &[path, body] : calls) {
        const RawReply r = exchange(m_server.port(), postRequest(path, body, m_token));
        QCOMPARE(r.status, 503);
        QVERIFY2(decoded(r).toString().contains(QStringLiteral("banco de dados")),
                 r.body.constData());
        // The message is meant for a person, so the database's address must not appear in it.
        QVERIFY(!r.body.contains("127.0.0.1"));
    }
    const RawReply login = exchange(m_server.port(), loginRequest());
    QCOMPARE(login.status, 503);
    QVERIFY2(decoded(login).toString().contains(QStringLiteral("banco de dados")),
             login.body.constData());
    const RawReply health = exchange(m_server.port(), "GET /health HTTP/1.1\r\n\r\n");
    QCOMPARE(health.status, 503);
    QVERIFY(health.body.contains("unreachable"));

    // The same application server process has to recover by itself: first /health, then four calls
    // at once, then a login.
    QVERIFY(pg(QStringLiteral("restart")));
    QCOMPARE(exchange(m_server.port(), "GET /health HTTP/1.1\r\n\r\n").status, 200);
    QVERIFY2((m_failures = callAtOnce("/Teste.rdmEco/Banco", Variant(2), 4)).isEmpty(),
             qPrintable(m_failures.join(u'\n')));
    QCOMPARE(exchange(m_server.port(), loginRequest()).status, 200);
}

QTEST_GUILESS_MAIN(tst_DbOutage)
#include "tst_dboutage.moc"
