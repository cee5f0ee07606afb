// The shell's login dialog and main window against a real application
// server, with the real screen package, on the offscreen platform; once over
// SQLite and once over PostgreSQL (MQA_TEST_PG).

#include <appserver.h>
#include <closedport.h>
#include <pgtest.h>

#include <logindialog.h>
#include <mainwindow.h>
#include <qttranslation.h>

#include <application.h>
#include <dtmdbgeral.h>
#include <form.h>
#include <moduleruntime.h>
#include <netsession.h>
#include <scriptedpersonseam.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QDialogButtonBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTranslator>
#include <QtTest>

using namespace Qt::StringLiterals;

class tst_Shell : public QObject
{
    Q_OBJECT

private:
    AppServer m_sqlite;
    AppServer m_pg;
    QString m_pgError;
    // Created once both servers have been tried and shared by the tests, so a test that compares
    // messages clears it first. It stays null when SQLite fails to start, and deleting it is then
    // harmless.
    TScriptedPersonSeam *m_seam = nullptr;

    // Adds the column and no rows. The remaining columns must follow before the first row is
    // added.
    static void addDrivers() { QTest::addColumn<QString>("driver"); }
    // The fixture of the row's driver; skips or fails the row without one.
    AppServer *server(const QString &driver)
    {
        if (driver == u"QSQLITE")
            return &m_sqlite;
        if (m_pg.port())
            return &m_pg;
        return nullptr;
    }

    // Freeing a form is queued twice (its destroy event, then the delete).
    static void processDeletes()
    {
        // processEvents() alone does not deliver deferred deletes when no event loop is running,
        // so they are sent explicitly. The extra rounds pick up deletes that were queued while
        // handling the events of the round before.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        const QString error = m_sqlite.start();
        if (!error.isEmpty())
            QFAIL(qPrintable(error));
        const QString pg = qEnvironmentVariable("MQA_TEST_PG");
        // An unset variable or a failed start does not fail the run; m_pgError explains later why
        // the PostgreSQL rows are skipped. The port of m_pg tells server() which case it is.
        m_pgError = pg.isEmpty() ? QStringLiteral("MQA_TEST_PG is empty")
                                 : m_pg.start(QStringLiteral("QPSQL"), pg);
        m_seam = new TScriptedPersonSeam;
    }

    void cleanupTestCase()
    {
        // Forms go first and their queued deletes are delivered, while the seam and the servers
        // still exist.
        Application()->FreeForms();
        processDeletes();
        delete m_seam;
        m_sqlite.stop();
        m_pg.stop();
    }

    void loginDialog_data()
    {
        addDrivers();
        QTest::addColumn<QString>("operatorCode"); // "*" = the demo operator
        QTest::addColumn<QString>("password"); // "*" = the demo password
        QTest::addColumn<QString>("error");
        for (const char *driver : { "QSQLITE", "QPSQL" }) {
            // Returns the row after streaming the driver, so each case appends operator, password
            // and error in that order. Two drivers by five cases give ten rows.
            auto row = [driver](const char *name) -> QTestData & {
                return QTest::addRow("%s: %s", driver, name) << QString::fromLatin1(driver);
            };
            row("right password") << "*"
                                  << "*"
                                  << "";
            // This row and the next expect the same text, so the message does not reveal whether
            // the operator exists.
            row("wrong password") << "*"
                                  << "errada"
                                  << "Operador ou senha inválidos.";
            row("unknown operator") << "NINGUEM"
                                    << "*"
                                    << "Operador ou senha inválidos.";
            row("no operator") << ""
                               << "*"
                               << "Informe o operador.";
            row("no password") << "*"
                               << ""
                               << "Informe a senha.";
        }
    }
    void loginDialog()
    {
        QFETCH(QString, driver);
        QFETCH(QString, operatorCode);
        QFETCH(QString, password);
        QFETCH(QString, error);
        AppServer *srv = server(driver);
        if (!srv)
            MQA_SKIP_WITHOUT_PG(QStringLiteral("no PostgreSQL server: ") + m_pgError);
        // The placeholders are resolved here, for the server of this row, as the two servers are
        // separate fixtures with their own operator and password.
        if (operatorCode == u"*")
            operatorCode = srv->operatorCode();
        if (password == u"*")
            password = srv->password();

        // The dialog is not shown: the fields are filled directly and accept() is called as the
        // button would.
        LoginDialog dialog(QStringLiteral("127.0.0.1"), srv->port());
        auto *edtOperador = dialog.findChild<QLineEdit *>(QStringLiteral("edtOperador"));
        auto *edtSenha = dialog.findChild<QLineEdit *>(QStringLiteral("edtSenha"));
        QVERIFY(edtOperador && edtSenha);
        edtOperador->setText(operatorCode);
        edtSenha->setText(password);
        dialog.accept();

        QCOMPARE(dialog.errorText(), error);
        // A refused login must not close the dialog as accepted; its result stays at Rejected, the
        // value a new QDialog starts with.
        QCOMPARE(dialog.result(), int(error.isEmpty() ? QDialog::Accepted : QDialog::Rejected));
        // The typed password never stays in the widget.
        if (!password.isEmpty() && !operatorCode.isEmpty())
            QVERIFY(edtSenha->text().isEmpty());
        // An empty expected error stands for success, and just then is there a login result to
        // look at.
        if (error.isEmpty()) {
            QCOMPARE(dialog.loginResult().operatorCode, srv->operatorCode());
            QVERIFY(!dialog.loginResult().token.isEmpty());
            QVERIFY(!dialog.loginResult().branch.isEmpty());
        }
    }

