/*
 * Runs the client side of the protocol against a real server on loopback: opening a connection,
 * single and parallel calls, re-login, unpacking of results, and login. Each test sets the
 * server's handler, usually wrapped in healthy(), makes its calls and compares both the error text
 * and the requests the server recorded. TNetSession is shared by the whole process: connections
 * read the token from it and store a renewed one there, so init() sets it up again before each
 * test. In expected texts PORT stands for the port of the moment and is replaced before comparing.
 */
#include "cbor.h"
#include "checkresult.h"
#include "errors.h"
#include "login.h"
#include "netconnection.h"
#include "netsession.h"
#include "resultenvelope.h"
#include "servicecontract.h"

#include "testhttpserver.h"
#include "windowsysteminput.h"

#include <closedport.h>

#include <QTest>
#include <QWidget>
#include <QWindow>

#include <memory>

using namespace Qt::StringLiterals;

// Lets the response types travel through test columns and QFETCH.
Q_DECLARE_METATYPE(TestResponse)

namespace {

// Forms the first segment of the request path, before the method name.
const QString ServerName = QStringLiteral("MQA08000.rdmAnCritProj");

QByteArray cborOf(const Variant &v)
{
    return Cbor::encode(v);
}

// Open() asks for /health before the first call, so handlers wrap their answer in this function to
// let the opening succeed while the calls get the answer under test.
TestResponse healthy(const TestRequest &request, const TestResponse &other)
{
    if (request.path == "/health")
        return TestResponse { 200, "text/plain", "ok", TestResponse::Reply };
    return other;
}

// The message of the ENetError/EServerError that fn raises ("" when none).
template<typename E, typename F> QString raisedBy(F &&fn)
{
    // Only E is caught. An error of another type passes on and fails the test, which also checks
    // that the client picks the right class.
    try {
        fn();
    } catch (const E &e) {
        return e.Message();
    }
    return QString();
}

// Counts the input that really reaches a widget. Only presses count, so one click or keystroke
// adds one and not two.
class InputCounter : public QWidget
{
public:
    int keys = 0;
    int clicks = 0;

protected:
    void keyPressEvent(QKeyEvent *) override { ++keys; }
    void mousePressEvent(QMouseEvent *) override { ++clicks; }
};

} // namespace

class tst_NetConnection : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void open_checksHealth();
    void open_failures_data();
    void open_failures();
    void beforeConnect_setsEndpoint();
    void beforeConnect_errorLeavesClosed();

    void call_sendsValuesAndToken();
    void call_failures_data();
    void call_failures();
    void call_requiresOpenConnection();
    void call_throwException();
    void call_droppedReadRepeatedOnce_data();
    void call_droppedReadRepeatedOnce();
    void call_closedWhileWaiting_data();
    void call_closedWhileWaiting();
    void callAll_sentAtOnce();
    void callAll_outcomes_data();
    void callAll_outcomes();
    void wait_defersUserInputAndRunsTimers_data();
    void wait_defersUserInputAndRunsTimers();
    void session_renewedToken_data();
    void session_renewedToken();
    void session_reloginRepeatsOnce_data();
    void session_reloginRepeatsOnce();
    void session_routinesReadIt();

    void checkResultServ_data();
    void checkResultServ();
    void checkResultServ_handedOverLetsGo();

    void login_returnsSession();
    void login_failures_data();
    void login_failures();

private:
    std::unique_ptr<TestHttpServer> m_server;
    std::unique_ptr<TNetConnection> openConnection();
};

void tst_NetConnection::init()
{
    // Drops the handler of the test before, whose lambda refers to local variables that no longer
    // exist.
    TNetSession::setRelogin({});
    // A new server for each test and data row starts with an empty request list.
    m_server = std::make_unique<TestHttpServer>();
    QVERIFY(m_server->listen());
    TNetSession::setLogin(QStringLiteral("tok-123"), QStringLiteral("GERENTE01"),
                          QStringLiteral("0001"));
    // Ten seconds, so that ordinary calls do not run out of time. Tests that want to see a timeout
    // set a shorter one on their own connection.
    TNetSession::setTimeoutMs(10'000);
}

// Gives an open connection to the test server. The opening leaves one /health request in the
// server's list. ThrowException is off, so a failure envelope comes back as a value; transport
// errors still raise ENetError.
std::unique_ptr<TNetConnection> tst_NetConnection::openConnection()
{
    auto conn = std::make_unique<TNetConnection>();
    conn->setServerName(ServerName);
    conn->setHost(QStringLiteral("127.0.0.1"));
    conn->setPort(m_server->port());
    conn->setThrowException(false);
    conn->Open();
    return conn;
}

void tst_NetConnection::open_checksHealth()
{
    // A request other than the health check would get 404, so the opening must depend on /health
    // alone.
    m_server->handler = [](const TestRequest &r) { return healthy(r, { 404 }); };
    const auto conn = openConnection();
    QVERIFY(conn->Connected());
    QCOMPARE(m_server->requests.size(), 1);
    QCOMPARE(m_server->requests[0].method, QByteArray("GET"));
    QCOMPARE(m_server->requests[0].path, QByteArray("/health"));

    conn->setConnected(false);
    QVERIFY(!conn->Connected());
}

void tst_NetConnection::open_failures_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port"); // -1: the test server's port, 0 a free one
    QTest::addColumn<int>("healthStatus");
    QTest::addColumn<QString>("expected");

    // The expected text tells the causes apart: here nobody listens, while in the next row a
    // server does answer, but with a status that is not 200.
    QTest::newRow("refused port") << "127.0.0.1" << 0 << 200
                                  << "Não foi possível conectar ao servidor de aplicação em "
                                     "127.0.0.1:PORT (conexão recusada)";
    QTest::newRow("health not 200") << "127.0.0.1" << -1 << 503
                                    << "Não foi possível conectar ao servidor de aplicação em "
                                       "127.0.0.1:PORT: o servidor respondeu com o código HTTP 503";
    QTest::newRow("no host") << "  " << -1 << 200
                             << "O endereço do servidor de aplicação não foi informado";
    // 70000 is above 65535, the highest TCP port, and has to be reported as given instead of being
    // cut to 16 bits.
    QTest::newRow("port out of range") << "127.0.0.1" << 70000 << 200
                                       << "A porta 70000 do servidor de aplicação em 127.0.0.1 "
                                          "é inválida";
    QTest::newRow("malformed host") << "exa mple/x" << -1 << 200
                                    << "O endereço \"exa mple/x\" do servidor de aplicação é "
                                       "inválido";
}

