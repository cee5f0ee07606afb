// The report MQA081 against the real appserver: the parameters the report
// unit fills from the viewer and the filter dialog, then the report run from
// the viewer's print button to a PDF, a spreadsheet and the preview.

#include <appserver.h>
#include <edits.h>
#include <fbtest.h>
#include <sqlread.h>

#include <Cli_mqa08000.h>
#include <Cli_mqa08010.h>
#include <Cli_mqa08100.h>
#include <application.h>
#include <buttons.h>
#include <comparison.h>
#include <dataset.h>
#include <dbgrid.h>
#include <dtmdbgeral.h>
#include <filtropadrao.h>
#include <form.h>
#include <formats.h>
#include <login.h>
#include <mdimainwindow.h>
#include <moduleruntime.h>
#include <netsession.h>
#include <reportdesigner.h>
#include <reportdesignerwindow.h>
#include <reportdialogs.h>
#include <reportlayout.h>
#include <scriptedpersonseam.h>

#include <QAccessible>
#include <QApplication>
#include <QListWidget>
#include <QMainWindow>
#include <QMdiArea>
#include <QPrinter>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

using Values = QHash<QString, QString>;
// The alias keeps the comma of QHash<QString, QString> out of the macro's argument. As a metatype,
// Values can be a column of the test table, filled by newRow and read back by QFETCH.
Q_DECLARE_METATYPE(Values)

