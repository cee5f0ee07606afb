/*
 * Starts the shell, runs it and takes it down again. Settings are loaded first and handed to the
 * network, module, report and database parts; then the login fills the session, and only after
 * that is the main window built and the requested screens opened. SIGTERM and SIGINT travel
 * through a socket pair into the event loop, where they set quitRequested and end whichever loop
 * is running. After the main loop the forms are freed before the packages are finalized, and the
 * session is cleared last.
 */
#include "logindialog.h"
#include "mainwindow.h"
#include "qttranslation.h"
#include "relogin.h"
#include "shellsettings.h"

#include <application.h>
#include <dtmdbgeral.h>
#include <errors.h>
#include <forecastband.h>
#include <moduleruntime.h>
#include <netsession.h>
#include <reportlayout.h>

#include <QApplication>
#include <QLocale>
#include <QProcessEnvironment>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdio>

#include <sys/socket.h>
#include <unistd.h>

namespace {

// Last line of defence: nothing a handler throws may unwind through Qt.
class ShellApplication : public QApplication
{
public:
    using QApplication::QApplication;

    // A caught exception is reported through Application() and the event counts as not handled, so
    // the loop goes on with the next one.
    bool notify(QObject *receiver, QEvent *event) override
    {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception &error) {
            Application()->HandleException(error);
        } catch (...) {
            Application()->HandleUnknownException();
        }
        return false;
    }
};

// SIGTERM and SIGINT end the event loop like closing the window, so the
// screens are freed and the packages finalized on the way out.
int signalPipe[2] = { -1, -1 };
// exit() ends only loops that are already running. main() checks this flag between its steps, so
// that a quit during the login does not go on to start the main loop.
bool quitRequested = false;

// A signal handler may call only async-signal-safe functions, and write() is one. The real work
// waits for the notifier in the event loop.
void onQuitSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
}

