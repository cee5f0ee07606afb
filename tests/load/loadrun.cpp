// Load and fault runs against a real application server (the tests' module
// host: the server's own code with a small module) on loopback, each bounded
// in time:
//
//   loadrun keepalive [--clients N] [--seconds T] [--driver sqlite|pg]
//       N keep-alive clients calling a one-query method for T seconds:
//       requests/s, p50, p99 and errors.
//   loadrun kill [--clients N] [--seconds T] [--kills K] [--driver sqlite|pg|fb]
//       N clients saving while the server is killed with SIGKILL K times and
//       started again: every acknowledged save must be found afterwards.
//   loadrun outage [--clients N] [--seconds T] [--outages K]
//       N clients calling while a PostgreSQL server of the run's own is
//       stopped and started K times: every failure must be a 503, and calls
//       must succeed again once it is back.
//   loadrun balanced [--instances N] [--clients C] [--seconds T]
//                    [--l7-retries on|off] [--client-retry on|off]
//       N appserver instances with one token secret on one PostgreSQL demo
//       database, behind HAProxy (round robin, health checks, retries): a
//       token from one instance works on another; C clients call GetVdFilial
//       through HAProxy for T seconds while one instance is killed with
//       SIGKILL halfway: requests/s, p50, p99, errors, and the failures at the
//       kill, which may only be requests that were in flight then. With
//       --l7-retries on (the default) HAProxy sends a read that lost its
//       instance to another one; with --client-retry on (the default) the
//       clients send a read once more when its connection closed before any
//       answer, as the desktop client does.
//   loginflood [--clients N] [--driver sqlite|pg]
//       N threads log in with made-up operators and wrong passwords, each
//       request from a new loopback address, while the real operator logs in
//       ten times from its own: how many of those get in within 2 s (the run
//       holds when at least 9 do).
//   lockout [--driver sqlite|pg]
//       one wrong password a second for the real operator, each from a new
//       address, while the operator logs in ten times from its own: how many
//       get in (at least 9 must).
//
// PostgreSQL runs use the server named by MQA_TEST_PG (outage starts its own
// with scripts/pgserver.sh). Exit status 0 when the run's check holds.
#include "appserver.h"
#include "cbor.h"
#include "fbtest.h"
#include "httptestsupport.h"
#include "pgtest.h"
#include "resultenvelope.h"
#include "variant.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

const QString secret = QStringLiteral("segredo-da-carga-0123456789");

struct Options
{
    QString mode;
    int clients = 16;
    int seconds = 10;
    int faults = 3;
    int instances = 2;
    bool l7Retries = true;
    bool clientRetry = true;
    bool postgres = false;
    bool firebird = false; // the Firebird server of MQA_TEST_FB
};

struct Client
{
    std::vector<qint64> latenciesUs;
    std::map<int, qint64> statuses; // -1: no reply
    qint64 acknowledged = 0; // saves answered with success
};

// One keep-alive connection that follows the server to its current port.
class Connection
{
public:
    explicit Connection(const std::atomic<int> &port)
        : m_port(port)
    { }