void tst_NetConnection::open_failures()
{
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(int, healthStatus);
    QFETCH(QString, expected);

    const testsupport::ClosedPort closed;
    // -1 and 0 are markers that become real ports here; 70000 passes through unchanged.
    if (port == -1)
        port = m_server->port();
    else if (port == 0)
        port = closed.port();
    m_server->handler = [&](const TestRequest &) {
        return TestResponse { healthStatus, "text/plain", "", TestResponse::Reply };
    };

    TNetConnection conn;
    conn.setHost(host);
    conn.setPort(port);
    const QString message = raisedBy<ENetError>([&] { conn.Open(); });
    // Compares the beginning only, as a reason may follow the fixed text. The replacement works on
    // this row's own copy of expected.
    QVERIFY2(message.startsWith(expected.replace(u"PORT"_s, QString::number(port))),
             qPrintable(message));
    QVERIFY(!conn.Connected());
}

void tst_NetConnection::beforeConnect_setsEndpoint()
{
    m_server->handler = [](const TestRequest &r) { return healthy(r, { 404 }); };
    // Host and port are left unset, so the opening can succeed only if the event runs before the
    // address is used.
    TNetConnection conn;
    TNetConnection *seen = nullptr;
    conn.BeforeConnect = [&](TNetConnection *sender) {
        seen = sender;
        sender->setHost(QStringLiteral("127.0.0.1"));
        sender->setPort(m_server->port());
    };
    conn.Open();
    QCOMPARE(seen, &conn);
    QVERIFY(conn.Connected());

    // Opening an open connection neither runs the event again nor asks the server.
    seen = nullptr;
    conn.Open();
    QCOMPARE(seen, nullptr);
    // Still the one health check of the first opening.
    QCOMPARE(m_server->requests.size(), 1);
}

void tst_NetConnection::beforeConnect_errorLeavesClosed()
{
    TNetConnection conn;
    // An error raised in the event has to leave Open() with its own type and text, before a
    // request goes out.
    conn.BeforeConnect = [](TNetConnection *) { throw EMensErro(QStringLiteral("sem endereço")); };
    QCOMPARE(raisedBy<EMensErro>([&] { conn.Open(); }), QStringLiteral("sem endereço"));
    QVERIFY(!conn.Connected());
    QVERIFY(m_server->requests.isEmpty());
}

void tst_NetConnection::call_sendsValuesAndToken()
{
    m_server->handler = [](const TestRequest &r) {
        return healthy(r, { 200, "application/cbor", cborOf(Envelope::ok(42)) });
    };
    const auto conn = openConnection();

    QString filial = QStringLiteral("0001");
    double inicial = 46000.5;
    // byRefDate marks the double as a date, so it must arrive as DateTime and not as a number.
    // 46000.5 has a time part, half a day, which has to survive the trip.
    const VariantArray args { Variant::byRef(&filial), Variant::byRefDate(&inicial),
                              QStringLiteral("GRUPO"), Variant() };
    filial = QStringLiteral("0002"); // the value at call time is what travels
    const Variant result = conn->AppServer().call(QStringLiteral("GetProjeto"), args);
    QCOMPARE(CheckResultServ(result, true, 0).toInteger(), 42);
    // The by-reference arguments are read when the call is sent; the answer does not write
    // anything back into them.
    QCOMPARE(filial, QStringLiteral("0002"));
    QCOMPARE(inicial, 46000.5);

    const TestRequest &sent = m_server->requests.last();
    QCOMPARE(sent.method, QByteArray("POST"));
    QCOMPARE(sent.path, QByteArray("/MQA08000.rdmAnCritProj/GetProjeto"));
    QCOMPARE(sent.headers.value("authorization"), QByteArray("Bearer tok-123"));
    QCOMPARE(sent.headers.value("content-type"), QByteArray("application/cbor"));

    // The arguments travel as one CBOR array in the order given. The empty Variant keeps its place
    // as a null, hence four elements.
    const Variant body = Cbor::decode(sent.body);
    QCOMPARE(body.type(), Variant::Type::Array);
    const VariantArray &got = body.toArray();
    QCOMPARE(got.size(), 4);
    QCOMPARE(got[0].type(), Variant::Type::String);
    QCOMPARE(got[0].toString(), QStringLiteral("0002"));
    QCOMPARE(got[1].type(), Variant::Type::DateTime);
    QCOMPARE(got[1].toDateTime(), 46000.5);
    QCOMPARE(got[2].toString(), QStringLiteral("GRUPO"));
    QVERIFY(got[3].isNull());

    // A name cannot leave its path segment.
    conn->AppServer().call(QStringLiteral("../login?x=1"), {});
    // The slash, the question mark and the equals sign are escaped to %2F, %3F and %3D. The dots
    // stay, but without a slash after them they cannot climb to another path.
    QCOMPARE(m_server->requests.last().path,
             QByteArray("/MQA08000.rdmAnCritProj/..%2Flogin%3Fx%3D1"));
}

