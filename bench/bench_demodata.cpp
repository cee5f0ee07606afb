// The demo generator: on PostgreSQL the bulk path (COPY into tables whose
// keys are built after the rows) beside the multi-row INSERT path, and on
// SQLite its bulk path (rows bound straight to sqlite3, indexes built after
// the rows) beside the same INSERT path, each run into a fresh database; with
// a Firebird server also its bulk path beside its INSERT path and against
// PostgreSQL's COPY of the same round. It prints figures; it asserts nothing.
//
//   MQA_TEST_PG          the PostgreSQL server (libpq keywords); required
//   MQA_TEST_FB          a Firebird server (scripts/fbserver.sh); optional
//   MQA_BENCH_PROJECTS   demo size of the side-by-side runs (default 20000)
//   MQA_BENCH_ROUNDS     runs of each; median and spread (default 3)
//   MQA_BENCH_BIG        then this many projects on the bulk path alone
//                        (default 0: skip); 1000000 against the 120 s goal
//   MQA_BENCH_BIG_SQLITE 1: the big size on SQLite as well, both paths
//   MQA_BENCH_BIG_FB     1: the big size on Firebird as well, its bulk path

#include "benchdatabases.h"
#include "benchsupport.h"
#include "database.h"
#include "demodata.h"
#include "pgtest.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <vector>

namespace {

struct Server
{
    QHash<QString, QString> keys;
    QSqlDatabase admin;
};

// Seconds to make the schema of settings' fresh database and write
// `projects` demo projects into it (SQLite: the hashes into its own file);
// < 0 on failure.
double timedLoad(const DbSettings &settings, int projects, DemoData::Load load)
{
    const bool sqlite = settings.driver == u"QSQLITE";
    double seconds = -1;
    try {
        initDatabase(settings, InitOptions()); // the schema alone
        QSqlDatabase db = openDatabase(settings, QStringLiteral("bench-demo"));
        QSqlDatabase auth = sqlite ? openAuthDatabase(settings, QStringLiteral("bench-auth")) : db;
        QElapsedTimer t;
        t.start();
        DemoData::generate(db, auth, bench::demoOptions(projects), load);
        seconds = t.nsecsElapsed() / 1e9;
        db.close();
        auth.close();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "demo data failed: %s\n", e.what());
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench-demo"));
    QSqlDatabase::removeDatabase(QStringLiteral("bench-auth"));
    return seconds;
}

// The same into a fresh PostgreSQL database, dropped afterwards.
double once(Server &server, int projects, DemoData::Load load)
{
    const QString dbName
        = QStringLiteral("mqa_bench_%1").arg(QRandomGenerator::global()->generate(), 0, 36);
    if (!QSqlQuery(server.admin).exec(QStringLiteral("CREATE DATABASE ") + dbName)) {
        std::fprintf(stderr, "cannot create the bench database\n");
        return -1;
    }
    DbSettings settings;
    settings.driver = QStringLiteral("QPSQL");
    settings.host = server.admin.hostName();
    settings.port = server.admin.port();
    settings.user = server.admin.userName();
    settings.password = server.admin.password();
    settings.name = dbName;
    const double seconds = timedLoad(settings, projects, load);
    QSqlQuery(server.admin)
        .exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(dbName));
    return seconds;
}

// The same into a fresh SQLite pair of files.
double onceSqlite(int projects, DemoData::Load load)
{
    QTemporaryDir dir;
    DbSettings settings;
    settings.driver = QStringLiteral("QSQLITE");
    settings.path = dir.filePath(QStringLiteral("bench.sqlite"));
    settings.authPath = dir.filePath(QStringLiteral("bench-auth.sqlite"));
    return timedLoad(settings, projects, load);
}

// The same into a fresh database of the Firebird server (written without
// waiting for the disk, as the PostgreSQL of the tests runs without fsync).
double onceFirebird(int projects, DemoData::Load load)
{
    double seconds = -1;
    bench::onFirebird([&](const char *, const DbSettings &settings) {
        seconds = timedLoad(settings, projects, load);
    });
    return seconds;
}

struct Figures
{
    double median = 0, low = 0, high = 0;
};

Figures figures(std::vector<double> runs)
{
    std::sort(runs.begin(), runs.end());
    return { runs[runs.size() / 2], runs.front(), runs.back() };
}

void print(const char *label, int projects, const Figures &f)
{
    std::printf("%-14s %8d projects: median %.2f s (%.2f-%.2f), %.0f projects/s\n", label, projects,
                f.median, f.low, f.high, projects / f.median);
}

// What the path of a takes against that of b (same size, same run).
void printRatio(const char *label, const Figures &a, const Figures &b)
{
    std::printf("ratio %s %.3f (median), %.3f-%.3f (spread)\n", label, a.median / b.median,
                a.low / b.high, a.high / b.low);
}

