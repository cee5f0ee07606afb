// The real appserver's defences around the login: tokens that end with the
// password they were issued for and with the session maximum, and the
// client's address behind a trusted balancer.
#include "appserver.h"
#include "cbor.h"
#include "httptestsupport.h"
#include "pgtest.h"
#include "variant.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QUuid>
#include <QtEndian>

#include <boost/asio/ip/address.hpp>

#include <sodium.h>

using namespace Qt::StringLiterals;

namespace {

QByteArray loginBody(const QString &op, const QString &password)
{
    return Cbor::encode(Variant(
        VariantMap { { u"operator"_s, Variant(op) }, { u"password"_s, Variant(password) } }));
}

QByteArray tokenOf(const RawReply &r)
{
    try {
        return Cbor::decode(r.body).value(u"token"_s).toString().toLatin1();
    } catch (const std::exception &) {
        return {};
    }
}

// A PROXY protocol v2 header for a TCP connection from client (IPv4 or IPv6).
QByteArray proxyHeader(const QString &client)
{
    const auto a = boost::asio::ip::make_address(client.toStdString());
    QByteArray h("\r\n\r\n\0\r\nQUIT\n", 12);
    h += char(0x21); // version 2, PROXY
    QByteArray addresses;
    if (a.is_v4()) {
        h += char(0x11);
        const auto b = a.to_v4().to_bytes();
        addresses.append(reinterpret_cast<const char *>(b.data()), 4);
        addresses.append("\x7f\0\0\x01", 4);
    } else {
        h += char(0x21);
        const auto b = a.to_v6().to_bytes();
        addresses.append(reinterpret_cast<const char *>(b.data()), 16);
        addresses.append(QByteArray(15, '\0') + '\x01');
    }
    addresses.append("\xc3\x50\x20\x93", 4); // ports 50000 and 8339
    char length[2];
    qToBigEndian(quint16(addresses.size()), length);
    return h + QByteArray(length, 2) + addresses;
}

// Starts server with these settings in its environment (children inherit it).
QString startWith(AppServer &server, const QString &driver,
                  std::initializer_list<std::pair<const char *, const char *>> settings)
{
    for (const auto &[name, value] : settings)
        qputenv(name, value);
    const QString error = server.start(driver, qEnvironmentVariable("MQA_TEST_PG"), 5);
    for (const auto &[name, value] : settings)
        qunsetenv(name);
    return error;
}

} // namespace

class tst_LoginDefences : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void newPasswordEndsEarlierTokens_data();
    void newPasswordEndsEarlierTokens();
    void sessionMaximumEndsTheRenewals();
    void clientAddressBehindBalancer_data();
    void clientAddressBehindBalancer();

private:
    AppServer m_balanced; // trusts 127.0.0.5 as its balancer
};

