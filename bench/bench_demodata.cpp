// The demo generator on PostgreSQL: the bulk path (COPY) beside the
// multi-row INSERT path in the same run, each into a fresh database. It
// prints figures; it asserts nothing.
//
//   MQA_TEST_PG          the PostgreSQL server (libpq keywords); required
//   MQA_BENCH_PROJECTS   demo size of the side-by-side runs (default 20000)
//   MQA_BENCH_ROUNDS     runs of each path; median and spread (default 3)
//   MQA_BENCH_BIG        then this many projects on the bulk path alone (default 0: skip)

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

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace {

int envInt(const char *name, int fallback)
{
    bool ok = false;
    const int v = qEnvironmentVariableIntValue(name, &ok);
    return ok && v > 0 ? v : fallback;
}

struct Server
{
    QHash<QString, QString> keys;
    QSqlDatabase admin;
};

// Seconds to write `projects` demo projects into a fresh database; < 0 on failure.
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
    double seconds = -1;
    try {
        initDatabase(settings, InitOptions()); // the schema alone
        QSqlDatabase db = openDatabase(settings, QStringLiteral("bench-demo"));
        QElapsedTimer t;
        t.start();
        DemoData::generate(db, db, bench::demoOptions(projects), load);
        seconds = t.nsecsElapsed() / 1e9;
        db.close();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "demo data failed: %s\n", e.what());
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench-demo"));
    QSqlQuery(server.admin)
        .exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(dbName));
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
    std::printf("%-8s %8d projects: median %.2f s (%.2f-%.2f), %.0f projects/s\n", label, projects,
                f.median, f.low, f.high, projects / f.median);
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
    const int projects = envInt("MQA_BENCH_PROJECTS", 20000);
    const int rounds = envInt("MQA_BENCH_ROUNDS", 3);
    const int big = envInt("MQA_BENCH_BIG", 0);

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
    std::vector<double> bulk, insert;
    for (int i = 0; i < rounds; ++i) { // interleaved, so that drift hits both alike
        bulk.push_back(once(server, projects, DemoData::Load::Bulk));
        insert.push_back(once(server, projects, DemoData::Load::Insert));
    }
    if (std::min(*std::min_element(bulk.begin(), bulk.end()),
                 *std::min_element(insert.begin(), insert.end()))
        < 0)
        return 1;
    const Figures b = figures(bulk), ins = figures(insert);
    print("copy", projects, b);
    print("insert", projects, ins);
    std::printf("ratio copy/insert %.2f (median), %.2f-%.2f (spread)\n", b.median / ins.median,
                b.low / ins.high, b.high / ins.low);
    if (big > 0) {
        std::vector<double> runs;
        for (int i = 0; i < rounds; ++i)
            runs.push_back(once(server, big, DemoData::Load::Bulk));
        if (*std::min_element(runs.begin(), runs.end()) < 0)
            return 1;
        print("copy", big, figures(runs));
    }
    server.admin.close();
    server.admin = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("bench-admin"));
    return 0;
}