// SQLite's two paths at `projects`, interleaved; false when one failed.
bool measureSqlite(int rounds, int projects, std::vector<double> *bulk, std::vector<double> *insert)
{
    for (int i = 0; i < rounds; ++i) {
        bulk->push_back(onceSqlite(projects, DemoData::Load::Bulk));
        insert->push_back(onceSqlite(projects, DemoData::Load::Insert));
        if (bulk->back() < 0 || insert->back() < 0)
            return false;
    }
    return true;
}

// `rounds` runs of one path; false when one failed.
bool measure(int rounds, const std::function<double()> &run, std::vector<double> *out)
{
    for (int i = 0; i < rounds; ++i) {
        const double seconds = run();
        if (seconds < 0)
            return false;
        out->push_back(seconds);
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString pg = qEnvironmentVariable("MQA_TEST_PG");
    if (pg.isEmpty()) {
        std::fprintf(stderr, "set MQA_TEST_PG to a PostgreSQL server\n");
        return 1;
    }
    const int projects = bench::envInt("MQA_BENCH_PROJECTS", 20000);
    const int rounds = bench::envInt("MQA_BENCH_ROUNDS", 3);
    const int big = bench::envInt("MQA_BENCH_BIG", 0);
    const bool bigSqlite = qEnvironmentVariableIntValue("MQA_BENCH_BIG_SQLITE") == 1;
    const bool firebird = !qEnvironmentVariable("MQA_TEST_FB").isEmpty();
    const bool bigFirebird = firebird && qEnvironmentVariableIntValue("MQA_BENCH_BIG_FB") == 1;

    Server server;
    server.keys = testsupport::parsePgConnInfo(pg);
    server.admin = testsupport::addPgConnection(
        server.keys, server.keys.value(QStringLiteral("dbname"), QStringLiteral("postgres")),
        QStringLiteral("bench-admin"));
    if (!server.admin.open()) {
        std::fprintf(stderr, "cannot reach PostgreSQL: %s\n",
                     qPrintable(server.admin.lastError().text()));
        return 1;
    }
    std::vector<double> bulk, insert, sqlite, sqliteInsert, fbBulk, fbInsert;
    for (int i = 0; i < rounds; ++i) { // interleaved, so that drift hits all alike
        if (!measure(
                1, [&] { return once(server, projects, DemoData::Load::Bulk); }, &bulk)
            || !measure(
                1, [&] { return once(server, projects, DemoData::Load::Insert); }, &insert)
            || !measureSqlite(1, projects, &sqlite, &sqliteInsert))
            return 1;
        if (firebird
            && (!measure(
                    1, [&] { return onceFirebird(projects, DemoData::Load::Bulk); }, &fbBulk)
                || !measure(
                    1, [&] { return onceFirebird(projects, DemoData::Load::Insert); }, &fbInsert)))
            return 1;
    }
    const Figures b = figures(bulk), ins = figures(insert);
    print("pg copy", projects, b);
    print("pg insert", projects, ins);
    const Figures lite = figures(sqlite), liteIns = figures(sqliteInsert);
    print("sqlite bulk", projects, lite);
    print("sqlite insert", projects, liteIns);
    printRatio("copy/insert", b, ins);
    printRatio("sqlite bulk/insert", lite, liteIns);
    if (firebird) {
        const Figures fb = figures(fbBulk), fbIns = figures(fbInsert);
        print("fb bulk", projects, fb);
        print("fb insert", projects, fbIns);
        printRatio("fb bulk/insert", fb, fbIns);
        printRatio("fb bulk/pg copy", fb, b);
    }
    if (big > 0) {
        std::vector<double> runs;
        if (!measure(
                rounds, [&] { return once(server, big, DemoData::Load::Bulk); }, &runs))
            return 1;
        const Figures f = figures(runs);
        print("pg copy", big, f);
        if (big == DemoData::maxProjects)
            std::printf("ratio to the 120 s goal %.2f (median), %.2f-%.2f (spread)\n",
                        f.median / 120, f.low / 120, f.high / 120);
        if (bigSqlite) {
            std::vector<double> lite, liteIns;
            if (!measureSqlite(rounds, big, &lite, &liteIns))
                return 1;
            const Figures fb = figures(lite), fi = figures(liteIns);
            print("sqlite bulk", big, fb);
            print("sqlite insert", big, fi);
            printRatio("sqlite bulk/insert", fb, fi);
            if (big == DemoData::maxProjects)
                std::printf("sqlite bulk: ratio to the 120 s goal %.2f (median), %.2f-%.2f\n",
                            fb.median / 120, fb.low / 120, fb.high / 120);
        }
        if (bigFirebird) {
            std::vector<double> fbRuns;
            if (!measure(
                    rounds, [&] { return onceFirebird(big, DemoData::Load::Bulk); }, &fbRuns))
                return 1;
            const Figures fb = figures(fbRuns);
            print("fb bulk", big, fb);
            printRatio("fb bulk/pg copy", fb, f);
        }
    }
    server.admin.close();
    server.admin = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("bench-admin"));
    return 0;
}
