// GetProjeto of one branch through the real appserver at several client
// counts, each level bounded in time, beside pgbench running the same SELECT
// on the same PostgreSQL in the same run (SQLite: beside the server's own
// rate at one client, as on Firebird). Repeated runs give the median and the
// spread.
//
// The load generator is a raw keep-alive HTTP client per thread that sends
// one prepared request and reads the reply's bytes without decoding them, so
// the machine's cores go to the server and the database.
//
//   MQA_BUILD_DIR       where bin/appserver is
//   MQA_BENCH_DRIVER    QPSQL, QIBASE or QSQLITE (default)
//   MQA_TEST_PG         the PostgreSQL server (QPSQL); its database is made here
//   MQA_TEST_FB         the Firebird server (QIBASE); its database is made here
//   MQA_PG_DATA         its data folder: the round trips of a cheap call are
//                       then counted from its log (beside it, server.log)
//   MQA_BENCH_PROJECTS  demo size (default 20000)
//   MQA_BENCH_ROWS      the branch picked is the one nearest this count (2500)
//   MQA_BENCH_CLIENTS   levels, comma separated (default 1,4,16,64)
//   MQA_BENCH_SECONDS   time per level and per pgbench run (default 5)
//   MQA_BENCH_RUNS      repetitions (default 3)
//   MQA_PGBENCH         the pgbench program (default: pgbench on the PATH)
//   MQA_BENCH_LOG       a file that receives the server's log at the end
//
// A level's failed requests are told apart: each reply status other than
// 200, and "broken" for a connection refused, reset or closed mid-reply.

#include "benchsupport.h"
#include <appserver.h>

#include "cbor.h"
#include "resultenvelope.h"
#include "variant.h"

#include <servicecontract.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <thread>
#include <vector>

namespace {

using bench::envInt;

// One blocking keep-alive connection; call() sends the request and reads one
// whole reply, returning its status (-1 on a broken connection).
class RawClient
{
public:
    // Opens nothing yet: the first call() connects, so a client made inside a worker thread also
    // does its connecting there.
    explicit RawClient(int port)
        : m_port(port)
    { }
    ~RawClient() { close(); }

    int call(const QByteArray &request, QByteArray *body = nullptr)
    {
        if (m_fd < 0 && !connectNow())
            return -1;
        if (!sendAll(request))
            return fail();
        m_buffer.clear();
        qsizetype headerEnd = -1;
        while ((headerEnd = m_buffer.indexOf("\r\n\r\n")) < 0) {
            if (!readSome())
                return fail();
        }
        const int status = m_buffer.mid(9, 3).toInt();
        const QByteArray head = m_buffer.left(headerEnd).toLower();
        if (head.contains("\ntransfer-encoding: chunked"))
            return chunked(status, headerEnd + 4, head, body);
        const qsizetype at = head.indexOf("\ncontent-length:");
        if (at < 0)
            return fail();
        const qsizetype lineEnd = head.indexOf('\r', at + 1);
        const qsizetype length = head.mid(at + 16, lineEnd - at - 16).trimmed().toLongLong();
        const qsizetype total = headerEnd + 4 + length;
        while (m_buffer.size() < total) {
            if (!readSome())
                return fail();
        }
        if (body)
            *body = m_buffer.mid(headerEnd + 4, length);
        if (head.contains("\nconnection: close"))
            close();
        return status;
    }

    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    // A chunked body, read a size line and its bytes at a time.
    int chunked(int status, qsizetype at, const QByteArray &head, QByteArray *body)
    {
        if (body)
            body->clear();
        for (;;) {
            qsizetype lineEnd;
            while ((lineEnd = m_buffer.indexOf("\r\n", at)) < 0) {
                if (!readSome())
                    return fail();
            }
            bool ok = false;
            const qsizetype size = m_buffer.mid(at, lineEnd - at).toLongLong(&ok, 16);
            if (!ok)
                return fail();
            while (m_buffer.size() < lineEnd + 2 + size + 2) {
                if (!readSome())
                    return fail();
            }
            if (body)
                body->append(m_buffer.constData() + lineEnd + 2, size);
            at = lineEnd + 2 + size + 2;
            if (size == 0)
                break;
        }
        if (head.contains("\nconnection: close"))
            close();
        return status;
    }

