// The viewer's project list at scale: 100k projects (MQA_BENCH_PROJECTS)
// from the remote data module, loaded into the viewer's cdsProjeto and
// painted once in its grid, beside the raw SQL query of the same rows in the
// same run. It prints figures; it asserts nothing.
//
//   MQA_BENCH_PROJECTS   demo size (default 100000)
//   MQA_BENCH_ROUNDS     timed rounds, the best is kept (default 3)

#include "benchsupport.h"
#include "database.h"
#include "datapacket.h"
#include "mdimainwindow.h"
#include "rdmancritproj.h"

#include <Cli_mqa08000.h>
#include <hostcontract.h>
#include <scriptedpersonseam.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QMdiArea>
#include <QScrollBar>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <limits>

namespace {

using namespace bench;

// Every branch's list from the module, as one packet.
Variant allProjects(RdmAnCritProj &module, QSqlDatabase &db)
{
    std::shared_ptr<DataPacket> all;
    for (const QString &branch : branches) {
        const auto packet = getProjeto(module, db, branch);
        if (!packet)
            return Variant();
        if (!all) {
            all = std::make_shared<DataPacket>();
            all->fields = packet->fields;
        }
        all->rows.insert(all->rows.end(), packet->rows.begin(), packet->rows.end());
    }
    return Variant(std::shared_ptr<const DataPacket>(std::move(all)));
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int projects = envInt("MQA_BENCH_PROJECTS", 100000);
    const int rounds = envInt("MQA_BENCH_ROUNDS", 3);

    QTemporaryDir dir;
    DbSettings settings;
    if (!initSqliteDemo(dir, projects, &settings))
        return 1;

    // The viewer as the shell shows it; no server is reachable, so its
    // creation reports that to the (scripted) person and goes on.
    TScriptedPersonSeam person;
    QMainWindow main;
    testsupport::showMdiMainWindow(&main, QSize(1280, 800));
    HostSession::set({ .operador = {},
                       .filiProc = QStringLiteral("0001"),
                       .webUrl = QStringLiteral("127.0.0.1"),
                       .webPort = 9 });
    auto *viewer = TForm::Create<Cli_mqa08000::TfrmVisualizaProjeto>();
    viewer->Show();
    QCoreApplication::processEvents();

    {
        QSqlDatabase db = openDatabase(settings, QStringLiteral("bench"));
        RdmAnCritProj module;
        rawQuery(db); // warm the cache for both
        const double rawMs = best(rounds, [&] { rawQuery(db); });
        Variant packet;
        const double moduleMs = best(rounds, [&] { packet = allProjects(module, db); });
        const auto rows = packet.toPacket() ? packet.toPacket()->rows.size() : 0;
        TDBGrid *grid = viewer->dbgPadrao;
        const double loadMs = best(rounds, [&] {
            viewer->cdsProjeto->Close();
            viewer->cdsProjeto->SetData(packet);
            grid->viewport()->repaint();
        });
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < 50; ++i) {
            grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum() * i / 50);
            grid->viewport()->repaint();
        }
        const double scrollMs = t.nsecsElapsed() / 1e6 / 50;
        std::printf("viewer list of %zu projects: GetProjeto %.1f ms, load into cdsProjeto and "
                    "first paint %.1f ms; raw query %.1f ms\n",
                    size_t(rows), moduleMs, loadMs, rawMs);
        std::printf("ratios to the raw query: load+paint %.2f, GetProjeto+load+paint %.2f; "
                    "a scrolled repaint takes %.2f ms\n",
                    loadMs / rawMs, (moduleMs + loadMs) / rawMs, scrollMs);
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench"));
    viewer->Free();
    return 0;
}
