// The filter dialog of screen MQA08010 with the real viewer on the offscreen
// platform, against a real application server on loopback over a demo
// database that the client reads (read-only) for its lookups: SQLite, or with
// MQA_FILTER_DRIVER=QPSQL (QIBASE) a database of its own on the PostgreSQL
// server of MQA_TEST_PG (the Firebird server of MQA_TEST_FB). Only the person
// is scripted.

#include <appserver.h>
#include <edits.h>
#include <fbtest.h>
#include <messages.h>
#include <pagecontrol.h>
#include <sqlread.h>

#include <Cli_mqa08000.h>
#include <Cli_mqa08010.h>
#include <adoibquery.h>
#include <anacritproj.h>
#include <application.h>
#include <btnpesquisa.h>
#include <busyanimation.h>
#include <buttons.h>
#include <containers.h>
#include <dataset.h>
#include <dateeditplus.h>
#include <dbgrid.h>
#include <dtmdbgeral.h>
#include <filtropadrao.h>
#include <formats.h>
#include <formloader.h>
#include <login.h>
#include <moduleruntime.h>
#include <netsession.h>
#include <scriptedpersonseam.h>

#include <QApplication>
#include <QMainWindow>
#include <QMdiArea>
#include <QPointer>
#include <QRadioButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

using namespace Qt::StringLiterals;

using namespace Cli_mqa08010;
using Cli_mqa08000::TfrmVisualizaProjeto;

namespace {

using Dialog = TfrmFiltroVisualizaPrj;

// The person's choices, written compactly: situations "T" (Todas) and
// "APCSE", types "12345", sizes "PMG"; a date is days after the base day,
// 0 for an empty edit. A list without keys is a "Lista" with nothing chosen.
struct Choices
{
    // The defaults are the choices the dialog itself shows on its first opening, so Choices()
    // stands for a valid filter that passes the checks. Tests start from it and alter the members
    // they are about.
    QString situacoes = QStringLiteral("AP");
    QString tipos = QStringLiteral("2");
    QString portes = QStringLiteral("P");
    // Offset 0 is taken for "no date", so the base day itself can't be asked for. Negative offsets
    // are allowed and mean days before it.
    int inicio = 0;
    int fim = 0;
    std::optional<QStringList> gerentes; // nullopt: "Todos"
    std::optional<QStringList> clientes;
};

} // namespace

// Lets QTest::addColumn and QFETCH carry a Choices inside a QVariant. The macro specialises a
// template of Qt's and has to stand at global scope, which is why the unnamed namespace is closed
// above and opened again below.
Q_DECLARE_METATYPE(Choices)

namespace {

// A fixed day keeps the expected dates in the tables constant: offset 5 is 2024-01-06 and offset
// 40 is 2024-02-10, whatever day the tests run.
const QDate baseDay(2024, 1, 1);

// Turns an offset of Choices into the floating-point date that the date edits take. 0.0 is their
// empty value, so offset 0 maps straight to it and doesn't pass through the base day.
double dayOle(int offset)
{
    return offset == 0 ? 0.0 : DateToOle(baseDay.addDays(offset));
}

// Every encoded variable in the service's wire order (group code left out).
QStringList encodedState()
{
    // Dates are turned into ISO days so that a failed comparison can be read. An empty date stays
    // "0", which keeps it distinct from a real day.
    auto date = [](double d) {
        return d == 0 ? QStringLiteral("0") : OleToDateTime(d).date().toString(Qt::ISODate);
    };
    // The order is part of the test: encodedFilter_data builds its expected lists in the same
    // sequence, with the branch in front. Note that situations four and five come after the types,
    // not beside the first three.
    return { stFilial,  date(dtInicial), date(dtFinal), stTData, stCdOperador, stTCdOperador,
             stSit1,    stSit2,          stSit3,        stIdp1,  stIdp2,       stIdp3,
             stIdp4,    stIdp5,          stSit4,        stSit5,  stCdCliente,  stTCdCliente,
             stPequeno, stMedio,         stGrande };
}

// A copy of the flags the dialog keeps for its next showing. Tests take it before an action and
// compare afterwards to prove that a refused or failed confirmation left them alone. The client
// selection is text and is compared separately through Filtro.stCliente.
QList<bool> remembered()
{
    const TRecordFilter &f = Filtro;
    return { f.boTodas,     f.boAndamento,     f.boPendente,    f.boConcluido,   f.boCorretiva,
             f.boEvolutiva, f.boEspecificacao, f.boHomologacao, f.boOperacional, f.boSuspenso,
             f.boCancelado, f.boPequeno,       f.boMedio,       f.boGrande };
}

QString selectionOf(const QStringList &keys)
{
    // The loop below takes each key by value because replace() changes the string in place, and
    // the caller's list must stay as it was.
    QStringList quoted;
    for (QString k : keys)
        quoted << QLatin1Char('\'') + k.replace(QLatin1Char('\''), QStringLiteral("''"))
                + QLatin1Char('\'');
    return quoted.join(QLatin1Char(','));
}

} // namespace

// The tests share one server, one viewer and one dialog, and Qt Test runs them in the order of
// declaration. The first needs a dialog that doesn't exist yet and the last stops the server, so
// new tests belong between them. The others set up the state they need, because the dialog and its
// global variables carry over from test to test.
class tst_Filter : public QObject
{
    Q_OBJECT

private:
    AppServer m_server;
    QString m_driver;
    // The saved options go to a temporary directory, which is removed with the test object, so a
    // run neither reads nor changes the options of the person at the machine.
    QTemporaryDir m_options;
    // Plays the person: it answers modal forms and lookup lists from queues and records the
    // messages shown. Created in initTestCase and deleted in cleanupTestCase, after the forms and
    // the main window.
    TScriptedPersonSeam *m_seam = nullptr;
    QMainWindow *m_main = nullptr;
    // Owned by the main window as its central widget, so it isn't deleted separately.
    QMdiArea *m_mdi = nullptr;
    // This and the three codes below are read from the demo data in initTestCase, so the tests
    // contain no fixed codes of their own.
    QString m_branch;
    QString m_manager; // an active operator who manages projects of the branch
    QString m_client; // a client with projects of the branch
    QString m_group; // a project group with projects of the branch

    // Reads the module's global pointer afresh on each call. It may be used once initTestCase has
    // created the viewer.
    TfrmVisualizaProjeto *viewer() const { return Cli_mqa08000::frmVisualizaProjeto; }