void tst_LoginDefences::initTestCase()
{
    const QString error = startWith(
        m_balanced, u"QSQLITE"_s,
        { { "MQA_TRUSTED_PROXIES", "127.0.0.5" }, { "MQA_LOGIN_FREE_FAILURES_PER_ADDRESS", "3" } });
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void tst_LoginDefences::newPasswordEndsEarlierTokens_data()
{
    QTest::addColumn<QString>("driver");
    QTest::newRow("SQLite") << u"QSQLITE"_s;
    QTest::newRow("PostgreSQL") << u"QPSQL"_s;
}

void tst_LoginDefences::newPasswordEndsEarlierTokens()
{
    QFETCH(QString, driver);
    const QString pg = qEnvironmentVariable("MQA_TEST_PG");
    if (driver == u"QPSQL" && pg.isEmpty())
        MQA_SKIP_WITHOUT_PG("no PostgreSQL server (MQA_TEST_PG)");
    AppServer server;
    const QString error = startWith(server, driver, { { "MQA_ACTIVE_CACHE_MS", "300" } });
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const quint16 port = quint16(server.port());
    const QString op = server.operatorCode();
    const QByteArray login = postRequest("/login", loginBody(op, server.password()));
    const RawReply first = exchange(port, login);
    QCOMPARE(first.status, 200);
    QCOMPARE(first.headers.value("cache-control"), QByteArray("no-store"));
    const QByteArray token = tokenOf(first);
    const QByteArray call = Cbor::encode(Variant(VariantArray { Variant(u"0001"_s) }));
    const QByteArray path = "/MQA08000.rdmAnCritProj/GetVdFilial";
    QCOMPARE(exchange(port, postRequest(path, call, token)).status, 200);

    // An administrator gives the operator another hash in the table: here
    // of the same password, salted afresh.
    QVERIFY(sodium_init() >= 0);
    char hash[crypto_pwhash_STRBYTES];
    const QByteArray password = server.password().toUtf8();
    QCOMPARE(crypto_pwhash_str(hash, password.constData(), quint64(password.size()),
                               crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN),
             0);
    const QString name = QUuid::createUuid().toString();
    {
        QSqlDatabase db;
        if (driver == u"QSQLITE") {
            db = QSqlDatabase::addDatabase(driver, name);
            db.setDatabaseName(server.path(u"mqa-senhas.db"_s));
            QVERIFY(db.open());
        } else {
            db = server.database(name);
        }
        QSqlQuery q(db);
        QVERIFY(q.prepare(u"UPDATE SENHAOPERADOR SET DSHASH = ? WHERE CDOPERADOR = ?"_s));
        q.addBindValue(QString::fromLatin1(hash));
        q.addBindValue(op);
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
        QCOMPARE(q.numRowsAffected(), 1);
    }
    QSqlDatabase::removeDatabase(name);

    // Within the active check's cache time the old token gets the usual 401.
    const RawReply refusedLike = exchange(port, postRequest(path, call, "abc.def"));
    QTRY_COMPARE_WITH_TIMEOUT(exchange(port, postRequest(path, call, token)).status, 401, 30'000);
    const RawReply refused = exchange(port, postRequest(path, call, token));
    QCOMPARE(refused.body, refusedLike.body);
    QCOMPARE(refused.headers, refusedLike.headers);
    // The password (under its new hash) logs in again, and that token works.
    const RawReply again = exchange(port, login);
    QCOMPARE(again.status, 200);
    QCOMPARE(exchange(port, postRequest(path, call, tokenOf(again))).status, 200);
}

void tst_LoginDefences::sessionMaximumEndsTheRenewals()
{
    // Tokens of 2 s, renewed after 1 s, and no session longer than 4 s.
    AppServer server;
    const QString error = startWith(server, u"QSQLITE"_s,
                                    { { "MQA_TOKEN_LIFETIME", "2" }, { "MQA_SESSION_MAX", "4" } });
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const quint16 port = quint16(server.port());
    // The session starts somewhere between the login's request and its reply;
    // every bound below is taken from the side of that span that keeps it
    // true however slowly this process or the server is scheduled.
    QElapsedTimer clock;
    clock.start();
    const QByteArray login
        = postRequest("/login", loginBody(server.operatorCode(), server.password()));
    QByteArray token = tokenOf(exchange(port, login));
    const qint64 loginDoneMs = clock.elapsed();
    QVERIFY(!token.isEmpty());
    const QByteArray call = Cbor::encode(Variant(VariantArray { Variant(u"0001"_s) }));
    const QByteArray path = "/MQA08000.rdmAnCritProj/GetVdFilial";

    // Past half its life, the token is renewed, always into the same successor.
    QTest::qWait(1200);
    QSet<QByteArray> successors;
    for (int i = 0; i < 4; ++i)
        successors.insert(
            exchange(port, postRequest(path, call, token)).headers.value("x-session-token"));
    QCOMPARE(successors.size(), 1);
    QVERIFY(!successors.begin()->isEmpty());
    token = *successors.begin();

    // A person who keeps working outlives the token, not the session.
    qint64 lastOkSentMs = -1;
    qint64 refusedMs = -1;
    while (clock.elapsed() < loginDoneMs + 20'000 && refusedMs < 0) {
        const qint64 sentMs = clock.elapsed();
        const RawReply r = exchange(port, postRequest(path, call, token));
        if (r.status == 200) {
            lastOkSentMs = sentMs;
            if (r.headers.contains("x-session-token"))
                token = r.headers.value("x-session-token");
        } else {
            QCOMPARE(r.status, 401);
            refusedMs = clock.elapsed();
        }
        QTest::qWait(100);
    }
    const QString times = QStringLiteral("login answered at %1 ms, last call served sent at %2 ms, "
                                         "refused at %3 ms")
                              .arg(loginDoneMs)
                              .arg(lastOkSentMs)
                              .arg(refusedMs);
    // Served although sent after the first token had expired...
    QVERIFY2(lastOkSentMs > loginDoneMs + 2000, qPrintable(times));
    // ...refused in the end, and not before the session's 4 s were up.
    QVERIFY2(refusedMs >= 4000, qPrintable(times));
    // Only the password opens a new session.
    QCOMPARE(exchange(port, postRequest(path, call, token)).status, 401);
    QCOMPARE(exchange(port, postRequest(path, call, tokenOf(exchange(port, login)))).status, 200);
}

void tst_LoginDefences::clientAddressBehindBalancer_data()
{
    QTest::addColumn<QString>("source"); // the connection's own address
    QTest::addColumn<QString>("how"); // "proxy", "xff" or "bad proxy"
    QTest::addColumn<QString>("failingClient"); // three wrong logins come from it
    QTest::addColumn<int>("failedStatus");
    QTest::addColumn<QString>("nextClient"); // then one more from it
    QTest::addColumn<int>("nextStatus"); // 429: counted with the failing client

    const QString balancer = u"127.0.0.5"_s;
    QTest::newRow("PROXY v2, another client")
        << balancer << u"proxy"_s << u"10.1.0.1"_s << 401 << u"10.1.0.2"_s << 401;
    QTest::newRow("PROXY v2, the same client")
        << balancer << u"proxy"_s << u"10.2.0.1"_s << 401 << u"10.2.0.1"_s << 429;
    QTest::newRow("IPv6 client, same /64") << balancer << u"proxy"_s << u"2001:db8:5:1::1"_s << 401
                                           << u"2001:db8:5:1:ffff::9"_s << 429;
    QTest::newRow("IPv6 client, another /64")
        << balancer << u"proxy"_s << u"2001:db8:6:1::1"_s << 401 << u"2001:db8:6:2::1"_s << 401;
    QTest::newRow("X-Forwarded-For, another last hop")
        << balancer << u"xff"_s << u"203.0.113.9, 10.3.0.1"_s << 401 << u"203.0.113.9, 10.3.0.2"_s
        << 401;
    QTest::newRow("X-Forwarded-For, first hops are the client's word")
        << balancer << u"xff"_s << u"10.4.0.1, 10.4.0.9"_s << 401 << u"10.4.0.7, 10.4.0.9"_s << 429;
    QTest::newRow("X-Forwarded-For from elsewhere is ignored")
        << u"127.0.0.6"_s << u"xff"_s << u"10.5.0.1"_s << 401 << u"10.5.0.2"_s << 429;
    QTest::newRow("PROXY header from elsewhere is not HTTP")
        << u"127.0.0.7"_s << u"proxy"_s << u"10.6.0.1"_s << 400 << u"10.6.0.2"_s << 400;
    QTest::newRow("malformed PROXY header from the balancer closes")
        << balancer << u"bad proxy"_s << u"10.7.0.1"_s << -1 << u"10.7.0.2"_s << -1;
}

void tst_LoginDefences::clientAddressBehindBalancer()
{
    QFETCH(QString, source);
    QFETCH(QString, how);
    QFETCH(QString, failingClient);
    QFETCH(int, failedStatus);
    QFETCH(QString, nextClient);
    QFETCH(int, nextStatus);
    const auto from = [&](const QString &client) {
        const QByteArray body
            = loginBody(u"NINGUEM"_s + QString::number(qHash(client) % 10000), u"x"_s);
        if (how == u"xff")
            return exchangeFrom(
                source, quint16(m_balanced.port()),
                postRequest("/login", body, {}, "X-Forwarded-For: " + client.toLatin1() + "\r\n"));
        QByteArray header = proxyHeader(client);
        if (how == u"bad proxy")
            header[12] = char(0x31); // version 3
        return exchangeFrom(source, quint16(m_balanced.port()),
                            header + postRequest("/login", body));
    };
    for (int i = 0; i < 3; ++i)
        QCOMPARE(from(failingClient).status, failedStatus);
    QCOMPARE(from(nextClient).status, nextStatus);
    // The balancer's own checks carry no header and are answered.
    QCOMPARE(exchangeFrom(u"127.0.0.5"_s, quint16(m_balanced.port()),
                          "GET /health HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
                 .status,
             200);
}

QTEST_GUILESS_MAIN(tst_LoginDefences)
#include "tst_logindefences.moc"
