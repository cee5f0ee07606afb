// Shows the viewer with demo data in a real window, for a screenshot: a real
// appserver over a fresh SQLite demo database, the operator logged in, the
// list of the operator's branch loaded as a confirmed filter leaves it, the
// service requests shown (with --indicadores the indicators page and its
// forecast band; with --previsao the list's CPI and forecast conclusion
// columns, scrolled into view; with --menu TITLE that menu of the screen
// open). Runs for --seconds N (default 6), then quits.
//
//   xvfb-run -a -s "-screen 0 1280x800x24" sh -c
//     'build/bin/viewershot & sleep 5; import -window root viewer.png; wait'

#include <appserver.h>
#include <dataset.h>
#include <dbgrid.h>
#include <filtereveryproject.h>
#include <menuitem.h>

#include <Cli_mqa08000.h>
#include <Cli_mqa08010.h>
#include <application.h>
#include <dtmdbgeral.h>
#include <login.h>
#include <netsession.h>
#include <scriptedpersonseam.h>

#include <QApplication>
#include <QMainWindow>
#include <QMdiArea>
#include <QMenuBar>
#include <QTimer>

#include <cstdio>

namespace {

// What a confirmed filter for every project of the user's branch loads.
void loadList(bool indicators, bool forecast)
{
    testsupport::filterEveryProject(FiliProc());
    auto *v = Cli_mqa08000::frmVisualizaProjeto;
    if (forecast) {
        v->dbgPadrao->showColumn(QStringLiteral("CPI"), QStringLiteral("CPI"), true);
        v->dbgPadrao->showColumn(QStringLiteral("DTPREVCONC"),
                                 QStringLiteral("Previsão de Conclusão"), true);
    }
    v->CarregaProjeto();
    v->dtsPadraoStateChange(v->dtsPadrao);
    v->cdsProjeto->setRecNo(qMin(3, v->cdsProjeto->RecordCount()));
    if (indicators)
        v->mnuIndicadores->Click();
    else
        v->mnuSoliServ->Click();
    if (forecast)
        v->dbgPadrao->scrollTo(v->dbgPadrao->model()->index(
            v->cdsProjeto->currentRow(), v->dbgPadrao->model()->columnCount() - 1));
}

// Opens the screen's menu whose title, without its accelerator mark, is title.
bool openMenu(const QString &title)
{
    for (QMenuBar *bar : Cli_mqa08000::frmVisualizaProjeto->findChildren<QMenuBar *>()) {
        for (QAction *a : bar->actions()) {
            if (a->menu() && a->text().remove(u'&') == title) {
                bar->setActiveAction(a);
                return true;
            }
        }
    }
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    int seconds = 6;
    const QStringList args = app.arguments();
    if (const qsizetype i = args.indexOf(QStringLiteral("--seconds")); i > 0 && i + 1 < args.size())
        seconds = args.at(i + 1).toInt();

    AppServer server;
    if (const QString error = server.start(); !error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    // Nobody answers dialogs in a screenshot run.
    TScriptedPersonSeam person;
    int status = 0;
    const bool ok = callGuarded([&] {
        const TLoginResult login = Login(QStringLiteral("127.0.0.1"), server.port(),
                                         server.operatorCode(), server.password());
        TNetSession::setLogin(login.token, login.operatorCode, login.branch);
        DbConnectionSettings db;
        db.path = server.databasePath();
        OpenDBGeral(db);

        auto *main = new QMainWindow;
        main->setWindowTitle(QStringLiteral("Sistema de Gestão"));
        auto *mdi = new QMdiArea(main);
        main->setCentralWidget(mdi);
        main->resize(1280, 800);
        main->show();
        Application()->setMainForm(main);
        Application()->setMdiArea(mdi);
        TNetSession::setServer(QStringLiteral("127.0.0.1"), server.port());
        Cli_mqa08000::CriaVisualizaProjeto();
    });
    // After the first activation, which puts the focus in the header (and
    // so closes the tables).
    QTimer::singleShot(1500, &app, [&] {
        if (!callGuarded([&] {
                loadList(args.contains(QStringLiteral("--indicadores")),
                         args.contains(QStringLiteral("--previsao")));
            }))
            status = 1;
    });
    if (const qsizetype i = args.indexOf(QStringLiteral("--menu")); i > 0 && i + 1 < args.size()) {
        QTimer::singleShot(2500, &app, [&, title = args.at(i + 1)] {
            if (!openMenu(title)) {
                std::fprintf(stderr, "menu %s não encontrado\n", qPrintable(title));
                status = 1;
            }
        });
    }
    QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
    if (ok)
        app.exec();
    else
        status = 1;
    for (const QString &m : person.messageTexts())
        std::fprintf(stderr, "mensagem: %s\n", qPrintable(m));
    Application()->FreeForms();
    return status;
}
