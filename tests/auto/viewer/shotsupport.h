#pragma once

// What the screenshot programs of the viewer share: the checks they print,
// the shots, the clicks, the real filter dialog confirmed with the mouse.

#include <appserver.h>
#include <buttons.h>
#include <dbgrid.h>
#include <edits.h>
#include <fbtest.h>
#include <mdimainwindow.h>
#include <whenthere.h>

#include <Cli_mqa08000.h>
#include <Cli_mqa08010.h>
#include <application.h>
#include <errorboundary.h>
#include <filtropadrao.h>
#include <moduleruntime.h>

#include <QApplication>
#include <QMainWindow>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace shotsupport {

inline int failures = 0;

inline void check(bool ok, const char *what)
{
    std::printf("%s: %s\n", ok ? "ok" : "FALHOU", what);
    if (!ok)
        ++failures;
}

inline void shot(const QString &dir, const char *name)
{
    QTest::qWait(400);
    check(QGuiApplication::primaryScreen()->grabWindow(0).save(dir + QLatin1Char('/')
                                                               + QLatin1String(name)),
          name);
}

inline void click(QWidget *w, QPoint at = {})
{
    QTest::mouseClick(w, Qt::LeftButton, {}, at.isNull() ? w->rect().center() : at);
    QTest::qWait(150);
}

template<typename Find, typename Act> void whenThere(Find find, Act act, const char *what)
{
    testsupport::whenThere(find, act, [what] { check(false, what); });
}

// Leaves the header for the grid, which opens the real filter dialog; the
// timer ticks every situation, type and size in it and confirms.
inline void confirmFilter(Cli_mqa08000::TfrmVisualizaProjeto *v, bool firstTime)
{
    whenThere(
        [] {
            auto *d = Cli_mqa08010::frmFiltroVisualizaPrj;
            return d && d->isVisible() ? d : nullptr;
        },
        [firstTime](auto *d) {
            if (firstTime)
                for (QWidget *w : std::initializer_list<QWidget *> {
                         d->ckbTodas, d->ckbCorretiva, d->ckbEspecificacao, d->ckbOperacional,
                         d->ckbHomologacao, d->chbMedio, d->chbGrande })
                    click(w, QPoint(8, w->height() / 2));
            click(d->sbtConfirma);
        },
        "o filtro abriu");
    v->medFilial->setFocus(Qt::TabFocusReason);
    QTest::qWait(300);
    v->dbgPadrao->setFocus(Qt::TabFocusReason); // returns when the dialog closed
    QTest::qWait(300);
    // Without a window manager nobody hands the activation back from the
    // closed dialog.
    v->window()->activateWindow();
    check(QTest::qWaitForWindowActive(v->window()), "a janela ativa depois do filtro");
}

// A real appserver over a fresh demo database, its operator logged in, the
// MDI main window shown and active, the screen package loaded; the program
// ends after two minutes whatever it waits for.
inline bool openSystem(AppServer &server, QMainWindow &main)
{
    QTimer::singleShot(120'000, qApp, [] {
        std::fprintf(stderr, "timed out\n");
        std::exit(1);
    });
    // MQA_SHOT_DRIVER=QPSQL (QIBASE): on a database of its own on the server
    // of MQA_TEST_PG (MQA_TEST_FB).
    const QString driver = qEnvironmentVariable("MQA_SHOT_DRIVER", QStringLiteral("QSQLITE"));
    if (const QString error = server.start(driver, testsupport::serverText(driver));
        !error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return false;
    }
    const bool ready = callGuarded([&] { server.logIn(); });
    if (!ready)
        return false;

    main.setWindowTitle(QStringLiteral("Sistema de Gestão"));
    main.move(0, 0);
    const QSize screen = QGuiApplication::primaryScreen()->availableSize();
    testsupport::showMdiMainWindow(&main, screen - QSize(20, 20));
    // Bare Xvfb has no window manager to activate the window, and focus events
    // reach only the active one.
    main.activateWindow();
    if (!QTest::qWaitForWindowActive(&main)) {
        std::fprintf(stderr, "the main window did not become active\n");
        return false;
    }
    TfrmFiltroPadrao::setOptionsFile(server.path(QStringLiteral("opcoes.ini")));
    if (!ModuleRuntime::LoadPackage(QCoreApplication::applicationDirPath()
                                    + QStringLiteral("/../modules/libPkg_mqa08000.so"))) {
        std::fprintf(stderr, "the screen package did not load\n");
        return false;
    }
    return true;
}

} // namespace shotsupport