void tst_NetConnection::call_failures_data()
{
    QTest::addColumn<TestResponse>("response");
    QTest::addColumn<QString>("expected"); // PORT: the server's port

    // For 401 the server's own text is ignored and a fixed one tells the person to log in again.
    QTest::newRow("401") << TestResponse { 401, "application/cbor", cborOf("token expirado") }
                         << "Sessão expirada ou inválida. Entre novamente.";
    // A text body becomes the message as it stands, whether it comes as CBOR or, as in the next
    // row, as plain text.
    QTest::newRow("500 with CBOR text")
        << TestResponse { 500, "application/cbor",
                          cborOf("Falha interna no servidor. Tente novamente.") }
        << "Falha interna no servidor. Tente novamente.";
    QTest::newRow("404 with plain text")
        << TestResponse { 404, "text/plain; charset=utf-8", "Método desconhecido: X" }
        << "Método desconhecido: X";
    QTest::newRow("502 without body")
        << TestResponse { 502, "", "" }
        << "O servidor de aplicação em 127.0.0.1:PORT não atendeu a chamada (HTTP 502).";
    // A body that decodes to something other than text cannot serve as a message, so the general
    // one with the status is used, as for an empty body.
    QTest::newRow("400 with CBOR that is no text")
        << TestResponse { 400, "application/cbor", cborOf(VariantArray { 1, 2 }) }
        << "O servidor de aplicação em 127.0.0.1:PORT não atendeu a chamada (HTTP 400).";
    QTest::newRow("302 redirect is not followed")
        << TestResponse { 302, "", "" }
        << "O servidor de aplicação em 127.0.0.1:PORT não atendeu a chamada (HTTP 302).";
    // The length is given because the zero byte would end a plain literal after its first byte:
    // 0xff, the zero and the seven letters make 9.
    QTest::newRow("garbage body") << TestResponse {
        200, "application/cbor", QByteArray("\xff\x00garbage", 9)
    } << "O servidor de aplicação em 127.0.0.1:PORT enviou uma resposta inválida: ";
    // The encoding announces 11 characters, but the last three bytes are cut off. The decoder has
    // to notice the early end instead of returning a shorter text.
    QTest::newRow("truncated body")
        << TestResponse { 200, "application/cbor", cborOf("texto longo").chopped(3) }
        << "O servidor de aplicação em 127.0.0.1:PORT enviou uma resposta inválida: ";
    QTest::newRow("empty body") << TestResponse {
        200, "application/cbor", ""
    } << "O servidor de aplicação em 127.0.0.1:PORT enviou uma resposta inválida: ";
    QTest::newRow("connection closed")
        << TestResponse { 200, "", "", TestResponse::Close }
        << "Não foi possível conectar ao servidor de aplicação em 127.0.0.1:PORT (a conexão "
           "foi encerrada pelo servidor antes da resposta).";
    QTest::newRow("timeout")
        << TestResponse { 200, "", "", TestResponse::Hang }
        << "Não foi possível conectar ao servidor de aplicação em 127.0.0.1:PORT: não houve "
           "resposta em 0,3 segundos.";
}

void tst_NetConnection::call_failures()
{
    QFETCH(TestResponse, response);
    QFETCH(QString, expected);

    // Captures response by reference, so the good answer assigned further down takes effect
    // without a new handler.
    m_server->handler = [&](const TestRequest &r) { return healthy(r, response); };
    const auto conn = openConnection();
    // Set after the opening, so the short limit applies to the calls and not to the health check.
    // The 300 ms appear in the expected text as "0,3 segundos".
    conn->setTimeout(300);
    const QString message = raisedBy<ENetError>(
        [&] { conn->AppServer().call(QStringLiteral("GetVdFilial"), { "0001" }); });
    QVERIFY2(message.startsWith(expected.replace(u"PORT"_s, QString::number(m_server->port()))),
             qPrintable(message));

    // The connection stays usable: the next call reaches the server again.
    response = TestResponse { 200, "application/cbor", cborOf(Envelope::ok("ok")) };
    // A failed call must not close the connection or leave anything behind that spoils the next
    // one.
    QCOMPARE(conn->AppServer().call(QStringLiteral("GetVdFilial"), { "0001" }), Envelope::ok("ok"));
}

void tst_NetConnection::call_requiresOpenConnection()
{
    // A call does not open the connection by itself; it is refused before anything is sent.
    TNetConnection conn;
    conn.setServerName(ServerName);
    const QString message = raisedBy<ENetError>(
        [&] { conn.AppServer().call(QStringLiteral("GetVdFilial"), { "0001" }); });
    QVERIFY2(message.startsWith(u"Não há conexão aberta com o servidor de aplicação"_s),
             qPrintable(message));
    QVERIFY(m_server->requests.isEmpty());
}

void tst_NetConnection::call_throwException()
{
    const Variant failure = Envelope::failure(u"Operador não é o gerente do projeto."_s);
    m_server->handler = [&](const TestRequest &r) {
        return healthy(r, { 200, "application/cbor", cborOf(failure) });
    };
    const auto conn = openConnection();

    // False (the module's setting): the envelope comes back for CheckResultServ.
    const Variant result = conn->AppServer().call(QStringLiteral("SetSoluPlativ"), { Variant() });
    QCOMPARE(result, failure);

    // Takes effect on a connection that is already open: the same failure now raises EServerError
    // with the server's text instead of coming back as an envelope.
    conn->setThrowException(true);
    QCOMPARE(raisedBy<EServerError>(
                 [&] { conn->AppServer().call(QStringLiteral("SetSoluPlativ"), { Variant() }); }),
             QStringLiteral("Operador não é o gerente do projeto."));
}

void tst_NetConnection::call_droppedReadRepeatedOnce_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QList<int>>("answers"); // per request in turn: a status, Drop or NoAnswer
    QTest::addColumn<int>("requests"); // the server saw
    QTest::addColumn<QString>("error"); // PORT: the server's port; empty: the call succeeded
    // Negative, so that the markers cannot be mistaken for HTTP statuses.
    const int drop = -1;
    const int noAnswer = -2;
    const QString dropped = QStringLiteral("Não foi possível conectar ao servidor de aplicação em "
                                           "127.0.0.1:PORT (a conexão foi encerrada pelo servidor "
                                           "antes da resposta).");
    // The first request is closed unanswered and the second gets 200: two requests and no error.
    // In the next row the repeat is dropped as well, and there is no third attempt.
    QTest::newRow("read dropped once")
        << "GetVdFilial" << QList<int> { drop, 200 } << 2 << QString();
    QTest::newRow("read dropped twice")
        << "GetProjeto" << QList<int> { drop, drop } << 2 << dropped;
    // A save is not repeated, because a dropped connection does not tell whether the server
    // already carried it out. The 200 waiting in the list is not fetched.
    QTest::newRow("save dropped") << "SetSoluPlativ" << QList<int> { drop, 200 } << 1 << dropped;
    // A timeout is no dropped connection: the server may still be working on the read, so one
    // request is all it sees.
    QTest::newRow("read timed out")
        << "GetAcompanhamento" << QList<int> { noAnswer, 200 } << 1
        << QStringLiteral("Não foi possível conectar ao servidor de aplicação em 127.0.0.1:PORT: "
                          "não houve resposta em 0,5 segundos.");
    QTest::newRow("read answered 502")
        << "GetRespAtiv" << QList<int> { 502, 200 } << 1
        << QStringLiteral("O servidor de aplicação em 127.0.0.1:PORT não atendeu a chamada "
                          "(HTTP 502).");
}

