// GetProjeto through the real appserver under N concurrent clients, beside the
// same method run in-process on the same database, in the same run.
//
// Bounded load on loopback: a fixed number of requests per level and a time
// cap. It prints throughput, latency and ratios; it asserts nothing.
//
//   MQA_BUILD_DIR         where bin/appserver is (set by the build)
//   MQA_BENCH_PROJECTS    demo size (default 20000)
//   MQA_BENCH_REQUESTS    requests per concurrency level (default 200)
//   MQA_BENCH_CLIENTS     levels, comma separated (default 1,2,4,8)
//   MQA_BENCH_SECONDS     time cap per level (default 60)
//   MQA_BENCH_DRIVER      QSQLITE (default) or QPSQL, on a database of its own
//                         on the server of MQA_TEST_PG

#include "benchsupport.h"
#include <appserver.h>

#include "checkresult.h"
#include "database.h"
#include "datapacket.h"
#include "errors.h"
#include "login.h"
#include "netconnection.h"
#include "netsession.h"
#include "rdmancritproj.h"
#include "remotedatamodule.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMutex>
#include <QSqlQuery>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

namespace {

using bench::envInt;

// The results of one client, of a whole level or of the direct run. Latencies hold one entry per
// completed call, and rows is the size of a single packet, not a total.
struct Stats
{
    std::vector<double> latenciesMs;
    double wallMs = 0;
    qsizetype rows = 0;
    int failures = 0;
    QString firstError;
};

// Nearest-rank percentile on a sorted copy, 0 when there are no samples. With 200 samples and p
// 0.95 the index is 0.95 * 199 + 0.5 = 189.55, cut to 189; p 1.0 gives 199, the maximum.
double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5));
    return v[i];
}

// One client: its own connection on its own thread, taking requests from the
// shared budget until it is spent or the deadline passes.
class Client : public QThread
{
public:
    // Host, port and branch are copied, but budget and clock are kept by reference. The caller
    // must keep both alive until the thread has finished, which runLevel does by waiting for each
    // client.
    Client(const AppServer &server, const QString &branch, std::atomic<int> &budget,
           qint64 deadlineMs, const QElapsedTimer &clock)
        : m_host(server.host())
        , m_port(server.port())
        , m_branch(branch)
        , m_budget(budget)
        , m_deadlineMs(deadlineMs)
        , m_clock(clock)
    { }

    // Written by the client's thread and read by runLevel only after wait(), so it needs no lock.
    Stats stats;

protected:
    void run() override
    {
        try {
            TNetConnection conn;
            conn.setServerName(QString::fromLatin1(AnCritProj::ServerName));
            conn.setHost(m_host);
            conn.setPort(m_port);
            conn.setThrowException(false);
            conn.Open();
            const VariantArray args = bench::everything(m_branch);
            while (m_clock.elapsed() < m_deadlineMs && m_budget.fetch_sub(1) > 0) {
                QElapsedTimer one;
                one.start();
                const auto packet
                    = CheckResultServ(
                          conn.AppServer().call(QString::fromLatin1(AnCritProj::Method::GetProjeto),
                                                args),
                          true, 0)
                          .toPacket();
                stats.latenciesMs.push_back(double(one.nsecsElapsed()) / 1e6);
                stats.rows = packet ? qsizetype(packet->rowCount()) : 0;
            }
        } catch (const Exception &e) {
            ++stats.failures;
            stats.firstError = e.Message();
        }
    }

private:
    QString m_host;
    int m_port;
    QString m_branch;
    std::atomic<int> &m_budget;
    qint64 m_deadlineMs;
    const QElapsedTimer &m_clock;
};

// Runs one concurrency level and merges the clients' figures. The clock starts before the threads
// do, so wall time includes starting them and opening their connections.
Stats runLevel(const AppServer &server, const QString &branch, int clients, int requests,
               int seconds)
{
    // The budget and the clock are declared before the pool, so they are destroyed after the
    // clients that refer to them.
    std::atomic<int> budget { requests };
    QElapsedTimer clock;
    clock.start();
    std::vector<std::unique_ptr<Client>> pool;
    for (int i = 0; i < clients; ++i)
        pool.push_back(std::make_unique<Client>(server, branch, budget, seconds * 1000LL, clock));
    // Starting and waiting are separate loops on purpose: waiting inside the first would run the
    // clients one after another.
    for (auto &c : pool)
        c->start();
    for (auto &c : pool)
        c->wait();
    Stats all;
    all.wallMs = double(clock.nsecsElapsed()) / 1e6;
    for (auto &c : pool) {
        // The samples are pooled rather than averaged per client, so the percentiles describe all
        // requests of the level.
        all.latenciesMs.insert(all.latenciesMs.end(), c->stats.latenciesMs.begin(),
                               c->stats.latenciesMs.end());
        // A client that failed before its first reply reports 0 rows; taking the maximum keeps it
        // from hiding the others' count.
        all.rows = std::max(all.rows, c->stats.rows);
        all.failures += c->stats.failures;
        // Only one message is kept, that of the first failed client in pool order, which need not
        // be the first in time.
        if (all.firstError.isEmpty())
            all.firstError = c->stats.firstError;
    }
    return all;
}