    bool connectNow()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_port = htons(quint16(m_port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int one = 1;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (::connect(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
            close();
            return false;
        }
        return true;
    }
    bool sendAll(const QByteArray &data)
    {
        for (qsizetype sent = 0; sent < data.size();) {
            const ssize_t n
                = ::send(m_fd, data.constData() + sent, size_t(data.size() - sent), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += n;
        }
        return true;
    }
    bool readSome()
    {
        char chunk[65536];
        const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            return false;
        m_buffer.append(chunk, n);
        return true;
    }
    int fail()
    {
        close();
        return -1;
    }

    int m_port;
    int m_fd = -1;
    QByteArray m_buffer;
};

// The body is encoded first because the header needs its size in bytes. The result is complete, so
// it can be sent repeatedly and read by many threads at once without further work per call.
QByteArray callRequest(const QByteArray &method, const VariantArray &args, const QByteArray &token)
{
    const QByteArray body = Cbor::encode(Variant(args));
    return "POST /" + QByteArray(AnCritProj::ServerName) + '/' + method
        + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/cbor\r\nContent-Length: "
        + QByteArray::number(body.size()) + "\r\nAuthorization: Bearer " + token + "\r\n\r\n"
        + body;
}

// Reorders v, which is why it takes a reference that is not const; a later call on the same vector
// still works, since no order is expected. With ten values, p = 0.5 picks index 5, the sixth
// smallest, and p = 0.99 picks index 9, the largest.
double percentile(std::vector<double> &v, double p)
{
    if (v.empty())
        return 0;
    // The clamp keeps p = 1 inside the vector, where the product alone would give the index one
    // past the end.
    const size_t at = std::min(v.size() - 1, size_t(p * double(v.size())));
    // Puts just this one element in its sorted place, which costs less than sorting all the
    // latencies of a level.
    std::nth_element(v.begin(), v.begin() + qsizetype(at), v.end());
    return v[at];
}

struct Level
{
    double rate = 0; // replies/s
    double p50 = 0, p99 = 0; // ms
    double cpuMs = 0; // the server's CPU time (user and system) a reply
    int errors = 0;
    std::map<int, int> byStatus; // -1: broken connection
};

QByteArray errorKinds(const Level &l)
{
    QByteArray out;
    for (const auto &[status, n] : l.byStatus)
        out += ' ' + (status < 0 ? QByteArray("broken") : QByteArray::number(status)) + '='
            + QByteArray::number(n);
    return out;
}

// User and system CPU seconds process pid has used so far; 0 when it cannot
// be read.
double cpuSeconds(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !f.open(QIODevice::ReadOnly))
        return 0;
    // The fields after the command's name, which may hold spaces itself:
    // state is the first of them, utime the 12th, stime the 13th.
    const QByteArray stat = f.readAll();
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

Level load(int port, const QByteArray &request, int clients, int seconds, qint64 serverPid = 0)
{
    const double cpuBefore = cpuSeconds(serverPid);
    std::vector<std::vector<double>> latencies;
    latencies.resize(size_t(clients));
    std::vector<std::map<int, int>> errors(static_cast<size_t>(clients));
    std::vector<std::thread> threads;
    std::atomic<bool> stop { false };
    QElapsedTimer wall;
    wall.start();
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            RawClient client(port);
            while (!stop.load(std::memory_order_relaxed)) {
                QElapsedTimer one;
                one.start();
                const int status = client.call(request);
                if (status == 200)
                    latencies[size_t(c)].push_back(double(one.nsecsElapsed()) / 1e6);
                else
                    ++errors[size_t(c)][status];
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    stop = true;
    for (auto &t : threads)
        t.join();
    const double wallS = double(wall.nsecsElapsed()) / 1e9;
    const double cpu = cpuSeconds(serverPid) - cpuBefore;
    std::vector<double> all;
    Level l;
    for (int c = 0; c < clients; ++c) {
        all.insert(all.end(), latencies[size_t(c)].begin(), latencies[size_t(c)].end());
        for (const auto &[status, n] : errors[size_t(c)]) {
            l.errors += n;
            l.byStatus[status] += n;
        }
    }
    l.rate = double(all.size()) / wallS;
    l.p50 = percentile(all, 0.50);
    l.p99 = percentile(all, 0.99);
    l.cpuMs = all.empty() ? 0 : cpu * 1e3 / double(all.size());
    return l;
}

// pgbench's tps for the script at clients connections; 0 when it failed.
double pgbench(const AppServer &server, const QString &script, int clients, int seconds)
{
    return bench::pgbench(server.pg(), script, clients, seconds);
}

using bench::pgbenchScript;
using bench::Spread;
using bench::spread;

QByteArray shown(const Spread &s, int decimals)
{
    return QByteArray::number(s.median, 'f', decimals) + " ("
        + QByteArray::number(s.min, 'f', decimals) + "-" + QByteArray::number(s.max, 'f', decimals)
        + ")";
}

// Statements the server sent to PostgreSQL during body(), by their first
// word, read from the server's log with every statement logged meanwhile.
template<typename Body> std::map<QString, int> statementsDuring(QSqlDatabase &db, Body body)
{
    const QString log
        = QDir(qEnvironmentVariable("MQA_PG_DATA")).filePath(QStringLiteral("../server.log"));
    QSqlQuery q(db);
    q.exec(QStringLiteral("ALTER SYSTEM SET log_statement = 'all'"));
    // ALTER SYSTEM just writes the setting to a file; the reload makes the running server
    // processes take it up, and the pause after it gives them time to do so.
    q.exec(QStringLiteral("SELECT pg_reload_conf()"));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    QFile file(log);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Skips what was logged before, so readAll() below returns the lines added from here on.
    file.seek(file.size());
    body();
    q.exec(QStringLiteral("ALTER SYSTEM RESET log_statement"));
    q.exec(QStringLiteral("SELECT pg_reload_conf()"));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::map<QString, int> counts;
    const QRegularExpression statement(QStringLiteral("statement: ([A-Za-z]+)"));
    for (const QByteArray &line : file.readAll().split('\n')) {
        const auto m = statement.match(QString::fromUtf8(line));
        // The statements that switch the logging are themselves logged, so they are left out of
        // the counts.
        if (m.hasMatch() && !line.contains("log_statement") && !line.contains("pg_reload_conf"))
            ++counts[m.captured(1).toUpper()];
    }
    return counts;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString driver = qEnvironmentVariable("MQA_BENCH_DRIVER", QStringLiteral("QSQLITE"));
    const bool postgres = driver == u"QPSQL";
    const int projects = envInt("MQA_BENCH_PROJECTS", 20000);
    const int wantedRows = envInt("MQA_BENCH_ROWS", 2500);
    const int seconds = envInt("MQA_BENCH_SECONDS", 5);
    const int runs = envInt("MQA_BENCH_RUNS", 3);
    QList<int> levels;
    for (const QString &part :
         qEnvironmentVariable("MQA_BENCH_CLIENTS", QStringLiteral("1,4,16,64")).split(u',')) {
        if (part.toInt() > 0)
            levels << part.toInt();
    }

    AppServer server;
    // Every client is on 127.0.0.1: the limit per address (64 by default)
    // would refuse the top level's clients while the connections of the
    // level before are still being closed; a refused client that tries again
    // at once gets a 503 a few microseconds later, thousands in a level.
    const int most = levels.isEmpty() ? 1 : *std::max_element(levels.begin(), levels.end());
    server.setLimits({ QStringLiteral("maxConnections=1024"),
                       QStringLiteral("maxConnectionsPerAddress=%1").arg(2 * most + 8) });
    std::printf("appserver on %s, %d demo projects, %d cores\n", qPrintable(driver), projects,
                int(std::thread::hardware_concurrency()));
    std::fflush(stdout);
    if (const QString error = server.start(
            driver, qEnvironmentVariable(driver == u"QIBASE" ? "MQA_TEST_FB" : "MQA_TEST_PG"),
            projects);
        !error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    QSqlDatabase db = server.database(QStringLiteral("throughput"));
    QString branch;
    {
        QSqlQuery q(db);
        q.exec(QStringLiteral("SELECT CDFILIAL, COUNT(*) FROM PROJETO GROUP BY CDFILIAL"));
        int best = -1;
        while (q.next()) {
            const int n = q.value(1).toInt();
            if (best < 0 || std::abs(n - wantedRows) < std::abs(best - wantedRows)) {
                best = n;
                branch = q.value(0).toString();
            }
        }
    }

    RawClient once(server.port());
    QByteArray reply;
    const QByteArray loginBody = Cbor::encode(
        Variant(VariantMap { { QStringLiteral("operator"), Variant(server.operatorCode()) },
                             { QStringLiteral("password"), Variant(server.password()) } }));
    const int loginStatus
        = once.call("POST /login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/cbor\r\n"
                    "Content-Length: "
                        + QByteArray::number(loginBody.size()) + "\r\n\r\n" + loginBody,
                    &reply);
    const QByteArray token = loginStatus == 200
        ? Cbor::decode(reply).value(QStringLiteral("token")).toString().toLatin1()
        : QByteArray();
    if (token.isEmpty()) {
        std::fprintf(stderr, "login failed (%d)\n", loginStatus);
        return 1;
    }
    const QByteArray request
        = callRequest(AnCritProj::Method::GetProjeto, bench::everything(branch), token);
    if (once.call(request, &reply) != 200) {
        std::fprintf(stderr, "GetProjeto failed\n");
        return 1;
    }
    const auto packet = Envelope::read(Cbor::decode(reply)).data.toPacket();
    std::printf("GetProjeto of branch %s: %lld rows, reply %lld bytes\n", qPrintable(branch),
                qlonglong(packet ? packet->rows.size() : 0), qlonglong(reply.size()));
    // Left open it would hold a slot of 127.0.0.1 until the idle timeout.
    once.close();

    if (postgres && !qEnvironmentVariableIsEmpty("MQA_PG_DATA")) {
        const auto report = [](const char *what, int calls, const std::map<QString, int> &counts) {
            int total = 0;
            QByteArray words;
            for (const auto &[word, n] : counts) {
                total += n;
                words += ' ' + word.toUtf8() + '=' + QByteArray::number(n);
            }
            std::printf("%s x %d: %d statements sent to PostgreSQL (%.2f per call):%s\n", what,
                        calls, total, double(total) / calls, words.constData());
            std::fflush(stdout);
        };
        const int calls = 50;
        const QByteArray cheap
            = callRequest(AnCritProj::Method::GetVdFilial, { Variant(branch) }, token);
        // Every worker opens its connection first: only the calls are counted.
        load(server.port(), cheap, 32, 1);
        report("GetVdFilial", calls, statementsDuring(db, [&] {
                   RawClient c(server.port());
                   for (int i = 0; i < calls; ++i)
                       c.call(cheap);
               }));
        // The operator-active check runs once its remembered answer is older
        // than server/activeCacheMs (5 s unless MQA_ACTIVE_CACHE_MS says).
        const int checks = 3;
        const int cacheMs = envInt("MQA_ACTIVE_CACHE_MS", 5000);
        report("GetVdFilial after the operator check expired", checks, statementsDuring(db, [&] {
                   RawClient c(server.port());
                   for (int i = 0; i < checks; ++i) {
                       std::this_thread::sleep_for(std::chrono::milliseconds(cacheMs + 200));
                       c.call(cheap);
                   }
               }));
        const QByteArray login
            = "POST /login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/cbor\r\n"
              "Content-Length: "
            + QByteArray::number(loginBody.size()) + "\r\n\r\n" + loginBody;
        const int logins = 10;
        // Each login thread prepares on its first login.
        for (int i = 0; i < logins; ++i)
            RawClient(server.port()).call(login);
        report("login", logins, statementsDuring(db, [&] {
                   for (int i = 0; i < logins; ++i)
                       RawClient(server.port()).call(login);
               }));
    }

    QTemporaryDir dir;
    const QString script = dir.filePath(QStringLiteral("getprojeto.sql"));
    if (postgres) {
        QFile f(script);
        if (!f.open(QIODevice::WriteOnly) || f.write(pgbenchScript(branch).toUtf8()) < 0)
            return 1;
    }

    // per level: the values of each run
    std::map<int, std::vector<double>> rate, tps, ratio, p50, p99, tail, scaling, cpu;
    for (int run = 1; run <= runs; ++run) {
        // The machine may be shared: its load beside each run's figures.
        QFile loadavg(QStringLiteral("/proc/loadavg"));
        const QByteArray machineLoad = loadavg.open(QIODevice::ReadOnly)
            ? loadavg.readAll().split(' ').mid(0, 3).join(' ')
            : QByteArray("?");
        std::printf("\nrun %d of %d, %d s per level, load average %s\n", run, runs, seconds,
                    machineLoad.constData());
        std::printf("%8s %10s %10s %8s %9s %9s %8s %11s %7s\n", "clients", "req/s",
                    postgres ? "tps" : "-", postgres ? "ratio" : "vs 1st", "p50 ms", "p99 ms",
                    "p99/p50", "cpu ms/call", "errors");
        double single = 0;
        for (int clients : levels) {
            const Level l = load(server.port(), request, clients, seconds, server.processId());
            const double t = postgres ? pgbench(server, script, clients, seconds) : 0;
            if (clients == levels.first())
                single = l.rate;
            rate[clients].push_back(l.rate);
            p50[clients].push_back(l.p50);
            p99[clients].push_back(l.p99);
            tail[clients].push_back(l.p50 > 0 ? l.p99 / l.p50 : 0);
            cpu[clients].push_back(l.cpuMs);
            scaling[clients].push_back(single > 0 ? l.rate / single : 0);
            if (postgres) {
                tps[clients].push_back(t);
                ratio[clients].push_back(t > 0 ? l.rate / t : 0);
            }
            std::printf("%8d %10.1f %10.1f %8.2f %9.1f %9.1f %8.2f %11.2f %7d%s\n", clients,
                        l.rate, t, postgres ? (t > 0 ? l.rate / t : 0.0) : scaling[clients].back(),
                        l.p50, l.p99, l.p50 > 0 ? l.p99 / l.p50 : 0.0, l.cpuMs, l.errors,
                        errorKinds(l).constData());
            std::fflush(stdout);
        }
    }

    std::printf("\n%s, GetProjeto of %lld rows: median (min-max) of %d runs\n", qPrintable(driver),
                qlonglong(packet ? packet->rows.size() : 0), runs);
    for (int clients : levels) {
        QByteArray line = "clients " + QByteArray::number(clients) + ": req/s "
            + shown(spread(rate[clients]), 1);
        if (postgres)
            line += ", pgbench tps " + shown(spread(tps[clients]), 1) + ", ratio "
                + shown(spread(ratio[clients]), 2);
        else
            line += ", vs " + QByteArray::number(levels.first()) + " client(s) "
                + shown(spread(scaling[clients]), 2);
        line += ", p50 ms " + shown(spread(p50[clients]), 1) + ", p99 ms "
            + shown(spread(p99[clients]), 1) + ", p99/p50 " + shown(spread(tail[clients]), 2)
            + ", server cpu ms/call " + shown(spread(cpu[clients]), 2);
        std::printf("%s\n", line.constData());
    }
    db = QSqlDatabase();
    if (const QString copy = qEnvironmentVariable("MQA_BENCH_LOG"); !copy.isEmpty()) {
        QFile::remove(copy);
        QFile::copy(server.logPath(), copy);
    }
    server.stop();
    return 0;
}