    static void settle()
    {
        // Handling one event can post others, so a single pass may leave work behind. Three passes
        // let short chains run out.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    // The expected values are read through a connection with a name of its own, apart from the one
    // the client opens with OpenDBGeral.
    QSqlDatabase readDb() const { return m_server.database(QStringLiteral("wire-filter-read")); }
    QSqlQuery sql(const QString &text, const QVariantList &binds = {}) const
    {
        return testsupport::query(readDb(), text, binds);
    }
    QString firstValue(const QString &text, const QVariantList &binds = {}) const
    {
        return testsupport::firstValue(readDb(), text, binds);
    }

    // Sets the dialog as the person would; lists through the real lookup.
    void apply(Dialog *d, const Choices &c)
    {
        // "Todas" comes before the five single situations because a click on one of those clears
        // it. In the other order, the last word would not be with the person's final click.
        d->ckbTodas->setChecked(c.situacoes.contains(u'T'));
        const std::pair<TCheckBox *, char16_t> situations[] = { { d->ckbAndamento, u'A' },
                                                                { d->ckbPendente, u'P' },
                                                                { d->ckbConcluido, u'C' },
                                                                { d->ckbSuspenso, u'S' },
                                                                { d->ckbCancelado, u'E' } };
        // The loop compares the state as it is at that moment and clicks where it differs. Boxes
        // that the dialog's own rule has already changed are therefore not clicked back, and real
        // clicks make that rule run.
        for (const auto &[box, code] : situations) {
            if (box->isChecked() != c.situacoes.contains(code))
                box->click();
        }
        // With no situation wanted, "Todas" must be off too. A click takes it off as the person
        // would, and situationRule shows that this leaves none of the boxes checked.
        if (c.situacoes.isEmpty() && d->ckbTodas->isChecked())
            d->ckbTodas->click();
        const std::pair<TCheckBox *, char16_t> types[] = { { d->ckbCorretiva, u'1' },
                                                           { d->ckbEvolutiva, u'2' },
                                                           { d->ckbEspecificacao, u'3' },
                                                           { d->ckbOperacional, u'4' },
                                                           { d->ckbHomologacao, u'5' } };
        // Types and sizes are simply set to the wanted state; the sequence of clicks that matters
        // for the situations plays no part here.
        for (const auto &[box, code] : types)
            box->setChecked(c.tipos.contains(code));
        const std::pair<TCheckBox *, char16_t> sizes[]
            = { { d->chbPequeno, u'P' }, { d->chbMedio, u'M' }, { d->chbGrande, u'G' } };
        for (const auto &[box, code] : sizes)
            box->setChecked(c.portes.contains(code));
        // An offset of 0 empties the edit, so dates from an earlier showing don't survive into
        // this one.
        d->depIniPlan->setDate(dayOle(c.inicio));
        d->depFinPlan->setDate(dayOle(c.fim));
        chooseList(d->rbtTdGerente, d->rbtListaGer, d->btpGerente, c.gerentes);
        chooseList(d->rbtClienteTd, d->rbtClienteLt, d->btpCliente, c.clientes);
    }
    void chooseList(TRadioButton *todos, TRadioButton *lista, TBtnPesquisa *button,
                    const std::optional<QStringList> &keys)
    {
        if (!keys) {
            todos->click();
            return;
        }
        todos->click(); // start from an empty selection
        lista->click();
        // The keys must be queued before the click, because the lookup asks for its answer while
        // the click is still being handled. For an empty list the button isn't pressed, which
        // leaves "Lista" chosen with no keys.
        if (!keys->isEmpty()) {
            m_seam->queueKeys(*keys);
            button->click();
        }
    }

    // One showing of the dialog: script runs while it is shown; the result
    // is what the factory returned.
    bool showDialog(const std::function<void(Dialog *)> &script)
    {
        // The script is queued before the factory is called, because the dialog is modal and the
        // call returns after it has closed. That is also why the lambda may capture by reference.
        m_seam->queueModal([&](QWidget *form) {
            auto *d = qobject_cast<Dialog *>(form);
            // A failing QVERIFY in here leaves just this lambda and not the test function, though
            // the test is still marked as failed. The same holds for checks inside the scripts.
            QVERIFY(d);
            script(d);
            // A confirmed dialog has already hidden itself. One that is still visible, because the
            // script did nothing or a check refused, is closed with "Sair" so that the modal call
            // can end.
            if (d->isVisible())
                d->sbtSair->click();
        });
        // True for a confirmed filter and false when the dialog was closed without one. A refused
        // confirmation therefore also comes back as false, since showDialog closes the dialog
        // afterwards.
        return CriaFiltroVisualiza();
    }
    // Confirms the choices; after runs while the dialog is still shown.
    bool confirm(const Choices &c, const std::function<void(Dialog *)> &after = {})
    {
        // The after callback runs directly after the click on "OK" and before the fallback "Sair",
        // so it can tell a dialog that stayed open from one that closed itself.
        return showDialog([&](Dialog *d) {
            apply(d, c);
            d->sbtConfirma->click();
            if (after)
                after(d);
        });
    }

    // Tests that look at the dialog may run alone.
    Dialog *dialog()
    {
        // The form exists after its first showing and outlives it hidden, so an empty showing is
        // enough to create it. Callers get a dialog that isn't visible and can inspect its
        // properties.
        if (!frmFiltroVisualizaPrj)
            showDialog([](Dialog *) {});
        return frmFiltroVisualizaPrj;
    }

    QStringList listedProjects() const
    {
        QStringList codes;
        TClientDataSet *cds = viewer()->cdsProjeto;
        // A closed table gives an empty list, so callers that must tell "closed" from "open
        // without rows" check Active() themselves.
        if (!cds->Active())
            return codes;
        // Walks the viewer's own data set, so its cursor ends behind the last row. The order of
        // the rows is kept, and serverGetsTheFilter compares it too.
        for (cds->First(); !cds->Eof(); cds->Next())
            codes << cds->FieldByName(QStringLiteral("CDPROJETO"))->AsString();
        return codes;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_options.isValid());
        // Without the variable the tests run on SQLite. The driver is kept in a member because the
        // SQL for the expected period depends on it.
        m_driver = qEnvironmentVariable("MQA_FILTER_DRIVER", QStringLiteral("QSQLITE"));
        const QString server = testsupport::serverText(m_driver);
        // Leaves initTestCase early when the chosen driver has no server to talk to. Qt Test then
        // skips the tests but still calls cleanupTestCase.
        MQA_SKIP_WITHOUT_SERVER(m_driver, server);
        const QString error = m_server.start(m_driver, server, 300);
        if (!error.isEmpty())
            QFAIL(qPrintable(error));
        const QString operatorCode = m_server.operatorCode();
        QVERIFY(!operatorCode.isEmpty());
        const TLoginResult login
            = Login(m_server.host(), m_server.port(), operatorCode, m_server.password());
        // The session gets token, operator and branch of this login before any form is made. The
        // viewer takes its branch from there, as the comparison with medFilial below confirms.
        TNetSession::setLogin(login.token, login.operatorCode, login.branch);
        m_branch = login.branch;
        // Groups by the one selected column and puts the code with the most projects first, with
        // the code itself breaking ties. The first row is thus the same on each run and is likely
        // to leave the filters something to find.
        const QString byCount = QStringLiteral(" GROUP BY 1 ORDER BY COUNT(*) DESC, 1");
        m_manager
            = firstValue(QStringLiteral("SELECT p.CDOPERESPRJ FROM PROJETO p JOIN OPERADOR o "
                                        "ON o.CDOPERADOR = p.CDOPERESPRJ WHERE p.CDFILIAL = ? "
                                        "AND o.IDOPERATIVO = 'A'")
                             + byCount,
                         { m_branch });
        m_client = firstValue(QStringLiteral("SELECT CDCLIENTE FROM PROJETO WHERE CDFILIAL = ?")
                                  + byCount,
                              { m_branch });
        // Projects without a group are left out, or the group of the missing values might well be
        // the largest and be picked.
        m_group = firstValue(QStringLiteral("SELECT CDGRUPOPROJ FROM PROJETO WHERE CDFILIAL = ? "
                                            "AND CDGRUPOPROJ IS NOT NULL")
                                 + byCount,
                             { m_branch });
        // Stops here if the demo data lacks one of them. With an empty code the later tests would
        // fail in ways that are harder to read.
        QVERIFY(!m_manager.isEmpty() && !m_client.isEmpty() && !m_group.isEmpty());

        OpenDBGeral(m_server.clientDatabase());
        // Must happen before savedOptionsCarryTheManagers presses the save button, which writes to
        // this file.
        TfrmFiltroPadrao::setOptionsFile(m_options.filePath(QStringLiteral("opcoes.ini")));

        m_seam = new TScriptedPersonSeam;
        m_main = new QMainWindow;
        m_mdi = new QMdiArea(m_main);
        m_main->setCentralWidget(m_mdi);
        m_main->resize(1200, 800);
        m_main->show();
        // The keyboard and focus tests need an active window, so the main window is activated
        // explicitly and the next line waits until that has happened.
        QApplication::setActiveWindow(m_main);
        QVERIFY(QTest::qWaitForWindowActive(m_main));
        // Main form, MDI area and server address are all set before the package is loaded and the
        // viewer created.
        Application()->setMainForm(m_main);
        Application()->setMdiArea(m_mdi);
        TNetSession::setServer(m_server.host(), m_server.port());

        // The package is found through MQA_BUILD_DIR, so that variable must point to the build
        // directory. Without it the path would start at /modules and the load would fail.
        QVERIFY(ModuleRuntime::LoadPackage(qEnvironmentVariable("MQA_BUILD_DIR")
                                           + QStringLiteral("/modules/libPkg_mqa08000.so")));
        Cli_mqa08000::CriaVisualizaProjeto();
        QVERIFY(viewer());
        QCOMPARE(viewer()->medFilial->text(), m_branch);
        // Opening the viewer must not bring up a message. One here would point to a failed lookup
        // or call before any test has run.
        QVERIFY(m_seam->messageTexts().isEmpty());
    }

    void cleanupTestCase()
    {
        // initTestCase can end before the main window is made, for instance when no server is
        // available. The seam is created directly before the window with no way out in between, so
        // there is nothing to free in that case.
        if (!m_main)
            return;
        // The order counts: the forms go first, pending events are handled while the modules are
        // still in place, and then the modules are finalized. The seam goes last, so it is still
        // there for anything shown while the forms close.
        Application()->FreeForms();
        settle();
        ModuleRuntime::FinalizeAll();
        delete m_main;
        delete m_seam;
    }

    // Qt Test calls this before each test and each data row, so messages and lookup choices
    // recorded by one case aren't counted in the next.
    void init() { m_seam->clear(); }
    void cleanup()
    {
        // Fails the case if the seam met something that no script had announced, and lists what it
        // was. This catches stray dialogs in tests that don't look for them.
        QVERIFY2(m_seam->unexpected().isEmpty(), qPrintable(m_seam->unexpected().join(u'\n')));
        // A busy overlay still up after a case means that a call to the server didn't clear it
        // away on its way out.
        QVERIFY(!TBusyOverlay::current());
    }

