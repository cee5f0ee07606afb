// Recording the dated analysis of every branch of a demo database, and reading
// two analyses of each back as a comparison does (today's figures and a
// recorded one), each beside GetProjeto of the same branches in the same
// round. It prints the ratios (median and range over the rounds); it asserts
// nothing.
//
//   MQA_BENCH_PROJECTS   demo size, over the 8 branches (default 100000)
//   MQA_BENCH_ROUNDS     rounds (default 5)
//   MQA_TEST_PG          also run on this PostgreSQL server (libpq keywords)

#include "analyses.h"
#include "benchdatabases.h"
#include "benchsupport.h"
#include "database.h"
#include "datapacket.h"
#include "pgtest.h"
#include "rdmancritproj.h"
#include "resultenvelope.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>

namespace {

using namespace bench;

qint64 analysis(RdmAnCritProj &module, QSqlDatabase &db, const QString &branch,
                const QString &number)
{
    CallContext ctx { QStringLiteral("GER0001-001"), branch, db };
    const Envelope::Parts reply = Envelope::read(
        module
            .call(*module.method(QString::fromLatin1(AnCritProj::Method::GetAnalise)),
                  { Variant(branch), Variant(number) }, ctx)
            .value);
    const auto packet = reply.data.toPacket();
    if (!packet) {
        std::fprintf(stderr, "GetAnalise failed: %s\n", qPrintable(reply.error));
        return -1;
    }
    return qint64(packet->rowCount());
}

void print(const char *label, const char *what, const std::vector<double> &ms,
           const std::vector<double> &baseline)
{
    std::vector<double> ratios;
    for (size_t i = 0; i < ms.size(); ++i)
        ratios.push_back(ms[i] / baseline[i]);
    const Spread t = spread(ms), b = spread(baseline), r = spread(ratios);
    std::printf("%-10s %s: %.0f ms (%.0f-%.0f) against GetProjeto %.0f ms (%.0f-%.0f): "
                "ratio %.2f (%.2f-%.2f)\n",
                label, what, t.median, t.min, t.max, b.median, b.min, b.max, r.median, r.min,
                r.max);
}

void run(const char *label, const DbSettings &settings, int projects, int rounds)
{
    try {
        initDatabase(settings, demoOptions(projects));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s: init failed: %s\n", label, e.what());
        return;
    }
    const QString name = QStringLiteral("bench-") + QString::fromLatin1(label);
    {
        QSqlDatabase db = openDatabase(settings, name);
        RdmAnCritProj module;
        std::vector<double> list, take, compare, figures;
        qint64 rows = 0, taken = 0, read = 0;
        rawQuery(db); // warm the cache for all
        for (int round = 0; round < rounds; ++round) {
            list.push_back(timed(1, [&] {
                rows = 0;
                for (const QString &branch : branches)
                    rows += qint64(getProjeto(module, db, branch)->rowCount());
            })[0]);
            QHash<QString, int> numbers;
            take.push_back(timed(1, [&] {
                taken = 0;
                for (const QString &branch : branches) {
                    const Analyses::Taken t
                        = Analyses::take(db, branch, QDate::currentDate(), QString(), 0);
                    numbers.insert(branch, t.number);
                    taken += t.projects;
                }
            })[0]);
            figures.push_back(timed(1, [&] {
                for (const QString &branch : branches)
                    analysis(module, db, branch, QString());
            })[0]);
            compare.push_back(timed(1, [&] {
                read = 0;
                for (const QString &branch : branches) {
                    read += analysis(module, db, branch, QString());
                    read += analysis(module, db, branch, QString::number(numbers.value(branch)));
                }
            })[0]);
        }
        std::printf("%-10s %lld projects listed, %lld recorded, %lld read per round, %d rounds\n",
                    label, static_cast<long long>(rows), static_cast<long long>(taken),
                    static_cast<long long>(read), rounds);
        print(label, "record the analyses", take, list);
        print(label, "today's figures alone (GetAnalise \"\")", figures, list);
        print(label, "read two analyses (today, recorded)", compare, list);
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
    const int rounds = envInt("MQA_BENCH_ROUNDS", 5);

    onEachDatabase([&](const char *label, const DbSettings &settings) {
        run(label, settings, projects, rounds);
    });
    return 0;
}
