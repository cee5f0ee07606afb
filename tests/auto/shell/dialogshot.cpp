// Screenshots of the shell's dialogs and of the message boxes and list
// lookup the screens show, with their longest texts, in a real window: the
// login dialog after a login with the application server down, the same as
// "Entrar novamente" after an expired session, an error and a question box
// of the person seam, the list lookup, and the main window with its "Abrir
// tela" dialog and the message for a code that is no screen's. Run it at 100 % and at 150 %:
//
//   xvfb-run -a -s "-screen 0 1280x800x24" build/bin/dialogshot <dir>
//   QT_SCALE_FACTOR=1.5 xvfb-run -a -s "-screen 0 1920x1200x24" build/bin/dialogshot <dir>
//
// Each shot is <dir>/<name>.png, the screen around the window, so what is
// cut is cut on the screen too.

#include <logindialog.h>
#include <mainwindow.h>

#include <application.h>
#include <dataset.h>
#include <dialogpersonseam.h>
#include <errors.h>
#include <listdialog.h>
#include <personseam.h>

#include <QAction>
#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QPixmap>
#include <QScreen>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <functional>

namespace {

QString g_dir;
int g_failures = 0;

void save(QWidget *window, const QString &name)
{
    QTest::qWait(300); // the window manager's, or Xvfb's, first paint
    const QRect r = window->frameGeometry().adjusted(-4, -4, 4, 4);
    const QPixmap shot = window->screen()->grabWindow(0, r.x(), r.y(), r.width(), r.height());
    const QString path = g_dir + u'/' + name + QStringLiteral(".png");
    if (!shot.save(path)) {
        std::fprintf(stderr, "cannot save %s\n", qPrintable(path));
        ++g_failures;
        return;
    }
    std::printf("%s\n", qPrintable(path));
}

// Shoots the modal window that open() shows, then answers it (closes it).
void shootModal(const QString &name, const std::function<void()> &open,
                const std::function<void(QWidget *)> &answer = {})
{
    QTimer::singleShot(100, [name, answer] {
        QWidget *w = QApplication::activeModalWidget();
        if (!w) {
            std::fprintf(stderr, "%s: no modal window\n", qPrintable(name));
            ++g_failures;
            return;
        }
        save(w, name);
        if (answer)
            answer(w);
        else
            w->close();
    });
    open();
}

int closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    const int port = probe.serverPort();
    probe.close();
    return port;
}

void shootLogin(const QString &name, bool expired)
{
    LoginDialog dialog(QStringLiteral("127.0.0.1"), closedPort());
    if (expired)
        dialog.setOperatorFixed(QStringLiteral("ANA"));
    else
        dialog.setOperator(QStringLiteral("ANA"));
    dialog.show();
    if (!QTest::qWaitForWindowExposed(&dialog)) {
        ++g_failures;
        return;
    }
    dialog.findChild<QLineEdit *>(QStringLiteral("edtSenha"))->setText(QStringLiteral("x"));
    dialog.tryLogin();
    save(&dialog, name);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    g_dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    // As the shell: errors no handler caught come to the application's box.
    Application()->setTitle(QStringLiteral("Gestão de Projetos"));

    shootLogin(QStringLiteral("login-server-down"), false);
    shootLogin(QStringLiteral("login-expired"), true);

    TDialogPersonSeam seam;
    const QString longError = QStringLiteral(
        "Não foi possível conectar ao servidor de aplicação em 127.0.0.1:8211 (conexão "
        "recusada). Verifique se o servidor está em execução e se o endereço e a porta "
        "configurados estão corretos.");
    shootModal(QStringLiteral("message-error"), [&] {
        seam.messageBox(nullptr, longError, QStringLiteral("Análise Crítica de Projeto"),
                        MB::OK | MB::ICONERROR);
    });
    shootModal(QStringLiteral("message-question"), [&] {
        seam.messageBox(nullptr, QStringLiteral("Descartar as alterações da nota?"),
                        QStringLiteral("Análise Crítica de Projeto"), MB::YESNO | MB::ICONQUESTION);
    });

    TClientDataSet rows;
    rows.AddField(QStringLiteral("CDCLIENTE"), FieldKind::String, 6);
    rows.AddField(QStringLiteral("NMCLIENTE"), FieldKind::String, 60);
    rows.CreateDataSet();
    for (const char *client : { "Cooperativa Agroindustrial do Vale do Rio Pardo",
                                "Prefeitura Municipal", "Companhia de Saneamento Básico" }) {
        rows.Append();
        rows.FieldByName(QStringLiteral("CDCLIENTE"))
            ->setAsString(
                QStringLiteral("C%1").arg(rows.RecordCount() + 1, 4, 10, QLatin1Char('0')));
        rows.FieldByName(QStringLiteral("NMCLIENTE"))->setAsString(QString::fromUtf8(client));
        rows.Post();
    }
    rows.First();
    QStringList keys;
    shootModal(QStringLiteral("list-lookup"), [&] {
        seam.chooseRows(nullptr, QStringLiteral("Clientes"), &rows, QStringLiteral("CDCLIENTE"),
                        &keys);
    });

    // "Abrir tela pelo código", then a code that is no screen's.
    MainWindow main;
    main.setSession(QStringLiteral("ANA"), QStringLiteral("0001"),
                    QStringLiteral("127.0.0.1:8211"));
    main.resize(900, 500);
    main.show();
    if (!QTest::qWaitForWindowExposed(&main))
        ++g_failures;
    save(&main, QStringLiteral("main-window"));
    auto *openByCode = main.findChild<QAction *>(QStringLiteral("mnuAbrirTela"));
    shootModal(
        QStringLiteral("open-screen"), [&] { openByCode->trigger(); },
        [](QWidget *w) {
            auto *input = qobject_cast<QInputDialog *>(w);
            if (!input) {
                ++g_failures;
                w->close();
                return;
            }
            input->setTextValue(QStringLiteral("XYZ"));
            QTimer::singleShot(0, [] { shootModal(QStringLiteral("open-screen-refused"), [] {}); });
            input->accept();
        });
    return g_failures == 0 ? 0 : 1;
}
