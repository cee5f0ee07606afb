// The report's preview end to end in a real window: a real appserver over a
// fresh SQLite demo database, the demo manager logged in, the viewer open.
// The program opens the report screen, presses its print button, then
// "Visualizar" on the layout grouped by manager, all with mouse and keys
// sent through the window system, so a window that a modal box blocks
// ignores them as it would ignore a person. In the preview it checks that
// the window takes most of the screen, presses the next-page button and
// checks that the second page shows, then makes the window smaller and
// closes it with Escape; a second preview must open at that size. Then,
// with the branch's projects listed and sorted by delay, Ctrl+Shift+P on
// the viewer opens the preview of the list as shown, which Escape closes.
// Nothing touches a progress box. It saves <dir>/report-1-form.png,
// report-2-designer.png, report-3-preview.png, report-4-page2.png and
// report-5-list.png, prints what it found, and fails when a step did not
// happen.
//
//   xvfb-run -a -s "-screen 0 1280x800x24" build/bin/reportshot <dir>
//   QT_SCALE_FACTOR=1.5 xvfb-run -a -s "-screen 0 1920x1200x24" build/bin/reportshot <dir>

#include <appserver.h>
#include <filtereveryproject.h>
#include <mdimainwindow.h>
#include <whenthere.h>

#include <Cli_mqa08000.h>
#include <Cli_mqa08100.h>
#include <application.h>
#include <buttons.h>
#include <dataset.h>
#include <dbgrid.h>
#include <edits.h>
#include <filtropadrao.h>
#include <moduleruntime.h>
#include <netsession.h>
#include <reportdesignerwindow.h>
#include <reportdialogs.h>

#include <QAction>
#include <QApplication>
#include <QListWidget>
#include <QMainWindow>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include <cstdio>
#include <functional>

namespace {

int failures = 0;
QString dir;

void check(bool ok, const char *what)
{
    std::printf("%s: %s\n", ok ? "ok" : "FALHOU", what);
    std::fflush(stdout);
    if (!ok)
        ++failures;
}

void shot(const char *name)
{
    QTest::qWait(400);
    check(QGuiApplication::primaryScreen()->grabWindow(0).save(dir + QLatin1Char('/')
                                                               + QLatin1String(name)),
          name);
}

// A click as the window system delivers it: refused while a modal box
// blocks the window.
void press(QWidget *w)
{
    QWidget *top = w->window();
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, w->mapTo(top, w->rect().center()));
    QTest::qWait(200);
}

// Runs act on the window of type T once it shows.
template<class T> void whenShown(const std::function<void(T *)> &act)
{
    testsupport::whenThere(
        []() -> T * {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *t = qobject_cast<T *>(w); t && t->isVisible())
                    return t;
            return nullptr;
        },
        [act](T *t) {
            QTest::qWait(300);
            act(t);
        },
        [] { check(false, T::staticMetaObject.className()); });
}

QWidget *nextPageButton(QPrintPreviewDialog *preview)
{
    for (QToolBar *bar : preview->findChildren<QToolBar *>()) {
        for (QAction *a : bar->actions()) {
            const QString text = a->text().remove(u'&');
            if (text == u"Next page" || text == u"Próxima página")
                return bar->widgetForAction(a);
        }
    }
    return nullptr;
}