    // The reply's status and body; -1 when the connection failed (closed
    // set when it was closed before any byte of a reply).
    RawReply call(const QByteArray &request)
    {
        if (m_socket.state() != QAbstractSocket::ConnectedState) {
            m_socket.abort();
            m_data.clear();
            if (!connectLoopback(m_socket, quint16(m_port.load()), 2000))
                return {};
        }
        m_socket.write(request);
        RawReply r;
        qsizetype used = 0;
        while (!parseReply(m_data, r, &used)) {
            if (!m_socket.waitForReadyRead(10'000)) {
                RawReply failed;
                failed.closed = m_data.isEmpty()
                    && (m_socket.state() != QAbstractSocket::ConnectedState
                        || m_socket.error() == QAbstractSocket::RemoteHostClosedError);
                m_socket.abort();
                m_data.clear();
                return failed;
            }
            m_data += m_socket.readAll();
        }
        m_data.remove(0, used);
        if (r.headers.value("connection").toLower() == "close")
            m_socket.abort();
        return r;
    }

private:
    const std::atomic<int> &m_port;
    QTcpSocket m_socket;
    QByteArray m_data;
};

QByteArray keepAlive(QByteArray request)
{
    return request.replace("Connection: close\r\n", "");
}

bool succeeded(const RawReply &r, const Variant &expected)
{
    if (r.status != 200)
        return false;
    try {
        return Cbor::decode(r.body) == expected;
    } catch (const std::exception &) {
        return false;
    }
}

// A loopback address of its own for the n-th request of a run (never .0 or .255).
QString loopbackAddress(int block, quint32 n)
{
    return QStringLiteral("127.%1.%2.%3")
        .arg(block + int(n / (254 * 254)) % 50)
        .arg(n / 254 % 254 + 1)
        .arg(n % 254 + 1);
}

QByteArray loginRequest(const QString &operatorCode, const QString &password)
{
    return postRequest(
        "/login",
        Cbor::encode(Variant(VariantMap { { QStringLiteral("operator"), Variant(operatorCode) },
                                          { QStringLiteral("password"), Variant(password) } })));
}

// A success envelope: the module answered, whatever it answered.
bool answeredOk(const RawReply &r)
{
    if (r.status != 200)
        return false;
    try {
        return Envelope::read(Cbor::decode(r.body)).ok;
    } catch (const std::exception &) {
        return false;
    }
}

// The token and branch of a login on port; empty token when it failed.
std::pair<QByteArray, QString> logIn(quint16 port, const QString &operatorCode,
                                     const QString &password)
{
    const RawReply r = exchange(port, loginRequest(operatorCode, password));
    if (r.status != 200)
        return {};
    const Variant reply = Cbor::decode(r.body);
    return { reply.value(QStringLiteral("token")).toString().toLatin1(),
             reply.value(QStringLiteral("branch")).toString() };
}

// Debian puts it in /usr/sbin, often not on a user's PATH.
QString haproxyBinary()
{
    const QString found = QStandardPaths::findExecutable(QStringLiteral("haproxy"));
    return found.isEmpty() ? QStandardPaths::findExecutable(
               QStringLiteral("haproxy"),
               { QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin") })
                           : found;
}

// True when the process has ended (a zombie not yet reaped counts).
bool processGone(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    const qsizetype end = text.lastIndexOf(')'); // after the command's name
    return end < 0 || text.mid(end + 2, 1) == "Z" || text.mid(end + 2, 1) == "X";
}

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort(); // closed when probe goes
}

qint64 percentile(std::vector<qint64> &v, double p)
{
    if (v.empty())
        return 0;
    const size_t at = std::min(v.size() - 1, size_t(p * double(v.size())));
    std::nth_element(v.begin(), v.begin() + qsizetype(at), v.end());
    return v[at];
}

class Run
{
public:
    explicit Run(const Options &o)
        : m_options(o)
    { }
    int exec();

private:
    bool setUp();
    bool startServer();
    QString pg(const QString &action);
    template<typename Body> std::vector<Client> load(Body body);
    int keepAliveRun();
    int killRun();
    int outageRun();
    int balancedRun();
    int loginRun(bool flood);
    QString startHaproxy(const std::vector<quint16> &ports);
    QString startHaproxyOn(quint16 port, const std::vector<quint16> &ports);
    // This thread runs no event loop: only a wait lets QProcess see an exit.
    bool haproxyRunning()
    {
        return m_haproxy.state() != QProcess::NotRunning && !m_haproxy.waitForFinished(0);
    }
    std::map<QString, qint64> storedSaves();

    Options m_options;
    QTemporaryDir m_dir;
    LoginFixture m_db;
    QString m_ini;
    QString m_pgEnv;
    ServerProcess m_server;
    std::atomic<int> m_port { 0 };
    QByteArray m_token;
    QProcess m_haproxy;
};

QString Run::pg(const QString &action)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("bash"),
            { QDir(qEnvironmentVariable("MQA_SOURCE_DIR")).filePath(u"scripts/pgserver.sh"_s),
              action, m_pgEnv });
    if (!p.waitForFinished(120'000) || p.exitCode() != 0)
        return QStringLiteral("pgserver.sh %1 failed: %2")
            .arg(action, QString::fromUtf8(p.readAll()));
    return {};
}

bool Run::setUp()
{
    QString error;
    bool ok = false;
    if (m_options.mode == u"outage") {
        m_pgEnv = m_dir.filePath(QStringLiteral("pg.env"));
        error = pg(QStringLiteral("start"));
        QFile env(m_pgEnv);
        QString connInfo;
        if (error.isEmpty() && env.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : env.readAll().split('\n'))
                if (line.startsWith("MQA_TEST_PG="))
                    connInfo = QString::fromUtf8(line.mid(12)).remove(u'\'');
        }
        ok = error.isEmpty() && m_db.createPostgres(connInfo, &error);
    } else if (m_options.postgres) {
        ok = m_db.createPostgres(qEnvironmentVariable("MQA_TEST_PG"), &error);
    } else if (m_options.firebird) {
        ok = m_db.createFirebird(qEnvironmentVariable("MQA_TEST_FB"), &error);
    } else {
        ok = m_db.createSqlite(m_dir.path(), &error);
    }
    if (!ok) {
        std::fprintf(stderr, "loadrun: %s\n", qPrintable(error));
        return false;
    }
    QHash<QString, QString> settings = m_db.settings;
    settings.insert(QStringLiteral("limits/maxConnections"), QStringLiteral("2048"));
    m_ini = writeIni(m_dir.path(), QStringLiteral("load.ini"), settings);
    if (!startServer())
        return false;
    const RawReply r = exchange(
        quint16(m_port.load()),
        postRequest("/login",
                    Cbor::encode(Variant(VariantMap {
                        { QStringLiteral("operator"), Variant("GERENTE1") },
                        { QStringLiteral("password"), Variant(LoginFixture::testPassword) } }))));
    m_token = r.status == 200
        ? Cbor::decode(r.body).value(QStringLiteral("token")).toString().toLatin1()
        : QByteArray();
    if (m_token.isEmpty())
        std::fprintf(stderr, "loadrun: login failed (%d)\n", r.status);
    return !m_token.isEmpty();
}

bool Run::startServer()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("MQA_TOKEN_SECRET"), secret);
    if (!m_server.start(binaryPath(QStringLiteral("appserver_testhost")), m_ini, env)) {
        std::fprintf(stderr, "loadrun: %s\n", qPrintable(m_server.error()));
        return false;
    }
    m_port = m_server.port();
    return true;
}

