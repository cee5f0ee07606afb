// The client and the real appserver over TLS on loopback, with an authority
// and certificates the test makes for itself: a verified login and call, and
// every way the client refuses a server it cannot verify. Also the refusal of
// plain HTTP beyond loopback and of old protocol versions.

#include "checkresult.h"
#include "datapacket.h"
#include "errors.h"
#include "login.h"
#include "netconnection.h"
#include "netsession.h"

#include <appserver.h>
#include <testcertificates.h>

#include <QFile>
#include <QTcpSocket>
#include <QTest>

namespace {

// Returns the message of the Exception that fn raised, or an empty string when fn returned
// normally, so callers read an empty result as success. An exception of another type is not caught
// here and leaves the test function.
template<typename Fn> QString raisedBy(Fn &&fn)
{
    try {
        fn();
    } catch (const Exception &e) {
        return e.Message();
    }
    return QString();
}

// The %1 stays open because the port is known only once the server has started, which is after
// this string is built. login_data appends the reason and login fills in the number.
const QString insecure = QStringLiteral("Não foi possível conectar com segurança ao servidor de "
                                        "aplicação em 127.0.0.1:%1: ");

} // namespace

class tst_Tls : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void login_data();
    void login();
    void verifiedCall();
    void closedWithCloseNotify();
    void oldProtocolRefused_data();
    void oldProtocolRefused();
    void handshakeDeadline_data();
    void handshakeDeadline();
    void expiringCertificateWarned();
    void keyReadableByOthersRefused();
    void plainHttpBeyondLoopback_data();
    void plainHttpBeyondLoopback();

private:
    // Returns the error text, empty when the command went well, and puts what the command printed
    // in output when a pointer is given. The tests that look for text in the output need that
    // pointer.
    QString openssl(const QStringList &args, const QByteArray &input = {},
                    QString *output = nullptr)
    {
        return m_certificates.openssl(args, input, output);
    }
    QString file(const char *name) const { return m_certificates.path(QString::fromLatin1(name)); }

    TestCertificates m_certificates;
    AppServer m_server;
    QString m_operator;
};

void tst_Tls::initTestCase()
{
    // The certificates come first because setTls needs the server's certificate and key, and
    // setTls and setLimits come before start so that the server begins with them. The operator
    // code is asked for only after the start has succeeded.
    QString error = m_certificates.makeCaAndOther();
    QVERIFY2(error.isEmpty(), qPrintable(error));

    m_server.setTls(m_certificates.serverCertificate(), m_certificates.serverKey());
    m_server.setLimits({ QStringLiteral("firstLineTimeoutMs=1000") });
    error = m_server.start(QStringLiteral("QSQLITE"), {}, 10);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    m_operator = m_server.operatorCode();
    QVERIFY(!m_operator.isEmpty());
}

void tst_Tls::cleanup()
{
    // Transport, timeout and login are static state of TNetSession, shared by the whole process.
    // Without this reset after each test row, the next row would begin with the authority file or
    // the 300 ms timeout of the one before.
    TNetSession::setTransport({});
    TNetSession::setTimeoutMs(0);
    TNetSession::clear();
}

void tst_Tls::login_data()
{
    QTest::addColumn<bool>("tls");
    QTest::addColumn<QString>("caFile"); // empty: the system's store
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("error"); // how the failure starts; empty: logged in
    // Shared by two rows: a server signed by an authority the client was not given must fail in
    // the same way whether the client holds a different authority file or just the system's store.
    const QString untrusted = insecure
        + QStringLiteral("o certificado do servidor não foi emitido por uma "
                         "autoridade confiável.");
    QTest::newRow("authority configured") << true << "ca.pem"
                                          << "127.0.0.1" << QString();
    QTest::newRow("another authority") << true << "other.pem"
                                       << "127.0.0.1" << untrusted;
    QTest::newRow("system store only") << true << QString() << "127.0.0.1" << untrusted;
    // The authority is the right one here and only the host differs from the row that logs in, so
    // the failure can come from nothing but the name check.
    QTest::newRow("name not in the certificate")
        << true << "ca.pem"
        << "localhost"
        << QStringLiteral("Não foi possível conectar com segurança ao servidor de aplicação em "
                          "localhost:%1: o certificado apresentado não é deste servidor.");
    QTest::newRow("authority file missing")
        << true << "nenhum.pem"
        << "127.0.0.1" << QStringLiteral("O arquivo de autoridades certificadoras");
    QTest::newRow("plain HTTP to a TLS server")
        << false << QString() << "127.0.0.1"
        << QStringLiteral("Não foi possível conectar ao servidor de aplicação em 127.0.0.1:%1");
}