namespace {

// The names the first test asks for together. Its expected table needs an entry for each one,
// because the two hashes are compared whole.
const QStringList allNames { u"P_CDGRUPOPROJ"_s, u"P_TCDGRUPOPROJ"_s, u"P_CDFILIAL"_s,
                             u"P_ANDAMENTO"_s,   u"P_PENDENTE"_s,     u"P_CONCLUIDO"_s,
                             u"P_SUSPENSO"_s,    u"P_CANCELADO"_s,    u"P_TCDOPERESPRJ"_s,
                             u"P_CDOPERESPRJ"_s, u"P_MANUCOR"_s,      u"P_MANUEV"_s,
                             u"P_ESPEC"_s,       u"P_OPERAC"_s,       u"P_HOMOL"_s };
// Written into each parameter before the handler runs. The handler writes a single space for "no
// choice", so a blank cannot stand for "not touched"; this text can.
const QString unset = QStringLiteral("<não definido>");
// Must equal the layout's name in the designer's list letter for letter: one test finds it with
// MatchExactly, another compares it with the last entry.
const QString listLayout = QStringLiteral("Lista de projetos - como na tela");

// The person, with the report's file dialog answered by a path and the
// preview "looked at" by painting it into a PDF.
class ReportSeam : public TScriptedPersonSeam
{
public:
    // Handed to the report's file dialog when it is answered mrOk. It stays until changed, so a
    // test that writes two files sets it before each click.
    QString nextPath;
    // While this is set, a print job answered mrOk is painted into this file, whether it came from
    // the preview or from printing. init() does not reset it, so a path set by one test still
    // applies in later ones.
    QString previewPath;
    // Used for one dialog only, then empty again.
    std::function<void(QWidget *parent, QObject *subject)> look; // the person at the dialog
    int runDialog(QWidget *parent, const QString &kind, QObject *subject) override
    {
        // The base class goes first: it supplies the answer the test queued for this dialog, and
        // the steps below depend on that result.
        const int result = TScriptedPersonSeam::runDialog(parent, kind, subject);
        // The exchange empties the member before the call, so a dialog opened from inside the
        // callback does not run it again. It comes before the test of the result, so it also sees
        // a dialog that is about to be cancelled.
        if (look)
            std::exchange(look, {})(parent, subject);
        // A cancelled dialog gets no path and paints nothing, which is what lets a test check that
        // cancelling writes no file.
        if (result != mrOk)
            return result;
        if (auto *request = qobject_cast<TReportFileRequest *>(subject))
            request->chosenPath = nextPath;
        if (auto *job = qobject_cast<TReportJob *>(subject); job && !previewPath.isEmpty()) {
            QPrinter printer(QPrinter::HighResolution);
            // The job's own printer setup comes first; the PDF format and the file name follow, so
            // they are what is in force when printing starts.
            job->setUpPrinter(&printer);
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(previewPath);
            job->print(&printer);
        }
        return result;
    }
};

// Goes through all widgets and not just the top-level ones, so a box embedded in another window
// would be found too. Boxes that exist but are hidden do not count.
QList<QProgressDialog *> visibleProgressBoxes()
{
    QList<QProgressDialog *> shown;
    for (QWidget *w : QApplication::allWidgets()) {
        if (auto *box = qobject_cast<QProgressDialog *>(w); box && box->isVisible())
            shown << box;
    }
    return shown;
}

// Needs the pdftotext program on the path. With -layout the columns of a printed row stay on one
// text line, which the row by row checks of the compared analysis rely on; the final "-" sends the
// text to standard output. If the program cannot start the result is empty, and checks for
// contained text fail.
QString pdfText(const QString &path)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), { QStringLiteral("-layout"), path, QStringLiteral("-") });
    p.waitForFinished(120'000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

// Drives the report as a person would, from the viewer's print button through the report screen to
// the designer window, and reads the files back as text to compare with the screen and the
// database. The slots share one server, login, viewer and filter dialog and run in the order they
// are declared. That order matters: the first needs the filter dialog not yet created, later ones
// use rows a confirmed filter loaded, and the last closes those rows.
class tst_ReportForm : public QObject
{
    Q_OBJECT

private:
    AppServer m_server;
    QString m_driver;
    // Holds the files and the options file of this run and is deleted with the test object;
    // MQA_REPORT_KEEP copies the interesting ones elsewhere first.
    QTemporaryDir m_dir;
    // Owned here and deleted in cleanupTestCase, after the forms that may still ask it something.
    ReportSeam *m_seam = nullptr;
    QMainWindow *m_main = nullptr;
    // Values that depend on the server's data: the branch of the login, the operator's code and
    // the branch's most used project group. The table's "@branch" and "@group" are replaced by the
    // first and the last.
    QString m_branch, m_manager, m_group;

    // Reads the unit's global at each call, so it follows the form that exists now.
    Cli_mqa08000::TfrmVisualizaProjeto *viewer() const { return Cli_mqa08000::frmVisualizaProjeto; }

    // Asks the server's database directly, so that expected values do not come through the client
    // code being tested. The binds fill the question marks in order, and the answer comes back as
    // text whatever the column's type.
    QString firstValue(const QString &text, const QVariantList &binds = {}) const
    {
        return testsupport::firstValue(m_server.database(QStringLiteral("wire-report-read")), text,
                                       binds);
    }

    // One showing of the filter dialog that ends as script leaves it (the
    // dialog's close button when it is still open).
    bool showDialog(const std::function<void(Cli_mqa08010::TfrmFiltroVisualizaPrj *)> &script)
    {
        // Queued before the dialog is created, because the call below does not return until the
        // dialog has closed; the handler runs inside that call, which is also why it may capture
        // by reference.
        m_seam->queueModal([&](QWidget *form) {
            auto *d = qobject_cast<Cli_mqa08010::TfrmFiltroVisualizaPrj *>(form);
            // A failed check here only leaves the handler, not the test that called showDialog.
            QVERIFY(d);
            script(d);
            // A script that pressed confirm has already closed the dialog. One that only set check
            // boxes leaves it open, and without this click the call below would keep waiting.
            if (d->isVisible())
                d->sbtSair->click();
        });
        // True after a confirmed showing, false after one that was just closed; callers check for
        // the one they meant.
        return Cli_mqa08010::CriaFiltroVisualiza();
    }

    // Confirms the filter that lists every project of the branch ("Todas",
    // every type and size, every manager).
    bool confirmEveryProject()
    {
        return showDialog([&](Cli_mqa08010::TfrmFiltroVisualizaPrj *d) {
            // "Todas" covers the situations in progress, pending and concluded but not suspended
            // or cancelled, so "every project" here means those three. The database totals in
            // pdfFromServerData use the same three letters.
            d->ckbTodas->setChecked(true);
            for (TCheckBox *b :
                 { d->ckbCorretiva, d->ckbEvolutiva, d->ckbEspecificacao, d->ckbOperacional,
                   d->ckbHomologacao, d->chbPequeno, d->chbMedio, d->chbGrande })
                b->setChecked(true);
            // A click and not setChecked, so that the button's click handler runs as it does for a
            // person.
            d->rbtTdGerente->click();
            d->sbtConfirma->click();
        });
    }

    // The parameters a query of these names gets, "<não definido>" where
    // the handler left one alone.
    // The report screen from the viewer's print button, its designer window
    // left to script, then both closed.
    void runDesigner(const std::function<void(TReportDesignerWindow *)> &script)
    {
        // The handlers are queued in the order the windows open: the report screen first, then the
        // designer that its print button brings up. The second runs nested inside the first one's
        // click.
        m_seam->queueModal([&](QWidget *form) {
            auto *report = qobject_cast<Cli_mqa08100::TfrmRelAnaliseCritProj *>(form);
            QVERIFY(report);
            QCOMPARE(report->lblCodRel->text(), QStringLiteral("MQA081"));
            // Returns only when the designer has been closed; the click on the next line then
            // closes the report screen itself.
            report->sbtImprimir->click();
            report->sbtSair->click();
        });
        m_seam->queueModal([&](QWidget *form) {
            auto *window = qobject_cast<TReportDesignerWindow *>(form);
            QVERIFY(window);
            script(window);
            // Closes the designer after the script, which ends the modal call and lets the report
            // screen's handler go on.
            window->reject();
        });
        // Starts the chain; when this returns, both windows are closed and what script captured by
        // reference is complete.
        viewer()->sbtImprimir->click();
    }

    // Builds a report form without showing it, replaces its query's parameters with the given
    // names, each holding the unset text, and lets the handler fill in what it knows. The values
    // come from the viewer's header and the filter dialog, so a test sets those up first.
    Values parameters(const QStringList &names)
    {
        QPointer<Cli_mqa08100::TfrmRelAnaliseCritProj> form
            = TForm::Create<Cli_mqa08100::TfrmRelAnaliseCritProj>();
        TParams *params = form->rpddPadrao->Params();
        // The form's own parameters go, so that the handler sees exactly the names under test, for
        // instance one half of a pair.
        params->Clear();
        for (const QString &n : names)
            params->Add(n)->setAsString(unset);
        Values out;
        // If the handler refuses, the result stays empty and cannot equal an expected table with
        // entries.
        if (form->rpddPadrao->GetQueryParams()) {
            for (const QString &n : names)
                out.insert(n, params->ParamByName(n)->AsString());
        }
        delete form;
        return out;
    }

private Q_SLOTS:
    // The order matters: server, login, session, client database and options file come before the
    // viewer, which works with all of them. A server that does not start ends the run as a
    // failure, not as a skip.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The same tests run against another database by naming its Qt driver in this variable;
        // without it, SQLite.
        m_driver = qEnvironmentVariable("MQA_REPORT_DRIVER", QStringLiteral("QSQLITE"));
        const QString server = testsupport::serverText(m_driver);
        MQA_SKIP_WITHOUT_SERVER(m_driver, server);
        const QString error = m_server.start(m_driver, server, 300);
        if (!error.isEmpty())
            QFAIL(qPrintable(error));
        const QString operatorCode = m_server.operatorCode();
        QVERIFY(!operatorCode.isEmpty());
        const TLoginResult login
            = Login(m_server.host(), m_server.port(), operatorCode, m_server.password());
        TNetSession::setLogin(login.token, login.operatorCode, login.branch);
        m_branch = login.branch;
        m_manager = operatorCode;
        // The group with the most projects in the branch, with ties settled by the lowest code so
        // that repeated runs pick the same one. Projects without a group are left out, because an
        // empty group is a case of its own in the table.
        m_group = firstValue(QStringLiteral("SELECT CDGRUPOPROJ FROM PROJETO WHERE CDFILIAL = ? "
                                            "AND CDGRUPOPROJ IS NOT NULL GROUP BY 1 "
                                            "ORDER BY COUNT(*) DESC, 1"),
                             { m_branch });
        QVERIFY(!m_group.isEmpty());

        const DbConnectionSettings settings = m_server.clientDatabase();
        OpenDBGeral(settings);
        // Keeps the filter's saved options in the temporary folder, so the run neither reads nor
        // overwrites those of the person running it.
        TfrmFiltroPadrao::setOptionsFile(m_dir.filePath(QStringLiteral("opcoes.ini")));

        m_seam = new ReportSeam;
        m_main = new QMainWindow;
        testsupport::showMdiMainWindow(m_main, QSize(1200, 800));
        TNetSession::setServer(m_server.host(), m_server.port());
        // MQA_BUILD_DIR has to point at the build folder, since the module is loaded from its
        // modules subfolder before the viewer is created.
        QVERIFY(ModuleRuntime::LoadPackage(qEnvironmentVariable("MQA_BUILD_DIR")
                                           + QStringLiteral("/modules/libPkg_mqa08000.so")));
        Cli_mqa08000::CriaVisualizaProjeto();
        QVERIFY(viewer());
    }

    void cleanupTestCase()
    {
        // Null when initTestCase was skipped or failed before it made the window; then there are
        // no forms, modules or seam to take down.
        if (!m_main)
            return;
        // Forms are freed first and pending events handled, while the modules and the main window
        // are still there; only then do those go, and the seam last.
        Application()->FreeForms();
        QCoreApplication::processEvents();
        ModuleRuntime::FinalizeAll();
        delete m_main;
        delete m_seam;
    }

    // Each test and each table row starts with no recorded messages or dialogs, which is why tests
    // can compare those lists whole.
    void init() { m_seam->clear(); }
    void cleanup()
    {
        // Runs after every test and table row, so a window or message that no script expected
        // fails it even when its own checks passed.
        QVERIFY2(m_seam->unexpected().isEmpty(), qPrintable(m_seam->unexpected().join(u'\n')));
    }

    // Runs first: the filter dialog does not exist yet, so the report passes
    // the choices the dialog shows when it is first created.
    void neverCreatedDialogGivesItsFirstDefaults()
    {
        // Guards the precondition: once a test has shown the filter dialog, its check boxes and
        // not the first defaults would decide the values.
        QVERIFY(!Cli_mqa08010::boIdCriado);
        const Values v = parameters(allNames);
        // With nothing chosen: in progress and pending, type 2, no group and no manager. The last
        // two show as the marker "T" (P_TCDGRUPOPROJ, P_TCDOPERESPRJ) with a single space as the
        // value.
        const Values expected { { u"P_CDGRUPOPROJ"_s, u" "_s },  { u"P_TCDGRUPOPROJ"_s, u"T"_s },
                                { u"P_CDFILIAL"_s, m_branch },   { u"P_ANDAMENTO"_s, u"A"_s },
                                { u"P_PENDENTE"_s, u"P"_s },     { u"P_CONCLUIDO"_s, u" "_s },
                                { u"P_SUSPENSO"_s, u" "_s },     { u"P_CANCELADO"_s, u" "_s },
                                { u"P_TCDOPERESPRJ"_s, u"T"_s }, { u"P_CDOPERESPRJ"_s, u" "_s },
                                { u"P_MANUCOR"_s, u" "_s },      { u"P_MANUEV"_s, u"2"_s },
                                { u"P_ESPEC"_s, u" "_s },        { u"P_OPERAC"_s, u" "_s },
                                { u"P_HOMOL"_s, u" "_s } };
        QCOMPARE(v, expected);
        // Reading the defaults must not create the dialog as a side effect.
        QVERIFY(!Cli_mqa08010::boIdCriado);
    }

    // Each row gives the parameter names to ask for, the state of the filter and the values
    // expected. Situations are letters, types the digits 1 to 5. "@group" and "@branch" stand for
    // values read from the server, filled in by the test itself.
    void parameterTable_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("situations"); // T: Todas; A P C S E
        QTest::addColumn<QString>("types");
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("manager"); // the option list's "stGerente"
        QTest::addColumn<Values>("expected");
        const QStringList situation { u"P_ANDAMENTO"_s, u"P_PENDENTE"_s, u"P_CONCLUIDO"_s,
                                      u"P_SUSPENSO"_s, u"P_CANCELADO"_s };
        const QStringList type { u"P_MANUCOR"_s, u"P_MANUEV"_s, u"P_ESPEC"_s, u"P_OPERAC"_s,
                                 u"P_HOMOL"_s };
        // P_CDFILIAL_X begins like a known name and is still left alone: a name has to match
        // whole.
        QTest::newRow("none of the names")
            << QStringList { u"P_OUTRO"_s, u"P_CDFILIAL_X"_s } << "T"
            << "12"
            << ""
            << "" << Values { { u"P_OUTRO"_s, unset }, { u"P_CDFILIAL_X"_s, unset } };
        // The group and its marker are filled as a pair. When the query has only one of them, that
        // one keeps its old value, even with a group chosen in the header.
        QTest::newRow("group without its marker: neither")
            << QStringList { u"P_CDGRUPOPROJ"_s } << "A"
            << "2"
            << "@group"
            << "" << Values { { u"P_CDGRUPOPROJ"_s, unset } };
        QTest::newRow("marker without the group: neither")
            << QStringList { u"P_TCDGRUPOPROJ"_s } << "A"
            << "2"
            << ""
            << "" << Values { { u"P_TCDGRUPOPROJ"_s, unset } };
        // The manager pair follows the same rule, and a half pair does not hold up the rest: the
        // branch beside it is still filled.
        QTest::newRow("manager half of the pair: neither")
            << QStringList { u"P_CDOPERESPRJ"_s, u"P_CDFILIAL"_s } << "A"
            << "2"
            << ""
            << "'X'" << Values { { u"P_CDOPERESPRJ"_s, unset }, { u"P_CDFILIAL"_s, u"@branch"_s } };
        // No group: the marker carries "T" and the group a space. In the next row a chosen group
        // turns this round, with the code in the group and a space in the marker.
        QTest::newRow("empty group")
            << QStringList { u"P_CDGRUPOPROJ"_s, u"P_TCDGRUPOPROJ"_s } << "A"
            << "2"
            << ""
            << "" << Values { { u"P_CDGRUPOPROJ"_s, u" "_s }, { u"P_TCDGRUPOPROJ"_s, u"T"_s } };
        QTest::newRow("a group") << QStringList { u"P_CDGRUPOPROJ"_s, u"P_TCDGRUPOPROJ"_s } << "A"
                                 << "2"
                                 << "@group"
                                 << ""
                                 << Values { { u"P_CDGRUPOPROJ"_s, u"@group"_s },
                                             { u"P_TCDGRUPOPROJ"_s, u" "_s } };
        // "Todas" yields A, P and C only; suspended and cancelled stay blank. Compare the row that
        // ticks all five boxes without "Todas", where S and E are passed as well.
        QTest::newRow("Todas") << situation << "T"
                               << "2"
                               << ""
                               << ""
                               << Values { { u"P_ANDAMENTO"_s, u"A"_s },
                                           { u"P_PENDENTE"_s, u"P"_s },
                                           { u"P_CONCLUIDO"_s, u"C"_s },
                                           { u"P_SUSPENSO"_s, u" "_s },
                                           { u"P_CANCELADO"_s, u" "_s } };
        QTest::newRow("only Suspenso") << situation << "S"
                                       << "2"
                                       << ""
                                       << ""
                                       << Values { { u"P_ANDAMENTO"_s, u" "_s },
                                                   { u"P_PENDENTE"_s, u" "_s },
                                                   { u"P_CONCLUIDO"_s, u" "_s },
                                                   { u"P_SUSPENSO"_s, u"S"_s },
                                                   { u"P_CANCELADO"_s, u" "_s } };
        QTest::newRow("the five without Todas") << situation << "APCSE"
                                                << "2"
                                                << ""
                                                << ""
                                                << Values { { u"P_ANDAMENTO"_s, u"A"_s },
                                                            { u"P_PENDENTE"_s, u"P"_s },
                                                            { u"P_CONCLUIDO"_s, u"C"_s },
                                                            { u"P_SUSPENSO"_s, u"S"_s },
                                                            { u"P_CANCELADO"_s, u"E"_s } };
        // Types "135" tick boxes 1, 3 and 5: each ticked box passes its own digit and the others a
        // space.
        QTest::newRow("types 1, 3 and 5") << type << "A"
                                          << "135"
                                          << ""
                                          << ""
                                          << Values { { u"P_MANUCOR"_s, u"1"_s },
                                                      { u"P_MANUEV"_s, u" "_s },
                                                      { u"P_ESPEC"_s, u"3"_s },
                                                      { u"P_OPERAC"_s, u" "_s },
                                                      { u"P_HOMOL"_s, u"5"_s } };
        // The manager list passes through unchanged, with its quotes, commas and the doubled quote
        // inside O''Neil.
        QTest::newRow("a manager selection")
            << QStringList { u"P_TCDOPERESPRJ"_s, u"P_CDOPERESPRJ"_s } << "A"
            << "2"
            << ""
            << "'G1','O''Neil'"
            << Values { { u"P_TCDOPERESPRJ"_s, u" "_s },
                        { u"P_CDOPERESPRJ"_s, u"'G1','O''Neil'"_s } };
        // A lone space in the option list counts as no selection, just as an empty text does, and
        // gives the marker "T".
        QTest::newRow("no manager selection")
            << QStringList { u"P_TCDOPERESPRJ"_s, u"P_CDOPERESPRJ"_s } << "A"
            << "2"
            << ""
            << " " << Values { { u"P_TCDOPERESPRJ"_s, u"T"_s }, { u"P_CDOPERESPRJ"_s, u" "_s } };
    }

    // The check boxes as a showing closed without confirming left them,
    // the manager from the option list, the header as it stands.
    void parameterTable()
    {
        QFETCH(QStringList, names);
        QFETCH(QString, situations);
        QFETCH(QString, types);
        QFETCH(QString, group);
        QFETCH(QString, manager);
        QFETCH(Values, expected);
        if (group == u"@group")
            group = m_group;
        // Replaces the placeholders in the expected values in place, with the same group that goes
        // into the viewer's header.
        for (auto it = expected.begin(); it != expected.end(); ++it) {
            if (*it == u"@group")
                *it = m_group;
            else if (*it == u"@branch")
                *it = m_branch;
        }
        // The showing has to end unconfirmed, and the parameters must still follow the check boxes
        // as they were left.
        QVERIFY(!showDialog([&](Cli_mqa08010::TfrmFiltroVisualizaPrj *d) {
            d->ckbTodas->setChecked(situations.contains(u'T'));
            const std::pair<TCheckBox *, QChar> boxes[]
                = { { d->ckbAndamento, u'A' },   { d->ckbPendente, u'P' },
                    { d->ckbConcluido, u'C' },   { d->ckbSuspenso, u'S' },
                    { d->ckbCancelado, u'E' },   { d->ckbCorretiva, u'1' },
                    { d->ckbEvolutiva, u'2' },   { d->ckbEspecificacao, u'3' },
                    { d->ckbOperacional, u'4' }, { d->ckbHomologacao, u'5' } };
            for (const auto &[box, code] : boxes) {
                // The five situation boxes are set one by one only without "Todas", which decides
                // them itself; setting them afterwards could undo it. Type boxes are always set.
                // For "S" and "2", "Todas" goes off, then only the suspended box and type 2 are
                // ticked.
                if (box != d->ckbAndamento && box != d->ckbPendente && box != d->ckbConcluido
                    && box != d->ckbSuspenso && box != d->ckbCancelado)
                    box->setChecked(types.contains(code));
                else if (!situations.contains(u'T'))
                    box->setChecked(situations.contains(code));
            }
        }));
        // Replaces the whole option list, and does so after the showing, so that this row's
        // manager is the one the parameters are read from.
        Cli_mqa08010::frmFiltroVisualizaPrj->slOpcoes
            = QStringList { QStringLiteral("stGerente=") + manager };
        viewer()->medGrupProj->setText(group);
        QCOMPARE(parameters(names), expected);
        viewer()->medGrupProj->setText(QString());
    }

    // From the viewer's print button to a PDF, with the real server's rows.
    void pdfFromServerData()
    {
        QVERIFY(confirmEveryProject());
        TClientDataSet *cds = viewer()->cdsProjeto;
        // More than ten rows, so that the checks on every code and on the totals are not met by an
        // empty or tiny report.
        QVERIFY(cds->Active() && cds->RecordCount() > 10);
        // The codes in the viewer's list are what the PDF is checked against, row by row and by
        // number.
        QStringList listed;
        for (cds->First(); !cds->Eof(); cds->Next())
            listed << cds->FieldByName(QStringLiteral("CDPROJETO"))->AsString();

        const QString pdf = m_dir.filePath(QStringLiteral("MQA081.pdf"));
        const QString xlsx = m_dir.filePath(QStringLiteral("MQA081.xlsx"));
        const QString preview = m_dir.filePath(QStringLiteral("preview.pdf"));
        const QString chart = m_dir.filePath(QStringLiteral("chart.pdf"));
        m_seam->previewPath = preview;
        QStringList layouts;
        runDesigner([&](TReportDesignerWindow *window) {
            for (int i = 0; i < window->layoutList()->count(); ++i)
                layouts << window->layoutList()->item(i)->text();
            if (!qEnvironmentVariable("MQA_REPORT_KEEP").isEmpty())
                window->grab().save(QDir(qEnvironmentVariable("MQA_REPORT_KEEP"))
                                        .filePath(QStringLiteral("designer.png")));
            window->layoutList()->setCurrentRow(2); // one line per project
            m_seam->nextPath = pdf;
            // Each answer is queued just before its click, because the dialog opens and closes
            // within the click.
            m_seam->queueDialog(mrOk);
            window->button(TReportDesignerDialog::Action::Pdf)->click();
            m_seam->nextPath = xlsx;
            m_seam->queueDialog(mrOk);
            window->button(TReportDesignerDialog::Action::Xlsx)->click();
            // The preview has no file of its own; the seam paints it into preview.pdf, set before
            // the designer opened.
            window->layoutList()->setCurrentRow(0); // grouped by manager
            m_seam->queueDialog(mrOk);
            window->button(TReportDesignerDialog::Action::Preview)->click();
            window->layoutList()->setCurrentRow(1); // the chart, printed
            // Changed before the click on print, or the chart would be painted over the grouped
            // preview.
            m_seam->previewPath = chart;
            m_seam->queueDialog(mrOk);
            window->button(TReportDesignerDialog::Action::Print)->click();
            // nextPath still names the spreadsheet, but a cancelled dialog never receives it.
            m_seam->queueDialog(mrCancel); // the file dialog cancelled: nothing written
            window->button(TReportDesignerDialog::Action::Csv)->click();
        });
        QCOMPARE(layouts.size(), TReportLayouts::forCode(u"MQA081"_s).layouts.size());
        QCOMPARE(layouts.last(), listLayout); // the screen's list, after the report's own
        // One dialog per click, in click order: the three exports share the file dialog, while
        // preview and print have kinds of their own.
        QCOMPARE(m_seam->dialogs(),
                 QStringList({ u"reportSaveFile"_s, u"reportSaveFile"_s, u"reportPreview"_s,
                               u"reportPrint"_s, u"reportSaveFile"_s }));
        // Only the two files written are announced; preview, printing and the cancelled export say
        // nothing.
        QCOMPARE(
            m_seam->messageTexts(),
            QStringList(
                { QStringLiteral("Relatório gravado em %1.").arg(QDir::toNativeSeparators(pdf)),
                  QStringLiteral("Relatório gravado em %1.")
                      .arg(QDir::toNativeSeparators(xlsx)) }));
        // Closing the report form frees it; the next factory call makes a new one.
        QVERIFY(!Cli_mqa08100::boIdCriado);
        QVERIFY(!Cli_mqa08100::frmRelAnaliseCritProj);

        // MQA_REPORT_KEEP: a folder to keep the files in, to look at them.
        if (!qEnvironmentVariable("MQA_REPORT_KEEP").isEmpty())
            for (const QString &f : { pdf, xlsx, preview, chart })
                QFile::copy(f,
                            QDir(qEnvironmentVariable("MQA_REPORT_KEEP"))
                                .filePath(m_driver + u'-' + QFileInfo(f).fileName()));
        const QString text = pdfText(pdf);
        for (const QString &code : std::as_const(listed))
            QVERIFY2(text.contains(code), qPrintable(code));
        // The grand total names its number of lines, which must be the viewer's row count; this
        // also catches a project printed twice.
        QVERIFY2(text.contains(QStringLiteral("Total geral (%1 linhas)").arg(listed.size())),
                 qPrintable(text.right(2000)));
        QSqlQuery q(m_server.database(QStringLiteral("wire-report-read")));
        // The totals are worked out again from the table itself. The filter lets through every
        // type, size and manager, so branch and situation are the only conditions needed.
        QVERIFY(q.exec(QStringLiteral("SELECT SUM(VRCUSTOPLANPRJ), SUM(QTESFREALPRJ) FROM PROJETO "
                                      "WHERE CDFILIAL = '%1' AND IDSITPROJETO IN ('A', 'P', 'C')")
                           .arg(m_branch)));
        QVERIFY(q.next());
        for (int i = 0; i < 2; ++i) {
            // Formatted with the report's own pattern, since the figure is looked up as printed
            // text.
            const QString total
                = FormatFloat(QStringLiteral("#,###,##0.00"), q.value(i).toDouble());
            QVERIFY2(text.contains(total), qPrintable(total));
        }
        QVERIFY(text.contains(QStringLiteral("Filial: %1 - ").arg(m_branch)));
        QVERIFY(
            text.contains(QStringLiteral("Situações: Em Andamento, Em Planejamento, Concluído")));
        QVERIFY(text.contains(QStringLiteral("Página 1 de ")));
        // The spreadsheet is not opened; its size only shows that more than a stub was written.
        QVERIFY(QFileInfo(xlsx).size() > 1000);
        const QString grouped = pdfText(preview);
        QVERIFY(grouped.contains(QStringLiteral("Subtotal de ")));
        QVERIFY(grouped.contains(QStringLiteral("Total geral (%1 linhas)").arg(listed.size())));
        const QString printed = pdfText(chart);
        QVERIFY(printed.contains(QStringLiteral("Custo (R$)")));
        QVERIFY(printed.contains(QStringLiteral("Filial: %1 - ").arg(m_branch)));
        QVERIFY(printed.contains(QStringLiteral("Esforço (h)")));
        // The cancelled export must leave no CSV file in the folder.
        QCOMPARE(QDir(m_dir.path()).entryList({ QStringLiteral("*.csv") }), QStringList());
    }

    // "Análise comparada" from the print button to a PDF on the demo data:
    // with no comparison on the screen the latest analysis, said so; then
    // the one "Comparar com…" chose, each project's change as the list shows
    // it, and the chart page of the branch's indices over its last analyses
    // (the demo's projects keep their situations: the finished and gone are
    // tst_reportservice's).
    void comparedAnalysisPdf()
    {
        QVERIFY(confirmEveryProject());
        // One whole trip from the print button to the text of the PDF, under the given file name.
        // Called twice, without and then with a comparison chosen in the viewer.
        const auto print = [&](const QString &name) {
            const QString pdf = m_dir.filePath(name);
            runDesigner([&](TReportDesignerWindow *window) {
                // Found by the start of its name, and exactly one may match, so the position of
                // the layout in the list does not matter here.
                const auto found
                    = window->layoutList()->findItems(u"Análise comparada"_s, Qt::MatchStartsWith);
                QCOMPARE(found.size(), 1);
                window->layoutList()->setCurrentItem(found.first());
                m_seam->nextPath = pdf;
                m_seam->queueDialog(mrOk);
                window->button(TReportDesignerDialog::Action::Pdf)->click();
            });
            if (const QString keep = qEnvironmentVariable("MQA_REPORT_KEEP"); !keep.isEmpty())
                QFile::copy(pdf, QDir(keep).filePath(m_driver + u'-' + name));
            return pdfText(pdf);
        };
        // The date of one analysis. The cast gives text on any driver, and the first ten
        // characters are the day: "2024-03-05 00:00:00" becomes 5 March 2024.
        const auto dayOf = [&](const QString &number) {
            const QString sql = firstValue(u"SELECT CAST(DTANALISE AS VARCHAR(24)) FROM ANALISE"
                                           " WHERE CDFILIAL = ? AND NRANALISE = ?"_s,
                                           { m_branch, number.toInt() });
            return QDate::fromString(sql.left(10), u"yyyy-MM-dd"_s);
        };
        const QString latest
            = firstValue(u"SELECT MAX(NRANALISE) FROM ANALISE WHERE CDFILIAL = ?"_s, { m_branch });
        // The chart check further down looks up twelve analyses, numbered back from the latest.
        QVERIFY(latest.toInt() >= 12);
        // The first print only tests the fallback to the latest analysis if the viewer has no
        // comparison chosen.
        QVERIFY(viewer()->comparedWith().isEmpty());
        const QString withLatest = print(u"comparada-ultima.pdf"_s);
        QVERIFY2(
            withLatest.contains(u"Comparação com a análise nº %1, de %2 (a última registrada"_s.arg(
                latest, dayOf(latest).toString(u"dd/MM/yyyy"_s))),
            qPrintable(withLatest.left(3000)));

        const QString oldest
            = firstValue(u"SELECT MIN(NRANALISE) FROM ANALISE WHERE CDFILIAL = ?"_s, { m_branch });
        // Choosing an analysis in the viewer also fills the change columns that are compared with
        // the printed lines below.
        viewer()->CompararCom(oldest, dayOf(oldest));
        const QString text = print(u"comparada-escolhida.pdf"_s);
        const QString day = dayOf(oldest).toString(u"dd/MM/yyyy"_s);
        QVERIFY(text.contains(u"Comparação com a análise nº %1, de %2"_s.arg(oldest, day)));
        // The remark about the last one registered belongs to the fallback and must not appear for
        // an analysis the person chose.
        QVERIFY(!text.contains(u"a última registrada"_s));
        const QStringList lines = text.split(u'\n');
        // The printed line that starts with the code followed by white space, so that code 12 does
        // not find the line of 123. Empty when no line matches.
        const auto lineOf = [&](const QString &code) {
            const QRegularExpression starts(u"^\\s*"_s + QRegularExpression::escape(code)
                                            + u"\\s"_s);
            for (const QString &l : lines)
                if (starts.match(l).hasMatch())
                    return l;
            return QString();
        };
        TClientDataSet *cds = viewer()->cdsProjeto;
        const int code = cds->FieldByName(u"CDPROJETO"_s)->Index(),
                  mark = cds->FieldByName(u"IDCOMPARA"_s)->Index();
        // Counted to prove that the data holds all three cases, a rise, a fall and a new project;
        // without them the comparison of the lines would show little.
        int worse = 0, better = 0, added = 0;
        for (int r = 0; r < cds->rowCount(); ++r) {
            const QString line = lineOf(cds->cellValue(r, code).toString());
            // Δ Atraso, then Δ Custo, in the line's order (the demo's history
            // changes the costs).
            qsizetype from = 0;
            for (const QString &field : { u"VARATRASO"_s, u"VARCUSTO"_s }) {
                const Variant value = cds->cellValue(r, cds->FieldByName(field)->Index());
                // The change as the screen words it. For a rise or fall, the arrow and the
                // character after it are kept and the figure is written again from the absolute
                // value, because the arrow already tells the direction.
                QString change = AnCritProj::changeText(value, cds->cellValue(r, mark), 2);
                // The report groups thousands as its other figures do.
                if (change.startsWith(u'▲') || change.startsWith(u'▼'))
                    change = change.left(2)
                        + FormatFloat(u"#,###,##0.00"_s, std::abs(value.toFloat()));
                // A new project's changes are blank, its mark says "novo".
                const qsizetype at
                    = change == u"novo" ? line.lastIndexOf(change) : line.indexOf(change, from);
                QVERIFY2(at >= 0, qPrintable(field + u": "_s + change + u" | "_s + line));
                // The search for the second change starts after the first, so a cost change equal
                // to the delay change is not found in the delay's column.
                if (change != u"novo")
                    from = at + change.size();
                // Counted on one of the two fields, so that each project adds to one counter once.
                if (field == u"VARCUSTO") {
                    worse += change.startsWith(u'▲');
                    better += change.startsWith(u'▼');
                    added += change == u"novo";
                }
            }
        }
        QVERIFY(worse > 0 && better > 0 && added > 0);
        QVERIFY(text.contains(u"CPI e SPI da filial nas últimas análises"_s));
        // The dates under the chart's axis: today's, then the last twelve.
        QVERIFY(text.contains(QDate::currentDate().toString(u"dd/MM/yyyy"_s)));
        QVERIFY(text.contains(u"(hoje)"_s));
        // Twelve numbers, the latest included: with 15 as the latest, 15 down to 4, each expected
        // as a date label.
        for (int n = latest.toInt(); n > latest.toInt() - 12; --n) {
            const QString label = dayOf(QString::number(n)).toString(u"dd/MM/yyyy"_s);
            QVERIFY2(text.contains(label), qPrintable(label));
        }
        // Takes the comparison off again, so that the tests that follow find the viewer without
        // one.
        viewer()->CompararCom(QString(), {});
    }

    // Another branch's analyses are not the operator's to print.
    void comparedAnalysisOfAnotherBranchRefused()
    {
        const QString own = viewer()->medFilial->text();
        const QString ownName = viewer()->edtFilial->text(); // a change of code clears it
        // The lowest code among the other branches, so the choice is the same on each run.
        const QString other
            = firstValue(u"SELECT MIN(CDFILIAL) FROM FILIAL WHERE CDFILIAL <> ?"_s, { m_branch });
        QVERIFY(!other.isEmpty());
        viewer()->medFilial->setText(other);
        runDesigner([&](TReportDesignerWindow *window) {
            const auto found
                = window->layoutList()->findItems(u"Análise comparada"_s, Qt::MatchStartsWith);
            QCOMPARE(found.size(), 1);
            window->layoutList()->setCurrentItem(found.first());
            // Refused before the file is asked for.
            window->button(TReportDesignerDialog::Action::Pdf)->click();
        });
        // The code goes back before the name, because setting the code clears the name.
        viewer()->medFilial->setText(own);
        viewer()->edtFilial->setText(ownName);
        // This is the only message. No answer was queued, so a file dialog would also show up as
        // unexpected.
        QCOMPARE(m_seam->messageTexts(),
                 QStringList({ u"Somente operadores da filial %1 consultam e registram as "
                               "análises dela."_s.arg(other) }));
    }

    // Beside the report's own layouts, the list as the viewer shows it: its
    // rows in the screen's sort (not the report query's), its filter in words.
    void listAsShownFromTheReportScreen()
    {
        // Uses the rows that the filter confirmed in an earlier test left in the viewer.
        TClientDataSet *cds = viewer()->cdsProjeto;
        QVERIFY(cds->Active() && cds->RecordCount() > 10);
        TDBGrid *grid = viewer()->dbgPadrao;
        grid->sortByColumn(grid->dataColOf(u"NMPROJETO"_s), false);
        grid->sortByColumn(grid->dataColOf(u"NMPROJETO"_s), false);
        QStringList listed;
        // Read after the sorting, so the expected order is whatever the grid ended up showing.
        for (cds->First(); !cds->Eof(); cds->Next())
            listed << cds->FieldByName(u"CDPROJETO"_s)->AsString();
        cds->First();
        const QString pdf = m_dir.filePath(u"lista.pdf"_s);
        runDesigner([&](TReportDesignerWindow *window) {
            const auto found = window->layoutList()->findItems(listLayout, Qt::MatchExactly);
            QCOMPARE(found.size(), 1);
            window->layoutList()->setCurrentItem(found.first());
            m_seam->nextPath = pdf;
            m_seam->queueDialog(mrOk);
            window->button(TReportDesignerDialog::Action::Pdf)->click();
        });
        // The sort is dropped before the checks, so that a failing one does not leave it to later
        // tests.
        cds->setSortKeys({});
        QCOMPARE(m_seam->messageTexts(),
                 QStringList { u"Relatório gravado em %1."_s.arg(QDir::toNativeSeparators(pdf)) });
        const QString text = pdfText(pdf);
        // Each code has to be found after the one before it, which proves the order as well as the
        // presence. Starting at -1 lets a match at position 0 pass, while a code not found also
        // gives -1 and fails.
        qsizetype last = -1;
        for (const QString &code : std::as_const(listed)) {
            // Matches the code as a whole word: 12 is not found inside 123 or A12.
            const qsizetype at = text.indexOf(QRegularExpression(
                u"(?<![\\w])"_s + QRegularExpression::escape(code) + u"(?![\\w])"_s));
            QVERIFY2(at > last, qPrintable(code));
            last = at;
        }
        // Runs of spaces and line breaks become single spaces, so a phrase of the heading is found
        // even where the page wraps it.
        const QString flat = text.simplified();
        QVERIFY2(flat.contains(u"Filial: %1 - "_s.arg(m_branch)), qPrintable(flat.left(600)));
        QVERIFY(flat.contains(u"Porte do cliente: Pequeno, Médio, Grande"_s));
        QVERIFY(flat.contains(u"Clientes: todos"_s));
    }

    // The progress box belongs to one build of the pages: it is gone while
    // the person reads the preview, and a build cancelled through it does
    // not cancel the next (the preview builds again on a page setup).
    void progressBoxLastsOneBuild()
    {
        QList<TReportResult> results;
        bool cancelled = false;
        QString rebuilt;
        // Runs while the preview dialog counts as open: the designer's click has not returned yet,
        // and the job can be printed as often as needed.
        m_seam->look = [&](QWidget *parent, QObject *subject) {
            auto *job = qobject_cast<TReportJob *>(subject);
            QVERIFY(job);
            // Fires when events are next handled, which has to be during the first build for its
            // box to be found and cancelled. The flag records that this really happened, as
            // otherwise the test would prove nothing.
            QTimer::singleShot(0, parent, [&] {
                if (auto *box = parent->findChild<QProgressDialog *>(u"dlgReportProgress"_s)) {
                    box->cancel();
                    cancelled = true;
                }
            });
            // The same job is built twice: the first is cancelled through its box, the second has
            // to run to the end.
            for (const QString &name : { u"cancelada.pdf"_s, u"refeita.pdf"_s }) {
                QPrinter printer(QPrinter::HighResolution);
                job->setUpPrinter(&printer);
                printer.setOutputFormat(QPrinter::PdfFormat);
                printer.setOutputFileName(m_dir.filePath(name));
                results << job->print(&printer);
            }
            rebuilt = pdfText(m_dir.filePath(u"refeita.pdf"_s));
            QTest::qWait(800); // longer than the box waits before it shows
            // Checked while the preview is still open, since a box left over from a build would
            // appear on top of what the person reads.
            QCOMPARE(visibleProgressBoxes(), QList<QProgressDialog *>());
        };
        runDesigner([&](TReportDesignerWindow *window) {
            window->layoutList()->setCurrentRow(0);
            m_seam->queueDialog(mrOk);
            window->button(TReportDesignerDialog::Action::Preview)->click();
        });
        QVERIFY(cancelled);
        // The order matters: cancelled first, then done.
        QCOMPARE(results, QList<TReportResult>({ TReportResult::Cancelled, TReportResult::Done }));
        QVERIFY2(rebuilt.contains(QStringLiteral("Total geral (")), qPrintable(rebuilt.right(500)));
        QCOMPARE(visibleProgressBoxes(), QList<QProgressDialog *>());
    }

    void exportStartsInAFolderThatExists_data()
    {
        QTest::addColumn<bool>("documents");
        QTest::newRow("Documents there: in it") << true;
        QTest::newRow("no Documents: the home folder") << false;
    }

    // Not the process's working folder, where the file dialog goes for a
    // folder that does not exist.
    void exportStartsInAFolderThatExists()
    {
        QFETCH(bool, documents);
        QTemporaryDir home;
        // Read before they are changed; a null value means the variable was not set, which differs
        // from set but empty.
        const QByteArray oldHome = qgetenv("HOME"), oldConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("HOME", QFile::encodeName(home.path()));
        // The config folder moves too, because Qt looks there for the user's own setting of the
        // documents folder, which could point outside the temporary home.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(u".config"_s)));
        // Restores the environment even when a check below returns early. An unset variable is
        // removed again and not set to an empty text.
        const auto restore = qScopeGuard([&] {
            qputenv("HOME", oldHome);
            if (oldConfig.isNull())
                qunsetenv("XDG_CONFIG_HOME");
            else
                qputenv("XDG_CONFIG_HOME", oldConfig);
        });
        if (documents)
            QVERIFY(QDir(home.path()).mkdir(u"Documents"_s));
        QString suggested;
        // Takes the suggestion as the dialog opens; the seam calls this before it looks at the
        // answer, so the cancel queued below does not get in the way.
        m_seam->look = [&](QWidget *, QObject *subject) {
            if (auto *request = qobject_cast<TReportFileRequest *>(subject))
                suggested = request->suggestedPath;
        };
        runDesigner([&](TReportDesignerWindow *window) {
            window->layoutList()->setCurrentRow(2);
            m_seam->queueDialog(mrCancel);
            window->button(TReportDesignerDialog::Action::Csv)->click();
        });
        QCOMPARE(QFileInfo(suggested).absolutePath(),
                 documents ? home.filePath(u"Documents"_s) : home.path());
        // The suggested name is made up of the report's code, a word for the layout and the
        // extension of the button pressed.
        QCOMPARE(QFileInfo(suggested).fileName(), u"MQA081 projetos.csv"_s);
    }

    // A screen reader hears the codes, not only what they are.
    void codesAreHeard()
    {
        QPointer<Cli_mqa08100::TfrmRelAnaliseCritProj> report
            = TForm::Create<Cli_mqa08100::TfrmRelAnaliseCritProj>();
        // Earlier tests created the filter dialog; its label is one of the three checked.
        QVERIFY(Cli_mqa08010::frmFiltroVisualizaPrj);
        const std::pair<QLabel *, QString> labels[] = {
            { report->lblCodRel, u"Código do relatório: MQA081"_s },
            { viewer()->lblCodTela, u"Código da tela: "_s + viewer()->lblCodTela->text() },
            { Cli_mqa08010::frmFiltroVisualizaPrj->lblCodTela,
              u"Código da tela: "_s + Cli_mqa08010::frmFiltroVisualizaPrj->lblCodTela->text() },
        };
        // The label shows the bare code, while its accessible name must have both the description
        // and the code.
        for (const auto &[label, heard] : labels) {
            QVERIFY(!label->text().isEmpty());
            QAccessibleInterface *a = QAccessible::queryAccessibleInterface(label);
            QVERIFY(a);
            QCOMPARE(a->text(QAccessible::Name), heard);
        }
        delete report;
    }

    // Runs last: with the viewer's list closed the list layout prints
    // nothing and says why.
    void emptyScreenListIsNotPrinted()
    {
        // Only the viewer's list is closed; the report form below is still created as usual.
        viewer()->cdsProjeto->Close();
        QPointer<Cli_mqa08100::TfrmRelAnaliseCritProj> report
            = TForm::Create<Cli_mqa08100::TfrmRelAnaliseCritProj>();
        const QList<TReportLayout> layouts = report->rpddPadrao->Layouts(report);
        // Picked by its flag, so neither the layout's name nor its place in the list matters here.
        const auto screen = std::find_if(layouts.cbegin(), layouts.cend(),
                                         [](const TReportLayout &l) { return l.screenRows; });
        QVERIFY(screen != layouts.cend());
        // Run directly, without the designer window. No answer is queued, because the refusal has
        // to come before a file is asked for.
        report->rpddPadrao->Run(*screen, TReportDesignerDialog::Action::Pdf, report);
        QCOMPARE(m_seam->messageTexts(),
                 QStringList { u"A lista da tela está vazia: não há o que imprimir."_s });
        QVERIFY(m_seam->dialogs().isEmpty());
        delete report;
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc file is included after it
// because the Q_OBJECT class is defined in this source and not in a header.
QTEST_MAIN(tst_ReportForm)
#include "tst_reportform.moc"