// A read whose connection drops before any answer goes once more on a new
// connection; a save, a timeout or an HTTP error never does.
void tst_NetConnection::call_droppedReadRepeatedOnce()
{
    QFETCH(QString, method);
    QFETCH(QList<int>, answers);
    QFETCH(int, requests);
    QFETCH(QString, error);
    m_server->handler = [&answers](const TestRequest &r) {
        if (r.path == "/health")
            return healthy(r, {});
        // A request beyond the planned ones gets 500, so that an extra repeat shows up as an
        // error.
        const int answer = answers.isEmpty() ? 500 : answers.takeFirst();
        if (answer < 0)
            return TestResponse { 200, "", "",
                                  answer == -1 ? TestResponse::Close : TestResponse::Hang };
        return TestResponse { answer, "application/cbor",
                              answer == 200 ? cborOf(Envelope::ok(7)) : QByteArray() };
    };
    const auto conn = openConnection();
    // Only the methods named here may be repeated after a drop. SetSoluPlativ is expected to go
    // out once, so it must not be in this list.
    conn->setIdempotentMethods(AnCritProj::readMethodNames());
    conn->setTimeout(500);
    // Taken after the opening, to leave the health check out of the count.
    const qsizetype before = m_server->requests.size();
    const VariantArray args { QStringLiteral("0001") };
    Variant result;
    const QString raised
        = raisedBy<ENetError>([&] { result = conn->AppServer().call(method, args); });
    error.replace(u"PORT"_s, QString::number(m_server->port()));
    QVERIFY2(error.isEmpty() ? raised.isEmpty() : raised.startsWith(error), qPrintable(raised));
    QCOMPARE(m_server->requests.size() - before, requests);
    if (error.isEmpty())
        QCOMPARE(result, Envelope::ok(7));
    // The repeat is the same call.
    QCOMPARE(m_server->requests.last().body, cborOf(Variant(args)));
    // With a single request this compares it with itself; the check has its weight in the rows
    // with two.
    QCOMPARE(m_server->requests.last().path, m_server->requests.at(before).path);
}

void tst_NetConnection::call_closedWhileWaiting_data()
{
    QTest::addColumn<bool>("destroy");
    QTest::newRow("closed") << false;
    QTest::newRow("destroyed") << true;
}

void tst_NetConnection::call_closedWhileWaiting()
{
    QFETCH(bool, destroy);
    m_server->handler = [](const TestRequest &r) {
        return healthy(r, { 200, "", "", TestResponse::Hang });
    };
    auto conn = openConnection();
    // Taken before the wait, since conn may be gone by the time the call ends. The call goes
    // through this object and does not touch conn.
    TAppServer server = conn->AppServer();
    // A timer of the screen ends the connection while the call waits.
    QTimer::singleShot(50, [&] {
        // Runs from the event loop inside the waiting call. In the destroyed case the connection
        // is deleted while its own call is still on the stack, and the call has to end with an
        // error without using it again.
        if (destroy)
            conn.reset();
        else
            conn->Close();
    });
    const QString message
        = raisedBy<ENetError>([&] { server.call(QStringLiteral("GetProjeto"), {}); });
    QVERIFY2(message.contains(u"foi interrompida porque a conexão foi fechada"_s),
             qPrintable(message));
    // After reset() conn is null and cannot be asked whether it is connected.
    QVERIFY(destroy ? !conn : !conn->Connected());
}

// The server holds every call until all three have arrived, then answers
// them last first: calls sent one after another would never be answered.
void tst_NetConnection::callAll_sentAtOnce()
{
    m_server->handler = [this](const TestRequest &r) {
        if (r.path == "/health")
            return healthy(r, {});
        // Two held requests mean that this is the third. It joins the list only after the handler
        // has returned, so the release waits for the next turn of the event loop; done at once, it
        // would answer two and leave the third hanging.
        if (m_server->deferredCount() == 2)
            QTimer::singleShot(0, [this] {
                m_server->releaseEachDeferred([](const TestRequest &held) {
                    // The answer repeats the argument of its own request, so an answer given to
                    // the wrong call would be seen.
                    const QString arg = Cbor::decode(held.body).toArray().at(0).toString();
                    return TestResponse { 200, "application/cbor",
                                          cborOf(Envelope::ok(arg + u" respondida"_s)) };
                });
            });
        return TestResponse { 200, "", "", TestResponse::Defer };
    };
    const auto conn = openConnection();
    // Ends the test with an error if the calls were sent one by one, since the first would then
    // wait for the others in vain.
    conn->setTimeout(5000);
    const qsizetype before = m_server->requests.size();
    const QList<Variant> results = conn->AppServer().callAll(
        { { u"GetProjeto"_s, { u"lista"_s } },
          { u"GetAnalise"_s, { u"hoje"_s } },
          { u"GetAnalise"_s, { u"antes"_s } } });
    // The results stand in the order of the calls, although the server answered the last one
    // first.
    QCOMPARE(results,
             (QList<Variant> { Envelope::ok(u"lista respondida"_s),
                               Envelope::ok(u"hoje respondida"_s),
                               Envelope::ok(u"antes respondida"_s) }));
    QCOMPARE(m_server->requests.size() - before, 3);
    QCOMPARE(m_server->requests.at(before).path, QByteArray("/MQA08000.rdmAnCritProj/GetProjeto"));
}

