// GetProjeto called on the module directly over a demo database, beside the
// raw SQL query of the same rows in the same run, plus the time the demo
// generator takes to write it. It prints figures; it asserts nothing.
//
//   MQA_BENCH_PROJECTS   demo size (default 100000)
//   MQA_BENCH_ROUNDS     timed rounds, the best is kept (default 3)
//   MQA_TEST_PG          also run on this PostgreSQL server (libpq keywords)
//   MQA_TEST_FB          and on this Firebird server (scripts/fbserver.sh)

#include "benchdatabases.h"
#include "benchsupport.h"
#include "database.h"
#include "datapacket.h"
#include "pgtest.h"
#include "rdmancritproj.h"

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
#include <limits>

namespace {

using namespace bench;

qint64 viaModule(RdmAnCritProj &module, QSqlDatabase &db)
{
    qint64 rows = 0;
    for (const QString &branch : branches) {
        const auto packet = getProjeto(module, db, branch);
        if (!packet)
            return -1;
        rows += qint64(packet->rowCount());
    }
    return rows;
}

// Initialises the database, warms it, then times the raw query and the module over one connection.
// An exception from initDatabase is printed and ends this run alone, so main still goes on to its
// next step.
void run(const char *label, const DbSettings &settings, int projects, int rounds)
{
    QElapsedTimer t;
    t.start();
    try {
        // The whole initialisation is inside the timed span, so the projects/s figure includes
        // creating the schema as well as writing the demo rows.
        initDatabase(settings, demoOptions(projects));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s: init failed: %s\n", label, e.what());
        return;
    }
    const double initMs = t.nsecsElapsed() / 1e6;

    const QString name = QStringLiteral("bench-") + QString::fromLatin1(label);
    {
        // The inner block ends the life of db before removeDatabase is called below; Qt warns and
        // invalidates open queries if a handle to the connection is still alive.
        QSqlDatabase db = openDatabase(settings, name);
        RdmAnCritProj module;
        qint64 cells = 0, rows = 0;
        rawQuery(db); // warm the cache for both
        // The lambdas overwrite cells and rows on each call, so after the rounds they hold the
        // counts of the last call, not a sum.
        const double rawMs = best(rounds, [&] { cells = rawQuery(db); });
        const double moduleMs = best(rounds, [&] { rows = viaModule(module, db); });
        std::printf("%-10s demo of %d projects written in %.0f ms (%.0f projects/s)\n", label,
                    projects, initMs, projects / (initMs / 1000.0));
        // A ratio above 1 means the module is slower than the bare SQL: 150 ms against 100 ms
        // prints 1.50.
        std::printf("%-10s GetProjeto over 8 branches: %lld rows in %.1f ms; raw query %.1f ms; "
                    "ratio %.2f\n",
                    label, static_cast<long long>(rows), moduleMs, rawMs, moduleMs / rawMs);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

} // namespace

int main(int argc, char **argv)
{
    serverTimeZone();
    QCoreApplication app(argc, argv);
    const int projects = envInt("MQA_BENCH_PROJECTS", 100000);
    const int rounds = envInt("MQA_BENCH_ROUNDS", 3);

    onEachDatabase([&](const char *label, const DbSettings &settings) {
        run(label, settings, projects, rounds);
    });
    return 0;
}