void quitOnSignals(QApplication *app)
{
    // Without the socket pair no handlers are installed, and both signals keep the action they
    // had.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, app);
    QObject::connect(notifier, &QSocketNotifier::activated, app, [notifier] {
        // The byte is never read, so the socket stays readable; an enabled notifier would fire
        // again and again.
        notifier->setEnabled(false);
        quitRequested = true;
        // Ends the dialog that may be open before the main loop, too.
        QCoreApplication::exit(0);
    });
    struct sigaction action = {};
    action.sa_handler = &onQuitSignal;
    sigemptyset(&action.sa_mask);
    // System calls that can be restarted go on after the handler instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

// Shows what went wrong before the main window exists.
int fail(const std::exception &error)
{
    Application()->HandleException(error);
    return 1;
}

// Returns false when the person gives up. With both an operator and a password file set, the login
// is tried without showing the dialog; a refusal falls through to it, with the operator filled in
// and the reason shown.
bool logIn(const ShellSettings &settings, TLoginResult *result)
{
    LoginDialog dialog(settings.webUrl, settings.webPort);
    dialog.setOperator(settings.loginOperator);
    if (!settings.loginOperator.isEmpty() && !settings.loginPasswordFile.isEmpty()) {
        try {
            *result = Login(settings.webUrl, settings.webPort, settings.loginOperator,
                            settings.readLoginPassword());
            return true;
        } catch (const Exception &e) {
            // The log tells why an unattended start waits at the dialog.
            std::fprintf(stderr, "mqashell: entrada automática recusada: %s\n",
                         e.Message().toLocal8Bit().constData());
            dialog.setError(e.Message());
        }
    }
    if (dialog.exec() != QDialog::Accepted)
        return false;
    *result = dialog.loginResult();
    return true;
}

// Looks at the raw arguments before any application object exists, because that choice decides
// which kind of object is built.
bool wantsHelp(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "-h") == 0 || qstrcmp(argv[i], "--help") == 0)
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    if (wantsHelp(argc, argv)) {
        // No display needed to read the usage.
        QCoreApplication app(argc, argv);
        QString helpText;
        bool help = false;
        try {
            // An empty environment is passed, so no variable affects the usage text or stops it
            // with an error.
            ShellSettings::load(QCoreApplication::arguments(), {}, &help, &helpText);
        } catch (const Exception &e) {
            std::fprintf(stderr, "mqashell: %s\n", e.Message().toLocal8Bit().constData());
            return 2;
        }
        std::fputs(helpText.toLocal8Bit().constData(), stdout);
        return 0;
    }

    ShellApplication app(argc, argv);
    // Needs the application object, which owns the notifier. Signals that arrive earlier still
    // have their former action.
    quitOnSignals(&app);
    QCoreApplication::setApplicationName(QStringLiteral("mqashell"));
    // Must come before installQtTranslation(), which picks the translation file by the default
    // QLocale.
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    installQtTranslation(&app);
    Application()->setTitle(QStringLiteral("Gestão de Projetos"));
    Application()->OnException = [](const QString &message) {
        std::fprintf(stderr, "mqashell: %s\n", message.toLocal8Bit().constData());
    };

    ShellSettings settings;
    try {
        bool help = false;
        QString helpText;
        settings = ShellSettings::load(QCoreApplication::arguments(),
                                       QProcessEnvironment::systemEnvironment().toStringList(),
                                       &help, &helpText);
        // The parser accepts spellings that wantsHelp() does not look for, such as --h, so help
        // can still be asked for here.
        if (help) {
            std::fputs(helpText.toLocal8Bit().constData(), stdout);
            return 0;
        }
        // The settings hold seconds, at most 3600 when read from the file, which gives 3600000 ms
        // and fits an int.
        TNetSession::setTimeoutMs(settings.timeoutSeconds * 1000);
        TNetSession::setTransport(settings.transport);
        if (!settings.modulesDir.isEmpty())
            ModuleRuntime::setModulesDir(settings.modulesDir);
        TReportLayouts::setFolder(settings.reportsDir);
        OpenDBGeral(settings.database, &app);
    } catch (const std::exception &e) {
        return fail(e);
    }
    if (quitRequested)
        return 0;

    TLoginResult login;
    try {
        // A signal may end the dialog or arrive while the login runs. In both cases the program
        // leaves with 0, as after a cancel.
        if (!logIn(settings, &login) || quitRequested)
            return 0;
    } catch (const std::exception &e) {
        return fail(e);
    }
    TNetSession::setLogin(login.token, login.operatorCode, login.branch);
    TNetSession::setServer(settings.webUrl, settings.webPort);
    TForecastBand::set({ settings.forecastRed, settings.forecastGreen });
    installRelogin();

    MainWindow window;
    window.setSession(login.operatorCode, login.branch,
                      QStringLiteral("%1:%2").arg(settings.webUrl).arg(settings.webPort));
    // The relogin dialog takes its parent from MainForm(), so the window is registered before any
    // screen can meet an expired session.
    Application()->setMainForm(&window);
    Application()->setMdiArea(window.mdiArea());
    // Without a window manager (a bare X server) maximising does nothing;
    // the screen's size is what maximised means.
    if (const QScreen *screen = window.screen())
        window.setGeometry(screen->availableGeometry());
    window.showMaximized();

    const QStringList screens = settings.openScreens;
    // The timer fires once app.exec() runs, so the screens open inside the main loop. The list is
    // captured by value and opened in command-line order; one that fails does not stop the next.
    QTimer::singleShot(0, &window, [&window, screens] {
        for (const QString &code : screens) {
            if (window.openScreen(code))
                std::fprintf(stderr, "mqashell: tela %s aberta\n", qPrintable(code));
        }
    });

    const int rc = app.exec();
    // Closing the window already frees the forms, but an end by signal does not pass through
    // closeEvent(). The forms' code lives in the packages, so this must come before FinalizeAll().
    Application()->FreeForms();
    ModuleRuntime::FinalizeAll();
    removeRelogin();
    TNetSession::clear();
    return rc;
}