// Runs body(connection, client, index) in a loop on every client's thread
// until the run's time is over.
template<typename Body> std::vector<Client> Run::load(Body body)
{
    std::vector<Client> clients(size_t(m_options.clients));
    std::vector<std::thread> threads;
    QElapsedTimer clock;
    clock.start();
    const qint64 endMs = qint64(m_options.seconds) * 1000;
    for (int c = 0; c < m_options.clients; ++c) {
        threads.emplace_back([&, c] {
            Connection connection(m_port);
            while (clock.elapsed() < endMs)
                body(connection, clients[size_t(c)], c);
        });
    }
    for (auto &t : threads)
        t.join();
    return clients;
}

int Run::keepAliveRun()
{
    const QByteArray request = keepAlive(
        postRequest("/Teste.rdmEco/Banco", Cbor::encode(Variant(VariantArray {})), m_token));
    QElapsedTimer wall;
    wall.start();
    std::vector<Client> clients = load([&](Connection &connection, Client &client, int) {
        QElapsedTimer t;
        t.start();
        const RawReply r = connection.call(request);
        client.latenciesUs.push_back(t.nsecsElapsed() / 1000);
        ++client.statuses[succeeded(r, Variant(2)) ? 200 : (r.status == 200 ? 0 : r.status)];
    });
    const double seconds = double(wall.elapsed()) / 1000.0;
    std::vector<qint64> all;
    qint64 errors = 0;
    for (Client &c : clients) {
        all.insert(all.end(), c.latenciesUs.begin(), c.latenciesUs.end());
        for (const auto &[status, n] : c.statuses)
            errors += status == 200 ? 0 : n;
    }
    std::printf("keepalive: driver=%s clients=%d seconds=%.1f requests=%zu rps=%.0f "
                "p50=%.2fms p99=%.2fms errors=%lld\n",
                m_options.postgres ? "pg" : "sqlite", m_options.clients, seconds, all.size(),
                double(all.size()) / seconds, percentile(all, 0.50) / 1000.0,
                percentile(all, 0.99) / 1000.0, qlonglong(errors));
    return errors == 0 && !all.empty() ? 0 : 1;
}

std::map<QString, qint64> Run::storedSaves()
{
    std::map<QString, qint64> stored;
    const QString name = QUuid::createUuid().toString();
    {
        QSqlDatabase db;
        if (m_options.postgres) {
            db = testsupport::addPgConnection(
                testsupport::parsePgConnInfo(qEnvironmentVariable("MQA_TEST_PG")),
                m_db.settings.value(QStringLiteral("database/name")), name);
        } else if (m_options.firebird) {
            db = testsupport::addFbConnection(
                testsupport::parsePgConnInfo(qEnvironmentVariable("MQA_TEST_FB")),
                m_db.settings.value(QStringLiteral("database/name")), name);
        } else {
            db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(m_db.settings.value(QStringLiteral("database/path")));
        }
        // Opened first: a Firebird query takes its connection's handle when made.
        const bool opened = db.open();
        QSqlQuery q(db);
        if (opened && q.exec(QStringLiteral("SELECT ESCRITOR, QT FROM GRAVACAO"))) {
            while (q.next())
                stored[q.value(0).toString()] = q.value(1).toLongLong();
        } else {
            std::fprintf(stderr, "loadrun: cannot read the saves: %s\n",
                         qPrintable(db.lastError().text() + q.lastError().text()));
        }
    }
    QSqlDatabase::removeDatabase(name);
    return stored;
}