    // Must run first: the first showing after the module was loaded.
    void firstShowingHasTheDefaults()
    {
        // Holds as long as no earlier test has opened the dialog, since dialog() and showDialog()
        // both create it.
        QVERIFY(!frmFiltroVisualizaPrj);
        QStringList checked;
        // The start values here and below are the opposite of what is expected. If the script
        // didn't run, the comparisons after the showing would fail instead of passing by chance.
        bool gerenteEnabled = true, clienteEnabled = true;
        double inicio = -1, fim = -1;
        QVERIFY(!showDialog([&](Dialog *d) {
            for (QCheckBox *b : d->findChildren<QCheckBox *>())
                if (b->isChecked())
                    checked << b->objectName();
            for (QRadioButton *b : d->findChildren<QRadioButton *>())
                if (b->isChecked())
                    checked << b->objectName();
            gerenteEnabled = d->btpGerente->isEnabled();
            clienteEnabled = d->btpCliente->isEnabled();
            inicio = d->depIniPlan->Date();
            fim = d->depFinPlan->Date();
        }));
        // The search for child widgets returns them in the order of the object tree, check boxes
        // before radio buttons here. Sorting makes the comparison independent of that, so the
        // expected names below are in alphabetical order.
        checked.sort();
        QCOMPARE(checked,
                 QStringList({ u"chbPequeno"_s, u"ckbAndamento"_s, u"ckbEvolutiva"_s,
                               u"ckbPendente"_s, u"rbtClienteTd"_s, u"rbtTdGerente"_s }));
        QVERIFY(!gerenteEnabled && !clienteEnabled);
        QCOMPARE(inicio, 0.0);
        QCOMPARE(fim, 0.0);
        // Read after the dialog was closed: the form stays in memory, hidden, and keeps its
        // controls for the next showing.
        QVERIFY(frmFiltroVisualizaPrj->depIniPlan->Text().isEmpty());
        QVERIFY(!frmFiltroVisualizaPrj->isVisible());
        QVERIFY(!boConfirma);
    }

    void layout_data()
    {
        // Each row names a component, one of its properties and the value wanted. The layout test
        // reads the property by name, so a new detail needs a row and no new code.
        QTest::addColumn<QString>("component");
        QTest::addColumn<QByteArray>("property");
        QTest::addColumn<QVariant>("expected");
        // The row's name is put together from component and property, such as "btpGerente.Title",
        // so a failure says at once what is wrong.
        auto row = [](const char *component, const char *property, const QVariant &expected) {
            QTest::addRow("%s.%s", component, property)
                << QString::fromLatin1(component) << QByteArray(property) << expected;
        };
        // The layout's pixels, as the loader scales them for the running font.
        const TDesignScale scale = designScale(QApplication::font());
        row("frmFiltroVisualizaPrj", "windowTitle",
            QStringLiteral("Filtro Análise Crítica de Projeto"));
        // Left and Top are compared as plain numbers, while the geometries below go through the
        // scale.
        row("frmFiltroVisualizaPrj", "Left", 308);
        row("frmFiltroVisualizaPrj", "Top", 268);
        row("lblCodTela", "text", QStringLiteral("MQA08010"));
        row("grbFiltroPadrao", "geometry", scale.rect(QRect(0, 0, 497, 261)));
        row("panMenu", "geometry", scale.rect(QRect(497, 0, 55, 261)));
        const std::tuple<const char *, const char *, QRect> groups[] = {
            { "grbGerente", "Gerente de Projeto", QRect(6, 8, 163, 88) },
            { "grbSituacao", "Situação", QRect(173, 8, 319, 88) },
            { "grbPeriodo", "Período", QRect(6, 96, 163, 71) },
            { "grbTipoProj", "Tipo de Projeto", QRect(173, 96, 319, 71) },
            { "GroupBox1", "Cliente", QRect(6, 167, 163, 88) },
            { "grbPorte", "Porte do Cliente", QRect(173, 167, 319, 88) },
        };
        for (const auto &[name, caption, geometry] : groups) {
            // The captions contain accented letters, so the literals are read as UTF-8. Names of
            // components are plain ASCII.
            row(name, "Caption", QString::fromUtf8(caption));
            row(name, "geometry", scale.rect(geometry));
        }
        const std::tuple<const char *, const char *, QPoint> controls[] = {
            { "rbtTdGerente", "Todos", { 6, 22 } },
            { "rbtListaGer", "Lista", { 6, 54 } },
            { "ckbTodas", "Todas", { 6, 15 } },
            { "ckbPendente", "Em Planejamento", { 168, 15 } },
            { "ckbAndamento", "Em Andamento", { 6, 40 } },
            { "ckbConcluido", "Concluido", { 168, 40 } },
            { "ckbSuspenso", "Suspenso", { 6, 65 } },
            { "ckbCancelado", "Cancelado", { 168, 65 } },
            { "lblDe", "de", { 6, 18 } },
            { "lblAte", "até", { 6, 43 } },
            { "ckbCorretiva", "Manutenção Corretiva", { 6, 15 } },
            { "ckbEvolutiva", "Manutenção Evolutiva", { 165, 15 } },
            { "ckbEspecificacao", "Especificação", { 6, 40 } },
            { "ckbOperacional", "Operacional", { 115, 40 } },
            { "ckbHomologacao", "Homologação", { 214, 40 } },
            { "rbtClienteTd", "Todos", { 6, 22 } },
            { "rbtClienteLt", "Lista", { 6, 54 } },
            { "chbPequeno", "Pequeno", { 6, 40 } },
            { "chbMedio", "Medio", { 111, 40 } },
            { "chbGrande", "Grande", { 205, 40 } },
        };
        for (const auto &[name, caption, pos] : controls) {
            row(name, "text", QString::fromUtf8(caption));
            // The scale works on rectangles, so the point is wrapped in one of a single pixel and
            // its corner taken back out. Size isn't compared here; captionsFitTheirBoxes checks
            // that the text has room.
            row(name, "pos", scale.rect(QRect(pos, QSize(1, 1))).topLeft());
        }
        row("depIniPlan", "geometry", scale.rect(QRect(36, 15, 121, 21)));
        row("depFinPlan", "geometry", scale.rect(QRect(36, 40, 121, 21)));
        row("depIniPlan", "SaveTime", false);
        row("btpGerente", "geometry", scale.rect(QRect(69, 54, 21, 21)));
        row("btpCliente", "geometry", scale.rect(QRect(69, 54, 21, 21)));
        for (const char *b : { "btpGerente", "btpCliente" })
            row(b, "Hint", QStringLiteral("Pesquisar"));
        row("btpGerente", "Title", QStringLiteral("Gerente do Projeto"));
        row("btpGerente", "EmptyError", QStringLiteral("Não há gerente de projeto cadastrado."));
        row("btpCliente", "Title", QStringLiteral("Cliente"));
        row("btpCliente", "EmptyError", QStringLiteral("Não há cliente cadastrado."));
        row("qryGerente", "SQL",
            QStringList({ u"SELECT CDOPERADOR, NMOPERADOR"_s, u"FROM OPERADOR"_s,
                          u"WHERE IDOPERATIVO = 'A'"_s, u"ORDER BY CDOPERADOR"_s }));
        // All three dialects carry the same statement as the common one, because it uses nothing
        // that differs between the databases.
        for (const char *dialect : { "SQL_ORACLE", "SQL_MSSQL", "SQL_IB" })
            row("qryGerente", dialect,
                QStringList({ u"SELECT CDOPERADOR, NMOPERADOR"_s, u"FROM OPERADOR"_s,
                              u"WHERE IDOPERATIVO = 'A'"_s, u"ORDER BY CDOPERADOR"_s }));
        row("qryCliente", "SQL",
            QStringList({ u"SELECT CDCLIENTE, NMFANTCLIE"_s, u"FROM CLIENTE"_s }));
        // The client query has no text of its own for this dialect, in contrast to the manager
        // query above.
        row("qryCliente", "SQL_IB", QStringList());
    }
    void layout()
    {
        QFETCH(QString, component);
        QFETCH(QByteArray, property);
        QFETCH(QVariant, expected);
        Dialog *d = dialog();
        QVERIFY(d);
        // A search among children doesn't find the form itself, so its own name is handled first.
        QObject *o = component == d->objectName() ? d : d->findChild<QObject *>(component);
        QVERIFY2(o, qPrintable(component));
        // An unknown property yields an invalid QVariant. The check below reports that by name,
        // which keeps a misspelt row apart from a wrong value.
        const QVariant value = o->property(property.constData());
        QVERIFY2(value.isValid(), property.constData());
        QCOMPARE(value, expected);
    }