    void loginWithoutServerNamesIt()
    {
        // Kept in scope for the whole test, together with the port it gave.
        const testsupport::ClosedPort closed; // the application server is down
        const int port = closed.port();
        QVERIFY(port > 0);
        LoginDialog dialog(QStringLiteral("127.0.0.1"), port);
        dialog.findChild<QLineEdit *>(QStringLiteral("edtOperador"))
            ->setText(QStringLiteral("ANA"));
        dialog.findChild<QLineEdit *>(QStringLiteral("edtSenha"))->setText(QStringLiteral("x"));
        // tryLogin() reports failure by its return value and leaves the reason in errorText().
        QVERIFY(!dialog.tryLogin());
        QVERIFY2(dialog.errorText().contains(QStringLiteral("127.0.0.1:%1").arg(port)),
                 qPrintable(dialog.errorText()));
    }

    // The standard buttons of Qt's own dialogs (file, print, progress) are
    // not ours to name: they come from the distribution's translation.
    void qtDialogsSpeakPortuguese()
    {
        // A default-constructed QLocale takes the current default, so it has to be made before
        // setDefault() changes it.
        const QLocale previous;
        QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
        // Runs on each way out, also when a check below returns early, so the later tests do not
        // inherit the locale or the translators.
        const auto restore = qScopeGuard([&] {
            QLocale::setDefault(previous);
            // findChildren() returns a list of its own, so deleting the translators while walking
            // it does not disturb the loop.
            for (QTranslator *t : qApp->findChildren<QTranslator *>()) {
                QCoreApplication::removeTranslator(t);
                delete t;
            }
        });
        // The Brazilian locale is already the default at this point, and the button box is built
        // after the translation is in place.
        QVERIFY(installQtTranslation(qApp));
        QDialogButtonBox buttons(QDialogButtonBox::Cancel | QDialogButtonBox::Save
                                 | QDialogButtonBox::Close);
        // The ampersand marks the keyboard mnemonic, and its place is the translation's choice:
        // "&Cancelar" and "Cancelar" both pass.
        QCOMPARE(buttons.button(QDialogButtonBox::Cancel)->text().remove(u'&'), u"Cancelar"_s);
        QCOMPARE(buttons.button(QDialogButtonBox::Save)->text().remove(u'&'), u"Salvar"_s);
    }