int Run::killRun()
{
    const Variant saved = Envelope::ok(Variant());
    std::atomic<bool> running { true };
    int kills = 0;
    std::thread killer([&] {
        const int every = std::max(500, m_options.seconds * 1000 / (m_options.faults + 1));
        for (int k = 0; k < m_options.faults && running; ++k) {
            QThread::msleep(ulong(every));
            if (!running)
                break;
            m_server.process().kill(); // SIGKILL: no shutdown, no flush
            m_server.process().waitForFinished(5000);
            ++kills;
            if (!startServer())
                return;
        }
    });
    std::vector<Client> clients = load([&](Connection &connection, Client &client, int c) {
        const RawReply r = connection.call(keepAlive(postRequest(
            "/Teste.rdmEco/Grava",
            Cbor::encode(Variant(VariantArray { Variant(QStringLiteral("w%1").arg(c)) })),
            m_token)));
        if (succeeded(r, saved))
            ++client.acknowledged;
        else
            ++client.statuses[r.status];
        if (r.status == -1)
            QThread::msleep(20); // the server is being started again
    });
    running = false;
    killer.join();
    m_server.stop();

    const std::map<QString, qint64> stored = storedSaves();
    qint64 acknowledged = 0;
    qint64 lost = 0;
    qint64 failed = 0;
    for (int c = 0; c < m_options.clients; ++c) {
        const Client &client = clients[size_t(c)];
        acknowledged += client.acknowledged;
        const auto it = stored.find(QStringLiteral("w%1").arg(c));
        lost += std::max<qint64>(0, client.acknowledged - (it == stored.end() ? 0 : it->second));
        for (const auto &[status, n] : client.statuses)
            failed += n;
    }
    std::printf("kill: driver=%s clients=%d seconds=%d kills=%d acknowledged=%lld "
                "unanswered=%lld lost=%lld\n",
                m_options.postgres       ? "pg"
                    : m_options.firebird ? "fb"
                                         : "sqlite",
                m_options.clients, m_options.seconds, kills, qlonglong(acknowledged),
                qlonglong(failed), qlonglong(lost));
    return lost == 0 && acknowledged > 0 && kills == m_options.faults ? 0 : 1;
}

int Run::outageRun()
{
    const QByteArray request = keepAlive(
        postRequest("/Teste.rdmEco/Banco", Cbor::encode(Variant(VariantArray {})), m_token));
    std::atomic<bool> running { true };
    std::atomic<bool> down { false };
    QString faultError;
    std::thread outages([&] {
        const int every = std::max(500, m_options.seconds * 1000 / (m_options.faults + 1) / 2);
        for (int k = 0; k < m_options.faults && running; ++k) {
            QThread::msleep(ulong(every));
            down = true;
            faultError += pg(QStringLiteral("halt"));
            QThread::msleep(ulong(every));
            faultError += pg(QStringLiteral("restart"));
            down = false;
        }
    });
    std::vector<Client> clients = load([&](Connection &connection, Client &client, int) {
        const RawReply r = connection.call(request);
        // 200 with the right answer, 503 while the database is away; any
        // other reply (a 500, a failure envelope) is a fault.
        ++client.statuses[succeeded(r, Variant(2)) ? 200 : (r.status == 200 ? 0 : r.status)];
        if (r.status == 503)
            QThread::msleep(10);
    });
    running = false;
    outages.join();
    // Back up: a call succeeds again.
    const bool recovered = [&] {
        std::atomic<int> port(m_port.load());
        Connection connection(port);
        return succeeded(connection.call(request), Variant(2));
    }();
    std::map<int, qint64> statuses;
    for (const Client &c : clients)
        for (const auto &[status, n] : c.statuses)
            statuses[status] += n;
    QString text;
    qint64 faults = 0;
    for (const auto &[status, n] : statuses) {
        text += QStringLiteral(" %1=%2")
                    .arg(status == 0 ? QStringLiteral("200-failed") : QString::number(status))
                    .arg(n);
        faults += status == 200 || status == 503 ? 0 : n;
    }
    std::printf("outage: clients=%d seconds=%d outages=%d statuses:%s faults=%lld recovered=%s\n",
                m_options.clients, m_options.seconds, m_options.faults, qPrintable(text),
                qlonglong(faults), recovered ? "yes" : "no");
    if (!faultError.isEmpty())
        std::fprintf(stderr, "loadrun: %s\n", qPrintable(faultError));
    return faults == 0 && recovered && faultError.isEmpty() ? 0 : 1;
}

