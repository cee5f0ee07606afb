/*
 * Drives a real server process over loopback sockets and checks the bytes that come back, the
 * process's log and its exit code. initTestCase builds a SQLite login database, starts a shared
 * server with tight limits and logs in for a token; with MQA_TEST_PG set it does the same over
 * PostgreSQL. Tests that need other limits start a short-lived server through startChanged. The
 * shared log grows over the whole run, and logHoldsNoSecrets reads lines that earlier tests
 * caused, so the order of the tests matters. Many tests end in verifyHealthy, which shows that the
 * server still serves after what was done to it.
 */
#include "cbor.h"
#include "checkresult.h"
#include "errors.h"
#include "httptestsupport.h"
#include "netconnection.h"
#include "netsession.h"
#include "pgtest.h"
#include "resultenvelope.h"
#include "testmodule.h"
#include "tokens.h"
#include "variant.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QTest>
#include <QUuid>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Given to the servers through the environment and to TokenSigner in the tests, so tokens made
// here, even back-dated ones, are accepted like the server's own.
const QByteArray secret = "segredo-de-teste-0123456789abcdef";
const QByteArray echoPath = "/Teste.rdmEco/Echo";

QByteArray cbor(const Variant &v)
{
    return Cbor::encode(v);
}

// Takes Variants instead of strings so that a row can also put a number where text belongs.
QByteArray loginBody(const Variant &op, const Variant &password)
{
    return cbor(Variant(VariantMap { { QStringLiteral("operator"), op },
                                     { QStringLiteral("password"), password } }));
}

// A body that cannot be decoded becomes a text holding the decoder's message, which then shows up
// in the output of the failed comparison.
Variant decoded(const RawReply &r)
{
    try {
        return Cbor::decode(r.body);
    } catch (const std::exception &e) {
        return Variant(QStringLiteral("<undecodable reply: %1>").arg(QString::fromUtf8(e.what())));
    }
}

// Each line in headers must bring its own CRLF; the one added here is the blank line that ends the
// header. No Content-Length is added, so the caller decides what is announced and what really
// follows.
QByteArray rawHeaderOnly(const QByteArray &path, const QByteArray &headers)
{
    return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers + "\r\n";
}

// The next reply on a keep-alive connection; data keeps what came after it.
RawReply nextReply(QTcpSocket &socket, QByteArray &data, int waitMs)
{
    // waitMs limits each wait for more bytes, not the whole reply. Bytes already in data are
    // parsed before the socket is read, which is how a reply that arrived together with the
    // previous one is found.
    RawReply r;
    qsizetype used = 0;
    while (!parseReply(data, r, &used) && socket.waitForReadyRead(waitMs))
        data += socket.readAll();
    data.remove(0, used);
    return r;
}

// Waits until the server's log shows one more slow call under way than
// before: a fixed sleep would hold only when the server is scheduled promptly.
bool waitForSlowCall(const ServerProcess &server, qsizetype before)
{
    // The count in before has to be taken before the request is sent, or a call that starts
    // quickly is already included and the wait runs out. A server started just for the test can
    // pass 0.
    return QTest::qWaitFor([&] { return server.log().count(TestModule::waitStarted) > before; },
                           60'000);
}

// Flips one character of a token's payload or signature part.
QByteArray tampered(QByteArray token, bool inSignature)
{
    // In "abcdefgh.XYZW" the dot is at 8, so the payload change hits index 5, the f, and the
    // signature change index 11, the Z. Swapping in A, or B where an A stood, guarantees a
    // different character while the length stays the same.
    const qsizetype dot = token.indexOf('.');
    const qsizetype at = inSignature ? dot + 3 : 5;
    token[at] = token[at] == 'A' ? 'B' : 'A';
    return token;
}

} // namespace

// Functions run in the order declared here. A _data function runs after initTestCase, so its rows
// can be built from m_token and the fixture's hashes.
class tst_HttpServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void health();
    void refusesToStartWithoutSecret();
    void login_data();
    void login();
    void loginFailuresLookAlike_data() { drivers(); }
    void loginFailuresLookAlike();
    void callCarriesOperatorAndConnection_data() { drivers(); }
    void callCarriesOperatorAndConnection();
    void callRoundTrip();
    void tokenFromAnotherInstance();
    void badRequests_data();
    void badRequests();
    void moduleFailureIsLoggedNotSent_data() { drivers(); }
    void moduleFailureIsLoggedNotSent();
    void databaseFailureIsLoggedNotSent();
    void largeAnswerStreams_data();
    void largeAnswerStreams();
    void streamBrokenOff_data();
    void streamBrokenOff();
    void clientGoneMidStream();
    void clientReadsStreamedAnswer_data();
    void clientReadsStreamedAnswer();

    void bodyLimit_data();
    void bodyLimit();
    void lyingContentLength();
    void headerLimit();
    void idleTimeout_data();
    void idleTimeout();
    void slowClientIsCutOff();
    void connectionLimit();
    void refusedBeforeTheBody_data();
    void refusedBeforeTheBody();
    void idleConnectionsLeaveHealthAnswered();
    void openingDeadline_data();
    void openingDeadline();
    void disconnectMidRequest_data();
    void disconnectMidRequest();
    void keepAliveAndPipelining();
    void expectContinue();
    void concurrentClients();
    void logHoldsNoSecrets();
    void tokenRenewal_data();
    void tokenRenewal();
    void everyRefusedTokenGetsTheSameReply();
    void logLinesAreOneEventEach();

    void loginFloodLeavesOthersServed();
    void loginFailuresSlowDown_data();
    void loginFailuresSlowDown();
    void strictHttp_data();
    void strictHttp();
    void misframedRefusedAtOnce_data();
    void misframedRefusedAtOnce();
    void deactivatedOperator_data() { drivers(); }
    void deactivatedOperator();
    void sqliteWritersTakeTurns();
    void privateFilesOnly_data();
    void privateFilesOnly();

    void sigtermFinishesRunningRequest_data();
    void sigtermFinishesRunningRequest();
    void sigtermWaitIsBounded();

private:
    // Sends an echo with the token that fits the server. A failing check returns from this helper
    // only; the caller goes on, with the test already marked as failed.
    void verifyHealthy(ServerProcess &server);
    bool startServer(ServerProcess &server, const QString &iniName,
                     const QHash<QString, QString> &settings, const LoginFixture &db);
    bool startServer(ServerProcess &server, const QString &iniName,
                     const QHash<QString, QString> &settings)
    {
        return startServer(server, iniName, settings, m_db);
    }
    // The usual limits with a few settings changed.
    bool startChanged(ServerProcess &server, const QString &iniName,
                      std::initializer_list<std::pair<const char *, const char *>> changes)
    {
        // Works on a copy, so a test's changes do not reach the limits of the servers started
        // after it.
        QHash<QString, QString> settings = m_limits;
        for (const auto &[key, value] : changes)
            settings[QLatin1String(key)] = QLatin1String(value);
        return startServer(server, iniName, settings, m_db);
    }
    // Adds the "driver" column and gives each row of rows once per database.
    static void addDriverColumn();
    // Both rows are added even when there is no PostgreSQL; FETCH_SERVER then skips the second one
    // when it runs.
    static void drivers()
    {
        addDriverColumn();
        QTest::newRow("SQLite") << QStringLiteral("QSQLITE");
        QTest::newRow("PostgreSQL") << QStringLiteral("QPSQL");
    }
    ServerProcess *serverFor(const QString &driver);

    // Holds the SQLite files and the ini files of the servers that startServer starts, so it has
    // to last for the whole run.
    QTemporaryDir m_dir;
    // Several server processes work on this one SQLite database. A test that changes an operator
    // in it must put the old value back.
    LoginFixture m_db;
    LoginFixture m_pgDb;
    ServerProcess m_server;
    ServerProcess m_pgServer; // same limits, over PostgreSQL; not started without one
    // Request and idle deadlines of a minute: what it answers within the
    // wait of a test was decided before any deadline. Started on first use.
    ServerProcess m_patient;
    QByteArray m_token; // of every server on m_db
    QByteArray m_pgToken; // of m_pgServer
    // Chooses by address: anything but m_pgServer gets the SQLite token. That suits a server
    // started inside a test as long as it uses m_db, whose password hashes the token was made
    // from.
    const QByteArray &tokenFor(const ServerProcess &server) const
    {
        return &server == &m_pgServer ? m_pgToken : m_token;
    }
    // Carries the token secret. Tests of a start without it remove the variable from a copy.
    QProcessEnvironment m_env;
    // The base for startChanged, and what the shared servers run with.
    QHash<QString, QString> m_limits;
};

bool tst_HttpServer::startServer(ServerProcess &server, const QString &iniName,
                                 const QHash<QString, QString> &settings, const LoginFixture &db)
{
    QHash<QString, QString> all = db.settings;
    // Inserted second, so settings win over the fixture's values for the same key. health() relies
    // on this to point database/path at a file that cannot be opened.
    all.insert(settings);
    const QString ini = writeIni(m_dir.path(), iniName, all);
    if (server.start(binaryPath(QStringLiteral("appserver_testhost")), ini, m_env))
        return true;
    qWarning().noquote() << server.error();
    return false;
}

void tst_HttpServer::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QString error;
    QVERIFY2(m_db.createSqlite(m_dir.path(), &error), qPrintable(error));
    m_env = QProcessEnvironment::systemEnvironment();
    m_env.insert(QStringLiteral("MQA_TOKEN_SECRET"), QString::fromLatin1(secret));
    // Tests count on these numbers: tokenRenewal on the 600 s lifetime, bodyLimit on 65536 bytes,
    // headerLimit on 4096, and slowClientIsCutOff on the 2000 ms for a whole request. Changing one
    // here means changing its test too.
    m_limits = {
        { QStringLiteral("server/workers"), QStringLiteral("4") },
        { QStringLiteral("server/tokenLifetime"), QStringLiteral("600") },
        { QStringLiteral("limits/maxBodyBytes"), QStringLiteral("65536") },
        { QStringLiteral("limits/maxHeaderBytes"), QStringLiteral("4096") },
        { QStringLiteral("limits/idleTimeoutMs"), QStringLiteral("1500") },
        { QStringLiteral("limits/requestTimeoutMs"), QStringLiteral("2000") },
        { QStringLiteral("limits/maxConnections"), QStringLiteral("64") },
    };
    QVERIFY(startServer(m_server, QStringLiteral("main.ini"), m_limits));

    // This login gives the token for the tests on m_db and leaves the "POST /login 200" line that
    // logHoldsNoSecrets looks for.
    const RawReply r = exchange(
        m_server.port(), postRequest("/login", loginBody("GERENTE1", LoginFixture::testPassword)));
    QCOMPARE(r.status, 200);
    m_token = decoded(r).value(QStringLiteral("token")).toString().toLatin1();
    QVERIFY(!m_token.isEmpty());

    const QString pg = qEnvironmentVariable("MQA_TEST_PG");
    // Without PostgreSQL the rest is left out and m_pgServer keeps no port, which serverFor reads
    // as a reason to skip. Where pgRequired() says it must be there, the run fails instead of
    // skipping silently.
    if (pg.isEmpty()) {
        QVERIFY2(!testsupport::pgRequired(), "MQA_TEST_PG is empty");
        return;
    }
    QVERIFY2(m_pgDb.createPostgres(pg, &error), qPrintable(error));
    QVERIFY(startServer(m_pgServer, QStringLiteral("pg.ini"), m_limits, m_pgDb));
    // Its hashes are its own, and tokens carry the hash's fingerprint.
    const RawReply pgLogin
        = exchange(m_pgServer.port(),
                   postRequest("/login", loginBody("GERENTE1", LoginFixture::testPassword)));
    QCOMPARE(pgLogin.status, 200);
    m_pgToken = decoded(pgLogin).value(QStringLiteral("token")).toString().toLatin1();
}

