// The filter dialog end to end in a real window, for screenshots and as the
// test tst_filtere2e: a real appserver over a fresh SQLite demo database, the
// operator logged in, the viewer open. The program leaves the header as a
// person would, which opens the dialog in its real modal loop; it ticks
// "Todas", every project type and every client size with mouse clicks,
// confirms with the Return key, and shows the list. It saves
// <dir>/filter-dialog.png (the screen with the dialog) and
// <dir>/filter-result.png (the viewer with the list), then quits; it fails
// unless Return confirmed the dialog and the list holds projects. With
// --report it then opens the report dialog as the toolbar's Imprimir does
// and saves <dir>/report-dialog.png.
//
//   xvfb-run -a -s "-screen 0 1280x800x24" build/bin/filtershot <dir> [--report]

#include "mdimainwindow.h"
#include <appserver.h>
#include <buttons.h>
#include <dataset.h>
#include <dbgrid.h>
#include <edits.h>

#include <Cli_mqa08000.h>
#include <Cli_mqa08010.h>
#include <Cli_mqa08100.h>
#include <application.h>
#include <dtmdbgeral.h>
#include <filtropadrao.h>
#include <login.h>
#include <moduleruntime.h>
#include <netsession.h>
#include <whenthere.h>

#include <QApplication>
#include <QMainWindow>
#include <QMdiArea>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <cstdio>

namespace {

bool saveScreen(const QString &path)
{
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
    return shot.save(path);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    const bool report = argc > 2 && qstrcmp(argv[2], "--report") == 0;

    AppServer server;
    const QString error = server.start();
    if (!error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    int status = 0;
    try {
        const TLoginResult login = Login(QStringLiteral("127.0.0.1"), server.port(),
                                         server.operatorCode(), server.password());
        TNetSession::setLogin(login.token, login.operatorCode, login.branch);
        DbConnectionSettings settings;
        settings.driver = QStringLiteral("QSQLITE");
        settings.path = server.databasePath();
        OpenDBGeral(settings);
        TNetSession::setServer(QStringLiteral("127.0.0.1"), server.port());
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }

    QMainWindow main;
    main.setWindowTitle(QStringLiteral("Sistema de gestão"));
    main.move(0, 0);
    testsupport::showMdiMainWindow(&main, QSize(1260, 780));
    TfrmFiltroPadrao::setOptionsFile(server.path(QStringLiteral("opcoes.ini")));
    if (!ModuleRuntime::LoadPackage(QCoreApplication::applicationDirPath()
                                    + QStringLiteral("/../modules/libPkg_mqa08000.so"))) {
        std::fprintf(stderr, "the screen package did not load\n");
        return 1;
    }
    Cli_mqa08000::CriaVisualizaProjeto();
    auto *viewer = Cli_mqa08000::frmVisualizaProjeto;
    if (!viewer)
        return 1;

    // Runs inside the dialog's modal loop.
    auto driveDialog = [&] {
        auto *d = Cli_mqa08010::frmFiltroVisualizaPrj;
        if (!d || !d->isVisible()) {
            std::fprintf(stderr, "the filter dialog did not open\n");
            status = 1;
            return;
        }
        auto click = [](QWidget *w) {
            QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(8, w->height() / 2));
        };
        for (QWidget *w :
             { static_cast<QWidget *>(d->ckbTodas), static_cast<QWidget *>(d->ckbCorretiva),
               static_cast<QWidget *>(d->ckbEspecificacao),
               static_cast<QWidget *>(d->ckbOperacional), static_cast<QWidget *>(d->ckbHomologacao),
               static_cast<QWidget *>(d->chbMedio), static_cast<QWidget *>(d->chbGrande) })
            click(w);
        QTimer::singleShot(600, d, [&, d] {
            if (!saveScreen(dir + QStringLiteral("/filter-dialog.png")))
                status = 1;
            // Return on the focused check box: "OK" is the default button.
            QWidget *focused = QApplication::focusWidget();
            QTest::keyClick(focused ? focused : d, Qt::Key_Return);
        });
    };

    QTimer::singleShot(1500, &main, [&] {
        QApplication::setActiveWindow(&main);
        viewer->medFilial->setFocus(Qt::TabFocusReason);
        QTimer::singleShot(800, viewer, [&] {
            testsupport::whenThere(
                [] {
                    auto *d = Cli_mqa08010::frmFiltroVisualizaPrj;
                    return d && d->isVisible() ? d : nullptr;
                },
                [&](auto *) { driveDialog(); }, driveDialog);
            // Leaving the header opens the dialog and waits for it.
            viewer->dbgPadrao->setFocus(Qt::TabFocusReason);
            const int listed = viewer->cdsProjeto->Active() ? viewer->cdsProjeto->RecordCount() : 0;
            std::printf("confirmed: %s, projects listed: %d\n",
                        Cli_mqa08010::boConfirma ? "yes" : "no", listed);
            if (!Cli_mqa08010::boConfirma || listed == 0)
                status = 1;
            QTimer::singleShot(1000, &app, [&] {
                if (!saveScreen(dir + QStringLiteral("/filter-result.png")))
                    status = 1;
                if (report) {
                    testsupport::whenThere(
                        [] { return QApplication::activeModalWidget(); },
                        [&](QWidget *d) {
                            if (!saveScreen(dir + QStringLiteral("/report-dialog.png")))
                                status = 1;
                            d->close();
                        },
                        [&] { status = 1; });
                    Cli_mqa08100::CriaRelAnaliseCritProj();
                }
                app.quit();
            });
        });
    });
    QTimer::singleShot(120'000, &app, [&] {
        std::fprintf(stderr, "timed out\n");
        status = 1;
        app.quit();
    });
    app.exec();
    Application()->FreeForms();
    ModuleRuntime::FinalizeAll();
    return status;
}