void tst_NetConnection::callAll_outcomes_data()
{
    // Per call, what the server does with each of its requests in turn:
    // a status, "drop" (closes unanswered) or "hang"; more requests get 200.
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<QString>("third"); // the third call's method
    QTest::addColumn<int>("requests"); // the server saw
    QTest::addColumn<int>("relogins"); // the person was asked
    QTest::addColumn<QString>("error"); // PORT: the server's port; empty: all answered
    const QString timeout = u"Não foi possível conectar ao servidor de aplicação em 127.0.0.1:PORT: "
                            u"não houve resposta em 0,5 segundos."_s;
    const QString read = u"GetAnalise"_s;
    QTest::newRow("all answered") << QStringList { u"200"_s, u"200"_s, u"200"_s } << read << 3
                                  << 0 << QString();
    QTest::newRow("one fails with its text")
        << QStringList { u"200"_s, u"500"_s, u"200"_s } << read << 3 << 0
        << u"falha da chamada 1"_s;
    // Calls are numbered from 0. Calls 1 and 2 both fail, and the text of call 1 is raised because
    // it comes first in the list.
    QTest::newRow("two fail: the first call's text")
        << QStringList { u"200"_s, u"500"_s, u"500"_s } << read << 3 << 0
        << u"falha da chamada 1"_s;
    QTest::newRow("one past its deadline")
        << QStringList { u"200"_s, u"hang"_s, u"200"_s } << read << 3 << 0 << timeout;
    // The 500 for call 2 is there at once, while call 0 runs out of time only after 500 ms. Call 0
    // still gives the message: the place in the list decides, not the time of the failure.
    QTest::newRow("timed out before a later failure")
        << QStringList { u"hang"_s, u"200"_s, u"500"_s } << read << 3 << 0 << timeout;
    // Three requests and one repeat make four. Only the dropped read goes out again, not the two
    // that were answered.
    QTest::newRow("dropped read goes again")
        << QStringList { u"200"_s, u"drop,200"_s, u"200"_s } << read << 4 << 0 << QString();
    QTest::newRow("dropped save does not")
        << QStringList { u"200"_s, u"200"_s, u"drop,200"_s } << u"SetSoluPlativ"_s << 3 << 0
        << u"Não foi possível conectar ao servidor de aplicação em 127.0.0.1:PORT (a conexão foi "
           u"encerrada pelo servidor antes da resposta)."_s;
    // Calls 0 and 2 are refused, the person is asked once for both, and both go out again: three
    // requests and two repeats make five. Call 1 keeps its first answer.
    QTest::newRow("two refused, one re-login")
        << QStringList { u"401,200"_s, u"200"_s, u"401,200"_s } << read << 5 << 1 << QString();
    // The repeat after the re-login is refused as well. That ends the matter: four requests, one
    // question to the person, and no second round.
    QTest::newRow("refused again")
        << QStringList { u"401,401"_s, u"200"_s, u"200"_s } << read << 4 << 1
        << u"Sessão expirada ou inválida. Entre novamente."_s;
}

// Each call gets its own answer; any failure fails the whole with the
// text of the first failed call, and no result comes back.
void tst_NetConnection::callAll_outcomes()
{
    QFETCH(QStringList, answers);
    QFETCH(QString, third);
    QFETCH(int, requests);
    QFETCH(int, relogins);
    QFETCH(QString, error);
    // One queue for each call: "401,200" means that the first request of this call gets 401 and
    // its repeat 200.
    QList<QStringList> queues;
    for (const QString &a : std::as_const(answers))
        queues << a.split(u',');
    m_server->handler = [&queues](const TestRequest &r) {
        if (r.path == "/health")
            return healthy(r, {});
        // The single argument of each call is its index, so a request finds its queue no matter in
        // which order the parallel requests arrive.
        const int call = Cbor::decode(r.body).toArray().at(0).toInteger();
        const QString answer = queues[call].isEmpty() ? u"200"_s : queues[call].takeFirst();
        if (answer == u"drop" || answer == u"hang")
            return TestResponse { 200, "", "",
                                  answer == u"drop" ? TestResponse::Close : TestResponse::Hang };
        const int status = answer.toInt();
        // Both answers carry the number of the call, so the test sees which call a result or an
        // error text belongs to.
        return TestResponse { status, "application/cbor",
                              status == 200
                                  ? cborOf(Envelope::ok(u"resposta %1"_s.arg(call)))
                                  : cborOf(u"falha da chamada %1"_s.arg(call)) };
    };
    int asked = 0;
    // Plays the person who logs in again. It gives back the operator it was asked for, because
    // another operator would be refused, and a new token by which the repeats can be told apart.
    TNetSession::setRelogin([&](const QString &, int, const QString &op) {
        ++asked;
        return std::optional(TLoginResult { u"tok-456"_s, op, u"0001"_s });
    });
    const auto conn = openConnection();
    conn->setIdempotentMethods(AnCritProj::readMethodNames());
    conn->setTimeout(500);
    const QList<TNetCall> calls { { u"GetProjeto"_s, { 0 } },
                                  { u"GetAnalise"_s, { 1 } },
                                  { third, { 2 } } };
    const qsizetype before = m_server->requests.size();
    QList<Variant> results;
    const QString raised
        = raisedBy<ENetError>([&] { results = conn->AppServer().callAll(calls); });
    error.replace(u"PORT"_s, QString::number(m_server->port()));
    QVERIFY2(error.isEmpty() ? raised.isEmpty() : raised.startsWith(error), qPrintable(raised));
    QCOMPARE(m_server->requests.size() - before, requests);
    QCOMPARE(asked, relogins);
    if (error.isEmpty()) {
        QCOMPARE(results,
                 (QList<Variant> { Envelope::ok(u"resposta 0"_s), Envelope::ok(u"resposta 1"_s),
                                   Envelope::ok(u"resposta 2"_s) }));
    } else {
        // callAll() raises before the assignment, so the answers of the calls that succeeded are
        // not handed out either.
        QVERIFY(results.isEmpty());
    }
    // The first three requests go out together with the old token; those from before + 3 on are
    // repeats. In the row of the dropped read the repeat follows no re-login and so still carries
    // tok-123.
    for (qsizetype i = before; i < m_server->requests.size(); ++i)
        if (i >= before + 3) // the repeats after the re-login carry its token
            QCOMPARE(m_server->requests.at(i).headers.value("authorization"),
                     relogins ? QByteArray("Bearer tok-456") : QByteArray("Bearer tok-123"));

    // Nothing of the failed round lingers: the same calls answer next time.
    for (QStringList &q : queues)
        q.clear();
    // With the queues empty the handler answers 200 throughout.
    QCOMPARE(conn->AppServer().callAll(calls).size(), 3);
}