    void loginDialogGrowsWithItsMessage_data()
    {
        QTest::addColumn<bool>("expired");
        QTest::newRow("server down") << false;
        QTest::newRow("session expired, server down") << true;
    }
    // A message that comes while the dialog is open makes it taller: every
    // wrapped text shows all its lines and the fields keep their height, at
    // 100 % and (tst_shell_scaled) at 150 %, also after the person tries to
    // make the dialog smaller.
    void loginDialogGrowsWithItsMessage()
    {
        QFETCH(bool, expired);
        const testsupport::ClosedPort closed; // the application server is down
        const int port = closed.port();
        QVERIFY(port > 0);
        LoginDialog dialog(QStringLiteral("127.0.0.1"), port);
        // The fixed operator is the expired-session form of the dialog, which also shows the
        // notice lblAviso; the plain one keeps it hidden. The notice takes room of its own beside
        // the error message.
        if (expired)
            dialog.setOperatorFixed(QStringLiteral("ANA"));
        else
            dialog.setOperator(QStringLiteral("ANA"));
        dialog.show();
        // Sizes are meaningful once the window is exposed and its layout has run.
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto *edtOperador = dialog.findChild<QLineEdit *>(QStringLiteral("edtOperador"));
        auto *edtSenha = dialog.findChild<QLineEdit *>(QStringLiteral("edtSenha"));
        // Taken before there is a message: this is the height the fields must keep when the labels
        // need more room.
        const int fieldHeight = edtSenha->sizeHint().height();
        QCOMPARE(edtSenha->height(), fieldHeight);

        edtSenha->setText(QStringLiteral("x"));
        QVERIFY(!dialog.tryLogin());
        // The message has to be long enough to wrap, or the checks on height would pass without
        // proving anything.
        QVERIFY2(dialog.errorText().size() > 100, qPrintable(dialog.errorText()));
        // Returns an empty text when nothing is cut, otherwise one entry per problem, such as
        // "lblErro: 20 of 60 pixels". Comparing that text with an empty one makes a failure name
        // the widget and its sizes.
        const auto whole = [&] {
            QStringList cut;
            for (const char *name : { "lblAviso", "lblErro", "lblServidor" }) {
                auto *label = dialog.findChild<QLabel *>(QString::fromLatin1(name));
                // A hidden label takes no room, so its height says nothing.
                if (label->isHidden())
                    continue;
                // The height the text needs when wrapped at the label's present width. A label
                // that is tall enough can still reach past the dialog's edge, hence the second
                // condition below.
                const int needed = label->heightForWidth(label->width());
                if (label->height() < needed || !dialog.rect().contains(label->geometry()))
                    cut << QStringLiteral("%1: %2 of %3 pixels")
                               .arg(QLatin1String(name))
                               .arg(label->height())
                               .arg(needed);
            }
            for (QLineEdit *edit : { edtOperador, edtSenha })
                if (edit->height() != fieldHeight)
                    cut << QStringLiteral("%1: %2 pixels, not %3")
                               .arg(edit->objectName())
                               .arg(edit->height())
                               .arg(fieldHeight);
            return cut.join(QStringLiteral("; "));
        };
        // Retried with events being processed, since the dialog may need a few rounds to grow
        // after the message arrives.
        QTRY_COMPARE(whole(), QString());
        auto *notice = dialog.findChild<QLabel *>(QStringLiteral("lblAviso"));
        QCOMPARE(notice->isHidden(), !expired);
        // A screen reader hears the notice with the dialog, the message at the
        // field the focus went back to.
        QCOMPARE(QAccessible::queryAccessibleInterface(&dialog)->text(QAccessible::Description),
                 expired ? notice->text() : QString());
        QCOMPARE(QAccessible::queryAccessibleInterface(edtSenha)->text(QAccessible::Description),
                 dialog.errorText());

        // 40 pixels is far too low for the fields and the message. After one round of events the
        // texts must be whole again, this time without retrying.
        dialog.resize(dialog.width(), 40);
        QCoreApplication::processEvents();
        QCOMPARE(whole(), QString());
        // A narrower dialog wraps into more lines and grows again.
        dialog.resize(dialog.width() * 2 / 3, dialog.height());
        // The labels are narrower now, so heightForWidth() asks for more than before and whole()
        // checks against the new need.
        QTRY_COMPARE(whole(), QString());
    }