    void layoutLooks()
    {
        Dialog *d = dialog();
        QVERIFY(d);
        // Captions bold, contents regular.
        for (TGroupBox *g : { d->grbGerente, d->grbSituacao, d->grbPeriodo, d->grbTipoProj,
                              d->GroupBox1, d->grbPorte }) {
            // The design font (8-point "MS Sans Serif") runs as the form's own.
            QVERIFY2(g->font().bold(), qPrintable(g->objectName()));
            QCOMPARE(g->font().family(), d->font().family());
            QCOMPARE(g->font().pointSizeF(), d->font().pointSizeF());
            // Looks at direct children only, to show that the bold font of the group box isn't
            // passed on to its contents.
            for (QWidget *child : g->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
                QVERIFY2(!child->font().bold(), qPrintable(child->objectName()));
        }
        QCOMPARE(d->lblDe->buddy(), d->depIniPlan);
        QCOMPARE(d->lblAte->buddy(), d->depFinPlan);
        QCOMPARE(d->btpGerente->DataSource(), d->dtsGerente);
        QCOMPARE(d->btpCliente->DataSource(), d->dtsCliente);
        QCOMPARE(d->btpGerente->Associate(), d->rbtListaGer);
        QCOMPARE(d->btpCliente->Associate(), d->rbtClienteLt);

        // Tab order: group by group, then the buttons on the right.
        QStringList order;
        const QStringList expected
            = { u"rbtTdGerente"_s, u"rbtListaGer"_s,      u"btpGerente"_s,     u"ckbTodas"_s,
                u"ckbPendente"_s,  u"ckbAndamento"_s,     u"ckbConcluido"_s,   u"ckbSuspenso"_s,
                u"ckbCancelado"_s, u"depIniPlan"_s,       u"depFinPlan"_s,     u"ckbCorretiva"_s,
                u"ckbEvolutiva"_s, u"ckbEspecificacao"_s, u"ckbOperacional"_s, u"ckbHomologacao"_s,
                u"rbtClienteTd"_s, u"rbtClienteLt"_s,     u"btpCliente"_s,     u"chbPequeno"_s,
                u"chbMedio"_s,     u"chbGrande"_s };
        // The focus chain is a ring, so the walk ends when it gets back to its start. Widgets on
        // the way that aren't in the expected list, such as inner line edits and the group boxes,
        // are passed over.
        QWidget *w = d->rbtTdGerente;
        do {
            if (expected.contains(w->objectName()) && !order.contains(w->objectName()))
                order << w->objectName();
            w = w->nextInFocusChain();
        } while (w != d->rbtTdGerente);
        QCOMPARE(order, expected);
        for (const QString &name : expected) {
            QWidget *c = d->findChild<QWidget *>(name);
            // In a date edit the keyboard focus goes to the line edit inside, so the policy is
            // checked there.
            if (auto *date = qobject_cast<TDateEditPlus *>(c))
                c = date->lineEdit();
            // In a group of radio buttons Tab reaches the checked one and the
            // arrow keys the others, as everywhere in the toolkit.
            if (auto *radio = qobject_cast<QRadioButton *>(c); radio && !radio->isChecked())
                continue;
            QVERIFY2(c->focusPolicy() & Qt::TabFocus, qPrintable(name));
        }

        // Every control has a name a screen reader can say.
        for (QWidget *c :
             { static_cast<QWidget *>(d->rbtTdGerente), static_cast<QWidget *>(d->rbtListaGer),
               static_cast<QWidget *>(d->btpGerente), static_cast<QWidget *>(d->btpCliente),
               static_cast<QWidget *>(d->rbtClienteTd), static_cast<QWidget *>(d->rbtClienteLt),
               static_cast<QWidget *>(d->depIniPlan), static_cast<QWidget *>(d->depFinPlan) })
            QVERIFY2(!c->accessibleName().isEmpty(), qPrintable(c->objectName()));

        // The lookups' fields and labels.
        const std::tuple<TDataSet *, const char *, int, const char *> fields[] = {
            { d->qryGerente, "CDOPERADOR", 12, "Código" },
            { d->qryGerente, "NMOPERADOR", 40, "Nome" },
            { d->qryCliente, "CDCLIENTE", 21, "Código" },
            { d->qryCliente, "NMFANTCLIE", 50, "Nome" },
        };
        // Field sizes and labels matter for the lookup list, which shows these columns to the
        // person. The labels contain accents and are compared as UTF-8.
        for (const auto &[query, name, size, label] : fields) {
            TField *f = query->FieldByName(QString::fromLatin1(name));
            QCOMPARE(f->Size(), size);
            QCOMPARE(f->DisplayLabel(), QString::fromUtf8(label));
        }
        QCOMPARE(d->qryGerente->FieldByName(QStringLiteral("CDOPERADOR"))->DisplayWidth(), 15);
    }

    // Every caption shows whole inside its control, and every control of a
    // group box lies inside the box's border, below its caption (ctest runs
    // this again under QT_SCALE_FACTOR=1.5).
    void captionsFitTheirBoxes()
    {
        Dialog *d = dialog();
        QVERIFY(d);
        // Faults are collected and reported together at the end, so one run shows every control
        // that needs moving and not just the first.
        QStringList faults;
        for (TGroupBox *g : d->findChildren<TGroupBox *>()) {
            // The frame of a group box is taken to run through the middle of its caption. With a
            // font 14 pixels high the border is at 7, and a child whose top is at 8 is a fault
            // while one at 9 is accepted.
            const int border = QFontMetrics(g->font()).height() / 2;
            for (QWidget *c : g->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
                // A nested group box isn't measured as a child, but it gets its own turn in the
                // outer loop, because that search goes through all levels.
                if (c->isHidden() || qobject_cast<TGroupBox *>(c))
                    continue;
                const QRect r = c->geometry();
                // A pixel is kept free at the left, right and bottom. In a box of 163 by 88 a
                // child may cover x from 1 to 161 and y up to 86.
                if (r.top() <= border + 1 || !g->rect().adjusted(1, 0, -1, -1).contains(r))
                    faults << QStringLiteral("%1 at %2,%3 %4x%5 in %6")
                                  .arg(c->objectName())
                                  .arg(r.x())
                                  .arg(r.y())
                                  .arg(r.width())
                                  .arg(r.height())
                                  .arg(g->objectName());
                // The size hint is the width the control wants for its text in the current font. A
                // button narrower than that would cut its caption off.
                if (auto *b = qobject_cast<QAbstractButton *>(c);
                    b && !b->text().isEmpty() && b->sizeHint().width() > b->width())
                    faults << QStringLiteral("%1 needs %2 pixels, has %3")
                                  .arg(b->text())
                                  .arg(b->sizeHint().width())
                                  .arg(b->width());
            }
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));
    }