void tst_Tls::login()
{
    QFETCH(bool, tls);
    QFETCH(QString, caFile);
    QFETCH(QString, host);
    QFETCH(QString, error);
    // The transport has to be in place before Login, which connects with it. The last field
    // permits plain HTTP to other machines; it can stay false even for the plain HTTP row, because
    // that row goes to 127.0.0.1.
    TNetSession::setTransport(
        { tls, caFile.isEmpty() ? QString() : m_certificates.path(caFile), false });
    TNetSession::setTimeoutMs(10'000);
    TLoginResult result;
    const QString raised
        = raisedBy([&] { result = Login(host, m_server.port(), m_operator, m_server.password()); });
    if (error.isEmpty()) {
        QCOMPARE(raised, QString());
        QCOMPARE(result.operatorCode, m_operator);
    } else {
        if (error.contains(u"%1"))
            error = error.arg(m_server.port());
        // Only the start is compared, so a message may go on with details that vary between
        // systems, such as a file path.
        QVERIFY2(raised.startsWith(error), qPrintable(raised));
    }
}

void tst_Tls::verifiedCall()
{
    // Login and the later call both use this transport, so one setting puts the whole exchange
    // under verification.
    TNetSession::setTransport({ true, file("ca.pem"), false });
    const TLoginResult login
        = Login(QStringLiteral("127.0.0.1"), m_server.port(), m_operator, m_server.password());
    // The call takes its token from the session, not from the connection object, so the login
    // result has to be stored before the call.
    TNetSession::setLogin(login.token, login.operatorCode, login.branch);
    TNetConnection conn;
    conn.setServerName(QStringLiteral("MQA08000.rdmAnCritProj"));
    conn.setHost(QStringLiteral("127.0.0.1"));
    conn.setPort(m_server.port());
    conn.Open();
    const Variant filial = CheckResultServ(
        conn.AppServer().call(QStringLiteral("GetVdFilial"), { login.branch }), true, 0);
    QCOMPARE(filial.toPacket()->rowCount(), size_t(1));

    // Neither the password nor the token went to the log; the server saw the calls.
    QFile log(m_server.logPath());
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    // Finding the call in the log first proves that the log was written and read, without which
    // the two negative checks below would pass on an empty file.
    QVERIFY(text.contains("POST /MQA08000.rdmAnCritProj/GetVdFilial 200"));
    QVERIFY(!text.contains(m_server.password().toUtf8()));
    // Looks for the part of the token before its first dot, so a log holding just that part is
    // caught too. If there were no dot, indexOf would give -1 and left would return the whole
    // token.
    QVERIFY(!text.contains(login.token.left(login.token.indexOf(u'.')).toLatin1()));
}

// A reply that ends its connection ends the TLS session first: a client that
// reads to the end of the stream sees close_notify, not a truncation.
void tst_Tls::closedWithCloseNotify()
{
    QString output;
    // With -ign_eof the client does not leave when its own input ends, so it is the server that
    // closes first, as "Connection: close" asks. That close is what the test is about.
    const QString error
        = openssl({ QStringLiteral("s_client"), QStringLiteral("-connect"),
                    QStringLiteral("127.0.0.1:%1").arg(m_server.port()), QStringLiteral("-CAfile"),
                    QStringLiteral("ca.pem"), QStringLiteral("-verify_return_error"),
                    QStringLiteral("-ign_eof"), QStringLiteral("-brief") },
                  "GET /health HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", &output);
    QVERIFY2(output.contains(QStringLiteral("HTTP/1.1 200")), qPrintable(output));
    QVERIFY2(!output.contains(QStringLiteral("unexpected eof")), qPrintable(output));
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void tst_Tls::oldProtocolRefused_data()
{
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<QString>("cipher"); // what the client offers for TLS 1.2 and older
    QTest::addColumn<bool>("accepted");
    // SECLEVEL=0 lifts the client library's own limits on old protocols and weak algorithms.
    // Without it the client might give up by itself, and the TLS 1.0 and 1.1 rows would pass
    // without testing the server.
    const QString any = QStringLiteral("DEFAULT@SECLEVEL=0");
    QTest::newRow("TLS 1.0") << "-tls1" << any << false;
    QTest::newRow("TLS 1.1") << "-tls1_1" << any << false;
    QTest::newRow("TLS 1.2") << "-tls1_2" << any << true;
    QTest::newRow("TLS 1.3") << "-tls1_3" << any << true;
    QTest::newRow("TLS 1.2, ECDHE with AES-GCM") << "-tls1_2"
                                                 << "ECDHE-ECDSA-AES128-GCM-SHA256" << true;
    QTest::newRow("TLS 1.2, ECDHE with ChaCha20") << "-tls1_2"
                                                  << "ECDHE-ECDSA-CHACHA20-POLY1305" << true;
    QTest::newRow("TLS 1.2, CBC ciphers only")
        << "-tls1_2"
        << "ECDHE-ECDSA-AES128-SHA256:ECDHE-ECDSA-AES256-SHA:@SECLEVEL=0" << false;
}

void tst_Tls::oldProtocolRefused()
{
    QFETCH(QString, protocol);
    QFETCH(QString, cipher);
    QFETCH(bool, accepted);
    // The client side allows anything, so only the server can refuse. The exit
    // status also depends on how the connection ends; the handshake counts.
    QString output;
    openssl({ QStringLiteral("s_client"), QStringLiteral("-connect"),
              QStringLiteral("127.0.0.1:%1").arg(m_server.port()), protocol,
              QStringLiteral("-cipher"), cipher, QStringLiteral("-CAfile"),
              QStringLiteral("ca.pem"), QStringLiteral("-verify_return_error"),
              QStringLiteral("-brief") },
            "GET /health HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", &output);
    // Both texts are needed: the first shows that the handshake finished, the second that the
    // certificate was verified against ca.pem. The result must equal the row's flag, so an
    // unexpected refusal fails as well.
    const bool established = output.contains(QStringLiteral("CONNECTION ESTABLISHED"))
        && output.contains(QStringLiteral("Verification: OK"));
    QVERIFY2(established == accepted, qPrintable(output.right(1500)));
}

void tst_Tls::handshakeDeadline_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::newRow("nothing") << QByteArray();
    // The length is given because the data holds a zero byte at index 4. Without it QByteArray
    // would stop there and send 4 bytes instead of 6.
    QTest::newRow("part of a ClientHello") << QByteArray("\x16\x03\x01\x02\x00\x01", 6);
}

void tst_Tls::handshakeDeadline()
{
    QFETCH(QByteArray, sent);
    // The request deadline is a minute: only the handshake's (1 s here) can
    // let the connection go within the wait below.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(m_server.port()));
    QVERIFY(socket.waitForConnected(5000));
    socket.write(sent);
    // The server may already have closed the connection, and waitForDisconnected returns false on
    // an unconnected socket, so the state is looked at first. Six seconds leave ample room over
    // the one-second limit set in initTestCase.
    QVERIFY(socket.state() == QAbstractSocket::UnconnectedState
            || socket.waitForDisconnected(6000));
}

void tst_Tls::expiringCertificateWarned()
{
    // The test certificate lives two days.
    QString output;
    openssl({ QStringLiteral("s_client"), QStringLiteral("-connect"),
              QStringLiteral("127.0.0.1:%1").arg(m_server.port()), QStringLiteral("-CAfile"),
              QStringLiteral("ca.pem"), QStringLiteral("-ign_eof"), QStringLiteral("-quiet") },
            "GET /health HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", &output);
    QVERIFY2(output.contains(QStringLiteral("HTTP/1.1 200")), qPrintable(output));
    // The warning must appear in two places, the health reply and the server's log, and each is
    // checked on its own. The date is left out of both comparisons because it changes with every
    // run.
    QVERIFY2(output.contains(QStringLiteral("\"warning\":\"TLS certificate expires on ")),
             qPrintable(output));
    QFile log(m_server.logPath());
    QVERIFY(log.open(QIODevice::ReadOnly));
    QVERIFY2(log.readAll().contains("warning: TLS certificate expires on "),
             qPrintable(m_server.logPath()));
}

void tst_Tls::keyReadableByOthersRefused()
{
    // The copy keeps server.key, which the shared server uses, as it was. QFile::copy does not
    // overwrite, so an open.key left from before would fail the check.
    QVERIFY(QFile::copy(file("server.key"), file("open.key")));
    QFile::setPermissions(file("open.key"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup
                              | QFile::ReadOther);
    // A server of its own, since this start is meant to fail and the other tests still need
    // m_server running.
    AppServer server;
    server.setTls(file("server.pem"), file("open.key"));
    const QString error = server.start(QStringLiteral("QSQLITE"), {}, 1);
    QVERIFY2(error.contains(QStringLiteral("pode ser lido por outros usuários")),
             qPrintable(error));
}

void tst_Tls::plainHttpBeyondLoopback_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("allowed"); // the setting that lets plain HTTP out
    QTest::addColumn<bool>("refused");
    QTest::newRow("address on the network") << "192.0.2.10" << false << true;
    QTest::newRow("name on the network") << "servidor.example" << false << true;
    QTest::newRow("allowed by the setting") << "192.0.2.10" << true << false;
    QTest::newRow("loopback IPv4") << "127.0.0.1" << false << false;
    QTest::newRow("loopback IPv4, another") << "127.1.2.3" << false << false;
    QTest::newRow("loopback IPv6") << "::1" << false << false;
    // The mixed case checks that the name is recognised as this machine however it is written.
    QTest::newRow("localhost") << "LocalHost" << false << false;
}

void tst_Tls::plainHttpBeyondLoopback()
{
    QFETCH(QString, host);
    QFETCH(bool, allowed);
    QFETCH(bool, refused);
    TNetSession::setTransport({ false, QString(), allowed });
    // A short limit, because the row that is allowed out goes to an address where no answer is
    // expected and would otherwise wait for the full timeout.
    TNetSession::setTimeoutMs(300);
    // Nothing listens on port 9: whatever gets past the check fails on the network.
    const QString raised = raisedBy([&] { Login(host, 9, m_operator, m_server.password()); });
    // Every row must fail, so a failure alone says nothing; what separates the rows is whether the
    // message is the client's own refusal or a network error.
    QVERIFY(!raised.isEmpty());
    QCOMPARE(raised.contains(QStringLiteral("não seria segura: fora desta máquina só com TLS")),
             refused);
}

// Supplies main with an event loop but no GUI. The moc file has to be included below it because
// the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(tst_Tls)
#include "tst_tls.moc"