void tst_NetConnection::wait_defersUserInputAndRunsTimers_data()
{
    QTest::addColumn<bool>("mouse");
    QTest::newRow("key") << false;
    QTest::newRow("mouse") << true;
}

void tst_NetConnection::wait_defersUserInputAndRunsTimers()
{
    QFETCH(bool, mouse);

    m_server->handler = [](const TestRequest &r) {
        // The call's answer is held back, so the client waits until the second timer releases it.
        return healthy(r, { 200, "", "", TestResponse::Defer });
    };
    const auto conn = openConnection();

    InputCounter widget;
    widget.setFocusPolicy(Qt::StrongFocus);
    widget.resize(200, 100);
    widget.show();
    // The input is aimed at the window, which has to be on screen before the waiting starts.
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
    widget.setFocus();

    const auto count = [&] { return mouse ? widget.clicks : widget.keys; };
    // The person clicks or types while the call waits; later a timer looks
    // at the widget and lets the server answer.
    QTimer::singleShot(20, &widget, [&] {
        // Goes through the queue of the window system, as real input does, so the client's wait
        // can hold it back. Calling the widget directly would go round what is tested.
        if (mouse)
            queueMouseClick(widget.windowHandle(), QPointF(10, 10),
                            widget.mapToGlobal(QPointF(10, 10)));
        else
            queueKeyClick(widget.windowHandle(), Qt::Key_A, QStringLiteral("a"));
    });
    // Stays -1 if the timer does not run during the call, which the comparison with 0 below would
    // show.
    int seenWhileWaiting = -1;
    // At 150 ms the input of the 20 ms timer has been waiting for about 130 ms, long enough to
    // have reached the widget if it were not held back.
    QTimer::singleShot(150, &widget, [&] {
        seenWhileWaiting = count();
        m_server->releaseDeferred({ 200, "application/cbor", cborOf(Envelope::ok("pronto")) });
    });

    const Variant result = conn->AppServer().call(QStringLiteral("GetProjeto"), {});
    QCOMPARE(CheckResultServ(result, true, 0).toString(), QStringLiteral("pronto"));
    QCOMPARE(seenWhileWaiting, 0); // the timer ran during the call; the input did not
    // The end of the call does not deliver the input by itself. It comes when the event loop turns
    // again, which the next line does while it waits.
    QCOMPARE(count(), 0);
    QTRY_COMPARE(count(), 1); // held back, not lost
}

void tst_NetConnection::session_renewedToken_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("header"); // X-Session-Token sent back
    QTest::addColumn<QString>("changedMeanwhile"); // the session's token set during the wait
    QTest::addColumn<QString>("expected");
    QTest::newRow("taken") << 200 << QByteArray("novo.Tok-_~+/9==") << QString()
                           << "novo.Tok-_~+/9==";
    QTest::newRow("none sent") << 200 << QByteArray() << QString() << "tok-123";
    // A blank and a semicolon do not belong in a token, so the header is ignored and the old token
    // stays in use.
    QTest::newRow("not a token") << 200 << QByteArray("a b;c") << QString() << "tok-123";
    // 2000 bytes are more than the client accepts, though every character is allowed.
    QTest::newRow("too long") << 200 << QByteArray(2000, 'a') << QString() << "tok-123";
    // A token that comes with an error status is not taken over.
    QTest::newRow("on a failure") << 500 << QByteArray("novo") << QString() << "tok-123";
    // When the answer arrives, the session no longer holds the token the call was sent with. The
    // renewal belongs to the old token and must not replace the newer one.
    QTest::newRow("session moved on") << 200 << QByteArray("novo") << "outro"
                                      << "outro";
    // The "-" stands for a logout during the wait. A late renewal must not bring the session back,
    // so the token stays empty.
    QTest::newRow("logged out") << 200 << QByteArray("novo") << "-"
                                << "";
}

void tst_NetConnection::session_renewedToken()
{
    QFETCH(int, status);
    QFETCH(QByteArray, header);
    QFETCH(QString, changedMeanwhile);
    QFETCH(QString, expected);
    TestResponse answer { status, "application/cbor", cborOf(Envelope::ok(1)) };
    if (!header.isEmpty())
        answer.headers.append({ "X-Session-Token", header });
    // The answer is always held, so the session changes before the renewed token arrives and not
    // by chance after it.
    m_server->handler = [](const TestRequest &r) {
        return healthy(r, { 200, "", "", TestResponse::Defer });
    };
    const auto conn = openConnection();
    // While the call waits, another screen (or a logout) changes the session.
    QTimer::singleShot(50, [&] {
        if (changedMeanwhile == u"-")
            TNetSession::clear();
        else if (!changedMeanwhile.isEmpty())
            TNetSession::setToken(changedMeanwhile);
        m_server->releaseDeferred(answer);
    });
    try {
        conn->AppServer().call(QStringLiteral("GetVdFilial"), {});
    } catch (const ENetError &) {
        // Only the row with status 500 may raise; an error in another row fails here.
        QCOMPARE(status, 500);
    }
    QCOMPARE(TNetSession::token(), expected);
}

void tst_NetConnection::session_reloginRepeatsOnce_data()
{
    QTest::addColumn<QList<int>>("statuses"); // the server's answers to the call, in turn
    QTest::addColumn<QString>("reloginAs"); // empty: the person cancels
    QTest::addColumn<int>("calls"); // requests the server saw
    QTest::addColumn<QString>("error");
    const QString expired = QStringLiteral("Sessão expirada ou inválida. Entre novamente.");
    // The first request gets 401, the person logs in, and the repeat gets 200: two requests and no
    // error.
    QTest::newRow("entered again") << QList<int> { 401, 200 } << "GERENTE01" << 2 << QString();
    QTest::newRow("refused again") << QList<int> { 401, 401 } << "GERENTE01" << 2 << expired;
    QTest::newRow("cancelled") << QList<int> { 401 } << QString() << 1 << expired;
    // The login itself succeeded, but for another operator. The call is not repeated under that
    // name, and the session keeps its operator and its token.
    QTest::newRow("another operator")
        << QList<int> { 401 } << "INTRUSO" << 1
        << QStringLiteral("A sessão aberta é do operador GERENTE01; só ele pode entrar novamente "
                          "nela. Para trabalhar com outro operador, feche o sistema e entre de "
                          "novo.");
}