// HAProxy on a free loopback port in front of the instances on ports, with
// its settings in the run's folder; empty when it serves.
QString Run::startHaproxy(const std::vector<quint16> &ports)
{
    // The port is free when probed, but HAProxy binds it later: another
    // process of a parallel run may take it first, and HAProxy then ends at
    // once. Another port, then.
    QString error;
    for (int attempt = 0; attempt < 3; ++attempt) {
        error = startHaproxyOn(freePort(), ports);
        if (error.isEmpty() || haproxyRunning())
            break;
    }
    return error;
}

QString Run::startHaproxyOn(quint16 port, const std::vector<quint16> &ports)
{
    QStringList cfg {
        QStringLiteral("global"),
        QStringLiteral("    maxconn 4096"),
        QStringLiteral("defaults"),
        QStringLiteral("    mode http"),
        QStringLiteral("    timeout connect 2s"),
        QStringLiteral("    timeout client 60s"),
        QStringLiteral("    timeout server 60s"),
        QStringLiteral("    timeout http-keep-alive 10s"),
        QStringLiteral("    timeout check 2s"),
        QStringLiteral("    retries 3"),
        QStringLiteral("    option redispatch"),
        QStringLiteral("frontend appserver"),
        QStringLiteral("    bind 127.0.0.1:%1").arg(port),
        QStringLiteral("    default_backend appservers"),
        QStringLiteral("backend appservers"),
        QStringLiteral("    balance roundrobin"),
        QStringLiteral("    option httpchk GET /health"),
        QStringLiteral("    http-check expect status 200"),
    };
    if (m_options.l7Retries)
        cfg << QStringLiteral("    retry-on conn-failure empty-response response-timeout")
            << QStringLiteral("    http-request disable-l7-retry unless "
                              "{ path_reg ^/[^/]+/Get[A-Za-z]+$ }");
    for (size_t i = 0; i < ports.size(); ++i)
        cfg << QStringLiteral(
                   "    server s%1 127.0.0.1:%2 send-proxy-v2 check inter 500ms fall 2 rise 2")
                   .arg(i + 1)
                   .arg(ports[i]);
    const QString path = m_dir.filePath(QStringLiteral("haproxy.cfg"));
    if (!writePrivateFile(path, (cfg.join(u'\n') + u'\n').toUtf8()))
        return QStringLiteral("cannot write %1").arg(path);
    m_haproxy.setProcessChannelMode(QProcess::MergedChannels);
    m_haproxy.setStandardOutputFile(m_dir.filePath(QStringLiteral("haproxy.log")));
    m_haproxy.start(haproxyBinary(), { QStringLiteral("-db"), QStringLiteral("-f"), path });
    if (!m_haproxy.waitForStarted(10'000))
        return QStringLiteral("haproxy did not start: ") + m_haproxy.errorString();
    // Serving once its health checks found every instance up.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 20'000 && haproxyRunning()) {
        int up = 0;
        for (size_t i = 0; i < ports.size(); ++i)
            up += exchange(port,
                           "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n",
                           2000)
                      .status
                == 200;
        // Answers from a process that took the port while HAProxy failed
        // to bind it do not count.
        if (up == int(ports.size()) && haproxyRunning()) {
            m_port = port;
            QThread::msleep(1200); // every check has passed "rise" times
            return {};
        }
        QThread::msleep(100);
    }
    QFile log(m_dir.filePath(QStringLiteral("haproxy.log")));
    log.open(QIODevice::ReadOnly);
    return QStringLiteral("haproxy does not serve: ")
        + QString::fromUtf8(log.readAll().right(2000));
}

int Run::balancedRun()
{
    // One demo database; the first instance initialises it.
    AppServer first;
    qputenv("MQA_WORKERS", "4");
    // HAProxy says who the client is (send-proxy-v2); only it is believed.
    qputenv("MQA_TRUSTED_PROXIES", "127.0.0.1");
    QString error = first.start(QStringLiteral("QPSQL"), qEnvironmentVariable("MQA_TEST_PG"), 40);
    std::vector<std::unique_ptr<ServerProcess>> others;
    std::vector<quint16> ports { quint16(first.port()) };
    for (int i = 1; error.isEmpty() && i < m_options.instances; ++i) {
        auto server = std::make_unique<ServerProcess>();
        if (!server->start(AppServer::binary(), first.path(QStringLiteral("appserver.ini")),
                           QProcessEnvironment::systemEnvironment()))
            error = server->error();
        ports.push_back(server->port());
        others.push_back(std::move(server));
    }
    if (error.isEmpty())
        error = startHaproxy(ports);
    if (!error.isEmpty()) {
        std::fprintf(stderr, "loadrun: %s\n", qPrintable(error));
        return 2;
    }

    // A token from the first instance is good on the second.
    const auto [token, branch] = logIn(ports[0], first.operatorCode(), first.password());
    const QByteArray path = "/MQA08000.rdmAnCritProj/GetVdFilial";
    const QByteArray body = Cbor::encode(Variant(VariantArray { Variant(branch) }));
    const RawReply direct = exchange(ports[1], postRequest(path, body, token));
    const Variant expected = direct.status == 200 ? Cbor::decode(direct.body) : Variant();
    const bool shared = !token.isEmpty() && answeredOk(direct);
    std::printf("balanced: login on instance 1 (port %d), GetVdFilial on instance 2 (port %d): "
                "HTTP %d, %s\n",
                ports[0], ports[1], direct.status, shared ? "ok" : "FAILED");
    if (!shared)
        return 1;

    // Behind HAProxy each client is counted on its own: one client's wrong
    // logins (enough to slow it down on every instance) leave another's be.
    const quint16 balancer = quint16(m_port.load());
    int slowedDown = 0;
    for (int i = 0; i < 20 * m_options.instances + 1; ++i)
        slowedDown += exchangeFrom(u"127.0.0.7"_s, balancer,
                                   loginRequest(QStringLiteral("NINGUEM%1").arg(i), u"errada"_s))
                          .status
            == 429;
    const int otherClient = exchangeFrom(u"127.0.0.8"_s, balancer,
                                         loginRequest(first.operatorCode(), first.password()))
                                .status;
    std::printf("balanced: %d wrong logins of one client through HAProxy, %d of them slowed "
                "down; another client's login: HTTP %d\n",
                20 * m_options.instances + 1, slowedDown, otherClient);
    if (slowedDown == 0 || otherClient != 200)
        return 1;

    // Clients through HAProxy; halfway, the last instance is killed.
    const QByteArray request = keepAlive(postRequest(path, body, token));
    QElapsedTimer wall;
    wall.start();
    std::atomic<qint64> killStartUs { -1 };
    std::atomic<qint64> killEndUs { -1 };
    std::thread killer([&] {
        QThread::msleep(ulong(m_options.seconds) * 500);
        killStartUs = wall.nsecsElapsed() / 1000;
        const qint64 pid = others.back()->process().processId();
        others.back()->process().kill(); // SIGKILL: requests under way are lost with it
        // Dead once a zombie: its connections are closed by then.
        while (!processGone(pid))
            QThread::usleep(200);
        killEndUs = wall.nsecsElapsed() / 1000;
    });
    struct Span
    {
        qint64 startUs, endUs;
        bool ok;
    };
    std::vector<std::vector<Span>> spans(size_t(m_options.clients));
    std::atomic<qint64> repeated { 0 };
    std::vector<Client> clients = load([&](Connection &connection, Client &client, int c) {
        const qint64 startUs = wall.nsecsElapsed() / 1000;
        RawReply r = connection.call(request);
        // As the desktop client does with a read whose connection dropped
        // before any answer (HAProxy closes a client's connection so when the
        // request went out on an idle connection to an instance that is gone).
        if (m_options.clientRetry && r.status == -1 && r.closed) {
            ++repeated;
            r = connection.call(request);
        }
        const qint64 endUs = wall.nsecsElapsed() / 1000;
        client.latenciesUs.push_back(endUs - startUs);
        const bool ok = succeeded(r, expected);
        ++client.statuses[ok ? 200 : (r.status == 200 ? 0 : r.status)];
        spans[size_t(c)].push_back({ startUs, endUs, ok });
    });
    const double seconds = double(wall.elapsed()) / 1000.0;
    killer.join();
    others.back()->process().waitForFinished(5000);

    std::vector<qint64> all;
    std::map<int, qint64> statuses;
    for (Client &c : clients) {
        all.insert(all.end(), c.latenciesUs.begin(), c.latenciesUs.end());
        for (const auto &[status, n] : c.statuses)
            statuses[status] += n;
    }
    // In flight at the kill: started before it ended, answered after it
    // began. Any other failure is a fault of the deployment.
    qint64 inFlight = 0;
    qint64 failed = 0;
    qint64 failedAtKill = 0;
    for (const std::vector<Span> &client : spans) {
        for (const Span &span : client) {
            const bool atKill = span.startUs <= killEndUs && span.endUs >= killStartUs;
            inFlight += atKill;
            failed += !span.ok;
            failedAtKill += atKill && !span.ok;
        }
    }
    QString text;
    for (const auto &[status, n] : statuses)
        text += QStringLiteral(" %1=%2")
                    .arg(status == 0        ? QStringLiteral("200-failed")
                             : status == -1 ? QStringLiteral("no-reply")
                                            : QString::number(status))
                    .arg(n);
    std::printf("balanced: instances=%d clients=%d seconds=%.1f l7-retries=%s client-retry=%s "
                "requests=%zu rps=%.0f p50=%.2fms p99=%.2fms errors=%lld repeated=%lld "
                "in-flight-at-kill=%lld failed-at-kill=%lld failed-otherwise=%lld statuses:%s\n",
                m_options.instances, m_options.clients, seconds, m_options.l7Retries ? "on" : "off",
                m_options.clientRetry ? "on" : "off", all.size(), double(all.size()) / seconds,
                percentile(all, 0.50) / 1000.0, percentile(all, 0.99) / 1000.0, qlonglong(failed),
                qlonglong(repeated.load()), qlonglong(inFlight), qlonglong(failedAtKill),
                qlonglong(failed - failedAtKill), qPrintable(text));
    for (auto &server : others)
        server->stop();
    return failed == failedAtKill && qint64(all.size()) > failed ? 0 : 1;
}

int Run::loginRun(bool flood)
{
    AppServer server;
    const QString error = server.start(m_options.postgres ? u"QPSQL"_s : u"QSQLITE"_s,
                                       qEnvironmentVariable("MQA_TEST_PG"), 10);
    if (!error.isEmpty()) {
        std::fprintf(stderr, "loadrun: %s\n", qPrintable(error));
        return 2;
    }
    const quint16 port = quint16(server.port());
    const QString real = server.operatorCode();
    std::atomic<bool> running { true };
    std::atomic<quint32> sent { 0 };
    std::mutex mutex;
    std::map<int, qint64> attackStatuses;
    std::vector<std::thread> attackers;
    const int threads = flood ? m_options.clients : 1;
    for (int t = 0; t < threads; ++t) {
        attackers.emplace_back([&, t] {
            for (quint32 i = 0; running; ++i) {
                const quint32 n = sent++;
                const QString name = flood ? QStringLiteral("X%1T%2").arg(i).arg(t) : real;
                const RawReply r = exchangeFrom(loopbackAddress(flood ? 10 : 100, n), port,
                                                loginRequest(name, u"errada"_s));
                {
                    std::lock_guard lock(mutex);
                    ++attackStatuses[r.status];
                }
                // The lock-out attack is a trickle, the flood a torrent.
                if (!flood)
                    for (int w = 0; w < 10 && running; ++w)
                        QThread::msleep(100);
            }
        });
    }
    // The attack gets going first (the lock-out past the free failures).
    QThread::msleep(flood ? 2000 : 7000);
    constexpr int tries = 10;
    int inTime = 0;
    std::vector<qint64> latencies;
    std::map<int, int> realStatuses;
    for (int i = 0; i < tries; ++i) {
        QElapsedTimer clock;
        clock.start();
        const RawReply r
            = exchangeFrom(u"127.0.0.2"_s, port, loginRequest(real, server.password()), 30'000);
        const qint64 ms = clock.elapsed();
        latencies.push_back(ms);
        ++realStatuses[r.status];
        inTime += r.status == 200 && (!flood || ms <= 2000);
        QThread::msleep(1000);
    }
    running = false;
    for (auto &t : attackers)
        t.join();
    const auto statusText = [](const auto &statuses) {
        QString text;
        for (const auto &[status, n] : statuses)
            text += QStringLiteral(" %1=%2").arg(status).arg(n);
        return text;
    };
    std::vector<qint64> sorted = latencies;
    std::sort(sorted.begin(), sorted.end());
    std::printf("%s: driver=%s attack-threads=%d attack-requests=%u attack-statuses:%s\n"
                "%s: real operator in %s: %d/%d, latency p50=%lldms min=%lldms max=%lldms "
                "statuses:%s\n",
                flood ? "loginflood" : "lockout", m_options.postgres ? "pg" : "sqlite", threads,
                sent.load(), qPrintable(statusText(attackStatuses)),
                flood ? "loginflood" : "lockout", flood ? "within 2 s" : "at all", inTime, tries,
                qlonglong(sorted[sorted.size() / 2]), qlonglong(sorted.front()),
                qlonglong(sorted.back()), qPrintable(statusText(realStatuses)));
    return inTime >= 9 ? 0 : 1;
}

int Run::exec()
{
    if (m_options.mode == u"balanced") {
        const int status = m_dir.isValid() ? balancedRun() : 2;
        m_haproxy.terminate();
        m_haproxy.waitForFinished(5000);
        if (status != 0) {
            QFile log(m_dir.filePath(QStringLiteral("haproxy.log")));
            if (log.open(QIODevice::ReadOnly))
                std::fprintf(stderr, "haproxy: %s\n", log.readAll().right(4000).constData());
        }
        return status;
    }
    if (m_options.mode == u"loginflood" || m_options.mode == u"lockout")
        return loginRun(m_options.mode == u"loginflood");
    if (!m_dir.isValid() || !setUp())
        return 2;
    int status = 1;
    if (m_options.mode == u"keepalive")
        status = keepAliveRun();
    else if (m_options.mode == u"kill")
        status = killRun();
    else
        status = outageRun();
    m_server.stop();
    if (status != 0)
        std::fprintf(stderr, "%s\n", m_server.log().right(4000).constData());
    if (m_options.postgres || m_options.mode == u"outage")
        m_db.dropPostgres();
    if (m_options.firebird)
        m_db.dropFirebird();
    if (!m_pgEnv.isEmpty())
        pg(QStringLiteral("stop"));
    return status;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser args;
    args.addHelpOption();
    args.addPositionalArgument(
        QStringLiteral("mode"),
        QStringLiteral("keepalive, kill, outage, balanced, loginflood or lockout"));
    args.addOptions(
        { { QStringLiteral("clients"), QStringLiteral("Clients."), QStringLiteral("N") },
          { QStringLiteral("seconds"), QStringLiteral("Duration."), QStringLiteral("T") },
          { QStringLiteral("kills"), QStringLiteral("kill: SIGKILLs."), QStringLiteral("K") },
          { QStringLiteral("outages"), QStringLiteral("outage: stops."), QStringLiteral("K") },
          { QStringLiteral("driver"), QStringLiteral("sqlite, pg or fb (kill)."),
            QStringLiteral("D") },
          { QStringLiteral("instances"), QStringLiteral("balanced: appserver instances."),
            QStringLiteral("N") },
          { QStringLiteral("l7-retries"),
            QStringLiteral("balanced: HAProxy resends reads that lost their instance (on, off)."),
            QStringLiteral("on|off") },
          { QStringLiteral("client-retry"),
            QStringLiteral("balanced: a read dropped before any answer goes once more (on, off)."),
            QStringLiteral("on|off") } });
    args.process(app);
    Options o;
    o.mode = args.positionalArguments().value(0);
    static const QStringList modes { u"keepalive"_s, u"kill"_s,       u"outage"_s,
                                     u"balanced"_s,  u"loginflood"_s, u"lockout"_s };
    if (!modes.contains(o.mode))
        args.showHelp(2);
    const auto number = [&](const char *name, int fallback, int max) {
        bool ok = true;
        const int v = args.isSet(QLatin1String(name)) ? args.value(QLatin1String(name)).toInt(&ok)
                                                      : fallback;
        if (!ok || v < 1 || v > max) {
            std::fprintf(stderr, "loadrun: --%s must be 1..%d\n", name, max);
            std::exit(2);
        }
        return v;
    };
    o.clients = number("clients", o.clients, 1000);
    o.seconds = number("seconds", o.seconds, 3600);
    o.faults = number(o.mode == u"kill" ? "kills" : "outages", o.faults, 100);
    o.instances = number("instances", o.instances, 16);
    o.l7Retries = args.value(QStringLiteral("l7-retries")) != u"off";
    o.clientRetry = args.value(QStringLiteral("client-retry")) != u"off";
    if (o.mode == u"balanced" && o.instances < 2) {
        std::fprintf(stderr, "loadrun: balanced needs 2 instances or more\n");
        return 2;
    }
    o.postgres = args.value(QStringLiteral("driver")) == u"pg" || o.mode == u"balanced";
    o.firebird = args.value(QStringLiteral("driver")) == u"fb";
    if (o.firebird && qEnvironmentVariable("MQA_TEST_FB").isEmpty()) {
        std::fprintf(stderr, "loadrun: Firebird runs need MQA_TEST_FB\n");
        return testsupport::fbRequired() ? 2 : 77;
    }
    // MQA_TEST_PG says PostgreSQL is at hand (outage starts a server of its own).
    const bool required = testsupport::pgRequired();
    if ((o.postgres || o.mode == u"outage") && qEnvironmentVariable("MQA_TEST_PG").isEmpty()) {
        std::fprintf(stderr, "loadrun: PostgreSQL runs need MQA_TEST_PG\n");
        return required ? 2 : 77;
    }
    // The test command installs HAProxy with the rest (scripts/deps.sh --test).
    if (o.mode == u"balanced" && haproxyBinary().isEmpty()) {
        std::fprintf(stderr, "loadrun: balanced runs need haproxy\n");
        return required ? 2 : 77;
    }
    // By hand, the server sits beside this program in the build's bin folder.
    if (qEnvironmentVariable("MQA_BUILD_DIR").isEmpty())
        qputenv("MQA_BUILD_DIR",
                QDir(QCoreApplication::applicationDirPath() + u"/.."_s).absolutePath().toUtf8());
    if (qEnvironmentVariable("MQA_SOURCE_DIR").isEmpty())
        qputenv("MQA_SOURCE_DIR", QByteArray(MQA_SOURCE_ROOT));
    Run run(o);
    return run.exec();
}
