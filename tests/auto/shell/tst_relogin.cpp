// Entering an expired session again in place: the shell's login dialog for
// the same operator through the person seam, against a real application
// server whose tokens live a few seconds, over SQLite and PostgreSQL.

#include <appserver.h>
#include <pgtest.h>

#include <relogin.h>

#include <errors.h>
#include <netconnection.h>
#include <netsession.h>
#include <resultenvelope.h>
#include <screen.h>
#include <scriptedpersonseam.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// Short enough to outwait in a test: expiredCallAsksThenGoesOn() sleeps 3 * 1000 + 600 = 3600 ms,
// just past this lifetime. The wait is derived from this constant, so the two stay in step when it
// changes.
constexpr int tokenLifetimeSeconds = 3;

// What the person does in the dialog: each step types a password and presses
// Enter, or cancels ("").
using Steps = QStringList;

// Filled by the script while the dialog is open, then compared by the test after the dialog has
// closed and its widgets can no longer be asked.
struct SeenInDialog
{
    QString operatorText;
    bool operatorReadOnly = false;
    QStringList errors; // the dialog's error text after each step that kept it open
    int cursor = 0;
};

// The returned script copies the steps but keeps a bare pointer to seen, so the caller's
// SeenInDialog must live until the dialog has closed. A temporary list of steps is fine.
TScriptedPersonSeam::ModalScript personTyping(const Steps &steps, SeenInDialog *seen)
{
    return [steps, seen](QWidget *form) {
        auto *op = form->findChild<QLineEdit *>(QStringLiteral("edtOperador"));
        auto *password = form->findChild<QLineEdit *>(QStringLiteral("edtSenha"));
        auto *error = form->findChild<QLabel *>(QStringLiteral("lblErro"));
        // A failed check here returns from the script alone; the test function itself goes on to
        // its own comparisons.
        QVERIFY(op && password && error);
        // Read before the first step, so this is the operator the dialog opened with and not the
        // "OUTRO" written below.
        seen->operatorText = op->text();
        seen->operatorReadOnly = op->isReadOnly();
        seen->cursor = Screen::cursor();
        for (const QString &step : steps) {
            if (step.isEmpty()) {
                form->findChild<QPushButton *>(QStringLiteral("btnCancelar"))->click();
                return;
            }
            // A person could not change the operator; a script trying is ignored too.
            op->setText(QStringLiteral("OUTRO"));
            password->setText(step);
            QTest::keyClick(password, Qt::Key_Return);
            // A form that has closed took the password, and the remaining steps are dropped. One
            // that is still visible refused it, and its error text is kept: "errada", "outra" and
            // then the right password leave two entries.
            if (!form->isVisible())
                return;
            seen->errors << error->text();
        }
    };
}

} // namespace

class tst_Relogin : public QObject
{
    Q_OBJECT

private:
    AppServer m_sqlite;
    AppServer m_pg;
    QString m_pgError;

    // Works in a test function whose data table has a "driver" column, since QFETCH reads the
    // current row. Null means that PostgreSQL did not start, and the caller then skips the row.
    AppServer *server()
    {
        QFETCH(QString, driver);
        if (driver == u"QSQLITE")
            return &m_sqlite;
        return m_pg.port() ? &m_pg : nullptr;
    }