    void messages_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        // The key serves both as the name of the row and as the argument for the lookup. Two texts
        // differ from what their key suggests: "Gerente" gives "Operador", which
        // managerAndClientLists finds again as the lookup's title.
        const std::pair<const char *, const char *> lines[] = {
            { "DataIni_inf", "Data inicial deve ser informada." },
            { "DataFim_inf", "Data final deve ser informada." },
            { "Gerente_inf", "Gerente deve ser informado." },
            { "Sit_inf", "Situação deve ser informada." },
            { "Tipo_inf", "Tipo do projeto deve ser informado." },
            { "Gerente", "Operador" },
            { "DATA_MAIOR", "Data final deve ser maior ou igual a data inicial." },
            { "Cliente", "Cliente" },
            { "Cliente_inf", "Cliente deve ser informado." },
            { "Porte_inf", "Porte do cliente deve ser informado." },
        };
        for (const auto &[key, text] : lines)
            QTest::newRow(key) << QString::fromLatin1(key) << QString::fromUtf8(text);
    }
    void messages()
    {
        QFETCH(QString, key);
        QFETCH(QString, text);
        QVERIFY(dialog());
        QCOMPARE(dialog()->msgPadrao->Msg(key), text);
    }

    void situationRule_data()
    {
        QTest::addColumn<QString>("start"); // boxes checked first, without the rule's clicks
        QTest::addColumn<QStringList>("clicks");
        QTest::addColumn<QString>("expected"); // checked boxes afterwards, as codes
        // The codes are those of Choices. The expected text lists the checked boxes in the order
        // T, A, P, C, S, E, which is the order of the table in situationRule.
        QTest::newRow("Todas clears the five") << "APCSE" << QStringList { u"T"_s } << "T";
        QTest::newRow("then Suspenso clears Todas")
            << "APCSE" << QStringList { u"T"_s, u"S"_s } << "S";
        // Traced: the first click checks A and thereby clears "Todas"; the second unchecks A
        // again. Nothing is left, and "Todas" doesn't come back by itself.
        QTest::newRow("unchecking one of five clears Todas")
            << "T" << QStringList { u"A"_s, u"A"_s } << "";
        QTest::newRow("unchecking Todas leaves none") << "" << QStringList { u"T"_s, u"T"_s } << "";
        QTest::newRow("Todas after two") << "" << QStringList { u"A"_s, u"E"_s, u"T"_s } << "T";
        // Checking the five singly doesn't turn into "Todas". The two aren't the same filter:
        // "Todas" stands for three of the situations, as encodedFilter shows.
        QTest::newRow("five without Todas")
            << "" << QStringList { u"A"_s, u"P"_s, u"C"_s, u"S"_s, u"E"_s } << "APCSE";
    }
    void situationRule()
    {
        QFETCH(QString, start);
        QFETCH(QStringList, clicks);
        QFETCH(QString, expected);
        QString result;
        showDialog([&](Dialog *d) {
            const std::pair<TCheckBox *, QChar> boxes[] = {
                { d->ckbTodas, u'T' },     { d->ckbAndamento, u'A' }, { d->ckbPendente, u'P' },
                { d->ckbConcluido, u'C' }, { d->ckbSuspenso, u'S' },  { d->ckbCancelado, u'E' }
            };
            for (const auto &[box, code] : boxes) {
                // With signals blocked the box takes its state without setting off the dialog's
                // rule, so the start position is exactly the one in the table.
                const QSignalBlocker quiet(box);
                box->setChecked(start.contains(code));
            }
            // Clicks are made one after another, and a code may occur twice to check and uncheck
            // the same box.
            for (const QString &c : clicks) {
                for (const auto &[box, code] : boxes)
                    if (code == c.at(0))
                        box->click();
            }
            for (const auto &[box, code] : boxes)
                if (box->isChecked())
                    result += code;
        });
        QCOMPARE(result, expected);
        QVERIFY(m_seam->messageTexts().isEmpty());
    }

    void managerAndClientLists()
    {
        // The counts are read from the database and compared later with the number of rows the
        // lookup offered, which shows that the list is complete.
        const int operators
            = firstValue(QStringLiteral("SELECT COUNT(*) FROM OPERADOR WHERE IDOPERATIVO = 'A'"))
                  .toInt();
        const int clients = firstValue(QStringLiteral("SELECT COUNT(*) FROM CLIENTE")).toInt();
        QVERIFY(operators > 0 && clients > 0);
        showDialog([&](Dialog *d) {
            d->rbtListaGer->click();
            QVERIFY(d->btpGerente->isEnabled());
            QVERIFY(d->Gerentes().isEmpty());
            // The next click on the lookup button takes this answer. Each queued entry serves one
            // opening of the list.
            m_seam->queueKeys(QStringList { m_manager });
            d->btpGerente->click();
            QCOMPARE(d->Gerentes(), selectionOf({ m_manager }));
            // The list comes back with the current choice ticked.
            m_seam->queueKeys(QStringList { m_manager, QStringLiteral("O'X") });
            d->btpGerente->click();
            QCOMPARE(d->Gerentes(), selectionOf({ m_manager, QStringLiteral("O'X") }));
            // Cancelling keeps what was chosen; the keyboard reaches the lookup.
            m_seam->queueKeys(std::nullopt);
            // The queued nullopt stands for a person who closes the list without choosing. It is
            // opened with the space bar, so this step tests the keyboard route as well.
            d->btpGerente->setFocus();
            QTest::keyClick(d->btpGerente, Qt::Key_Space);
            QCOMPARE(d->Gerentes(), selectionOf({ m_manager, QStringLiteral("O'X") }));
            d->rbtTdGerente->click();
            QVERIFY(!d->btpGerente->isEnabled());
            QVERIFY(d->Gerentes().isEmpty());
            d->rbtListaGer->click();
            QVERIFY(d->btpGerente->isEnabled());
            QVERIFY(d->Gerentes().isEmpty());

            d->rbtClienteLt->click();
            QVERIFY(d->btpCliente->isEnabled());
            m_seam->queueKeys(QStringList { m_client });
            d->btpCliente->click();
            QCOMPARE(d->Clientes(), selectionOf({ m_client }));
            d->rbtClienteTd->click();
            QVERIFY(!d->btpCliente->isEnabled());
            QVERIFY(d->Clientes().isEmpty());
        });
        const QList<TScriptedPersonSeam::Choice> &choices = m_seam->choices();
        // Three openings for the managers, the cancelled one included, and one for the clients.
        // The client's record is therefore at index 3.
        QCOMPARE(choices.size(), 4);
        QCOMPARE(choices.at(0).title, QStringLiteral("Operador"));
        QCOMPARE(choices.at(0).keyField, QStringLiteral("CDOPERADOR"));
        QCOMPARE(choices.at(0).rowCount, operators);
        // keysIn is what the list was opened with: nothing the first time, the manager chosen
        // before the second time.
        QVERIFY(choices.at(0).keysIn.isEmpty());
        QCOMPARE(choices.at(1).keysIn, QStringList { m_manager });
        QCOMPARE(choices.at(3).title, QStringLiteral("Cliente"));
        QCOMPARE(choices.at(3).keyField, QStringLiteral("CDCLIENTE"));
        QCOMPARE(choices.at(3).rowCount, clients);
        // Active operators in code order.
        TADOIBQuery *q = frmFiltroVisualizaPrj->qryGerente;
        QStringList codes;
        for (q->First(); !q->Eof(); q->Next())
            codes << q->FieldByName(QStringLiteral("CDOPERADOR"))->AsString();
        // The order of the query is compared with plain character order, so a database that sorts
        // by other rules would show up here.
        QStringList sorted = codes;
        std::sort(sorted.begin(), sorted.end());
        QCOMPARE(codes, sorted);
        QVERIFY(!codes.contains(
            firstValue(QStringLiteral("SELECT CDOPERADOR FROM OPERADOR WHERE IDOPERATIVO = 'I'"))));
    }

    // No mouse: Return on any control is "OK", Escape is "Sair", and the
    // buttons on the right are reached with Tab.
    void keyboard_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("focus");
        QTest::addColumn<bool>("confirmed");
        // The focus column names the control that receives the key, one of each kind: check box,
        // date edit and radio button. The last column says whether the filter is confirmed or the
        // dialog left.
        QTest::newRow("Return on a check box") << int(Qt::Key_Return) << "ckbAndamento" << true;
        QTest::newRow("Enter on a date") << int(Qt::Key_Enter) << "depIniPlan" << true;
        QTest::newRow("Return on a radio button") << int(Qt::Key_Return) << "rbtTdGerente" << true;
        QTest::newRow("Escape on a check box") << int(Qt::Key_Escape) << "chbPequeno" << false;
    }
    void keyboard()
    {
        QFETCH(int, key);
        QFETCH(QString, focus);
        QFETCH(bool, confirmed);
        // The variable is global and keeps its value from an earlier showing, so it is reset
        // before this one.
        boConfirma = false;
        bool hidden = false;
        QStringList buttons;
        const bool result = showDialog([&](Dialog *d) {
            // The default choices pass all checks. Return can then confirm, and the test is about
            // the key rather than about the filter.
            apply(d, Choices());
            QWidget *w = d->findChild<QWidget *>(focus);
            if (auto *date = qobject_cast<TDateEditPlus *>(w))
                w = date->lineEdit();
            w->setFocus(Qt::TabFocusReason);
            QTest::keyClick(w, Qt::Key(key));
            // Read inside the script, before showDialog would press "Sair" itself. Otherwise the
            // dialog would be hidden in any case.
            hidden = !d->isVisible();
            for (TSpeedButton *b : std::initializer_list<TSpeedButton *> {
                     d->sbtConfirma, d->btfSaveOpc, d->btfLoadOpc, d->sbtSair })
                if (b->focusPolicy() & Qt::TabFocus)
                    buttons << b->objectName();
        });
        QCOMPARE(result, confirmed);
        QVERIFY(hidden);
        QCOMPARE(boConfirma, confirmed);
        QVERIFY(m_seam->messageTexts().isEmpty());
        if (confirmed)
            QVERIFY(viewer()->cdsProjeto->Active());
        QCOMPARE(buttons,
                 QStringList({ u"sbtConfirma"_s, u"btfSaveOpc"_s, u"btfLoadOpc"_s, u"sbtSair"_s }));
    }

    void checks_data()
    {
        QTest::addColumn<Choices>("choices");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("focus"); // empty: the focus stays where it was
        // Each check has something to object to here, so the message that appears shows which one
        // comes first. The rows after it go on in the same way, and together they fix the order:
        // manager, dates, situation, type, client, size.
        Choices everythingWrong;
        everythingWrong.gerentes = QStringList();
        everythingWrong.clientes = QStringList();
        everythingWrong.inicio = 10;
        everythingWrong.situacoes.clear();
        everythingWrong.tipos.clear();
        everythingWrong.portes.clear();
        QTest::newRow("manager list empty, all else wrong too")
            << everythingWrong << "Gerente deve ser informado."
            << "rbtListaGer";
        Choices c;
        c.inicio = 10;
        QTest::newRow("start without end") << c << "Data final deve ser informada."
                                           << "depFinPlan";
        c = {};
        c.fim = 10;
        QTest::newRow("end without start") << c << "Data inicial deve ser informada."
                                           << "depIniPlan";
        // The end is still 10 from the row before, so the period runs from day 11 to day 10. Equal
        // days are allowed, as the one-day period in encodedFilter_data shows.
        c.inicio = 11;
        QTest::newRow("end before start")
            << c << "Data final deve ser maior ou igual a data inicial."
            << "";
        // The type is missing as well, so this row also proves that the situation is checked
        // before it.
        c = {};
        c.situacoes.clear();
        c.tipos.clear();
        QTest::newRow("no situation") << c << "Situação deve ser informada."
                                      << "ckbTodas";
        c = {};
        c.tipos.clear();
        c.portes.clear();
        QTest::newRow("no type") << c << "Tipo do projeto deve ser informado."
                                 << "";
        c = {};
        c.clientes = QStringList();
        c.portes.clear();
        QTest::newRow("client list empty") << c << "Cliente deve ser informado."
                                           << "rbtClienteLt";
        c = {};
        c.portes.clear();
        QTest::newRow("no size") << c << "Porte do cliente deve ser informado."
                                 << "";
    }
    void checks()
    {
        QFETCH(Choices, choices);
        QFETCH(QString, message);
        QFETCH(QString, focus);

        // A confirmed list to compare against.
        QVERIFY(confirm(Choices()));
        const QStringList listed = listedProjects();
        QVERIFY(!listed.isEmpty());
        // All that a confirmation writes is copied first: the encoded variables, the remembered
        // flags, the client text, the options and the listed projects. After the refusal each of
        // them must be unchanged.
        const QStringList state = encodedState();
        const QList<bool> record = remembered();
        const QString clientRecord = Filtro.stCliente;
        const QStringList options = frmFiltroVisualizaPrj->slOpcoes;
        m_seam->clear();

        boConfirma = false;
        bool stillShown = false;
        QString focused;
        const bool result = showDialog([&](Dialog *d) {
            apply(d, choices);
            // Puts the focus on a control that no check points to. If it is still there
            // afterwards, the check moved nothing; if not, the check moved it on purpose.
            d->chbMedio->setFocus();
            d->sbtConfirma->click();
            stillShown = d->isVisible();
            QWidget *f = d->focusWidget();
            if (f && qobject_cast<TDateEditPlus *>(f->parentWidget()))
                f = f->parentWidget(); // the date edit's own line edit
            focused = f ? f->objectName() : QString();
        });
        QVERIFY(!result); // a refused confirmation is no confirmation
        QVERIFY(stillShown);
        QCOMPARE(m_seam->messageTexts(), QStringList { message });
        // The message must carry the error icon, so a mere notice with the same text would not
        // pass.
        QVERIFY(m_seam->messages().at(0).flags & MB::ICONERROR);
        QCOMPARE(focused, focus.isEmpty() ? QStringLiteral("chbMedio") : focus);
        QCOMPARE(encodedState(), state);
        QCOMPARE(remembered(), record);
        QCOMPARE(Filtro.stCliente, clientRecord);
        QCOMPARE(frmFiltroVisualizaPrj->slOpcoes, options);
        QCOMPARE(listedProjects(), listed);
    }

    void halfTypedDateIsRefused()
    {
        QVERIFY(confirm(Choices()));
        const QStringList state = encodedState();
        m_seam->clear();
        QString focused;
        showDialog([&](Dialog *d) {
            // Complete in form but not a day of the calendar. It is set as text, since a date
            // value could not express it. The end date is valid, so the objection can only concern
            // the start.
            d->depIniPlan->setText(QStringLiteral("31/02/2024"));
            d->depFinPlan->setDate(dayOle(5));
            d->sbtConfirma->click();
            QVERIFY(d->isVisible());
            QWidget *f = d->focusWidget();
            focused = f && f->parentWidget() ? f->parentWidget()->objectName() : QString();
        });
        // Exactly one message is expected, and it must say something. Its wording isn't fixed
        // here.
        QCOMPARE(m_seam->messageTexts().size(), 1);
        QVERIFY(!m_seam->messageTexts().at(0).isEmpty());
        QCOMPARE(focused, QStringLiteral("depIniPlan"));
        QCOMPARE(encodedState(), state);
    }

    void encodedFilter_data()
    {
        QTest::addColumn<Choices>("choices");
        QTest::addColumn<QStringList>("expected"); // encodedState() after the branch
        // Wire order; all managers and clients here (lists: listsAreEncoded).
        auto encoded = [](const QString &inicio, const QString &fim, const QString &tData,
                          const QString &sit, const QString &tipos, const QString &portes) {
            // Gives the letter itself when it is in the set and an empty string when not. This is
            // how a checked and an unchecked box look in the encoded filter.
            auto code = [](const QString &set, char16_t c) {
                return set.contains(QChar(c)) ? QString(QChar(c)) : QString();
            };
            // The empty string and the "T" at the end stand for no list of managers and "all
            // managers". The clients get the same pair further down.
            QStringList s { inicio, fim, tData, QString(), QStringLiteral("T") };
            s << code(sit, u'A') << code(sit, u'P') << code(sit, u'C');
            // The loop runs over the literal's array, which includes the zero at its end. The test
            // for zero keeps that from adding a sixth type.
            for (char16_t t : u"12345")
                if (t)
                    s << code(tipos, t);
            s << code(sit, u'S') << code(sit, u'E') << QString() << QStringLiteral("T");
            s << code(portes, u'P') << code(portes, u'M') << code(portes, u'G');
            return s;
        };
        Choices c;
        QTest::newRow("defaults") << c << encoded(u"0"_s, u"0"_s, u"T"_s, u"AP"_s, u"2"_s, u"P"_s);
        // From here the rows change the same variable step by step, so types and sizes stay at
        // their defaults until a later row sets them.
        c.situacoes = QStringLiteral("T");
        QTest::newRow("Todas sends A, P, C")
            << c << encoded(u"0"_s, u"0"_s, u"T"_s, u"APC"_s, u"2"_s, u"P"_s);
        c.situacoes = QStringLiteral("SE");
        QTest::newRow("suspended and cancelled")
            << c << encoded(u"0"_s, u"0"_s, u"T"_s, u"SE"_s, u"2"_s, u"P"_s);
        c.situacoes = QStringLiteral("APCSE");
        c.tipos = QStringLiteral("12345");
        c.portes = QStringLiteral("PMG");
        QTest::newRow("everything")
            << c << encoded(u"0"_s, u"0"_s, u"T"_s, u"APCSE"_s, u"12345"_s, u"PMG"_s);
        c = {};
        // Start and end on the same day are accepted. With a period given, the flag for "no
        // period" is empty: offset 5 gives 2024-01-06 twice.
        c.inicio = 5;
        c.fim = 5;
        QTest::newRow("one-day period")
            << c << encoded(u"2024-01-06"_s, u"2024-01-06"_s, u""_s, u"AP"_s, u"2"_s, u"P"_s);
        c.fim = 40;
        c.tipos = QStringLiteral("14");
        c.portes = QStringLiteral("MG");
        QTest::newRow("period, types, sizes")
            << c << encoded(u"2024-01-06"_s, u"2024-02-10"_s, u""_s, u"AP"_s, u"14"_s, u"MG"_s);
    }
    void encodedFilter()
    {
        QFETCH(Choices, choices);
        QFETCH(QStringList, expected);
        // Something else first, so every variable must be written anew.
        Choices other;
        other.situacoes = QStringLiteral("CSE");
        other.tipos = QStringLiteral("1345");
        other.portes = QStringLiteral("MG");
        other.inicio = -400;
        other.fim = 900;
        other.gerentes = QStringList { m_manager };
        other.clientes = QStringList { m_client };
        QVERIFY(confirm(other));
        // Makes sure that the first filter really arrived. Without that, finding the lists empty
        // later would prove nothing.
        QCOMPARE(stCdOperador, selectionOf({ m_manager }));
        QCOMPARE(stCdCliente, selectionOf({ m_client }));
        QVERIFY(confirm(choices));
        QVERIFY(m_seam->messageTexts().isEmpty());
        QVERIFY(!frmFiltroVisualizaPrj->isVisible());
        const QStringList state = encodedState();
        // The branch comes from the login and not from the table, so it is compared by itself and
        // the rest after it.
        QCOMPARE(state.first(), m_branch);
        QCOMPARE(state.mid(1), expected);
    }

    void listsAreEncoded()
    {
        Choices c;
        c.gerentes = QStringList { m_manager };
        c.clientes = QStringList { m_client };
        QVERIFY(confirm(c));
        QCOMPARE(stCdOperador, selectionOf({ m_manager }));
        QCOMPARE(stTCdOperador, QString());
        QCOMPARE(stCdCliente, selectionOf({ m_client }));
        QCOMPARE(stTCdCliente, QString());
        // The two selections are remembered in different places: the managers among the options
        // under stGerente, the clients in Filtro. Both are checked because restoring the dialog
        // depends on them.
        QCOMPARE(optionValue(frmFiltroVisualizaPrj->slOpcoes, QStringLiteral("stGerente")),
                 selectionOf({ m_manager }));
        QCOMPARE(Filtro.stCliente, selectionOf({ m_client }));
        // "Todos" after a list.
        c.gerentes.reset();
        c.clientes.reset();
        QVERIFY(confirm(c));
        QCOMPARE(stCdOperador, QString());
        QCOMPARE(stTCdOperador, QStringLiteral("T"));
        QCOMPARE(stCdCliente, QString());
        QCOMPARE(stTCdCliente, QStringLiteral("T"));
        QCOMPARE(optionValue(frmFiltroVisualizaPrj->slOpcoes, QStringLiteral("stGerente")),
                 QString());
        QCOMPARE(Filtro.stCliente, QString());
    }

    // What the server did with each argument, checked against the database.
    void serverGetsTheFilter_data()
    {
        QTest::addColumn<Choices>("choices");
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("where"); // the same filter in SQL, over PROJETO p, CLIENTE c
        const QString defaults = QStringLiteral(
            "p.IDSITPROJETO IN ('A','P') AND p.IDTPPROJETO = '2' AND c.IDPORTECLIE = 'P'");
        // Starts with nothing restricted, so each row below narrows a single criterion and a wrong
        // result points to that one argument.
        Choices all;
        all.situacoes = QStringLiteral("APCSE");
        all.tipos = QStringLiteral("12345");
        all.portes = QStringLiteral("PMG");
        QTest::newRow("everything") << all << QString() << QStringLiteral("1 = 1");
        Choices c = all;
        c.situacoes = QStringLiteral("T");
        QTest::newRow("Todas") << c << QString()
                               << QStringLiteral("p.IDSITPROJETO IN ('A','P','C')");
        c.situacoes = QStringLiteral("SE");
        QTest::newRow("suspended, cancelled")
            << c << QString() << QStringLiteral("p.IDSITPROJETO IN ('S','E')");
        c = all;
        c.tipos = QStringLiteral("13");
        QTest::newRow("types 1 and 3")
            << c << QString() << QStringLiteral("p.IDTPPROJETO IN ('1','3')");
        c.tipos = QStringLiteral("45");
        QTest::newRow("types 4 and 5")
            << c << QString() << QStringLiteral("p.IDTPPROJETO IN ('4','5')");
        c = all;
        c.portes = QStringLiteral("MG");
        QTest::newRow("medium and large")
            << c << QString() << QStringLiteral("c.IDPORTECLIE IN ('M','G')");
        c = all;
        // The code goes into the SQL text when the rows are built. That works because Qt Test
        // builds them after initTestCase, which has read it from the database.
        c.gerentes = QStringList { m_manager };
        QTest::newRow("one manager")
            << c << QString() << QStringLiteral("p.CDOPERESPRJ = '%1'").arg(m_manager);
        c = all;
        c.clientes = QStringList { m_client };
        QTest::newRow("one client")
            << c << QString() << QStringLiteral("p.CDCLIENTE = '%1'").arg(m_client);
        QTest::newRow("project group")
            << all << m_group << QStringLiteral("p.CDGRUPOPROJ = '%1'").arg(m_group);
        c = all;
        // The period runs from 2023-03-07 to 2024-01-31. A project matches when its planned time
        // overlaps the period: it ends on the first day or later and starts on the last day or
        // earlier.
        c.inicio = -300;
        c.fim = 30;
        const QString from = baseDay.addDays(-300).toString(Qt::ISODate);
        const QString until = baseDay.addDays(30).toString(Qt::ISODate);
        // Dates are date-times on PostgreSQL and Firebird, text on SQLite.
        const QString overlaps = m_driver != u"QSQLITE"
            ? QStringLiteral("p.DTFIMPLANPRJ >= DATE '%1' AND p.DTINIPLANPRJ < DATE '%2' + 1")
            : QStringLiteral("substr(p.DTFIMPLANPRJ, 1, 10) >= '%1' AND "
                             "substr(p.DTINIPLANPRJ, 1, 10) <= '%2'");
        // The condition "before the last day plus one" takes in starts at any time on the last
        // day. On SQLite the first ten characters, the ISO day, are compared as text to the same
        // effect.
        QTest::newRow("period") << c << QString() << overlaps.arg(from, until);
        QTest::newRow("defaults") << Choices() << QString() << defaults;
    }
    void serverGetsTheFilter()
    {
        QFETCH(Choices, choices);
        QFETCH(QString, group);
        QFETCH(QString, where);
        QStringList expected;
        // The join with the clients is needed for the size of the client, which isn't stored with
        // the project. The rows come in code order because the comparison below includes the
        // order.
        QSqlQuery q = sql(QStringLiteral("SELECT p.CDPROJETO FROM PROJETO p JOIN CLIENTE c ON "
                                         "c.CDCLIENTE = p.CDCLIENTE WHERE p.CDFILIAL = ? AND ")
                              + where + QStringLiteral(" ORDER BY p.CDPROJETO"),
                          { m_branch });
        while (q.next())
            expected << q.value(0).toString();
        // Only a restriction that keeps some projects and drops others shows
        // that its argument arrived.
        const int total
            = firstValue(QStringLiteral("SELECT COUNT(*) FROM PROJETO WHERE CDFILIAL = ?"),
                         { m_branch })
                  .toInt();
        // An empty expectation would also be met by a server that returns nothing at all, so the
        // case must have at least one project.
        QVERIFY2(!expected.isEmpty(), "the demo data has no project for this case");
        if (where != u"1 = 1")
            QVERIFY2(expected.size() < total, "the case restricts nothing in the demo data");

        // The group is entered in the viewer and not in the dialog, so it is set there before the
        // call and cleared afterwards for the next row.
        viewer()->medGrupProj->setText(group);
        QVERIFY(confirm(choices));
        viewer()->medGrupProj->clear();
        QVERIFY(m_seam->messageTexts().isEmpty());
        QCOMPARE(listedProjects(), expected);
        QVERIFY(viewer()->cdsProjeto->Active());
        // After a successful call the viewer must be on its list page, whatever page was open
        // before.
        QCOMPARE(viewer()->pgcPadrao->ActivePage(), viewer()->tshPadrao);
    }

    void emptyListClosesTheTable()
    {
        Choices c;
        c.inicio = 30000; // 2106: no project is planned that far
        c.fim = 30001;
        // A search without a hit still counts as confirmed: the dialog closes and no message
        // appears. The viewer shows it by closing its table.
        QVERIFY(confirm(c));
        QVERIFY(!viewer()->cdsProjeto->Active());
        QVERIFY(!frmFiltroVisualizaPrj->isVisible());
        QVERIFY(m_seam->messageTexts().isEmpty());
    }

    void planningColumn_data()
    {
        QTest::addColumn<QString>("situacoes");
        QTest::addColumn<QString>("tipos");
        QTest::addColumn<bool>("visible");
        // The column is hidden when "Em Planejamento" is chosen without "Em Andamento",
        // "Concluido" or "Todas". Suspended and cancelled projects don't bring it back.
        QTest::newRow("planning only") << "P"
                                       << "2" << false;
        QTest::newRow("planning and suspended") << "PS"
                                                << "2" << false;
        QTest::newRow("planning and cancelled") << "PE"
                                                << "2" << false;
        // The missing type stops the confirmation, yet the column is hidden: the rule for the
        // column runs after the check of the situation and before that of the type.
        QTest::newRow("planning only, no type: hidden all the same") << "P"
                                                                     << "" << false;
        QTest::newRow("planning and in progress") << "AP"
                                                  << "2" << true;
        QTest::newRow("planning and concluded") << "PC"
                                                << "2" << true;
        QTest::newRow("Todas") << "T"
                               << "2" << true;
        QTest::newRow("without planning") << "SE"
                                          << "2" << true;
        QTest::newRow("no situation: the check stops first") << ""
                                                             << "2" << false;
    }
    void planningColumn()
    {
        QFETCH(QString, situacoes);
        QFETCH(QString, tipos);
        QFETCH(bool, visible);
        // The column is found by its position, and the next line makes sure that it is still the
        // planned end date. If the grid's columns are rearranged, the index has to follow.
        TColumn *column = viewer()->dbgPadrao->Columns().at(5);
        QCOMPARE(column->FieldName(), QStringLiteral("DTFIMPLANPRJ"));
        // Each case must change the column, except where the rule never runs.
        column->setVisible(situacoes.isEmpty() ? false : !visible);
        Choices c;
        c.situacoes = situacoes;
        c.tipos = tipos;
        // The result is left unchecked on purpose, because two of the rows are refused by a check
        // and the others are confirmed.
        confirm(c);
        QCOMPARE(column->Visible(), visible);
    }

    void restoreAfterClosingWithoutConfirming()
    {
        Choices confirmed;
        confirmed.situacoes = QStringLiteral("CS");
        confirmed.tipos = QStringLiteral("35");
        confirmed.portes = QStringLiteral("G");
        confirmed.inicio = -200;
        confirmed.fim = 10;
        confirmed.clientes = QStringList { m_client };
        QVERIFY(confirm(confirmed));
        const QStringList state = encodedState();

        Choices changed;
        changed.situacoes = QStringLiteral("T");
        changed.tipos = QStringLiteral("12");
        changed.portes = QStringLiteral("PM");
        changed.inicio = 1;
        changed.fim = 2;
        changed.clientes = QStringList { QStringLiteral("OUTRO") };
        changed.gerentes = QStringList(); // "Lista", nothing chosen
        // The script presses "Sair" itself, so showDialog finds the dialog already hidden. The
        // previous showing was confirmed, and its answer must not leak into this one.
        QVERIFY(showDialog([&](Dialog *d) {
                    apply(d, changed);
                    d->sbtSair->click();
                })
                == false); // each showing answers for itself
        QCOMPARE(encodedState(), state);

        QString checked;
        double inicio = 0, fim = 0;
        QString clientes, gerentes;
        bool listaGer = false, listaCli = false, btpGer = false;
        showDialog([&](Dialog *d) {
            // The sizes get small letters so that "Pequeno" isn't mistaken for the situation P.
            // The text follows the order of this table, so the confirmed filter reads CS35g.
            const std::pair<TCheckBox *, QChar> boxes[]
                = { { d->ckbTodas, u'T' },         { d->ckbAndamento, u'A' },
                    { d->ckbPendente, u'P' },      { d->ckbConcluido, u'C' },
                    { d->ckbSuspenso, u'S' },      { d->ckbCancelado, u'E' },
                    { d->ckbCorretiva, u'1' },     { d->ckbEvolutiva, u'2' },
                    { d->ckbEspecificacao, u'3' }, { d->ckbOperacional, u'4' },
                    { d->ckbHomologacao, u'5' },   { d->chbPequeno, u'p' },
                    { d->chbMedio, u'm' },         { d->chbGrande, u'g' } };
            for (const auto &[box, code] : boxes)
                if (box->isChecked())
                    checked += code;
            inicio = d->depIniPlan->Date();
            fim = d->depFinPlan->Date();
            clientes = d->Clientes();
            gerentes = d->Gerentes();
            listaGer = d->rbtListaGer->isChecked();
            listaCli = d->rbtClienteLt->isChecked();
            btpGer = d->btpGerente->isEnabled();
        });
        QCOMPARE(checked, QStringLiteral("CS35g"));
        QCOMPARE(inicio, dayOle(-200));
        QCOMPARE(fim, dayOle(10));
        QCOMPARE(clientes, selectionOf({ m_client }));
        QVERIFY(listaCli);
        // The confirmed manager selection was empty: "Lista" stays as the
        // person left it, with nothing chosen.
        QVERIFY(listaGer);
        QVERIFY(btpGer);
        QVERIFY(gerentes.isEmpty());
    }

    void reactivationKeepsTheChoice()
    {
        showDialog([&](Dialog *d) {
            d->rbtListaGer->click();
            m_seam->queueKeys(QStringList { m_manager });
            d->btpGerente->click();
            // The box is toggled from whatever state the earlier tests left it in, which
            // guarantees a change that hasn't been confirmed yet.
            d->ckbConcluido->setChecked(!d->ckbConcluido->isChecked());
            const bool concluido = d->ckbConcluido->isChecked();
            // What the window system does when the real lookup list closes.
            d->FormActivate(d);
            // Activating the form again while it is shown must not restore the last confirmed
            // filter, or the choices made so far would be lost.
            QCOMPARE(d->Gerentes(), selectionOf({ m_manager }));
            QCOMPARE(d->ckbConcluido->isChecked(), concluido);
        });
    }

    void savedOptionsCarryTheManagers()
    {
        showDialog([&](Dialog *d) {
            d->rbtListaGer->click();
            m_seam->queueKeys(QStringList { m_manager });
            d->btpGerente->click();
            d->rbtClienteLt->click();
            m_seam->queueKeys(QStringList { m_client });
            d->btpCliente->click();
            d->btfSaveOpc->click();

            // After saving, both selections are changed, so that loading has something to bring
            // back. The queued key waits until the client lookup is opened a few lines on.
            d->rbtTdGerente->click();
            m_seam->queueKeys(QStringList { QStringLiteral("OUTRO") });
            d->rbtClienteTd->click();
            d->rbtClienteLt->click();
            d->btpCliente->click();
            QVERIFY(d->Gerentes().isEmpty());

            // Loading restores the managers together with "Lista" and its enabled button. The
            // clients stay as they were changed after saving, so the saved options don't affect
            // them.
            d->btfLoadOpc->click();
            QCOMPARE(d->Gerentes(), selectionOf({ m_manager }));
            QVERIFY(d->rbtListaGer->isChecked());
            QVERIFY(d->btpGerente->isEnabled());
            QCOMPARE(d->Clientes(), selectionOf({ QStringLiteral("OUTRO") }));
        });
        QVERIFY(m_seam->messageTexts().isEmpty());
    }

    // Last: it stops the server (on PostgreSQL the database goes with it,
    // so nothing here may read the lookups).
    void failedCallAfterValidChecks()
    {
        Choices before;
        // The last successful confirmation, made while the server still runs. The flags and
        // options copied next are what must survive the failure.
        QVERIFY(confirm(before));
        const QList<bool> record = remembered();
        const QStringList options = frmFiltroVisualizaPrj->slOpcoes;
        // Another page is opened first, so that the return to the list page after the failed call
        // can be seen.
        viewer()->pgcPadrao->setActivePage(viewer()->tshIndicadores);
        m_server.stop();
        m_seam->clear();

        Choices c;
        c.situacoes = QStringLiteral("T");
        c.tipos = QStringLiteral("15");
        c.portes = QStringLiteral("G");
        bool stillShown = false;
        // Starts as true so that the check below fails if the callback didn't run.
        bool busy = true;
        // Closed after the failure: the viewer must not take it as confirmed.
        QVERIFY(!confirm(c, [&](Dialog *d) {
            stillShown = d->isVisible();
            busy = TBusyOverlay::current() != nullptr;
        }));
        QVERIFY(stillShown);
        QVERIFY(!busy);
        QCOMPARE(m_seam->messageTexts().size(), 1);
        // The message has to name the port, which tells the person which server could not be
        // reached. The number is still available after the stop.
        QVERIFY2(m_seam->messageTexts().at(0).contains(QString::number(m_server.port())),
                 qPrintable(m_seam->messageTexts().at(0)));
        // Projects of the earlier filter must not stay on show under the new one, so the table is
        // closed even though the call failed.
        QVERIFY(!viewer()->cdsProjeto->Active());
        QCOMPARE(viewer()->pgcPadrao->ActivePage(), viewer()->tshPadrao);
        // The new filter is in place for a later reload...
        QCOMPARE(stSit3, QStringLiteral("C"));
        QCOMPARE(stIdp1, QStringLiteral("1"));
        QCOMPARE(stIdp5, QStringLiteral("5"));
        QCOMPARE(stPequeno, QString());
        QCOMPARE(stGrande, QStringLiteral("G"));
        // ...while the remembered choices are the last successful ones.
        QCOMPARE(remembered(), record);
        // Holds together with the flags above: the options, which contain the managers, are also
        // written after a successful call and not before it.
        QCOMPARE(frmFiltroVisualizaPrj->slOpcoes, options);
    }
};

// Creates the QApplication that the widgets need and runs the slots. The generated file below has
// to be included here because the class with Q_OBJECT is declared in a source file and not in a
// header.
QTEST_MAIN(tst_Filter)
#include "tst_filter.moc"