// The same method on the same database, in this process: no HTTP, no CBOR.
Stats runDirect(const AppServer &server, const QString &op, const QString &branch, int requests,
                int seconds)
{
    DbSettings settings;
    settings.driver = server.driver();
    if (server.driver() == QLatin1String("QPSQL")) {
        settings.host = server.pg().value(QStringLiteral("host"));
        settings.port = server.pg().value(QStringLiteral("port")).toInt();
        settings.name = server.pg().value(QStringLiteral("dbname"));
        settings.user = server.pg().value(QStringLiteral("user"));
        settings.password = server.pg().value(QStringLiteral("password"));
    } else {
        settings.path = server.databasePath();
    }
    CallContext ctx { op, branch, openDatabase(settings, QStringLiteral("bench-direct")) };
    const auto module = std::make_unique<RdmAnCritProj>();
    const VariantArray args = bench::everything(branch);

    Stats stats;
    QElapsedTimer clock;
    clock.start();
    const MethodDescriptor &method
        = *module->method(QString::fromLatin1(AnCritProj::Method::GetProjeto));
    for (int i = 0; i < requests && clock.elapsed() < seconds * 1000LL; ++i) {
        QElapsedTimer one;
        one.start();
        const Variant result = module->call(method, args, ctx).value;
        const auto packet = CheckResultServ(result, true, 0).toPacket();
        stats.latenciesMs.push_back(double(one.nsecsElapsed()) / 1e6);
        stats.rows = packet ? qsizetype(packet->rowCount()) : 0;
    }
    stats.wallMs = double(clock.nsecsElapsed()) / 1e6;
    return stats;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int projects = envInt("MQA_BENCH_PROJECTS", 20000);
    const int requests = envInt("MQA_BENCH_REQUESTS", 200);
    const int seconds = envInt("MQA_BENCH_SECONDS", 60);
    QList<int> levels;
    for (const QString &part :
         qEnvironmentVariable("MQA_BENCH_CLIENTS", QStringLiteral("1,2,4,8")).split(u',')) {
        // toInt gives 0 for text that is no number, so such parts are dropped, and larger levels
        // are capped: "2,x,100" becomes 2 and 64.
        if (part.toInt() > 0)
            levels << std::min(part.toInt(), 64);
    }

    try {
        const QString driver = qEnvironmentVariable("MQA_BENCH_DRIVER", QStringLiteral("QSQLITE"));
        AppServer server;
        std::printf("starting appserver with %d demo projects (%s)...\n", projects,
                    qPrintable(driver));
        // Output to a pipe or file is buffered, so without the flush the notice could stay unseen
        // while the demo data is written.
        std::fflush(stdout);
        const QString error = server.start(driver, qEnvironmentVariable("MQA_TEST_PG"), projects);
        if (!error.isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
        QString op;
        {
            // The block releases the query and this handle as soon as an operator code has been
            // read.
            QSqlDatabase db = server.database(QStringLiteral("wire-bench"));
            QSqlQuery q(db);
            q.exec(QStringLiteral("SELECT CDOPERADOR FROM OPERADOR WHERE IDOPERATIVO = 'A' "
                                  "ORDER BY CDOPERADOR"));
            if (q.next())
                op = q.value(0).toString();
        }
        // The clients pass no credentials themselves, so the login has to be stored in TNetSession
        // before the first level starts. Its operator and branch also serve the direct run.
        const TLoginResult login = Login(server.host(), server.port(), op, server.password());
        TNetSession::setLogin(login.token, login.operatorCode, login.branch);

        const Stats direct = runDirect(server, login.operatorCode, login.branch, requests, seconds);
        // Completed calls over wall seconds: 200 calls in 10,000 ms are 20 calls/s. This rate and
        // the direct p50 are the divisors for each level below.
        const double directRate = double(direct.latenciesMs.size()) / (direct.wallMs / 1000.0);
        const double directP50 = percentile(direct.latenciesMs, 0.5);
        std::printf("\nGetProjeto, branch %s: %lld rows per call\n", qPrintable(login.branch),
                    qlonglong(direct.rows));
        std::printf("direct (in-process, one thread): %zu calls, %.1f calls/s, p50 %.2f ms\n\n",
                    direct.latenciesMs.size(), directRate, directP50);
        std::printf("%8s %9s %9s %10s %9s %9s %9s %12s %12s\n", "clients", "requests", "wall s",
                    "req/s", "p50 ms", "p95 ms", "max ms", "rate/direct", "p50/direct");
        // Levels run one after another, each with a fresh budget and clock, so one level's load
        // does not overlap the next.
        for (int clients : levels) {
            const Stats s = runLevel(server, login.branch, clients, requests, seconds);
            const double rate = double(s.latenciesMs.size()) / (s.wallMs / 1000.0);
            const double p50 = percentile(s.latenciesMs, 0.5);
            // For rate/direct higher is better, for p50/direct lower: 60 req/s against 20 direct
            // prints 3.00, and 100 ms against 50 ms prints 2.00.
            std::printf("%8d %9zu %9.2f %10.1f %9.2f %9.2f %9.2f %12.2f %12.2f\n", clients,
                        s.latenciesMs.size(), s.wallMs / 1000.0, rate, p50,
                        percentile(s.latenciesMs, 0.95), percentile(s.latenciesMs, 1.0),
                        rate / directRate, p50 / directP50);
            if (s.failures)
                std::printf("         %d client(s) failed: %s\n", s.failures,
                            qPrintable(s.firstError));
            std::fflush(stdout);
        }
        server.stop();
    } catch (const Exception &e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.Message()));
        return 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
