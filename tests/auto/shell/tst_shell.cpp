// The shell's login dialog and main window against a real application
// server, with the real screen package, on the offscreen platform.

#include "appserverfixture.h"

#include <logindialog.h>
#include <mainwindow.h>

#include <application.h>
#include <dtmdbgeral.h>
#include <form.h>
#include <hostsession.h>
#include <netsession.h>
#include <scriptedpersonseam.h>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTcpServer>
#include <QtTest>

class tst_Shell : public QObject
{
    Q_OBJECT

private:
    AppServerFixture m_server;
    TScriptedPersonSeam *m_seam = nullptr;

    // Freeing a form is queued twice (its destroy event, then the delete).
    static void processDeletes()
    {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        const QString error = m_server.start();
        if (!error.isEmpty())
            QFAIL(qPrintable(error));
        m_seam = new TScriptedPersonSeam;
    }

    void cleanupTestCase()
    {
        Application()->FreeForms();
        processDeletes();
        delete m_seam;
        m_server.stop();
    }

    void loginDialog_data()
    {
        QTest::addColumn<QString>("operatorCode"); // "*" = the demo operator
        QTest::addColumn<QString>("password"); // "*" = the demo password
        QTest::addColumn<QString>("error");
        QTest::newRow("right password") << "*"
                                        << "*"
                                        << "";
        QTest::newRow("wrong password") << "*"
                                        << "errada"
                                        << "Operador ou senha inválidos.";
        QTest::newRow("unknown operator") << "NINGUEM"
                                          << "*"
                                          << "Operador ou senha inválidos.";
        QTest::newRow("no operator") << ""
                                     << "*"
                                     << "Informe o operador.";
        QTest::newRow("no password") << "*"
                                     << ""
                                     << "Informe a senha.";
    }
    void loginDialog()
    {
        QFETCH(QString, operatorCode);
        QFETCH(QString, password);
        QFETCH(QString, error);
        if (operatorCode == u"*")
            operatorCode = m_server.operatorCode();
        if (password == u"*")
            password = m_server.password();

        LoginDialog dialog(QStringLiteral("127.0.0.1"), m_server.port());
        auto *edtOperador = dialog.findChild<QLineEdit *>(QStringLiteral("edtOperador"));
        auto *edtSenha = dialog.findChild<QLineEdit *>(QStringLiteral("edtSenha"));
        QVERIFY(edtOperador && edtSenha);
        edtOperador->setText(operatorCode);
        edtSenha->setText(password);
        dialog.accept();

        QCOMPARE(dialog.errorText(), error);
        QCOMPARE(dialog.result(), int(error.isEmpty() ? QDialog::Accepted : QDialog::Rejected));
        // The typed password never stays in the widget.
        if (!password.isEmpty() && !operatorCode.isEmpty())
            QVERIFY(edtSenha->text().isEmpty());
        if (error.isEmpty()) {
            QCOMPARE(dialog.loginResult().operatorCode, m_server.operatorCode());
            QVERIFY(!dialog.loginResult().token.isEmpty());
            QVERIFY(!dialog.loginResult().branch.isEmpty());
        }
    }

    void loginWithoutServerNamesIt()
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const int port = probe.serverPort();
        probe.close();
        LoginDialog dialog(QStringLiteral("127.0.0.1"), port);
        dialog.findChild<QLineEdit *>(QStringLiteral("edtOperador"))
            ->setText(QStringLiteral("ANA"));
        dialog.findChild<QLineEdit *>(QStringLiteral("edtSenha"))->setText(QStringLiteral("x"));
        QVERIFY(!dialog.tryLogin());
        QVERIFY2(dialog.errorText().contains(QStringLiteral("127.0.0.1:%1").arg(port)),
                 qPrintable(dialog.errorText()));
    }

    void mainWindowOpensScreensByCode()
    {
        const TLoginResult login = Login(QStringLiteral("127.0.0.1"), m_server.port(),
                                         m_server.operatorCode(), m_server.password());
        TNetSession::setLogin(login.token, login.operatorCode, login.branch);
        HostSession session;
        session.operador = login.operatorCode;
        session.filiProc = login.branch;
        session.webUrl = QStringLiteral("127.0.0.1");
        session.webPort = m_server.port();
        HostSession::set(session);
        DbConnectionSettings db;
        db.path = m_server.databasePath();
        OpenDBGeral(db);

        MainWindow window;
        Application()->setMainForm(&window);
        Application()->setMdiArea(window.mdiArea());
        window.setSession(login.operatorCode, login.branch,
                          QStringLiteral("127.0.0.1:%1").arg(m_server.port()));
        window.resize(1024, 768);
        window.show();
        QCOMPARE(window.findChild<QLabel *>(QStringLiteral("lblOperador"))->text(),
                 QStringLiteral("Operador: ") + login.operatorCode);
        QCOMPARE(window.findChild<QLabel *>(QStringLiteral("lblFilial"))->text(),
                 QStringLiteral("Filial: ") + login.branch);

        QVERIFY(window.openScreen(QStringLiteral("MQA08000")));
        QCOMPARE(window.mdiArea()->subWindowList().size(), 1);
        auto *viewer = qobject_cast<TForm *>(window.mdiArea()->activeSubWindow()->widget());
        QVERIFY(viewer);
        QCOMPARE(viewer->Caption(), QStringLiteral("Análise Critica de Projeto"));

        // The menu opens the same screen: the open one comes back.
        auto *menuItem = window.findChild<QAction *>(QStringLiteral("mnuTelaMQA08000"));
        QVERIFY(menuItem);
        menuItem->trigger();
        QCOMPARE(window.mdiArea()->subWindowList().size(), 1);

        m_seam->clear();
        QVERIFY(!window.openScreen(QStringLiteral("MQA99999")));
        QVERIFY(!window.openScreen(QStringLiteral("../../bin/sh")));
        QCOMPARE(m_seam->messageTexts(),
                 QStringList({ "A tela MQA99999 não está disponível: o módulo "
                               "libPkg_mqa99999.so não foi encontrado na pasta de módulos.",
                               "Código de tela inválido: \"../../bin/sh\"." }));
        QCOMPARE(window.mdiArea()->subWindowList().size(), 1);

        window.close();
        processDeletes();
        QCOMPARE(window.mdiArea()->subWindowList().size(), 0);
        QVERIFY(Application()->forms().isEmpty()
                || std::all_of(Application()->forms().begin(), Application()->forms().end(),
                               [](const QPointer<TForm> &f) { return f.isNull(); }));
        Application()->setMdiArea(nullptr);
        Application()->setMainForm(nullptr);
    }
};

QTEST_MAIN(tst_Shell)
#include "tst_shell.moc"