    static void drivers()
    {
        QTest::addColumn<QString>("driver");
        QTest::newRow("sqlite") << QStringLiteral("QSQLITE");
        QTest::newRow("postgresql") << QStringLiteral("QPSQL");
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Set before both servers start, so that both are started with the short lifetime.
        qputenv("MQA_TOKEN_LIFETIME", QByteArray::number(tokenLifetimeSeconds));
        const QString error = m_sqlite.start();
        const QString pg = qEnvironmentVariable("MQA_TEST_PG");
        // A missing or failing PostgreSQL is no error here: the reason is kept for the skip
        // message of its rows. SQLite is required.
        m_pgError = pg.isEmpty() ? QStringLiteral("MQA_TEST_PG is empty")
                                 : m_pg.start(QStringLiteral("QPSQL"), pg);
        // Removed before the check below, which returns on failure and would leave the variable
        // set.
        qunsetenv("MQA_TOKEN_LIFETIME");
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    void cleanupTestCase()
    {
        // Repeated here for a test that ended between installRelogin() and its own
        // removeRelogin().
        removeRelogin();
        TNetSession::clear();
        m_sqlite.stop();
        m_pg.stop();
    }

    void dialog_data()
    {
        QTest::addColumn<QString>("driver");
        QTest::addColumn<Steps>("steps"); // "*": the right password
        QTest::addColumn<bool>("entered");
        QTest::addColumn<int>("refusals");
        for (const char *driver : { "QSQLITE", "QPSQL" }) {
            // Starts a row with the driver already streamed in; the caller appends the other three
            // values in column order. Two drivers by four cases give eight rows.
            const auto row = [driver](const char *name) -> QTestData & {
                return QTest::addRow("%s: %s", driver, name) << QString::fromLatin1(driver);
            };
            row("right password") << Steps { u"*"_s } << true << 0;
            row("wrong, wrong, right") << Steps { u"errada"_s, u"outra"_s, u"*"_s } << true << 2;
            row("cancelled") << Steps { u""_s } << false << 0;
            row("wrong, then cancelled") << Steps { u"errada"_s, u""_s } << false << 1;
        }
    }
    void dialog()
    {
        QFETCH(Steps, steps);
        QFETCH(bool, entered);
        QFETCH(int, refusals);
        AppServer *srv = server();
        if (!srv)
            MQA_SKIP_WITHOUT_PG(QStringLiteral("no PostgreSQL server: ") + m_pgError);
        // Replaces the placeholder inside the row's steps; "errada", "outra" and the empty cancel
        // step contain no asterisk and stay as they are.
        steps.replaceInStrings(QStringLiteral("*"), srv->password());

        TScriptedPersonSeam seam;
        SeenInDialog seen;
        // Queued before the call below, which does not return until the dialog is closed.
        seam.queueModal(personTyping(steps, &seen));
        const std::optional<TLoginResult> login
            = reloginThroughDialog(QStringLiteral("127.0.0.1"), srv->port(), srv->operatorCode());

        // One dialog serves the whole row: even three attempts leave a single dlgLogin in the
        // list.
        QCOMPARE(seam.modalForms(), QStringList { QStringLiteral("dlgLogin") });
        QCOMPARE(seam.unexpected(), QStringList());
        QCOMPARE(seen.operatorText, srv->operatorCode());
        QVERIFY(seen.operatorReadOnly);
        // Builds the expected list from the count: 2 gives the same text twice, 0 an empty list,
        // so cancelling or entering must add no error.
        QCOMPARE(seen.errors,
                 QStringList(refusals, QStringLiteral("Operador ou senha inválidos.")));
        QCOMPARE(login.has_value(), entered);
        if (entered) {
            // Also shows that the "OUTRO" the script wrote into the field did not reach the login.
            QCOMPARE(login->operatorCode, srv->operatorCode());
            QVERIFY(!login->token.isEmpty());
        }
    }

    // A screen's call after the session expired: the dialog asks, the call
    // goes on, and the hour-glass the screen had set is back afterwards.
    void expiredCallAsksThenGoesOn_data() { drivers(); }
    void expiredCallAsksThenGoesOn()
    {
        AppServer *srv = server();
        if (!srv)
            MQA_SKIP_WITHOUT_PG(QStringLiteral("no PostgreSQL server: ") + m_pgError);
        // The token's lifetime starts here; the connection is opened right after, while it is
        // still fresh.
        const TLoginResult first
            = Login(QStringLiteral("127.0.0.1"), srv->port(), srv->operatorCode(), srv->password());
        TNetSession::setLogin(first.token, first.operatorCode, first.branch);
        installRelogin();
        TNetConnection conn;
        conn.setServerName(QStringLiteral("MQA08000.rdmAnCritProj"));
        conn.setHost(QStringLiteral("127.0.0.1"));
        conn.setPort(srv->port());
        conn.Open();

        TScriptedPersonSeam seam;
        SeenInDialog seen;
        seam.queueModal(personTyping({ srv->password() }, &seen));
        // 3600 ms against a lifetime of 3000 ms, so the call below is made with an expired token.
        QTest::qWait(tokenLifetimeSeconds * 1000 + 600);
        Screen::setCursor(crHourGlass);
        Variant result;
        QString error;
        // A thrown error is kept as text, so that the cursor and the relogin are put back before
        // the first check can end the test.
        try {
            result = conn.AppServer().call(QStringLiteral("GetVdFilial"), { first.branch });
        } catch (const Exception &e) {
            error = e.Message();
        }
        // Must be read before the reset on the next line, which would hide whether the hour-glass
        // came back.
        const int cursorAfter = Screen::cursor();
        Screen::setCursor(crDefault);
        removeRelogin();

        QCOMPARE(error, QString());
        QVERIFY(Envelope::read(result).ok);
        QCOMPARE(seam.modalForms(), QStringList { QStringLiteral("dlgLogin") });
        // The hour-glass was set before the call, yet the dialog has to show the normal cursor
        // while a person types.
        QCOMPARE(seen.cursor, int(crDefault));
        QCOMPARE(cursorAfter, int(crHourGlass));
        // A different token shows that the session was really entered again and the call did not
        // pass on the old one.
        QVERIFY(TNetSession::token() != first.token);
        QCOMPARE(TNetSession::operatorCode(), srv->operatorCode());
    }
};

QTEST_MAIN(tst_Relogin)
#include "tst_relogin.moc"