// One showing of the preview: the first at most of the screen, a later one
// at the size the first was left at.
void lookAtPreview(QPrintPreviewDialog *preview, int showing, QSize *leftAt)
{
    QTest::qWait(1500); // the pages are built; a box left over would show by now
    const QRect room = preview->screen()->availableGeometry();
    const QSize size = preview->size();
    std::printf("visualização %d: %dx%d de %dx%d\n", showing, size.width(), size.height(),
                room.width(), room.height());
    if (showing == 1) {
        check(size.width() >= room.width() * 8 / 10 && size.height() >= room.height() * 8 / 10,
              "a visualização ocupa a maior parte da tela");
    } else {
        check(size == *leftAt, "a visualização volta no tamanho em que foi deixada");
    }
    auto *pages = preview->findChild<QPrintPreviewWidget *>();
    check(pages && pages->pageCount() >= 2, "o relatório tem mais de uma página");
    if (showing == 1)
        shot("report-3-preview.png");
    QWidget *next = nextPageButton(preview);
    check(next, "o botão da página seguinte");
    if (pages && next) {
        const int before = pages->currentPage();
        press(next);
        std::printf("página %d -> %d\n", before, pages->currentPage());
        check(pages->currentPage() == before + 1, "a página seguinte com o botão");
    }
    if (showing == 1) {
        shot("report-4-page2.png");
        *leftAt = room.size() * 0.7;
        preview->resize(*leftAt);
        QTest::qWait(300);
        *leftAt = preview->size();
    }
    QTest::keyClick(preview->windowHandle(), Qt::Key_Escape);
    QTest::qWait(300);
    check(!preview->isVisible(), "Esc fecha a visualização");
    if (preview->isVisible())
        preview->reject(); // blocked: end it so the run can tell the rest
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");

    AppServer server;
    // Enough projects of the filter's first choices for pages to turn.
    if (const QString error = server.start(QStringLiteral("QSQLITE"), {}, 1200); !error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    const bool ready = callGuarded([&] { server.logIn(); });
    if (!ready)
        return 1;
    setReportSettingsFile(server.path(QStringLiteral("relatorio.ini")));

    QMainWindow main;
    main.setWindowTitle(QStringLiteral("Sistema de Gestão"));
    main.move(0, 0);
    testsupport::showMdiMainWindow(
        &main, QGuiApplication::primaryScreen()->availableSize() - QSize(20, 20));
    // Bare Xvfb has no window manager to activate the window.
    main.activateWindow();
    if (!QTest::qWaitForWindowActive(&main)) {
        std::fprintf(stderr, "the main window did not become active\n");
        return 1;
    }
    if (!ModuleRuntime::LoadPackage(QCoreApplication::applicationDirPath()
                                    + QStringLiteral("/../modules/libPkg_mqa08000.so"))) {
        std::fprintf(stderr, "the screen package did not load\n");
        return 1;
    }
    QTimer::singleShot(150'000, &app, [] {
        std::fprintf(stderr, "timed out\n");
        std::exit(1);
    });

    QSize leftAt;
    int showings = 0;
    whenShown<Cli_mqa08100::TfrmRelAnaliseCritProj>([&](Cli_mqa08100::TfrmRelAnaliseCritProj *r) {
        shot("report-1-form.png");
        whenShown<TReportDesignerWindow>([&](TReportDesignerWindow *designer) {
            designer->layoutList()->setCurrentRow(0); // grouped by manager
            shot("report-2-designer.png");
            for (int showing = 1; showing <= 2; ++showing) {
                whenShown<QPrintPreviewDialog>([&, showing](QPrintPreviewDialog *preview) {
                    ++showings;
                    lookAtPreview(preview, showing, &leftAt);
                });
                press(designer->button(TReportDesignerDialog::Action::Preview));
            }
            press(designer->findChild<QPushButton *>(QStringLiteral("btnFechar")));
        });
        press(r->sbtImprimir);
        press(r->sbtSair);
    });
    callGuarded([&] {
        Cli_mqa08000::CriaVisualizaProjeto();
        QTest::qWait(1500);
        Cli_mqa08100::CriaRelAnaliseCritProj();
    });
    check(showings == 2, "duas visualizações");
    check(!Cli_mqa08100::frmRelAnaliseCritProj, "a tela do relatório fechada");

    bool listShown = false;
    callGuarded([&] {
        Cli_mqa08000::TfrmVisualizaProjeto *v = Cli_mqa08000::frmVisualizaProjeto;
        testsupport::filterEveryProject(FiliProc());
        v->CarregaProjeto();
        TDBGrid *grid = v->dbgPadrao;
        grid->sortByColumn(grid->dataColOf(QStringLiteral("PERDTCONC")), false);
        grid->sortByColumn(grid->dataColOf(QStringLiteral("PERDTCONC")), false);
        QTest::qWait(300);
    });
    whenShown<QPrintPreviewDialog>([&](QPrintPreviewDialog *preview) {
        listShown = true;
        QTest::qWait(1500);
        auto *pages = preview->findChild<QPrintPreviewWidget *>();
        check(pages && pages->pageCount() >= 2, "a lista tem mais de uma página");
        shot("report-5-list.png");
        QTest::keyClick(preview->windowHandle(), Qt::Key_Escape);
        QTest::qWait(300);
        check(!preview->isVisible(), "Esc fecha a visualização da lista");
        if (preview->isVisible())
            preview->reject();
    });
    // The report screen is gone, and no window manager gives the main
    // window back its activation.
    main.activateWindow();
    check(QTest::qWaitForWindowActive(&main), "a janela principal ativa de novo");
    QTest::keyClick(main.windowHandle(), Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::qWait(300);
    check(listShown, "Ctrl+Shift+P mostra a lista na visualização");
    Application()->FreeForms();
    ModuleRuntime::FinalizeAll();
    return failures == 0 ? 0 : 1;
}