    void mainWindowOpensScreensByCode_data()
    {
        addDrivers();
        QTest::newRow("sqlite") << "QSQLITE";
        QTest::newRow("postgresql") << "QPSQL";
    }
    void mainWindowOpensScreensByCode()
    {
        QFETCH(QString, driver);
        AppServer *srv = server(driver);
        if (!srv)
            MQA_SKIP_WITHOUT_PG(QStringLiteral("no PostgreSQL server: ") + m_pgError);
        // Screens use the session, the server address and the client database, so these are set up
        // before the window opens one.
        const TLoginResult login
            = Login(QStringLiteral("127.0.0.1"), srv->port(), srv->operatorCode(), srv->password());
        TNetSession::setLogin(login.token, login.operatorCode, login.branch);
        TNetSession::setServer(QStringLiteral("127.0.0.1"), srv->port());
        OpenDBGeral(srv->clientDatabase());

        MainWindow window;
        // Both pointers lead to the local window, so the end of the test sets them back to null
        // before the window goes out of scope.
        Application()->setMainForm(&window);
        Application()->setMdiArea(window.mdiArea());
        window.setSession(login.operatorCode, login.branch,
                          QStringLiteral("127.0.0.1:%1").arg(srv->port()));
        window.resize(1024, 768);
        window.show();
        // The operator and branch labels must show what the server returned at login, each behind
        // its own prefix.
        QCOMPARE(window.findChild<QLabel *>(QStringLiteral("lblOperador"))->text(),
                 QStringLiteral("Operador: ") + login.operatorCode);
        QCOMPARE(window.findChild<QLabel *>(QStringLiteral("lblFilial"))->text(),
                 QStringLiteral("Filial: ") + login.branch);

        QVERIFY(window.openScreen(QStringLiteral("MQA08000")));
        QCOMPARE(window.mdiArea()->subWindowList().size(), 1);
        // The form sits inside an MDI subwindow, so it is the subwindow's widget that is cast.
        auto *viewer = qobject_cast<TForm *>(window.mdiArea()->activeSubWindow()->widget());
        QVERIFY(viewer);
        QCOMPARE(viewer->Caption(), QStringLiteral("Análise Critica de Projeto"));

        // The menu opens the same screen: the open one comes back.
        auto *menuItem = window.findChild<QAction *>(QStringLiteral("mnuTelaMQA08000"));
        QVERIFY(menuItem);
        menuItem->trigger();
        QCOMPARE(window.mdiArea()->subWindowList().size(), 1);

        // Drops what was recorded earlier, so the list compared below holds the messages of the
        // next two calls.
        m_seam->clear();
        // Two different refusals: a well-formed code that is not installed, and a text that is no
        // screen code at all. Each leaves one message, in the order of the calls, and the number
        // of open windows stays at one.
        QVERIFY(!window.openScreen(QStringLiteral("MQA99999")));
        QVERIFY(!window.openScreen(QStringLiteral("../../bin/sh")));
        QCOMPARE(m_seam->messageTexts(),
                 QStringList({ u"A tela MQA99999 não está instalada. Verifique a instalação "_s
                               u"do sistema."_s,
                               u"Código de tela inválido: \"../../bin/sh\"."_s }));
        QCOMPARE(window.mdiArea()->subWindowList().size(), 1);

        // Ctrl+T asks for a code, in Portuguese, and opens what is typed.
        m_seam->clear();
        QStringList buttons;
        // Queued before the action is triggered, as trigger() returns after the dialog has closed.
        // The script writes to the local list by reference, which is still alive then.
        m_seam->queueModal([&buttons](QWidget *form) {
            auto *input = qobject_cast<QInputDialog *>(form);
            QVERIFY(input);
            const auto all = input->findChildren<QAbstractButton *>();
            for (const QAbstractButton *b : all)
                buttons << b->text();
            // A code that is not installed shows that the typed text was used: it yields the same
            // message as openScreen() above, without opening a second screen.
            input->setTextValue(QStringLiteral("MQA99999"));
            input->accept();
        });
        auto *openByCode = window.findChild<QAction *>(QStringLiteral("mnuAbrirTela"));
        QCOMPARE(openByCode->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_T));
        openByCode->trigger();
        // Sorted so that the order in which the buttons are found does not matter.
        buttons.sort();
        QCOMPARE(buttons, QStringList({ u"Cancelar"_s, u"OK"_s }));
        QCOMPARE(m_seam->messageTexts(),
                 QStringList({ u"A tela MQA99999 não está instalada. Verifique a instalação "_s
                               u"do sistema."_s }));

        // Closing the window must close its screens too. Their deletes are queued, so they are
        // delivered before the subwindows are counted, and the forms are gone before the packages
        // are finalized.
        window.close();
        processDeletes();
        QCOMPARE(window.mdiArea()->subWindowList().size(), 0);
        // The list may keep entries for freed forms; a QPointer that has become null counts as
        // gone.
        QVERIFY(Application()->forms().isEmpty()
                || std::all_of(Application()->forms().begin(), Application()->forms().end(),
                               [](const QPointer<TForm> &f) { return f.isNull(); }));
        // As the shell ends: the packages are finalized, so a next session
        // (the next row) starts them from their load-time state.
        ModuleRuntime::FinalizeAll();
        QVERIFY(ModuleRuntime::LoadedPackages().isEmpty());
        Application()->setMdiArea(nullptr);
        Application()->setMainForm(nullptr);
    }
};

// The tests build widgets, so this main creates a full QApplication. The include below brings in
// the meta-object code for a class declared in a .cpp file.
QTEST_MAIN(tst_Shell)
#include "tst_shell.moc"