void tst_NetConnection::session_reloginRepeatsOnce()
{
    QFETCH(QList<int>, statuses);
    QFETCH(QString, reloginAs);
    QFETCH(int, calls);
    QFETCH(QString, error);
    m_server->handler = [&statuses](const TestRequest &r) {
        if (r.path == "/health")
            return healthy(r, {});
        const int status = statuses.isEmpty() ? 500 : statuses.takeFirst();
        return TestResponse { status, "application/cbor",
                              status == 200 ? cborOf(Envelope::ok(7)) : cborOf("recusado") };
    };
    QStringList asked;
    // An empty optional stands for a person who cancels; the call then fails with the text of the
    // expired session.
    TNetSession::setRelogin([&](const QString &host, int port, const QString &op) {
        asked << QStringLiteral("%1:%2 %3").arg(host).arg(port).arg(op);
        return reloginAs.isEmpty()
            ? std::nullopt
            : std::optional(TLoginResult { QStringLiteral("tok-456"), reloginAs, u"0001"_s });
    });
    const auto conn = openConnection();
    const qsizetype before = m_server->requests.size();
    // What the person typed has to survive the re-login, so the body of the repeat is compared
    // with these values.
    const VariantArray change { QStringLiteral("nota digitada"), 3.5 };

    // This is a save, and no repeatable methods are set on this connection. It still goes out
    // again after a 401, since the server refused it without carrying it out, unlike a save whose
    // connection dropped.
    const QString raised = raisedBy<ENetError>(
        [&] { conn->AppServer().call(QStringLiteral("SetSoluPlativ"), change); });
    QCOMPARE(raised, error);
    // Exactly one question, also in the row where the repeat is refused again. The dialog is told
    // the server and the operator whose session is open.
    QCOMPARE(asked, QStringList { QStringLiteral("127.0.0.1:%1 GERENTE01").arg(m_server->port()) });
    QCOMPARE(m_server->requests.size() - before, calls);
    // The repeat is the same call with the new token.
    const TestRequest &last = m_server->requests.last();
    QCOMPARE(last.body, cborOf(Variant(change)));
    QCOMPARE(last.path, m_server->requests.at(before).path);
    QCOMPARE(last.headers.value("authorization"),
             calls == 2 ? QByteArray("Bearer tok-456") : QByteArray("Bearer tok-123"));
    QCOMPARE(TNetSession::operatorCode(), QStringLiteral("GERENTE01"));
    // A new token for the same operator stays in the session even if the repeat is refused; a
    // cancelled login or another operator leaves the old one.
    QCOMPARE(TNetSession::token(), reloginAs == u"GERENTE01" ? u"tok-456"_s : u"tok-123"_s);
}

void tst_NetConnection::checkResultServ_data()
{
    QTest::addColumn<Variant>("result");
    QTest::addColumn<bool>("raise");
    QTest::addColumn<Variant>("payload");
    QTest::addColumn<QString>("error");

    const QString shape = QStringLiteral("O servidor de aplicação enviou um resultado em formato "
                                         "inesperado");
    const VariantArray pair { Variant(), QStringLiteral("b") };
    // The null inside the payload has to come through in its place.
    QTest::newRow("ok with data") << Envelope::ok(pair) << true << Variant(pair) << QString();
    QTest::newRow("ok with null data") << Envelope::ok(Variant()) << true << Variant() << QString();
    QTest::newRow("failure raises its text")
        << Envelope::failure(u"Filial bloqueada."_s) << true << Variant() << "Filial bloqueada.";
    // Without raise a proper failure gives null, so the caller cannot tell it from a success with
    // null data, as in the row above.
    QTest::newRow("failure without raise gives null")
        << Envelope::failure(u"Filial bloqueada."_s) << false << Variant() << QString();
    // A blank text would show the person an empty message, so a general one takes its place.
    QTest::newRow("failure with blank text")
        << Envelope::failure(u" "_s) << true << Variant()
        << "O servidor de aplicação informou uma falha sem descrição.";
    QTest::newRow("plain text") << Variant("erro") << true << Variant() << shape;
    QTest::newRow("null") << Variant() << true << Variant() << shape;
    QTest::newRow("map without ok")
        << Variant(VariantMap { { u"data"_s, 1 } }) << true << Variant() << shape;
    // The number 1 does not pass for true: ok has to be a real Boolean.
    QTest::newRow("ok not boolean")
        << Variant(VariantMap { { u"ok"_s, 1 }, { u"data"_s, 1 } }) << true << Variant() << shape;
    QTest::newRow("ok without data")
        << Variant(VariantMap { { u"ok"_s, true } }) << true << Variant() << shape;
    // raise is false here and the call raises all the same. The flag silences failures the server
    // reports, not answers of the wrong shape.
    QTest::newRow("failure without text")
        << Variant(VariantMap { { u"ok"_s, false }, { u"error"_s, 7 } }) << false << Variant()
        << shape;
}

void tst_NetConnection::checkResultServ()
{
    QFETCH(Variant, result);
    QFETCH(bool, raise);
    QFETCH(Variant, payload);
    QFETCH(QString, error);

    Variant got;
    // An empty message means that nothing was raised; got then holds the payload.
    const QString message
        = raisedBy<EServerError>([&] { got = CheckResultServ(VarToOle(result), raise, 0); });
    QVERIFY2(message.startsWith(error), qPrintable(message));
    if (error.isEmpty())
        QCOMPARE(got, payload);
}