void tst_HttpServer::cleanupTestCase()
{
    // The server goes first: by default PostgreSQL refuses to drop a database that still has
    // connections.
    if (m_pgServer.isRunning()) {
        m_pgServer.process().terminate();
        m_pgServer.process().waitForFinished(10'000);
    }
    m_pgDb.dropPostgres();

    // After everything above, the server still stops cleanly: no connection
    // left in use, and a sanitizer build has found nothing to report.
    m_server.process().terminate();
    QVERIFY(m_server.process().waitForFinished(15'000));
    // Read after the process has ended, so that what it writes on its way out is included.
    const QByteArray log = m_server.log();
    QVERIFY2(!log.contains("runtime error:") && !log.contains("Sanitizer")
                 && !log.contains("QSqlDatabase"),
             log.right(4000).constData());
    QCOMPARE(m_server.process().exitCode(), 0);
}

void tst_HttpServer::addDriverColumn()
{
    QTest::addColumn<QString>("driver");
}

// A null result means the test is to be skipped, not that it failed; it comes back when
// initTestCase started no PostgreSQL server.
ServerProcess *tst_HttpServer::serverFor(const QString &driver)
{
    if (driver == u"QSQLITE")
        return &m_server;
    return m_pgServer.port() != 0 ? &m_pgServer : nullptr;
}

// A macro, not a function, because the skip has to return from the test itself. It declares driver
// and server in the test's scope, so the test must have a "driver" column and must not use those
// names for anything else.
#define FETCH_SERVER()                                                                             \
    QFETCH(QString, driver);                                                                       \
    ServerProcess *server = serverFor(driver);                                                     \
    if (!server)                                                                                   \
        MQA_SKIP_WITHOUT_PG("no PostgreSQL server (MQA_TEST_PG)");

void tst_HttpServer::verifyHealthy(ServerProcess &server)
{
    QCOMPARE(server.process().state(), QProcess::Running);
    // Accented text and a number show that the echo still brings back both values unchanged, and
    // not just a status.
    const VariantArray args { Variant("saúde"), Variant(42) };
    const RawReply r
        = exchange(server.port(), postRequest(echoPath, cbor(Variant(args)), tokenFor(server)));
    QCOMPARE(r.status, 200);
    QCOMPARE(decoded(r), Variant(args));
}

void tst_HttpServer::health()
{
    const RawReply r = exchange(m_server.port(), "GET /health HTTP/1.1\r\nHost: x\r\n\r\n");
    QCOMPARE(r.status, 200);
    // Compared byte for byte, so a change in the order or spelling of the fields fails here.
    QCOMPARE(r.body, QByteArray(R"({"status":"ok","database":"ok"})"));

    // A database file that cannot be opened (its folder is a file): /health says so.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A plain file stands where the path needs a folder, so opening arquivo/nada.db fails
    // whichever user runs the tests. Removing permissions would not stop root.
    QVERIFY(writePrivateFile(dir.filePath(QStringLiteral("arquivo")), "x"));
    QHash<QString, QString> settings = m_limits;
    settings[QStringLiteral("database/path")] = dir.filePath(QStringLiteral("arquivo/nada.db"));
    settings[QStringLiteral("database/authPath")] = m_db.settings.value(u"database/authPath"_s);
    ServerProcess server;
    QVERIFY(startServer(server, QStringLiteral("nodb.ini"), settings));
    // The server starts without its database and reports the outage here, instead of refusing to
    // start.
    const RawReply down = exchange(server.port(), "GET /health HTTP/1.1\r\n\r\n");
    QCOMPARE(down.status, 503);
    QVERIFY2(down.body.contains("unreachable"), down.body.constData());
    const RawReply call
        = exchange(server.port(), postRequest(echoPath, cbor(Variant(VariantArray {})), m_token));
    QCOMPARE(call.status, 503);
    QVERIFY2(decoded(call).toString().contains(QStringLiteral("banco de dados")),
             call.body.constData());
}

// Runs the program with a plain QProcess because the end of the process is what counts: exit code
// 1, no "listening on" in its output, and a message on the error channel that mentions the secret.
void tst_HttpServer::refusesToStartWithoutSecret()
{
    QProcess process;
    QProcessEnvironment env = m_env;
    env.remove(QStringLiteral("MQA_TOKEN_SECRET"));
    process.setProcessEnvironment(env);
    const QString ini = writeIni(m_dir.path(), QStringLiteral("nosecret.ini"), m_db.settings);
    process.start(
        binaryPath(QStringLiteral("appserver_testhost")),
        { QStringLiteral("--config"), ini, QStringLiteral("--port"), QStringLiteral("0") });
    QVERIFY(process.waitForFinished(10'000));
    QCOMPARE(process.exitCode(), 1);
    QVERIFY(!process.readAllStandardOutput().contains("listening on"));
    QVERIFY(QString::fromUtf8(process.readAllStandardError()).contains(QStringLiteral("segredo")));
}

// Well-formed credentials that do not fit give 401, while a body of the wrong shape, type or
// length gives 400. Each case exists once per driver, with a name such as "QSQLITE: right
// password".
void tst_HttpServer::login_data()
{
    addDriverColumn();
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    for (const char *driver : { "QSQLITE", "QPSQL" }) {
        // Fills the driver column and returns the row by reference, so each line below goes on
        // with the body and the status, in the order of the columns.
        auto row = [driver](const char *name) -> QTestData & {
            return QTest::addRow("%s: %s", driver, name) << QString::fromLatin1(driver);
        };

        const Variant good(LoginFixture::testPassword);
        row("right password") << loginBody("GERENTE1", good) << 200;
        row("wrong password") << loginBody("GERENTE1", "s3nh@-correta") << 401;
        row("unknown operator") << loginBody("NINGUEM", good) << 401;
        row("inactive operator") << loginBody("INATIVO", good) << 401;
        // A password hash alone is not enough: the operator also needs a row among the operators.
        row("hash without operator row") << loginBody("SEMCAD", good) << 401;
        row("operator in another case") << loginBody("gerente1", good) << 401;
        row("SQL in operator") << loginBody("' OR '1'='1", good) << 401;
        row("empty password") << loginBody("GERENTE1", "") << 400;
        row("missing password") << cbor(
            Variant(VariantMap { { QStringLiteral("operator"), Variant("GERENTE1") } }))
                                << 400;
        row("operator not text") << loginBody(Variant(7), good) << 400;
        row("operator too long") << loginBody(QString(13, u'A'), good) << 400;
        row("password too long") << loginBody("GERENTE1", QString(5000, u'x')) << 400;
        row("body is an array") << cbor(Variant(VariantArray { Variant("GERENTE1") })) << 400;
        // The bytes announce a map of two pairs and a text of eight letters, "operator", and stop
        // there. The length of 10 counts the two lead bytes and the eight letters.
        row("malformed CBOR") << QByteArray("\xa2\x68operator", 10) << 400;
        row("empty body") << QByteArray() << 400;
    }
}

void tst_HttpServer::login()
{
    FETCH_SERVER();
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    const RawReply r = exchange(server->port(), postRequest("/login", body));
    QCOMPARE(r.status, status);
    const Variant reply = decoded(r);
    // A status of 200 is not enough: the reply must name the operator and the branch, and its
    // token must open a call.
    if (status == 200) {
        QCOMPARE(reply.value(QStringLiteral("operator")), Variant("GERENTE1"));
        QCOMPARE(reply.value(QStringLiteral("branch")), Variant("0001"));
        const QByteArray token = reply.value(QStringLiteral("token")).toString().toLatin1();
        QCOMPARE(
            exchange(server->port(), postRequest(echoPath, cbor(Variant(VariantArray {})), token))
                .status,
            200);
    } else {
        QVERIFY2(reply.isString() && !reply.toString().isEmpty(), r.body.constData());
    }
}

// A wrong password, an unknown operator and an inactive one must give the same body, so that the
// reply does not tell which operators exist. The last two send the right password, so the operator
// is the reason for the refusal.
void tst_HttpServer::loginFailuresLookAlike()
{
    FETCH_SERVER();
    const Variant good(LoginFixture::testPassword);
    const RawReply wrong
        = exchange(server->port(), postRequest("/login", loginBody("GERENTE1", "x")));
    const RawReply unknown
        = exchange(server->port(), postRequest("/login", loginBody("NINGUEM", good)));
    const RawReply inactive
        = exchange(server->port(), postRequest("/login", loginBody("INATIVO", good)));
    QCOMPARE(wrong.status, 401);
    QCOMPARE(unknown.body, wrong.body);
    QCOMPARE(inactive.body, wrong.body);
}

// Contexto returns the operator and the branch of the caller's token; Banco goes through the
// call's database connection and must return 2 on both databases.
void tst_HttpServer::callCarriesOperatorAndConnection()
{
    FETCH_SERVER();
    const QByteArray &token = tokenFor(*server);
    RawReply r
        = exchange(server->port(),
                   postRequest("/Teste.rdmEco/Contexto", cbor(Variant(VariantArray {})), token));
    QCOMPARE(r.status, 200);
    QCOMPARE(decoded(r), Variant(VariantArray { Variant("GERENTE1"), Variant("0001") }));

    r = exchange(server->port(),
                 postRequest("/Teste.rdmEco/Banco", cbor(Variant(VariantArray {})), token));
    QCOMPARE(r.status, 200);
    QCOMPARE(decoded(r), Variant(2));
}

void tst_HttpServer::callRoundTrip()
{
    // One value of each kind, with the awkward ones among them: null, a negative number, accents
    // with quotes and a backslash, an empty array inside another, and bytes starting with zero,
    // whose length is given as 2 because a C string would end there.
    const VariantArray args { Variant(),
                              Variant(true),
                              Variant(-7),
                              Variant(2.5),
                              Variant::fromDateTime(45000.75),
                              Variant("ação ' \" \\"),
                              Variant(QByteArray("\x00\xff", 2)),
                              Variant(VariantArray { Variant("a"), Variant(VariantArray {}) }) };
    const RawReply r
        = exchange(m_server.port(), postRequest(echoPath, cbor(Variant(args)), m_token));
    QCOMPARE(r.status, 200);
    QCOMPARE(r.headers.value("content-type"), QByteArray("application/cbor"));
    QCOMPARE(decoded(r), Variant(args));
}

void tst_HttpServer::tokenFromAnotherInstance()
{
    // Any instance with the same secret issued it; no shared state needed.
    const QByteArray token = TokenSigner(secret, 60, 3600)
                                 .issue(QStringLiteral("GERENTE1"), QStringLiteral("0009"),
                                        m_db.hashes[u"GERENTE1"_s]);
    const RawReply r
        = exchange(m_server.port(),
                   postRequest("/Teste.rdmEco/Contexto", cbor(Variant(VariantArray {})), token));
    QCOMPARE(r.status, 200);
    QCOMPARE(decoded(r), Variant(VariantArray { Variant("GERENTE1"), Variant("0009") }));
}

// The rows also fix the order of the checks: a call without a token to an unknown server is 401,
// and only with a valid token does the unknown name become 404.
void tst_HttpServer::badRequests_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("status");

    const QByteArray args = cbor(Variant(VariantArray { Variant("x") }));
    // Issued an hour ago with a lifetime of 60 s, so the token ran out 59 minutes before the test.
    const qint64 longAgo = QDateTime::currentMSecsSinceEpoch() - 3600'000;
    const QByteArray expired
        = TokenSigner(secret, 60, 3600)
              .issueAt(u"GERENTE1"_s, u"0001"_s, m_db.hashes[u"GERENTE1"_s], longAgo);
    // Correct in content and still fresh; the signing secret is the single thing wrong with it.
    const QByteArray foreign = TokenSigner("outro-segredo-0123456789abcdef", 600, 3600)
                                   .issue(u"GERENTE1"_s, u"0001"_s, m_db.hashes[u"GERENTE1"_s]);

    QTest::newRow("malformed CBOR") << postRequest(echoPath, "\xff\xfe\xfd", m_token) << 400;
    QTest::newRow("truncated array")
        << postRequest(echoPath, args.left(args.size() - 1), m_token) << 400;
    QTest::newRow("bytes after the array") << postRequest(echoPath, args + "\x01", m_token) << 400;
    QTest::newRow("body is a map") << postRequest(
        echoPath, cbor(Variant(VariantMap { { QStringLiteral("a"), Variant(1) } })), m_token)
                                   << 400;
    QTest::newRow("body is a number") << postRequest(echoPath, cbor(Variant(5)), m_token) << 400;
    QTest::newRow("empty body") << postRequest(echoPath, {}, m_token) << 400;
    // 200 arrays of one item, each inside the next, around the number 1. The CBOR is complete, so
    // the depth is the reason for the 400.
    QTest::newRow("deep nesting") << postRequest(echoPath, QByteArray(200, '\x81') + '\x01',
                                                 m_token)
                                  << 400;
    // Nine bytes that announce 2^32 items and bring none. The answer has to come without making
    // room for the announced count.
    QTest::newRow("array claims 2^32 items")
        << postRequest(echoPath, QByteArray("\x9b\x00\x00\x00\x01\x00\x00\x00\x00", 9), m_token)
        << 400;
    // A small body that asks for a lot of memory: an array of empty arrays.
    constexpr int empties = 59'990;
    // Four lead bytes and 59,990 empty arrays make 59,994 bytes, below the body limit of 65,536,
    // so the size of the body cannot be the reason for the refusal. The count goes in as two
    // bytes, high one first: 59,990 is 234 * 256 + 86.
    const QByteArray amplifier = QByteArray("\x81\x99", 2) + char(empties >> 8)
        + char(empties & 0xff) + QByteArray(empties, '\x80');
    QTest::newRow("arrays beyond the memory budget")
        << postRequest(echoPath, amplifier, m_token) << 400;
    // Dropping the first byte removes the outer array, so the 59,990 empty arrays are now the
    // arguments themselves, sent to a method that takes none.
    QTest::newRow("more arguments than the method takes")
        << postRequest("/Teste.rdmEco/Contexto", amplifier.sliced(1), m_token) << 400;
    QTest::newRow("arguments to a method that takes none")
        << postRequest("/Teste.rdmEco/Contexto", args, m_token) << 400;
    QTest::newRow("unknown server") << postRequest("/Nada.rdmNada/Echo", args, m_token) << 404;
    QTest::newRow("unknown method") << postRequest("/Teste.rdmEco/Nada", args, m_token) << 404;
    QTest::newRow("method in another case")
        << postRequest("/Teste.rdmEco/echo", args, m_token) << 404;
    QTest::newRow("root path") << postRequest("/", args, m_token) << 404;
    QTest::newRow("three segments") << postRequest("/Teste.rdmEco/Echo/x", args, m_token) << 404;
    QTest::newRow("GET on a call") << QByteArray(
        "GET " + echoPath + " HTTP/1.1\r\nAuthorization: Bearer " + m_token + "\r\n\r\n")
                                   << 405;
    QTest::newRow("GET on login") << QByteArray("GET /login HTTP/1.1\r\n\r\n") << 405;
    QTest::newRow("no token") << postRequest(echoPath, args) << 401;
    QTest::newRow("no token, unknown server") << postRequest("/Nada.rdmNada/Echo", args) << 401;
    QTest::newRow("garbage token") << postRequest(echoPath, args, "abc.def") << 401;
    QTest::newRow("tampered payload")
        << postRequest(echoPath, args, tampered(m_token, false)) << 401;
    QTest::newRow("tampered signature")
        << postRequest(echoPath, args, tampered(m_token, true)) << 401;
    QTest::newRow("truncated token") << postRequest(echoPath, args, m_token.chopped(2)) << 401;
    QTest::newRow("expired token") << postRequest(echoPath, args, expired) << 401;
    QTest::newRow("token of another secret") << postRequest(echoPath, args, foreign) << 401;
    // With the other headers this stays below the 4096 bytes allowed for a header, so the token
    // check answers and not the header limit.
    QTest::newRow("huge token") << postRequest(echoPath, args, QByteArray(3000, 'A')) << 401;
    QTest::newRow("basic authentication")
        << postRequest(echoPath, args, {}, "Authorization: Basic R0VSRU5URTE6eA==\r\n") << 401;
    QTest::newRow("garbage request line") << QByteArray("HELLO THERE\r\n\r\n") << 400;
    QTest::newRow("invalid Content-Length") << rawHeaderOnly(
        echoPath, "Content-Length: abc\r\nAuthorization: Bearer " + m_token + "\r\n")
                                            << 400;
    // With one byte declared, the body is just the start of the array and its item is missing. The
    // other bytes lie beyond the declared length and must not be taken into the body.
    QTest::newRow("body longer than declared") << QByteArray(
        rawHeaderOnly(echoPath, "Content-Length: 1\r\nAuthorization: Bearer " + m_token + "\r\n")
        + args) << 400;
}

// Each refusal carries a readable text, and the echo afterwards shows that the bad request did no
// lasting harm to the server.
void tst_HttpServer::badRequests()
{
    QFETCH(QByteArray, request);
    QFETCH(int, status);
    const RawReply r = exchange(m_server.port(), request);
    QCOMPARE(r.status, status);
    const Variant message = decoded(r);
    QVERIFY2(message.isString() && !message.toString().isEmpty(), r.body.constData());
    verifyHealthy(m_server);
}

// The cause of a module's failure belongs in the log; the client gets a general message without
// it.
void tst_HttpServer::moduleFailureIsLoggedNotSent()
{
    FETCH_SERVER();
    const RawReply r = exchange(
        server->port(),
        postRequest("/Teste.rdmEco/Falha", cbor(Variant(VariantArray {})), tokenFor(*server)));
    QCOMPARE(r.status, 500);
    const QString message = decoded(r).toString();
    QVERIFY2(message.contains(QStringLiteral("servidor de aplicação")), qPrintable(message));
    QVERIFY(!r.body.contains(TestModule::secretDetail));
    // The log comes from another process and may lag behind the reply, so it is polled.
    QTRY_VERIFY(server->log().contains(TestModule::secretDetail));
    QVERIFY(server->log().contains("POST /Teste.rdmEco/Falha 500"));
    if (driver == u"QPSQL") {
        // No transaction was open: nothing to roll back, nothing to warn of.
        // PostgreSQL's own warnings are lines of the log, stamped.
        QCOMPARE(exchange(server->port(),
                          postRequest("/Teste.rdmEco/Aviso", cbor(Variant(VariantArray {})),
                                      tokenFor(*server)))
                     .status,
                 200);
        QTRY_VERIFY(server->log().contains("aviso do banco"));
        QVERIFY(!server->log().contains("there is no transaction in progress"));
        static const QRegularExpression stamped(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT"));
        // Checks the whole log so far, so a database warning that bypassed the logger in an
        // earlier test is found here too.
        for (const QByteArray &line : server->log().split('\n'))
            QVERIFY2(line.isEmpty() || stamped.match(QString::fromUtf8(line)).hasMatch(),
                     line.constData());
    }
    verifyHealthy(*server);
}

namespace {

// Arguments of Fluxo: the number of rows, the row at which to fail, and the kind of failure,
// "falha" or "excecao". The default of -1 lets every row through.
QByteArray streamCall(qint64 rows, qint64 failAt = -1, const char *how = "falha")
{
    return cbor(Variant(VariantArray { Variant(rows), Variant(failAt), Variant(how) }));
}

// The rows of a Fluxo answer, checked one by one.
bool streamRowsRight(const Variant &answer, qint64 rows)
{
    const Envelope::Parts parts = Envelope::read(answer);
    // The row count is compared before the loop, so a short packet gives false instead of a read
    // past its end. Row 12, for example, must hold "linha 12 do fluxo" and the number 12.
    const auto packet = parts.data.toPacket();
    if (!parts.ok || !packet || packet->rowCount() != size_t(rows))
        return false;
    for (qint64 i = 0; i < rows; ++i) {
        const PacketRow row = packet->row(size_t(i));
        if (row.at(0).toString() != QStringLiteral("linha %1 do fluxo").arg(i)
            || row.at(1).toInteger() != i)
            return false;
    }
    return true;
}

} // namespace

// HTTP/1.0 has no chunked coding, so the last row asks for as many rows as the one before it and
// must get them in one piece.
void tst_HttpServer::largeAnswerStreams_data()
{
    QTest::addColumn<qint64>("rows");
    QTest::addColumn<QByteArray>("version");
    QTest::addColumn<bool>("chunked");
    QTest::newRow("a small answer goes whole") << qint64(50) << QByteArray("1.1") << false;
    QTest::newRow("an empty packet goes whole") << qint64(0) << QByteArray("1.1") << false;
    QTest::newRow("a large answer streams") << qint64(40'000) << QByteArray("1.1") << true;
    QTest::newRow("HTTP/1.0 gets it whole") << qint64(40'000) << QByteArray("1.0") << false;
}

void tst_HttpServer::largeAnswerStreams()
{
    QFETCH(qint64, rows);
    QFETCH(QByteArray, version);
    QFETCH(bool, chunked);
    QTcpSocket socket;
    QVERIFY(connectLoopback(socket, m_server.port()));
    QByteArray request = postRequest("/Teste.rdmEco/Fluxo", streamCall(rows), m_token);
    // The connection has to stay open, so that the reply itself must show where it ends and a
    // second request can follow. Both replacements depend on the exact header text that
    // postRequest writes.
    request.replace("Connection: close\r\n", "Connection: keep-alive\r\n");
    request.replace(" HTTP/1.1\r\n", " HTTP/" + version + "\r\n");
    socket.write(request);
    QByteArray data;
    const RawReply r = nextReply(socket, data, 10'000);
    QCOMPARE(r.status, 200);
    QCOMPARE(r.headers.value("transfer-encoding") == "chunked", chunked);
    // The two ways of framing a body exclude each other: a reply has either chunks or a length.
    QCOMPARE(r.headers.contains("content-length"), !chunked);
    // More than two chunks show that the rows really went out in pieces, and not as one large
    // chunk.
    if (chunked)
        QVERIFY2(r.chunks > 2, QByteArray::number(r.chunks).constData());
    QVERIFY(streamRowsRight(Cbor::decode(r.body), rows));
    // The connection serves the next request after a chunked body.
    if (version == "1.1") {
        // The buffer is carried over, so bytes left behind by the first reply would spoil this one
        // and be noticed.
        socket.write(postRequest(echoPath, cbor(Variant(VariantArray { Variant(7) })), m_token));
        const RawReply next = nextReply(socket, data, 10'000);
        QCOMPARE(next.status, 200);
        QCOMPARE(decoded(next), Variant(VariantArray { Variant(7) }));
    }
}

// Of 40,000 rows, a failure at row 30,000 comes when the first chunks are already sent, and one at
// row 100 while nothing has gone out yet. That decides whether the status can still tell of the
// failure.
void tst_HttpServer::streamBrokenOff_data()
{
    QTest::addColumn<qint64>("failAt");
    QTest::addColumn<QByteArray>("how");
    QTest::addColumn<bool>("afterRows"); // rows went out before the failure
    QTest::addColumn<QString>("text");
    const QString internal = QStringLiteral("Erro interno no servidor de aplicação");
    QTest::newRow("failure after rows went out") << qint64(30'000) << QByteArray("falha") << true
                                                 << QStringLiteral("Falhou na linha 30000.");
    QTest::newRow("exception after rows went out")
        << qint64(30'000) << QByteArray("excecao") << true << internal;
    QTest::newRow("failure before the first chunk")
        << qint64(100) << QByteArray("falha") << false << QStringLiteral("Falhou na linha 100.");
}

// Once rows have gone out, the status 200 cannot be taken back, so the failure has to travel
// inside the body. Decoding such a body must raise EAnswerBrokenOff with the failure's text, and
// must not return a shortened result.
void tst_HttpServer::streamBrokenOff()
{
    QFETCH(qint64, failAt);
    QFETCH(QByteArray, how);
    QFETCH(bool, afterRows);
    QFETCH(QString, text);
    const RawReply r = exchange(
        m_server.port(),
        postRequest("/Teste.rdmEco/Fluxo", streamCall(40'000, failAt, how.constData()), m_token));
    QCOMPARE(r.headers.value("transfer-encoding") == "chunked", afterRows);
    QVERIFY(!r.body.contains(TestModule::secretDetail));
    if (!afterRows) {
        // Nothing went out yet: the usual failure, as any call gives.
        QCOMPARE(r.status, how == "falha" ? 200 : 500);
        // A failure met before the first chunk still fits in an ordinary envelope, with the whole
        // text and nothing added.
        QCOMPARE(Envelope::read(decoded(r)).error, text);
        return;
    }
    QCOMPARE(r.status, 200);
    try {
        Cbor::decode(r.body);
        QFAIL("a broken-off answer decoded");
    } catch (const EAnswerBrokenOff &e) {
        QVERIFY2(e.Message().startsWith(text), qPrintable(e.Message()));
    }
    QTRY_VERIFY(m_server.log().contains("broken off after the first rows"));
    verifyHealthy(m_server);
}

void tst_HttpServer::clientGoneMidStream()
{
    // A client that stops reading and hangs up: the worker stops at its next
    // chunk instead of reading the rest, and the server serves on.
    {
        QTcpSocket socket;
        QVERIFY(connectLoopback(socket, m_server.port()));
        // A million rows keep the server busy long after the first bytes arrive. Waiting for those
        // bytes makes sure that the reply has begun when the socket is cut.
        socket.write(postRequest("/Teste.rdmEco/Fluxo", streamCall(1'000'000), m_token));
        QVERIFY(socket.waitForReadyRead(10'000));
        socket.abort();
    }
    // The worker notices the loss when it next writes, so the log line comes some time after the
    // abort.
    QTRY_VERIFY_WITH_TIMEOUT(m_server.log().contains("client went away during the reply"), 20'000);
    verifyHealthy(m_server);
}

void tst_HttpServer::clientReadsStreamedAnswer_data()
{
    QTest::addColumn<qint64>("failAt");
    QTest::addColumn<QByteArray>("how");
    QTest::addColumn<QString>("error"); // empty: every row arrives
    QTest::newRow("every row") << qint64(-1) << QByteArray() << QString();
    QTest::newRow("broken off by a failure")
        << qint64(30'000) << QByteArray("falha") << QStringLiteral("Falhou na linha 30000.");
    QTest::newRow("broken off by an exception")
        << qint64(30'000) << QByteArray("excecao")
        << QStringLiteral("Erro interno no servidor de aplicação");
}

// The client's connection decodes the chunks as they come; a broken-off
// answer is the usual failure, with none of its rows.
void tst_HttpServer::clientReadsStreamedAnswer()
{
    QFETCH(qint64, failAt);
    QFETCH(QByteArray, how);
    QFETCH(QString, error);
    // Twice the row of the failing cases, so those break off halfway through the answer.
    constexpr qint64 rows = 60'000;
    // Takes over the token of the raw login, so the connection can call without a login of its
    // own.
    TNetSession::setLogin(QString::fromLatin1(m_token), QStringLiteral("GERENTE1"),
                          QStringLiteral("0001"));
    TNetConnection conn;
    conn.setServerName(QLatin1String(TestModule::registeredName));
    // With this off, the broken-off answer comes back as a value, and the test can look at the
    // envelope before CheckResultServ turns it into an exception.
    conn.setThrowException(false);
    conn.setHost(QStringLiteral("127.0.0.1"));
    conn.setPort(m_server.port());
    conn.Open();
    const Variant result = conn.AppServer().call(
        QStringLiteral("Fluxo"), { Variant(rows), Variant(failAt), Variant(how.constData()) });
    if (error.isEmpty()) {
        // Goes through all 60,000 rows, so a row lost or doubled where two chunks meet would show.
        QVERIFY(streamRowsRight(result, rows));
        QVERIFY(Envelope::read(result).data.toPacket()->columns); // in the table's store
        return;
    }
    QVERIFY(Envelope::isFailure(result));
    try {
        // The same failure has to reach a caller that uses the usual check, as an EServerError
        // that starts with the server's text.
        CheckResultServ(result, true, 0);
        QFAIL("a broken-off answer did not raise");
    } catch (const EServerError &e) {
        QVERIFY2(e.Message().startsWith(error), qPrintable(e.Message()));
    }
}

void tst_HttpServer::databaseFailureIsLoggedNotSent()
{
    // Files without the tables: every query fails.
    QTemporaryDir empty;
    QVERIFY(empty.isValid());
    QHash<QString, QString> settings = m_limits;
    settings[QStringLiteral("database/path")] = empty.filePath(QStringLiteral("vazio.db"));
    settings[QStringLiteral("database/authPath")] = empty.filePath(QStringLiteral("vazio-auth.db"));
    // SQLite takes a file of length zero for an empty database, so opening succeeds and the first
    // query fails. health() covers the other case, where the file cannot be opened and the answer
    // is 503 instead of 500.
    for (const char *key : { "database/path", "database/authPath" })
        QVERIFY(writePrivateFile(settings.value(QLatin1String(key)), {}));
    ServerProcess server;
    QVERIFY(startServer(server, QStringLiteral("empty.ini"), settings));

    const RawReply r = exchange(
        server.port(), postRequest("/login", loginBody("GERENTE1", LoginFixture::testPassword)));
    QCOMPARE(r.status, 500);
    const QString message = decoded(r).toString();
    QVERIFY2(message.contains(QStringLiteral("login")), qPrintable(message));
    // Names of tables, SQL text, file names and the driver's message must all stay out of the
    // reply. The log has to hold the real cause instead.
    for (const char *leak : { "SENHAOPERADOR", "SELECT", "vazio", "no such table" })
        QVERIFY2(!r.body.contains(leak), leak);
    QTRY_VERIFY(server.log().contains("no such table"));
    // The database answers, only its tables are missing: the server stays up.
    QCOMPARE(exchange(server.port(), "GET /health HTTP/1.1\r\n\r\n").status, 200);
}

void tst_HttpServer::bodyLimit_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("status");

    const QByteArray auth = "Authorization: Bearer " + m_token + "\r\n";
    // The whole body sits exactly at the 64 KiB limit.
    QByteArray atLimit = cbor(Variant(VariantArray { Variant(QString(65536 - 4, u'x')) }));
    if (atLimit.size() != 65536)
        qFatal("the body at the limit has %lld bytes", qlonglong(atLimit.size()));
    QTest::newRow("body at the limit") << postRequest(echoPath, atLimit, m_token) << 200;
    // Only the header is sent: the answer must not wait for the body.
    QTest::newRow("declared length over the limit")
        << rawHeaderOnly(echoPath, "Content-Length: 1000000000\r\n" + auth) << 413;
    QTest::newRow("declared length just over the limit")
        << rawHeaderOnly(echoPath, "Content-Length: 65537\r\n" + auth) << 413;
    // Chunks announce no total, so the server has to count as they arrive: 20 chunks of 4,096
    // bytes are 81,920, well over 65,536.
    QByteArray chunked = rawHeaderOnly(echoPath, "Transfer-Encoding: chunked\r\n" + auth);
    for (int i = 0; i < 20; ++i)
        chunked += "1000\r\n" + QByteArray(0x1000, 'a') + "\r\n";
    QTest::newRow("chunked body over the limit") << chunked + "0\r\n\r\n" << 413;
}

// A refused body must not disturb the calls of others, so each row ends with an echo on a new
// connection.
void tst_HttpServer::bodyLimit()
{
    QFETCH(QByteArray, request);
    QFETCH(int, status);
    const RawReply r = exchange(m_server.port(), request);
    QCOMPARE(r.status, status);
    verifyHealthy(m_server);
}

// Announces 100 bytes, sends 10 and falls silent. The call must not run on the part that came.
void tst_HttpServer::lyingContentLength()
{
    QTcpSocket socket;
    QVERIFY(connectLoopback(socket, m_server.port()));
    socket.write(
        rawHeaderOnly(echoPath, "Content-Length: 100\r\nAuthorization: Bearer " + m_token + "\r\n")
        + QByteArray(10, '\x80'));
    // Cut off at the request timeout (2 s), well before this wait ends.
    QVERIFY(socket.state() == QAbstractSocket::UnconnectedState
            || socket.waitForDisconnected(8000));
    QVERIFY(!socket.readAll().contains(" 200 "));
    verifyHealthy(m_server);
}

// One header line of 8,192 bytes against a limit of 4,096. A close without a reply is accepted as
// well: when the server closes while more of the header is still coming in, the client may lose
// the 431.
void tst_HttpServer::headerLimit()
{
    const QByteArray request = rawHeaderOnly(
        echoPath, "X-Filler: " + QByteArray(8192, 'h') + "\r\nContent-Length: 0\r\n");
    const RawReply r = exchange(m_server.port(), request);
    QVERIFY2(r.status == 431 || (r.status == -1 && r.closed), QByteArray::number(r.status));
    verifyHealthy(m_server);
}

// The timeout has to hold both for a connection that has sent nothing and for one that has been
// served and waits for its next request.
void tst_HttpServer::idleTimeout_data()
{
    QTest::addColumn<bool>("afterRequest");
    QTest::newRow("new connection, nothing sent") << false;
    QTest::newRow("keep-alive connection after a reply") << true;
}

void tst_HttpServer::idleTimeout()
{
    QFETCH(bool, afterRequest);
    // Idle 0.5 s, but 30 s for a request: only the idle timeout can close
    // the connection within the wait below.
    ServerProcess server;
    QVERIFY(startChanged(
        server, QStringLiteral("idle.ini"),
        { { "limits/idleTimeoutMs", "500" }, { "limits/requestTimeoutMs", "30000" } }));
    QTcpSocket socket;
    QVERIFY(connectLoopback(socket, server.port()));
    if (afterRequest) {
        QByteArray request = postRequest(echoPath, cbor(Variant(VariantArray {})), m_token);
        // HTTP/1.1 keeps a connection open unless told otherwise, so taking this line out is
        // enough.
        request.replace("Connection: close\r\n", "");
        socket.write(request);
        const RawReply r = readReply(socket);
        QCOMPARE(r.status, 200);
        // If the server had closed right after the reply, the wait below would pass without any
        // idle timeout.
        QVERIFY(socket.state() == QAbstractSocket::ConnectedState);
    }
    // The state is asked first because waitForDisconnected returns false on a socket that is
    // already closed.
    QVERIFY(socket.state() == QAbstractSocket::UnconnectedState
            || socket.waitForDisconnected(8000));
}

void tst_HttpServer::slowClientIsCutOff()
{
    QTcpSocket socket;
    QVERIFY(connectLoopback(socket, m_server.port()));
    // One byte every 100 ms never trips the idle timeout, only the 2 s
    // deadline of the whole request; 80 bytes would take 8 s.
    const QByteArray request = postRequest(echoPath, cbor(Variant(VariantArray {})), m_token);
    int sent = 0;
    for (; sent < 80 && socket.state() == QAbstractSocket::ConnectedState; ++sent) {
        socket.write(request.mid(sent, 1));
        socket.waitForBytesWritten(100);
        // Serves as the pause between two bytes and ends early when the server closes the
        // connection. At about 100 ms a byte the 2 s deadline falls near the 20th byte, far from
        // the 80 at which the test gives up.
        socket.waitForDisconnected(100);
    }
    QVERIFY2(sent < 80, "a client trickling its request was never cut off");
    verifyHealthy(m_server);
}

void tst_HttpServer::connectionLimit()
{
    // The long idle timeout keeps the three silent connections in their places for the whole test.
    // With the usual 1.5 s they would be dropped and make room.
    ServerProcess server;
    QVERIFY(
        startChanged(server, QStringLiteral("limit.ini"),
                     { { "limits/maxConnections", "3" }, { "limits/idleTimeoutMs", "20000" } }));

    std::vector<std::unique_ptr<QTcpSocket>> held;
    for (int i = 0; i < 3; ++i) {
        held.push_back(std::make_unique<QTcpSocket>());
        QVERIFY(connectLoopback(*held.back(), server.port()));
    }
    // Over the limit: refused at once (the idle timeout is 20 s away).
    const RawReply refused = exchange(
        server.port(), postRequest(echoPath, cbor(Variant(VariantArray {})), m_token), 5000);
    QCOMPARE(refused.status, 503);

    // The held connections keep working.
    held[0]->write(postRequest(echoPath, cbor(Variant(VariantArray { Variant(1) })), m_token));
    const RawReply r = readReply(*held[0]);
    QCOMPARE(r.status, 200);

    // Closing them frees their places, but the server learns of it a moment later, so the call is
    // repeated until it gets through.
    held.clear();
    QTRY_COMPARE(
        exchange(server.port(), postRequest(echoPath, cbor(Variant(VariantArray {})), m_token))
            .status,
        200);
}

// In each row the header, or the first chunk, already decides the answer. A server that read the
// announced body first would find nothing more to read and could not reply in time.
void tst_HttpServer::refusedBeforeTheBody_data()
{
    QTest::addColumn<QByteArray>("header"); // sent without the body it announces
    QTest::addColumn<int>("status");

    const qint64 longAgo = QDateTime::currentMSecsSinceEpoch() - 3600'000;
    const QByteArray expired
        = TokenSigner(secret, 60, 3600)
              .issueAt(u"GERENTE1"_s, u"0001"_s, m_db.hashes[u"GERENTE1"_s], longAgo);
    // Below the general limit of 65,536, so a 401 here is due to the token and not to the size.
    const QByteArray length = "Content-Length: 60000\r\n";
    QTest::newRow("call without a token") << rawHeaderOnly(echoPath, length) << 401;
    QTest::newRow("call with a garbage token")
        << rawHeaderOnly(echoPath, length + "Authorization: Bearer abc.def\r\n") << 401;
    // The client asks whether it may send its body. The reply must be the refusal itself, without
    // a 100 Continue before it.
    QTest::newRow("expired token, 100-continue asked") << rawHeaderOnly(
        echoPath, length + "Expect: 100-continue\r\nAuthorization: Bearer " + expired + "\r\n")
                                                       << 401;
    // Announces a chunk of 32,768 bytes and sends none of them.
    QTest::newRow("chunked call without a token")
        << rawHeaderOnly(echoPath, "Transfer-Encoding: chunked\r\n") + "8000\r\n"
        << 401;
    QTest::newRow("unknown server without a token")
        << rawHeaderOnly("/Nada.rdmNada/Echo", length) << 401;
    // 20,000 bytes would be allowed for a call, so a 413 here shows that login has a smaller limit
    // of its own.
    QTest::newRow("login body over its limit")
        << rawHeaderOnly("/login", "Content-Length: 20000\r\n") << 413;
    // No length is announced, so the limit takes effect while counting: 0x5000 is 20,480 bytes in
    // a single chunk.
    QTest::newRow("chunked login over its limit")
        << rawHeaderOnly("/login", "Transfer-Encoding: chunked\r\n") + "5000\r\n"
            + QByteArray(0x5000, 'a') + "\r\n"
        << 413;
}

void tst_HttpServer::refusedBeforeTheBody()
{
    QFETCH(QByteArray, header);
    QFETCH(int, status);
    // Started by the first row and used by the later ones. Its deadlines of a minute make sure
    // that an answer within 30 s does not come from a timeout.
    if (!m_patient.isRunning())
        QVERIFY(startChanged(
            m_patient, QStringLiteral("patient.ini"),
            { { "limits/idleTimeoutMs", "60000" }, { "limits/requestTimeoutMs", "60000" } }));
    QTcpSocket socket;
    QVERIFY(connectLoopback(socket, m_patient.port()));
    socket.write(header);
    // Well before the request deadline (60 s), which is all a server that
    // waits for the body could answer by.
    const RawReply r = readReply(socket, {}, 30'000);
    QCOMPARE(r.status, status);
    QVERIFY2(decoded(r).isString(), r.body.constData());
    // The body that was announced is not waited for: the connection ends.
    QVERIFY(socket.state() == QAbstractSocket::UnconnectedState
            || socket.waitForDisconnected(30'000));
    verifyHealthy(m_patient);
}

void tst_HttpServer::idleConnectionsLeaveHealthAnswered()
{
    ServerProcess server;
    // Eight places in all and four per address, with timeouts long enough that the silent
    // connections are not cleared away during the test.
    QVERIFY(startChanged(server, QStringLiteral("idleflood.ini"),
                         { { "limits/maxConnections", "8" },
                           { "limits/maxConnectionsPerAddress", "4" },
                           { "limits/idleTimeoutMs", "20000" },
                           { "limits/firstLineTimeoutMs", "20000" } }));
    // Twice the connection limit, from one address, sending nothing.
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    // Connecting succeeds on the client's side even for those the server then turns away, because
    // the system completes the handshake before the server looks at the connection.
    for (int i = 0; i < 16; ++i) {
        idle.push_back(std::make_unique<QTcpSocket>());
        QVERIFY(connectLoopback(*idle.back(), server.port()));
    }
    const QByteArray call = postRequest(echoPath, cbor(Variant(VariantArray {})), m_token);
    QTRY_COMPARE(exchange(server.port(), call, 3000).status, 503); // all 4 of its slots taken
    // This address has used up its four places, yet /health must still answer, and close at once
    // so that it takes no place for longer.
    const RawReply health = exchange(server.port(), "GET /health HTTP/1.1\r\nHost: x\r\n\r\n");
    QCOMPARE(health.status, 200);
    QVERIFY(health.closed || health.headers.value("connection") == "close");

    // Another address still has room for its calls.
    QTcpSocket other;
    other.bind(QHostAddress(QStringLiteral("127.0.0.2")));
    other.connectToHost(QHostAddress::LocalHost, server.port());
    QVERIFY(other.waitForConnected(5000));
    other.write(call);
    QCOMPARE(readReply(other).status, 200);

    // The slots come back when the idle connections go.
    idle.clear();
    QTRY_COMPARE(exchange(server.port(), call).status, 200);
}

void tst_HttpServer::openingDeadline_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::newRow("nothing") << QByteArray();
    QTest::newRow("half a request line") << QByteArray("POST /Teste.rdm");
    // The complete first request is served and the connection stays open; the unfinished line
    // after it must run into the same deadline as the first line of a new connection.
    QTest::newRow("request line of a second request")
        << postRequest(echoPath, cbor(Variant(VariantArray {})), m_token)
                .replace("Connection: close\r\n", "")
            + "POST /Teste";
}

// The deadline of 400 ms runs until a whole request line has arrived, so sending part of one does
// not put it off.
void tst_HttpServer::openingDeadline()
{
    QFETCH(QByteArray, sent);
    // Idle and request deadlines far away: only the request line's can
    // close the connection within the wait below.
    ServerProcess server;
    QVERIFY(startChanged(server, QStringLiteral("opening.ini"),
                         { { "limits/idleTimeoutMs", "30000" },
                           { "limits/requestTimeoutMs", "30000" },
                           { "limits/firstLineTimeoutMs", "400" } }));
    QTcpSocket socket;
    QVERIFY(connectLoopback(socket, server.port()));
    socket.write(sent);
    QElapsedTimer clock;
    clock.start();
    // Generous for a loaded machine, and still well below the other deadlines.
    QVERIFY(socket.state() == QAbstractSocket::UnconnectedState
            || socket.waitForDisconnected(20'000));
    QVERIFY2(clock.elapsed() < 20'000, QByteArray::number(clock.elapsed()).constData());
    // A request that comes in time is served as before.
    QCOMPARE(exchange(server.port(), postRequest(echoPath, cbor(Variant(VariantArray {})), m_token))
                 .status,
             200);
}

void tst_HttpServer::disconnectMidRequest_data()
{
    QTest::addColumn<QByteArray>("partial");
    QTest::addColumn<bool>("untilRunning");

    // The body is a little over 500 bytes, so 30 bytes end inside the header and cutting 100 from
    // the end stops inside the body.
    const QByteArray full = postRequest(
        echoPath, cbor(Variant(VariantArray { Variant(QString(500, u'z')) })), m_token);
    QTest::newRow("inside the header") << full.left(30) << false;
    QTest::newRow("inside the body") << full.left(full.size() - 100) << false;
    QTest::newRow("while the module runs") << postRequest(
        "/Teste.rdmEco/Espera", cbor(Variant(VariantArray { Variant(1000) })), m_token)
                                           << true;
}

void tst_HttpServer::disconnectMidRequest()
{
    QFETCH(QByteArray, partial);
    QFETCH(bool, untilRunning);
    // The shared log already holds slow calls from earlier rows and tests, so a further one has to
    // be counted from here.
    const qsizetype running = m_server.log().count(TestModule::waitStarted);
    {
        QTcpSocket socket;
        QVERIFY(connectLoopback(socket, m_server.port()));
        socket.write(partial);
        QVERIFY(socket.waitForBytesWritten());
        if (untilRunning)
            QVERIFY(waitForSlowCall(m_server, running));
        // Drops the connection at once, without the orderly close that would first deliver what is
        // still to be sent.
        socket.abort();
    }
    verifyHealthy(m_server);
    // The slow call lasts 1,000 ms, so after 1,200 ms it has tried to answer a socket that is
    // gone. The first check covers the time while it still runs, the second the time after.
    QTest::qWait(1200); // the abandoned call ends; its reply goes nowhere
    verifyHealthy(m_server);
}

void tst_HttpServer::keepAliveAndPipelining()
{
    QByteArray one = postRequest(echoPath, cbor(Variant(VariantArray { Variant(1) })), m_token);
    QByteArray two = postRequest(echoPath, cbor(Variant(VariantArray { Variant(2) })), m_token);
    // Only the first request loses its "Connection: close". The second keeps it, and the last
    // check of the test expects its reply to honour it.
    one.replace("Connection: close\r\n", "");
    QTcpSocket socket;
    QVERIFY(connectLoopback(socket, m_server.port()));
    socket.write(one + two); // both in one segment: the second waits in the buffer
    QByteArray data;
    RawReply first, second;
    qsizetype used = 0;
    // used ends up as the length of the first reply, so the second loop parses from there. Both
    // replies may arrive in one read, and then the second loop has nothing to wait for.
    while (!parseReply(data, first, &used) && socket.waitForReadyRead(5000))
        data += socket.readAll();
    while (!parseReply(data.sliced(used), second) && socket.waitForReadyRead(5000))
        data += socket.readAll();
    QCOMPARE(first.status, 200);
    QCOMPARE(decoded(first), Variant(VariantArray { Variant(1) }));
    QCOMPARE(second.status, 200);
    QCOMPARE(decoded(second), Variant(VariantArray { Variant(2) }));
    QCOMPARE(second.headers.value("connection").toLower(), QByteArray("close"));
}

void tst_HttpServer::expectContinue()
{
    // The client holds its body back until the server asks for it.
    const QByteArray body = cbor(Variant(VariantArray { Variant("depois do 100") }));
    QTcpSocket socket;
    QVERIFY(connectLoopback(socket, m_server.port()));
    socket.write(rawHeaderOnly(echoPath,
                               "Expect: 100-continue\r\nConnection: close\r\nContent-Length: "
                                   + QByteArray::number(body.size()) + "\r\nAuthorization: Bearer "
                                   + m_token + "\r\n"));
    QByteArray data;
    while (!data.contains("\r\n\r\n") && socket.waitForReadyRead(5000))
        data += socket.readAll();
    QVERIFY2(data.startsWith("HTTP/1.1 100 Continue\r\n\r\n"), data.constData());
    // Removes the interim answer with its blank line, so that the final reply is parsed from its
    // own status line.
    data.remove(0, data.indexOf("\r\n\r\n") + 4);
    socket.write(body);
    const RawReply r = readReply(socket, data);
    QCOMPARE(r.status, 200);
    QCOMPARE(decoded(r), Variant(VariantArray { Variant("depois do 100") }));
}

// The threads count their good replies and assert nothing. One that cannot connect adds none, so
// the total falls short of 16 * 25 = 400 and the comparison fails.
void tst_HttpServer::concurrentClients()
{
    // 16 clients at once, each on its own keep-alive connection, echo and
    // database calls mixed: every reply must be its own request's.
    constexpr int clients = 16;
    constexpr int requestsEach = 25;
    std::atomic<int> good { 0 };
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            QTcpSocket socket;
            if (!connectLoopback(socket, m_server.port(), 5000))
                return;
            QByteArray data;
            for (int i = 0; i < requestsEach; ++i) {
                // Requests 4, 9, 14, 19 and 24 of each client go to the database, the other twenty
                // are echoes.
                const bool db = i % 5 == 4;
                // The pair of c and i is different for every request, and the lengths differ too:
                // request 7 of client 3 sends 37 letters. A reply handed to the wrong client
                // cannot match.
                const VariantArray args { Variant(c), Variant(i),
                                          Variant(QString(c * 10 + i, u'c')) };
                QByteArray request
                    = postRequest(db ? "/Teste.rdmEco/Banco" : echoPath,
                                  cbor(Variant(db ? VariantArray {} : args)), m_token);
                request.replace("Connection: close\r\n", "");
                socket.write(request);
                const RawReply r = nextReply(socket, data, 10'000);
                if (r.status == 200 && decoded(r) == (db ? Variant(2) : Variant(args)))
                    ++good;
            }
        });
    }
    for (auto &t : threads)
        t.join();
    QCOMPARE(good.load(), clients * requestsEach);
}

// Reads the log gathered so far: the login line comes from initTestCase and the 404 for Nada from
// badRequests, so this test has to run after them.
void tst_HttpServer::logHoldsNoSecrets()
{
    QVERIFY(
        exchange(m_server.port(), postRequest(echoPath, cbor(Variant(VariantArray {})), m_token))
            .status
        == 200);
    QByteArray log;
    QTRY_VERIFY((log = m_server.log()).contains("POST " + echoPath + " 200"));
    QVERIFY(log.contains("POST /login 200"));
    QVERIFY(log.contains("op=GERENTE1"));
    QVERIFY(log.contains("POST /Teste.rdmEco/Nada 404"));
    QVERIFY(!log.contains(LoginFixture::testPassword));
    QVERIFY(!log.contains(m_token));
    // The part before the dot is looked for by itself, so a log line that cuts off just the
    // signature fails as well.
    QVERIFY(!log.contains(m_token.left(m_token.indexOf('.'))));
    QVERIFY(!log.contains(secret));
}

// With a lifetime of 600 s, half is 300 s. The rows at 290 and 310 leave 10 s on either side for
// the time that sending takes. A refused call brings no new token even when the old one is past
// half.
void tst_HttpServer::tokenRenewal_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<int>("ageSeconds"); // of the token sent; the server's live 600
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("renewed");
    QTest::newRow("fresh") << echoPath << 0 << 200 << false;
    QTest::newRow("just before half its life") << echoPath << 290 << 200 << false;
    QTest::newRow("past half its life") << echoPath << 310 << 200 << true;
    // 10 s left: the token must not run out while a loaded machine sends it.
    QTest::newRow("about to expire") << echoPath << 590 << 200 << true;
    QTest::newRow("past half, call refused")
        << QByteArray("/Teste.rdmEco/Nada") << 310 << 404 << false;
    QTest::newRow("expired") << echoPath << 601 << 401 << false;
}

void tst_HttpServer::tokenRenewal()
{
    QFETCH(QByteArray, path);
    QFETCH(int, ageSeconds);
    QFETCH(int, status);
    QFETCH(bool, renewed);
    const TokenSigner signer(secret, 600, 3600);
    // Taken once, so that the age of the token and the checks below refer to the same moment.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Back-dated with the server's own secret and lifetime, so the server sees a token of the
    // given age without the test having to wait for it.
    const QByteArray sent = signer.issueAt(u"GERENTE1"_s, u"0001"_s, m_db.hashes[u"GERENTE1"_s],
                                           now - ageSeconds * 1000LL);

    const RawReply r
        = exchange(m_server.port(), postRequest(path, cbor(Variant(VariantArray {})), sent));
    QCOMPARE(r.status, status);
    const QByteArray fresh = r.headers.value("x-session-token");
    QCOMPARE(!fresh.isEmpty(), renewed);
    if (!renewed)
        return;
    // The reply now carries a credential, which a cache between client and server must not keep.
    QCOMPARE(r.headers.value("cache-control"), QByteArray("no-store"));
    const auto claims = signer.verifyAt(fresh, now);
    QVERIFY(claims);
    QCOMPARE(claims->operatorCode, QStringLiteral("GERENTE1"));
    QCOMPARE(claims->branch, QStringLiteral("0001"));
    // Half a lifetime past the token it replaces, whenever it is asked for:
    // the old token has this one successor, however often it comes back.
    QCOMPARE(claims->expiresAtMs, signer.verifyAt(sent, now)->expiresAtMs + 300'000);
    const RawReply repeated
        = exchange(m_server.port(), postRequest(path, cbor(Variant(VariantArray {})), sent));
    QCOMPARE(repeated.headers.value("x-session-token"), fresh);
    // The fresh token is itself not renewed again at once.
    const RawReply again
        = exchange(m_server.port(), postRequest(echoPath, cbor(Variant(VariantArray {})), fresh));
    QCOMPARE(again.status, 200);
    QVERIFY(!again.headers.contains("x-session-token"));
}

// Whatever is wrong with a token, the status, the body and the headers must all be the same, so
// the client cannot tell the reasons apart. The request to an unknown server is in the list
// because its 401 must not reveal that the name does not exist.
void tst_HttpServer::everyRefusedTokenGetsTheSameReply()
{
    const QByteArray args = cbor(Variant(VariantArray {}));
    const qint64 longAgo = QDateTime::currentMSecsSinceEpoch() - 3600'000;
    const QList<QByteArray> requests {
        postRequest(echoPath, args),
        postRequest(echoPath, args, "abc.def"),
        postRequest(echoPath, args, tampered(m_token, false)),
        postRequest(echoPath, args, tampered(m_token, true)),
        postRequest(echoPath, args,
                    TokenSigner(secret, 60, 3600)
                        .issueAt(u"GERENTE1"_s, u"0001"_s, m_db.hashes[u"GERENTE1"_s], longAgo)),
        postRequest(echoPath, args,
                    TokenSigner("outro-segredo-0123456789abcdef", 600, 3600)
                        .issue(u"GERENTE1"_s, u"0001"_s, m_db.hashes[u"GERENTE1"_s])),
        postRequest("/Nada.rdmNada/Echo", args, "abc.def"),
        postRequest(echoPath, args, {}, "Authorization: Basic R0VSRU5URTE6eA==\r\n"),
    };
    const RawReply first = exchange(m_server.port(), requests.first());
    QCOMPARE(first.status, 401);
    for (const QByteArray &request : requests) {
        const RawReply r = exchange(m_server.port(), request);
        QCOMPARE(r.status, first.status);
        QCOMPARE(r.body, first.body);
        QCOMPARE(r.headers, first.headers);
    }
}

// Both ways of stopping the server have to let a running call finish.
void tst_HttpServer::sigtermFinishesRunningRequest_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

void tst_HttpServer::sigtermFinishesRunningRequest()
{
    QFETCH(int, signal);
    ServerProcess server;
    QVERIFY(startServer(server, QStringLiteral("term.ini"), m_limits));
    QTcpSocket socket;
    QVERIFY(connectLoopback(socket, server.port()));
    socket.write(postRequest("/Teste.rdmEco/Espera", cbor(Variant(VariantArray { Variant(1000) })),
                             m_token));
    QVERIFY(socket.waitForBytesWritten());
    // The signal has to arrive while the module is at work; sent any earlier, it could stop the
    // server before the call was accepted. The server is new, so its log holds no earlier slow
    // call.
    QVERIFY(waitForSlowCall(server, 0));
    ::kill(pid_t(server.process().processId()), signal);

    const RawReply r = readReply(socket);
    QCOMPARE(r.status, 200);
    QCOMPARE(decoded(r), Variant("ok"));
    QVERIFY(server.process().waitForFinished(10'000));
    QCOMPARE(server.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(server.process().exitCode(), 0);
    // Nobody listens on the port any more, so the exchange ends without a status, which shows as
    // -1.
    QCOMPARE(exchange(server.port(), "GET /health HTTP/1.1\r\n\r\n", 2000).status, -1);
}

// The counterpart of the test before: a call that outlasts the grace of 200 ms must not hold the
// process back, and the exit code is still 0.
void tst_HttpServer::sigtermWaitIsBounded()
{
    ServerProcess server;
    QVERIFY(
        startChanged(server, QStringLiteral("grace.ini"), { { "limits/shutdownGraceMs", "200" } }));
    QTcpSocket socket;
    QVERIFY(connectLoopback(socket, server.port()));
    socket.write(postRequest("/Teste.rdmEco/Espera",
                             cbor(Variant(VariantArray { Variant(40'000) })), m_token));
    QVERIFY(socket.waitForBytesWritten());
    QVERIFY(waitForSlowCall(server, 0));
    server.process().terminate();
    // The call would take 40 s; the process leaves after grace plus its margin
    // (the wait is generous for a loaded machine, and still far below 40 s).
    QVERIFY(server.process().waitForFinished(20'000));
    QCOMPARE(server.process().exitCode(), 0);
}

void tst_HttpServer::logLinesAreOneEventEach()
{
    ServerProcess server;
    QVERIFY(
        startChanged(server, QStringLiteral("log.ini"),
                     { { "limits/maxConnections", "2" }, { "limits/idleTimeoutMs", "20000" } }));

    // A flood of refused connections leaves a bounded trace.
    std::vector<std::unique_ptr<QTcpSocket>> held;
    // These two silent connections fill the server, so every call while they are held is refused.
    for (int i = 0; i < 2; ++i) {
        held.push_back(std::make_unique<QTcpSocket>());
        QVERIFY(connectLoopback(*held.back(), server.port()));
    }
    // Both held connections are accepted once the server turns others away.
    const QByteArray call = postRequest(echoPath, cbor(Variant(VariantArray {})), m_token);
    QElapsedTimer flood;
    flood.start();
    QTRY_COMPARE(exchange(server.port(), call, 5000).status, 503);
    for (int i = 0; i < 60; ++i)
        QCOMPARE(exchange(server.port(), call, 5000).status, 503);
    // Refusals are logged once a second, so the bound follows how long the
    // flood took on this machine, not how many connections it refused.
    const qint64 floodSeconds = flood.elapsed() / 1000 + 1;
    held.clear();
    // The module's warning and a refused body, on the server with room.
    QCOMPARE(exchange(m_server.port(),
                      postRequest("/Teste.rdmEco/Aviso", cbor(Variant(VariantArray {})), m_token))
                 .status,
             200);
    QCOMPARE(exchange(m_server.port(), postRequest(echoPath, "\xff\xfe", m_token)).status, 400);

    QByteArray log;
    QTRY_VERIFY((log = m_server.log()).contains("aviso do m"));
    // Both logs are judged together: the refused connections are in the new server's log, the
    // module's warning and the refused body in the shared one.
    log += server.log();
    static const QRegularExpression stamped(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d"));
    const QList<QByteArray> lines = log.split('\n');
    int refusedLines = 0;
    bool warningSeen = false;
    bool causeSeen = false;
    for (const QByteArray &line : lines) {
        if (line.isEmpty())
            continue;
        QVERIFY2(stamped.match(QString::fromUtf8(line)).hasMatch(), line.constData());
        refusedLines += line.contains("connection refused") ? 1 : 0;
        // The module's warning has a second line of its own. Both parts must be found in the same
        // log line, because a raw line break would leave the second part without a time stamp.
        warningSeen
            = warningSeen || (line.contains("aviso do m") && line.contains("segunda linha"));
        causeSeen = causeSeen || (line.contains(echoPath + " 400") && line.contains("error="));
    }
    QVERIFY2(warningSeen, log.constData());
    QVERIFY2(causeSeen, log.constData());
    // At least 61 calls were refused, so the cap of 60 fails a server that writes one line per
    // refusal, even on a machine so slow that the bound by seconds would allow that many.
    QVERIFY2(refusedLines >= 1 && refusedLines <= std::min<qint64>(floodSeconds + 1, 60),
             log.constData());
}

namespace {

// Result of one login thread. A thread that could not connect leaves the -1 in place; it counts as
// neither refused nor checked, and the sum in the test no longer adds up.
struct Timed
{
    int status = -1;
    qint64 doneAtMs = -1;
    QByteArray body;
};

} // namespace

void tst_HttpServer::loginFloodLeavesOthersServed()
{
    // One password checker and room for four waiting: the rest of a flood is
    // turned away at once, and calls and /health never wait behind it.
    ServerProcess server;
    // All the logins come from one address, so the free failures per address are raised far above
    // 40. Otherwise the slow-down would answer with 429 and the queue would not be what is tested.
    QVERIFY(startChanged(server, QStringLiteral("flood.ini"),
                         { { "login/threads", "1" },
                           { "login/queue", "4" },
                           { "login/freeFailuresPerAddress", "100000" } }));

    constexpr int logins = 40;
    QElapsedTimer clock;
    clock.start();
    // Sized before the threads start, and each thread writes just its own element, so no lock is
    // needed. The vector must not grow while they run.
    std::vector<Timed> results(logins);
    std::vector<std::thread> threads;
    std::atomic<bool> turnedAway { false };
    const quint16 port = server.port();
    for (int i = 0; i < logins; ++i) {
        threads.emplace_back([&, i] {
            // Each thread uses another name, so the slow-down for a single operator does not set
            // in.
            const QByteArray body
                = loginBody(QStringLiteral("NINGUEM%1").arg(i), LoginFixture::testPassword);
            QTcpSocket socket;
            if (!connectLoopback(socket, port, 5000))
                return;
            socket.write(postRequest("/login", body));
            socket.waitForBytesWritten(5000);
            const RawReply r = readReply(socket, {}, 30'000);
            results[size_t(i)] = { r.status, clock.elapsed(), r.body };
            if (r.status == 503)
                turnedAway = true;
        });
    }
    // A login turned away means the checker and its queue are full: five
    // password checks wait now, whatever the scheduler did with the threads.
    QTRY_VERIFY_WITH_TIMEOUT(turnedAway.load(), 30'000);
    const RawReply call
        = exchange(port, postRequest(echoPath, cbor(Variant(VariantArray {})), m_token));
    // Taken after the answer is in, so a login that finished later than this was surely still
    // pending while the call was served.
    const qint64 callDone = clock.elapsed();
    const RawReply health = exchange(port, "GET /health HTTP/1.1\r\n\r\n");
    const qint64 healthDone = clock.elapsed();
    for (auto &t : threads)
        t.join();

    QCOMPARE(call.status, 200);
    QCOMPARE(health.status, 200);
    int refused = 0;
    int checked = 0;
    int pendingAtCall = 0;
    int pendingAtHealth = 0;
    for (const Timed &t : results) {
        if (t.status == 503) {
            // Wraps the stored body in a reply, so that decoded() can be used on it.
            const QString text = decoded(RawReply { 503, {}, t.body, false }).toString();
            QVERIFY2(text.contains(QStringLiteral("login")), t.body.constData());
        }
        refused += t.status == 503 ? 1 : 0;
        checked += t.status == 401 ? 1 : 0;
        // Only logins that were really checked count as pending. One that was turned away says
        // nothing about the queue.
        if (t.status == 401) {
            pendingAtCall += t.doneAtMs > callDone ? 1 : 0;
            pendingAtHealth += t.doneAtMs > healthDone ? 1 : 0;
        }
    }
    // Every login must have been either checked or turned away; a lost connection or another
    // status breaks the sum.
    QCOMPARE(refused + checked, logins);
    QVERIFY2(refused > 0, "a full login pool turned nobody away");
    // The call and /health were answered while password checks still waited.
    QVERIFY2(pendingAtCall > 0, qPrintable(QString::number(pendingAtCall)));
    QVERIFY2(pendingAtHealth > 0, qPrintable(QString::number(pendingAtHealth)));
    verifyHealthy(server);
}

void tst_HttpServer::loginFailuresSlowDown_data()
{
    QTest::addColumn<QStringList>("operators"); // failed attempts, in order
    QTest::addColumn<QString>("then"); // who then tries with the right password
    // The limits in the test are three free failures per operator and six per address. This row
    // uses up the first with three failures of one operator.
    QTest::newRow("one operator") << QStringList { u"GERENTE1"_s, u"GERENTE1"_s, u"GERENTE1"_s }
                                  << QStringLiteral("GERENTE1");
    // Six names fail once each, so none reaches its own limit, but their shared address does.
    // GERENTE1 has not failed at all and still has to wait.
    QTest::newRow("one address, many operators")
        << QStringList { u"NINGUEM1"_s, u"NINGUEM2"_s, u"NINGUEM3"_s,
                         u"NINGUEM4"_s, u"NINGUEM5"_s, u"NINGUEM6"_s }
        << QStringLiteral("GERENTE1");
}

void tst_HttpServer::loginFailuresSlowDown()
{
    QFETCH(QStringList, operators);
    QFETCH(QString, then);
    const QByteArray good = postRequest("/login", loginBody(then, LoginFixture::testPassword));
    // The slow-down lasts 1 s from the last failure. Only an answer that came
    // back within 1 s of that failure's request was surely decided inside it;
    // a machine too loaded to get there gets a fresh server and another go.
    constexpr int windowMs = 1000;
    // Each round starts a new server, so the failures counted in the round before are gone.
    for (int attempt = 1;; ++attempt) {
        ServerProcess server;
        QVERIFY(startChanged(server, QStringLiteral("slow.ini"),
                             { { "login/freeFailures", "3" },
                               { "login/freeFailuresPerAddress", "6" },
                               { "login/maxDelaySeconds", "1" } }));
        QElapsedTimer clock;
        clock.start();
        qint64 lastFailureSentMs = 0;
        for (const QString &op : operators) {
            // Noted before the failure is sent, hence a little earlier than the server counts it.
            // The window measured here therefore ends no later than the server's, and an answer
            // inside it is surely inside the real one.
            lastFailureSentMs = clock.elapsed();
            QCOMPARE(exchange(server.port(), postRequest("/login", loginBody(op, "errada"))).status,
                     401);
        }

        // Even the right password waits its turn, without a password check.
        const RawReply slowed = exchange(server.port(), good);
        const bool inWindow = clock.elapsed() < lastFailureSentMs + windowMs;
        // A late answer proves nothing unless it is a 429, which is accepted whenever it comes.
        // After five late rounds the test fails instead of going on without end.
        if (!inWindow && slowed.status != 429) {
            QVERIFY2(attempt < 5, "never answered within the slow-down on this machine");
            continue;
        }
        QCOMPARE(slowed.status, 429);
        QVERIFY(slowed.headers.value("retry-after").toInt() >= 1);
        QVERIFY2(decoded(slowed).toString().contains(QStringLiteral("tentativas")),
                 slowed.body.constData());
        // The delay must also end: the same right password gets in once the second is over.
        QTRY_COMPARE_WITH_TIMEOUT(exchange(server.port(), good).status, 200, 30'000);
        break;
    }
}

// 501 is for transfer codings the server does not implement, 400 for header lines that break the
// framing. Each row with a body sends it whole, so a missing byte is not the reason for a refusal.
void tst_HttpServer::strictHttp_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("status");

    const QByteArray body = cbor(Variant(VariantArray { Variant("x") }));
    // The size of a chunk is written in hexadecimal; the body has three bytes, so this gives "3",
    // the body, and the closing chunk of size 0.
    const QByteArray chunk = QByteArray::number(body.size(), 16) + "\r\n" + body + "\r\n0\r\n\r\n";
    const QByteArray auth = "Authorization: Bearer " + m_token + "\r\n";
    QTest::newRow("chunked") << rawHeaderOnly(echoPath, "Transfer-Encoding: chunked\r\n" + auth)
            + chunk << 200;
    QTest::newRow("gzip, chunked")
        << rawHeaderOnly(echoPath, "Transfer-Encoding: gzip, chunked\r\n" + auth) + chunk << 501;
    QTest::newRow("chunked twice")
        << rawHeaderOnly(echoPath, "Transfer-Encoding: chunked, chunked\r\n" + auth) + chunk << 501;
    // A header line that goes on in the next line after a space is refused outright, even when the
    // header in question means nothing to the server.
    QTest::newRow("folded header")
        << rawHeaderOnly(echoPath,
                         "X-Dobra: a\r\n b\r\nContent-Length: " + QByteArray::number(body.size())
                             + "\r\n" + auth)
            + body
        << 400;
    QTest::newRow("folded authorization")
        << rawHeaderOnly(echoPath,
                         "Content-Length: " + QByteArray::number(body.size())
                             + "\r\nAuthorization: Bearer\r\n\t" + m_token + "\r\n")
            + body
        << 400;
    // The name of the scheme is compared without regard to case, as HTTP asks, but the space
    // between it and the token is required.
    QTest::newRow("bearer in lower case")
        << postRequest(echoPath, body, {}, "Authorization: bearer " + m_token + "\r\n") << 200;
    QTest::newRow("BEARER in capitals")
        << postRequest(echoPath, body, {}, "Authorization: BEARER " + m_token + "\r\n") << 200;
    QTest::newRow("Bearer without a space")
        << postRequest(echoPath, body, {}, "Authorization: Bearer" + m_token + "\r\n") << 401;
}

void tst_HttpServer::strictHttp()
{
    QFETCH(QByteArray, request);
    QFETCH(int, status);
    const RawReply r = exchange(m_server.port(), request);
    QCOMPARE(r.status, status);
    if (status != 200)
        QVERIFY2(decoded(r).isString() && !decoded(r).toString().isEmpty(), r.body.constData());
    verifyHealthy(m_server);
}

// A TLS client could not read an HTTP reply, so its connection is just closed. A bare LF comes
// from a peer that speaks HTTP after a fashion, and it gets a 400.
void tst_HttpServer::misframedRefusedAtOnce_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<int>("status"); // -1: closed without a reply
    // The start of a TLS 1.2 ClientHello record.
    QTest::newRow("TLS ClientHello")
        << QByteArray("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11) << -1;
    QTest::newRow("bare LF after the request line")
        << QByteArray("GET /health HTTP/1.1\nHost: x\n\n") << 400;
    QTest::newRow("bare LF inside the header")
        << QByteArray("GET /health HTTP/1.1\r\nHost: x\nX-A: b\r\n\r\n") << 400;
}

void tst_HttpServer::misframedRefusedAtOnce()
{
    QFETCH(QByteArray, sent);
    QFETCH(int, status);
    // Half the request deadline (2 s): a server that waits for more bytes
    // has neither answered nor closed by then.
    const RawReply r = exchange(m_server.port(), sent, 1000);
    QCOMPARE(r.status, status);
    // After broken framing the server cannot tell where the next request would begin, so the
    // connection must not be used again.
    QVERIFY(r.closed || r.headers.value("connection") == "close");
    verifyHealthy(m_server);
}

void tst_HttpServer::deactivatedOperator()
{
    FETCH_SERVER();
    const QByteArray &token = tokenFor(*server);
    // A name of its own for each row keeps this connection apart from any other in the test
    // process.
    const QString connection = QUuid::createUuid().toString();
    QSqlDatabase db;
    // The test changes the operator straight in the database, behind the running server's back, so
    // the server has to find out by itself.
    if (driver == u"QSQLITE") {
        db = QSqlDatabase::addDatabase(driver, connection);
        db.setDatabaseName(m_db.settings.value(QStringLiteral("database/path")));
    } else {
        db = testsupport::addPgConnection(
            testsupport::parsePgConnInfo(qEnvironmentVariable("MQA_TEST_PG")),
            m_pgDb.settings.value(QStringLiteral("database/name")), connection);
    }
    QVERIFY2(db.open(), qPrintable(db.lastError().text()));
    auto setActive = [&](const char *op, const char *flag) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("UPDATE OPERADOR SET IDOPERATIVO = ? WHERE CDOPERADOR = ?"));
        q.addBindValue(QString::fromLatin1(flag));
        q.addBindValue(QString::fromLatin1(op));
        return q.exec();
    };
    // Posts to the server of the current row and returns just the status. Its parameter hides the
    // outer token, which lets the same helper send the inactive operator's token.
    const auto post = [&](const QByteArray &path, const QByteArray &token) {
        return exchange(
                   server->port(),
                   postRequest(path, cbor(Variant(VariantArray { Variant("inativo") })), token))
            .status;
    };

    // A token issued before the operator was deactivated.
    const QByteArray inactive
        = TokenSigner(secret, 600, 3600).issue(u"INATIVO"_s, u"0002"_s, QByteArray("hash"));
    QCOMPARE(post(echoPath, inactive), 401);
    QCOMPARE(post("/Teste.rdmEco/Grava", inactive), 401);

    QCOMPARE(post(echoPath, token), 200);
    QVERIFY(setActive("GERENTE1", "I"));
    // GERENTE1 is the operator of the shared servers' tokens. If a check fails while the account
    // is off, this turns it on again, or the tests that follow would fail too.
    auto restore = qScopeGuard([&] { setActive("GERENTE1", "A"); });
    QCOMPARE(post("/Teste.rdmEco/Grava", token), 401); // a save checks at once
    // A read may rest on an earlier check for a short time, so the refusal is awaited and not
    // demanded at once. The way back works the same, which is why the save is tried after the read
    // has passed.
    QTRY_COMPARE_WITH_TIMEOUT(post(echoPath, token), 401, 10'000);
    QVERIFY(setActive("GERENTE1", "A"));
    QTRY_COMPARE_WITH_TIMEOUT(post(echoPath, token), 200, 10'000);
    QCOMPARE(post("/Teste.rdmEco/Grava", token), 200);
    // The flag is already back at A, and the guard would use db, which is cleared in the next
    // line.
    restore.dismiss();
    // Qt warns when a connection is removed while a handle to it is alive, so this one is let go
    // first. The queries inside setActive are gone by then.
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(connection);
}

void tst_HttpServer::sqliteWritersTakeTurns()
{
    // Four savers as fast as they can, each on its own keep-alive
    // connection, until 200 saves are done: each gets its share.
    constexpr int writers = 4;
    constexpr int total = 200;
    std::atomic<int> done { 0 };
    std::atomic<int> failures { 0 };
    // One counter per writer, each written by its own thread and read after they have all been
    // joined.
    std::vector<int> counts(writers, 0);
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w) {
        threads.emplace_back([&, w] {
            QTcpSocket socket;
            if (!connectLoopback(socket, m_server.port(), 5000))
                return;
            QByteArray request
                = postRequest("/Teste.rdmEco/Grava",
                              cbor(Variant(VariantArray { Variant(QString::number(w)) })), m_token);
            request.replace("Connection: close\r\n", "");
            QByteArray data;
            // The total is checked before a save, not during it, so the others may still finish
            // theirs after the 200th: the count can end at up to 203.
            while (done.load() < total) {
                socket.write(request);
                const RawReply r = nextReply(socket, data, 30'000);
                if (r.status == 200 && decoded(r) == Envelope::ok(Variant())) {
                    ++counts[size_t(w)];
                    ++done;
                } else {
                    ++failures;
                    qWarning() << "save failed:" << r.status << r.body;
                    // A writer that fails once stops, and the test fails through the failure
                    // count. Going on could repeat the same failure without end, as done would not
                    // rise.
                    return;
                }
            }
        });
    }
    for (auto &t : threads)
        t.join();
    if (failures.load() != 0)
        qWarning("server log:\n%s", m_server.log().right(64 * 1024).constData());
    QCOMPARE(failures.load(), 0);
    const QString spread
        = QStringLiteral("%1 %2 %3 %4").arg(counts[0]).arg(counts[1]).arg(counts[2]).arg(counts[3]);
    // An even share would be 200 / 4 = 50 saves. Half of that, 25, is demanded, which leaves room
    // for uneven scheduling but fails when one writer is kept waiting by the others.
    for (int c : counts)
        QVERIFY2(c >= total / writers / 2, qPrintable(spread));
}

// Any right for the group or for others, whether to read or to write, must stop the start for
// these files. The first row shows that the same setup starts when nothing is opened up.
void tst_HttpServer::privateFilesOnly_data()
{
    QTest::addColumn<QString>("file"); // which file is opened to others
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("starts");
    QTest::newRow("all private") << QString() << 0600 << true;
    QTest::newRow("secret readable by the group") << QStringLiteral("secret") << 0640 << false;
    QTest::newRow("secret readable by all") << QStringLiteral("secret") << 0644 << false;
    QTest::newRow("secret writable by the group") << QStringLiteral("secret") << 0620 << false;
    QTest::newRow("hashes readable by all") << QStringLiteral("auth") << 0644 << false;
    QTest::newRow("database password readable by all")
        << QStringLiteral("dbpassword") << 0604 << false;
}

void tst_HttpServer::privateFilesOnly()
{
    QFETCH(QString, file);
    QFETCH(int, mode);
    QFETCH(bool, starts);
    // Works on files of its own, because the changed rights would otherwise get in the way of the
    // other servers on m_db.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    LoginFixture db;
    QString error;
    QVERIFY2(db.createSqlite(dir.path(), &error), qPrintable(error));
    const QString secretPath = dir.filePath(QStringLiteral("token.secret"));
    const QString passwordPath = dir.filePath(QStringLiteral("db.password"));
    QVERIFY(writePrivateFile(secretPath, secret));
    // The database here is SQLite, but the rights of the configured password file are checked all
    // the same, as the last row expects.
    QVERIFY(writePrivateFile(passwordPath, "nada"));
    const QHash<QString, QString> paths {
        { QStringLiteral("secret"), secretPath },
        { QStringLiteral("auth"), db.settings.value(QStringLiteral("database/authPath")) },
        { QStringLiteral("dbpassword"), passwordPath },
    };
    // Done after the files are written, since writePrivateFile sets its own rights. The mode comes
    // from the row as an octal number.
    if (!file.isEmpty())
        QCOMPARE(::chmod(QFile::encodeName(paths.value(file)).constData(), mode_t(mode)), 0);

    QHash<QString, QString> settings = db.settings;
    settings.insert(m_limits);
    settings[QStringLiteral("server/secretFile")] = secretPath;
    settings[QStringLiteral("database/passwordFile")] = passwordPath;
    const QString ini = writeIni(dir.path(), QStringLiteral("rights.ini"), settings);
    QProcessEnvironment env = m_env;
    // Without the variable, the server has to take its secret from the file whose rights are being
    // tested.
    env.remove(QStringLiteral("MQA_TOKEN_SECRET"));
    ServerProcess server;
    const bool started = server.start(binaryPath(QStringLiteral("appserver_testhost")), ini, env);
    QCOMPARE(started, starts);
    if (!starts) {
        // start() can report the failure while the process is still ending, and the exit code is
        // valid only once it has ended.
        QVERIFY(server.process().state() == QProcess::NotRunning
                || server.process().waitForFinished(10'000));
        QCOMPARE(server.process().exitCode(), 1);
        const QString log = QString::fromUtf8(server.log());
        // The message has to name the file in question and the command that puts its rights in
        // order, so that whoever installs the server can act on it.
        QVERIFY2(log.contains(paths.value(file)) && log.contains(QStringLiteral("chmod 600")),
                 qPrintable(log));
    }
}

// Runs with an event loop but without a GUI, so no display is needed. The .moc include after it is
// required because the Q_OBJECT class is defined in a .cpp.
QTEST_GUILESS_MAIN(tst_HttpServer)
#include "tst_httpserver.moc"