// An envelope handed over lets go of its packet, so that the table it goes
// to (SetData) takes the rows without copying them; one kept holds on.
void tst_NetConnection::checkResultServ_handedOverLetsGo()
{
    auto packet = std::make_shared<DataPacket>();
    packet->fields = { { u"CD"_s, FieldKind::String, 2 } };
    packet->rows = { { Variant(u"A"_s) } };
    // Moved in, so that the test keeps no reference of its own and the envelope is the packet's
    // single owner. A second owner would make takeSolePacket() return null below.
    Variant envelope = Envelope::ok(Variant(std::shared_ptr<const DataPacket>(std::move(packet))));
    Variant kept = CheckResultServ(envelope, true, 0);
    QVERIFY(kept.toPacket());
    // The envelope was passed as a plain variable and still holds the packet, so there are two
    // owners and it cannot be taken.
    QVERIFY(!kept.takeSolePacket());
    // Gives up the second reference, which would otherwise spoil the next step.
    kept = Variant();
    // Moving hands the envelope's reference on with the result, so the packet has one owner again.
    // The envelope is not to be used after this.
    Variant handed = CheckResultServ(std::move(envelope), true, 0);
    const std::shared_ptr<DataPacket> sole = handed.takeSolePacket();
    QVERIFY(sole);
    QCOMPARE(sole->rows.at(0).at(0), Variant(u"A"_s));
    QVERIFY_THROWS_EXCEPTION(EServerError,
                             CheckResultServ(Envelope::failure(u"Sem acesso."_s), true, 0));
}

// The screens' routines read the one session: what the shell set, a renewed
// token leaves the rest alone, and a logout leaves no operator behind.
void tst_NetConnection::session_routinesReadIt()
{
    TNetSession::setLogin(u"tok-1"_s, u"GERENTE02"_s, u"0002"_s);
    TNetSession::setServer(u"servidor.local"_s, 8443);
    // The first argument is the token the renewal is for. It matches the current one, so the
    // exchange succeeds; session_renewedToken() shows the case where it does not.
    QVERIFY(TNetSession::renewToken(u"tok-1"_s, u"tok-2"_s));
    QCOMPARE(TNetSession::token(), u"tok-2"_s);
    QCOMPARE(Operador(), u"GERENTE02"_s);
    QCOMPARE(FiliProc(), u"0002"_s);
    QCOMPARE(WebURL(), u"servidor.local"_s);
    QCOMPARE(WebPort(), 8443);

    TNetSession::clear();
    QVERIFY(TNetSession::token().isEmpty());
    QVERIFY(Operador().isEmpty());
    QVERIFY(FiliProc().isEmpty());
    QVERIFY(WebURL().isEmpty());
    QCOMPARE(WebPort(), 0);
}

void tst_NetConnection::login_returnsSession()
{
    m_server->handler = [](const TestRequest &) {
        return TestResponse { 200, "application/cbor",
                              cborOf(VariantMap { { u"token"_s, u"novo-token"_s },
                                                  { u"operator"_s, u"GERENTE01"_s },
                                                  { u"branch"_s, u"0001"_s } }) };
    };
    // The session starts empty, so a token found in it after Login() could only have been stored
    // by Login().
    TNetSession::clear();
    const TLoginResult login = Login(QStringLiteral("127.0.0.1"), m_server->port(),
                                     QStringLiteral("GERENTE01"), QStringLiteral("segredo"));
    QCOMPARE(login.token, QStringLiteral("novo-token"));
    QCOMPARE(login.operatorCode, QStringLiteral("GERENTE01"));
    QCOMPARE(login.branch, QStringLiteral("0001"));
    QVERIFY(TNetSession::token().isEmpty()); // storing it is the shell's decision

    const TestRequest &sent = m_server->requests.last();
    // The login has a path of its own, outside the segment of a server name, and it is sent
    // without an Authorization header.
    QCOMPARE(sent.path, QByteArray("/login"));
    QVERIFY(!sent.headers.contains("authorization"));
    // The body is a map with named values, unlike the calls, which send an array.
    const Variant body = Cbor::decode(sent.body);
    QCOMPARE(body.value(u"operator"_s).toString(), QStringLiteral("GERENTE01"));
    QCOMPARE(body.value(u"password"_s).toString(), QStringLiteral("segredo"));
}

void tst_NetConnection::login_failures_data()
{
    QTest::addColumn<TestResponse>("response");
    QTest::addColumn<QString>("expected");

    // The same status as an expired session, but here it means that operator or password are
    // wrong, so the text differs from that of a call.
    QTest::newRow("401") << TestResponse { 401, "application/cbor", cborOf("negado") }
                         << "Operador ou senha inválidos.";
    QTest::newRow("429 with text")
        << TestResponse { 429, "application/cbor", cborOf("Muitas tentativas. Aguarde um minuto.") }
        << "Muitas tentativas. Aguarde um minuto.";
    // Status 200 is not enough: without a token there is no session to return.
    QTest::newRow("reply without token")
        << TestResponse { 200, "application/cbor",
                          cborOf(VariantMap { { u"operator"_s, u"GERENTE01"_s } }) }
        << "O servidor de aplicação em 127.0.0.1:PORT enviou uma resposta de entrada "
           "inválida.";
    // The number 5 is not turned into the text "5"; a token of another type counts as an invalid
    // answer.
    QTest::newRow("token not text")
        << TestResponse { 200, "application/cbor",
                          cborOf(VariantMap { { u"token"_s, 5 }, { u"operator"_s, u"X"_s } }) }
        << "O servidor de aplicação em 127.0.0.1:PORT enviou uma resposta de entrada "
           "inválida.";
}

void tst_NetConnection::login_failures()
{
    QFETCH(TestResponse, response);
    QFETCH(QString, expected);

    // No healthy() here: the login is answered directly with the response under test.
    m_server->handler = [&](const TestRequest &) { return response; };
    const QString message = raisedBy<ENetError>([&] {
        Login(QStringLiteral("127.0.0.1"), m_server->port(), QStringLiteral("GERENTE01"),
              QStringLiteral("errada"));
    });
    QVERIFY2(message.startsWith(expected.replace(u"PORT"_s, QString::number(m_server->port()))),
             qPrintable(message));
}

// InputCounter is a widget, so the tests need a QApplication.
QTEST_MAIN(tst_NetConnection)
#include "tst_netconnection.moc"
