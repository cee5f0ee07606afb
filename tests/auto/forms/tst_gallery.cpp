/*
 * Creates forms from their layouts, drives them with mouse, keys and direct calls, and checks what
 * their handlers did. Two records carry the results: galleryLog() holds what the handlers ran, in
 * order, and the scripted seam holds the messages and modal forms a person would have met. Both
 * start fresh before each test or data row, and cleanup fails the test if the seam met something
 * unexpected. Forms are mostly held by a FormGuard, while processDeferred carries out deletions
 * that would otherwise wait for an event loop. A few tests put the real seam in place for one
 * modal call and then restore the scripted one.
 */
#include "galleryforms.h"

#include <application.h>
#include <busyanimation.h>
#include <dialogpersonseam.h>
#include <errors.h>
#include <formloader.h>
#include <scriptedpersonseam.h>

#include <buttons.h>
#include <containers.h>
#include <dbgrid.h>
#include <edits.h>
#include <menuitem.h>
#include <messages.h>
#include <netsession.h>
#include <pagecontrol.h>
#include <screen.h>

#include <QEventLoop>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Frees what a test created, even when the test fails half-way.
struct FormGuard
{
    // A QPointer turns null when the form is deleted, so the guard can also hold a form that frees
    // itself on close: the destructor then finds null and does not free it twice.
    QPointer<TForm> form;
    ~FormGuard()
    {
        if (form)
            form->Free();
    }
};

// Brings the pending work to an end without an event loop. Tests call it before asking whether a
// form is gone, since a form that frees itself may still exist right after Close().
void processDeferred()
{
    // Ordinary events go first, because handling them may post further deletions for the next call
    // to carry out.
    QCoreApplication::sendPostedEvents();
    // Deferred deletions have to be asked for by type: a plain sendPostedEvents() leaves out those
    // posted at the current loop level.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

// Qt Test runs the private slots in the order declared here. A slot ending in _data supplies the
// rows for the test of the same name, and init and cleanup run around each row, so rows share
// neither log nor seam.
class tst_Gallery : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void createsHostControls_data();
    void createsHostControls();
    void boundEventsRun();
    void badLayoutFailsAtCreation_data();
    void badLayoutFailsAtCreation();
    void errorBoundary_data();
    void errorBoundary();
    void mensErroWithoutRaiseShowsAndReturns();
    void formCreateErrorIsShownAndFormComesUp();
    void derivedHandlerCallsBaseFirst();
    void baseFormWithoutOwnLayoutUsesBaseLayout();
    void closeActions_data();
    void closeActions();
    void baseFormsCloseAsTheirKindDoes();
    void showModalThroughScriptedSeam();
    void scriptedModalLeavesNoActivationBehind();
    void realModalFormThatFreesItself();
    void filterClosesWithoutConfirming_data();
    void filterClosesWithoutConfirming();
    void mdiChildActivation();
    void optionsRoundTrip();
    void optionsAreKeptPerOperatorAndScreen();
    void reportParametersEvent();
    void busyOverlay();

private:
    // Kept as a member so that tests which switch to the real seam can put this one back.
    std::unique_ptr<TScriptedPersonSeam> m_seam;
    // Lives as long as the test object, so options saved by one test are still in the file for the
    // next. The option tests therefore use screen codes of their own, GAL010 against GAL020 and
    // GAL021.
    QTemporaryDir m_dir;
};

// The title set here is the caption the message tests expect. The options file is moved into the
// temporary folder before any filter form can save to it.
void tst_Gallery::initTestCase()
{
    Application()->setTitle(QStringLiteral("Galeria"));
    QVERIFY(m_dir.isValid());
    TfrmFiltroPadrao::setOptionsFile(m_dir.filePath(QStringLiteral("opcoes.ini")));
}

// Resets state that outlives a test. failInCreate is static and
// formCreateErrorIsShownAndFormComesUp leaves it true, and optionsAreKeptPerOperatorAndScreen
// changes the login; without this, later tests would depend on the order they run in.
void tst_Gallery::init()
{
    m_seam = std::make_unique<TScriptedPersonSeam>();
    galleryLog().clear();
    TfrmGaleria::failInCreate = false;
    TNetSession::setLogin(QString(), QStringLiteral("OP01"), QStringLiteral("0001"));
}

// Pending deletions run first, while the seam is still there, so that whatever a dying form shows
// is recorded before the check. The MDI area is cleared because mdiChildActivation registers one
// that lives on its stack.
void tst_Gallery::cleanup()
{
    processDeferred();
    QVERIFY2(m_seam->unexpected().isEmpty(), qPrintable(m_seam->unexpected().join(u'\n')));
    m_seam.reset();
    Application()->setMdiArea(nullptr);
}

void tst_Gallery::createsHostControls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    const std::pair<const char *, const char *> controls[] = {
        { "panTopo", "TPanel" },         { "lblNome", "TLabel" },
        { "edtNome", "TEdit" },          { "medCodigo", "TMaskEdit" },
        { "btpCodigo", "TBtnPesquisa" }, { "depData", "TDateEditPlus" },
        { "btnErro", "TButton" },        { "grbOpcoes", "TGroupBox" },
        { "ckbOpcao", "TCheckBox" },     { "rbtUm", "TRadioButton" },
        { "sbtAcao", "TSpeedButton" },   { "btfOpcao", "TButtonFlat" },
        { "imgLogo", "TImage" },         { "scbArea", "TScrollBox" },
        { "splDivisor", "TSplitter" },   { "pgcGaleria", "TPageControl" },
        { "tshDados", "TTabSheet" },     { "dbgDados", "TDBGrid" },
        { "dbnDados", "TDBNavigator" },  { "dbtNome", "TDBText" },
        { "fpnTexto", "TFormatPanel" },  { "dbrTexto", "TDBRichEdit" },
        { "mnuAcao", "TMenuItem" },
    };
    for (const auto &[name, cls] : controls)
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(cls);
}

// The class name is compared exactly, so a control of a derived or base class fails the row. The
// search is for QObject, which finds the control whether or not it is a widget.
void tst_Gallery::createsHostControls()
{
    QFETCH(QString, name);
    QFETCH(QString, className);
    FormGuard g { TForm::Create<TfrmGaleria>() };
    QObject *control = g.form->findChild<QObject *>(name);
    QVERIFY2(control, qPrintable(name));
    QCOMPARE(QString::fromLatin1(control->metaObject()->className()), className);
    QCOMPARE(g.form->Caption(), QStringLiteral("Galeria de controles"));
}

// Checks that the events named in the layout reach their handlers, in order and with the right
// sender. The log is cleared between steps, so each comparison covers just the step before it.
void tst_Gallery::boundEventsRun()
{
    FormGuard g { TForm::Create<TfrmGaleria>() };
    auto *form = static_cast<TfrmGaleria *>(g.form.data());
    fillGalleryData(form->cdsDados, 3);
    form->Show();
    QVERIFY(QTest::qWaitForWindowExposed(form));
    // Creation runs the handler to its end ("FormCreate fim") before showing adds FormActivate.
    QCOMPARE(galleryLog(),
             QStringList({ u"FormCreate"_s, u"FormCreate fim"_s, u"FormActivate"_s }));
    galleryLog().clear();

    // The key filter runs before the edit sees the key; the change handler after.
    auto *edt = form->component<TEdit>(QStringLiteral("edtNome"));
    edt->setFocus();
    // Three keys are typed and two characters arrive: the letters come out in upper case and the
    // blank is dropped.
    QTest::keyClicks(edt, QStringLiteral("a b"));
    QCOMPARE(edt->text(), QStringLiteral("AB"));
    QVERIFY(galleryLog().contains(QStringLiteral("edtNomeChange edtNome")));

    galleryLog().clear();
    // Checking a box or radio button from code runs its click handler too, as a mouse click would.
    // The list below is exact, so a radio button that loses its mark must not add an entry.
    form->component<TCheckBox>(QStringLiteral("ckbOpcao"))->setChecked(true);
    form->component<TRadioButton>(QStringLiteral("rbtDois"))->setChecked(true);
    QTest::mouseClick(form->component<TSpeedButton>(QStringLiteral("sbtAcao")), Qt::LeftButton);
    form->component<TMenuItem>(QStringLiteral("mnuAcao"))->trigger();
    QCOMPARE(galleryLog(),
             QStringList({ u"ckbOpcaoClick ckbOpcao"_s, u"rbtClick rbtDois"_s,
                           u"sbtAcaoClick sbtAcao"_s, u"mnuAcaoClick mnuAcao"_s }));

    // The grid's key handler can drop the key.
    galleryLog().clear();
    auto *grid = form->component<TDBGrid>(QStringLiteral("dbgDados"));
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_Delete);
    QCOMPARE(galleryLog(), QStringList({ u"dbgDadosKeyDown"_s }));
    // All three rows filled in above are still there, so the Delete key did not reach the grid's
    // own handling.
    QCOMPARE(form->cdsDados->RecordCount(), 3);
}

// Gives each form class a plain function of one common type, so that a data row can carry "create
// this form" as a pointer.
template<class T> TForm *make()
{
    return TForm::Create<T>();
}

void tst_Gallery::badLayoutFailsAtCreation_data()
{
    QTest::addColumn<void *>("maker");
    QTest::addColumn<QStringList>("named");
    // A test column needs a type Qt's meta-type system knows, so the function pointer travels as
    // void* and is cast back to exactly this type before it is called.
    auto row = [](const char *name, TForm *(*maker)(), const QStringList &named) {
        QTest::newRow(name) << reinterpret_cast<void *>(maker) << named;
    };
    // The listed words must all appear in the error, so that whoever edits a layout can find the
    // spot: form class, component, event and handler, as far as the case has them.
    row("missing handler", &make<TfrmFaltaMetodo>,
        { u"TfrmFaltaMetodo"_s, u"btnOk"_s, u"OnClick"_s, u"btnOkClick"_s });
    // The handler exists but takes just the sender, while a key event also passes the key. The
    // message has to name the missing QChar* argument.
    row("handler of another signature", &make<TfrmAssinaturaErrada>,
        { u"TfrmAssinaturaErrada"_s, u"edtTexto"_s, u"OnKeyPress"_s, u"edtTextoKeyPress"_s,
          u"QChar*"_s });
    row("event the control lacks", &make<TfrmEventoInexistente>,
        { u"TfrmEventoInexistente"_s, u"lblTexto"_s, u"OnDblClick"_s });
    row("unknown host control", &make<TfrmClasseDesconhecida>,
        { u"TfrmClasseDesconhecida"_s, u"TNaoExiste"_s, u"xyzTeste"_s });
    row("missing form event handler", &make<TfrmEventoFormulario>,
        { u"TfrmEventoFormulario"_s, u"OnCreate"_s, u"Inexistente"_s });
    row("base component missing", &make<TfrmGridIncompleto>,
        { u"TfrmGridIncompleto"_s, u"dbnPadrao"_s });
    // The upper-case word is the layout's resource name, formed from the class name. This class
    // derives straight from TForm, so there is no base layout to fall back on, unlike
    // TfrmGridSemLayout.
    row("no layout at all", &make<TfrmSemLayout>, { u"TfrmSemLayout"_s, u"TFRMSEMLAYOUT"_s });
    row("property a code-made component lacks", &make<TfrmGridPropriedadeRuim>,
        { u"TfrmGridPropriedadeRuim"_s, u"msgPadrao"_s, u"Linhas"_s });
}

// A layout error must reach the caller as an exception, with nothing shown to the person. This
// differs from an error inside FormCreate, which is shown while the form stays.
void tst_Gallery::badLayoutFailsAtCreation()
{
    QFETCH(void *, maker);
    QFETCH(QStringList, named);
    const auto formsBefore = Application()->forms().size();
    QString message;
    try {
        reinterpret_cast<TForm *(*)()>(maker)();
        QFAIL("the form was created");
    } catch (const Exception &e) {
        message = e.Message();
    }
    for (const QString &part : named)
        QVERIFY2(message.contains(part), qPrintable(message));
    // A form that failed half-way must not stay in the application's list, where others would find
    // a form that never came up.
    QCOMPARE(Application()->forms().size(), formsBefore);
    QVERIFY(m_seam->messages().isEmpty());
}

void tst_Gallery::errorBoundary_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QStringList>("ran");
    QTest::newRow("abort is silent")
        << "btnAbort" << QStringList() << QStringList({ u"btnAbortClick"_s });
    QTest::newRow("MensErro ends the handler")
        << "btnErro" << QStringList({ u"Filial deve ser informada."_s })
        << QStringList({ u"btnErroClick"_s });
    QTest::newRow("foreign error gets a Portuguese text")
        << "btnFalha"
        << QStringList({ u"Ocorreu um erro inesperado. Os detalhes foram registrados no log."_s })
        << QStringList({ u"btnFalhaClick"_s });
}

// Clicks a button whose handler throws and checks what the person sees. The count of boundary
// failures rises by one in all three rows, the silent abort included, so silence towards the
// person does not mean that nothing was caught.
void tst_Gallery::errorBoundary()
{
    QFETCH(QString, button);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, ran);
    FormGuard g { TForm::Create<TfrmGaleria>() };
    g.form->Show();
    // Drops the entries from creating and showing the form, so that the log holds the click alone.
    galleryLog().clear();
    const int failuresBefore = Application()->boundaryFailures();
    QTest::mouseClick(g.form->component<TButton>(button), Qt::LeftButton);
    QCOMPARE(galleryLog(), ran);
    QCOMPARE(m_seam->messageTexts(), shown);
    QCOMPARE(Application()->boundaryFailures(), failuresBefore + 1);
    // For the abort row there are no messages, so this loop has nothing to check.
    for (const auto &m : m_seam->messages()) {
        QCOMPARE(m.caption, QStringLiteral("Galeria"));
        QCOMPARE(m.flags, MB::OK | MB::ICONERROR);
    }
    // The form goes on working after the error.
    galleryLog().clear();
    QTest::mouseClick(g.form->component<TSpeedButton>(QStringLiteral("sbtAcao")), Qt::LeftButton);
    QCOMPARE(galleryLog(), QStringList({ u"sbtAcaoClick sbtAcao"_s }));
}

// The second argument decides who shows the text. With false, MensErro shows it and returns; with
// true it throws EMensErro and leaves the showing to the boundary around the handler, as the
// btnErro row of errorBoundary checks.
void tst_Gallery::mensErroWithoutRaiseShowsAndReturns()
{
    MensErro(QStringLiteral("Aviso."), false);
    QCOMPARE(m_seam->messageTexts(), QStringList({ u"Aviso."_s }));
    QCOMPARE(m_seam->messages().first().flags, MB::OK | MB::ICONERROR);
    QCOMPARE(m_seam->messages().first().caption, QStringLiteral("Galeria"));
    try {
        MensErro(QStringLiteral("Fatal."), true);
        QFAIL("MensErro returned");
    } catch (const EMensErro &e) {
        QCOMPARE(e.Message(), QStringLiteral("Fatal."));
    }
    QCOMPARE(m_seam->messages().size(), 1); // raising shows nothing by itself
}

// An error in FormCreate does not undo the creation: the text is shown, and the form exists and is
// registered.
void tst_Gallery::formCreateErrorIsShownAndFormComesUp()
{
    TfrmGaleria::failInCreate = true;
    FormGuard g { TForm::Create<TfrmGaleria>() };
    QVERIFY(g.form);
    // The entry "FormCreate fim" is missing, which shows that the handler stopped at the error.
    QCOMPARE(galleryLog(), QStringList({ u"FormCreate"_s }));
    QCOMPARE(m_seam->messageTexts(), QStringList({ u"Falha ao criar."_s }));
    QVERIFY(Application()->forms().contains(g.form));
}

void tst_Gallery::derivedHandlerCallsBaseFirst()
{
    FormGuard g { TForm::Create<TfrmGridDerivado>() };
    auto *form = static_cast<TfrmGridDerivado *>(g.form.data());
    QCOMPARE(galleryLog(), QStringList({ u"derivado FormCreate"_s }));
    QCOMPARE(form->lblCodTela->text(), QStringLiteral("GAL0001"));
    // A code-made component set up from the layout.
    QCOMPARE(form->msgPadrao->Msg(QStringLiteral("Excl")), QStringLiteral("Confirma exclusão?"));
    QCOMPARE(form->FormStyle(), fsMDIChild);

    fillGalleryData(form->cdsLista, 2);
    form->Show();
    QVERIFY(QTest::qWaitForWindowExposed(form));
    // The base form's toolbar follows the data source.
    QVERIFY(form->sbtAlterar->isEnabled());
    // Nothing is being edited yet, so there is nothing to confirm. Once the edit below begins,
    // this button becomes enabled.
    QVERIFY(!form->sbtConfirmar->isEnabled());
    QCOMPARE(form->mnuAlterar->isEnabled(), form->sbtAlterar->isEnabled());

    // The base handler edits the grid's row; the override sees that done.
    galleryLog().clear();
    // The base handler edits only when the grid has the focus, so the focus must be set before the
    // click.
    form->dbgPadrao->setFocus();
    QTest::mouseClick(form->sbtAlterar, Qt::LeftButton);
    QCOMPARE(galleryLog(), QStringList({ u"derivado sbtAlterarClick em edição"_s }));
    QVERIFY(form->sbtConfirmar->isEnabled());
    QVERIFY(form->mnuCancelar->isEnabled());
    // The menu item runs the same handler (bound in the layout).
    form->mnuCancelar->trigger();
    // Cancelling from the menu ends the edit and takes the data set back to browsing, which the
    // next step needs as its starting state.
    QCOMPARE(form->cdsLista->State(), TDataSetState::dsBrowse);

    // Without the grid focused, the base handler leaves the data alone.
    galleryLog().clear();
    // Moves the focus off the grid. The override still runs and logs "em consulta", since the base
    // handler it called first left the data set in browse state.
    form->lblCodTela->setFocus();
    form->sbtVerificar->setFocus();
    form->setActiveControl(nullptr);
    form->pgcPadrao->setFocus();
    QTest::mouseClick(form->sbtAlterar, Qt::LeftButton);
    QCOMPARE(galleryLog(), QStringList({ u"derivado sbtAlterarClick em consulta"_s }));
}

// A class without a layout resource gets the one of its base class, so the components of the base
// form, such as dbgPadrao, are there.
void tst_Gallery::baseFormWithoutOwnLayoutUsesBaseLayout()
{
    QCOMPARE(layoutResourceFor(&TfrmGridSemLayout::staticMetaObject),
             QStringLiteral(":/forms/TFRMPADRAOGRID.ui"));
    FormGuard g { TForm::Create<TfrmGridSemLayout>() };
    QVERIFY(static_cast<TfrmGridSemLayout *>(g.form.data())->dbgPadrao);
}

void tst_Gallery::closeActions_data()
{
    QTest::addColumn<int>("action");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<bool>("alive");
    QTest::newRow("caHide") << int(caHide) << false << true;
    // The visible value is not read in this row, because the form no longer exists when the test
    // would compare it.
    QTest::newRow("caFree") << int(caFree) << false << false;
    QTest::newRow("caNone") << int(caNone) << true << true;
}

// The closeAction field selects the row's action, and the test looks at the form and the log
// afterwards. FormDestroy is expected just for caFree; with the other two actions the guard frees
// the form after the comparison.
void tst_Gallery::closeActions()
{
    QFETCH(int, action);
    QFETCH(bool, visible);
    QFETCH(bool, alive);
    FormGuard g { TForm::Create<TfrmGaleria>() };
    auto *form = static_cast<TfrmGaleria *>(g.form.data());
    form->closeAction = TCloseAction(action);
    form->Show();
    galleryLog().clear();
    form->Close();
    processDeferred();
    QCOMPARE(bool(g.form), alive);
    // The raw pointer is left dangling by caFree, so it is used only once the QPointer has shown
    // that the form is alive.
    if (alive)
        QCOMPARE(form->isVisible(), visible);
    QStringList expected { u"FormClose"_s };
    if (!alive)
        expected << u"FormDestroy"_s;
    QCOMPARE(galleryLog(), expected);
}

// The grid and the report have no guard because freeing themselves is what is being tested; the
// filter survives its close and needs one.
void tst_Gallery::baseFormsCloseAsTheirKindDoes()
{
    // Grid and report screens free themselves; the filter only hides.
    QPointer<TForm> grid = TForm::Create<TfrmGridDerivado>();
    QPointer<TForm> report = TForm::Create<TfrmRelGaleria>();
    FormGuard filter { TForm::Create<TfrmFiltroGaleria>() };
    for (TForm *f : { grid.data(), report.data(), filter.form.data() }) {
        f->Show();
        f->Close();
    }
    processDeferred();
    QVERIFY(!grid);
    QVERIFY(!report);
    QVERIFY(filter.form);
    QVERIFY(!filter.form->isVisible());
    QVERIFY(galleryLog().contains(QStringLiteral("derivado FormDestroy")));
}

// Checks the modal result and the cursor, first with a scripted person and then with the real
// modal loop.
void tst_Gallery::showModalThroughScriptedSeam()
{
    FormGuard g { TForm::Create<TfrmFiltroGaleria>() };
    auto *filter = static_cast<TfrmFiltroGaleria *>(g.form.data());
    bool visibleInScript = false;
    // The script runs inside ShowModal, while the form is on show, so it may capture locals by
    // reference. The flag starts false, so a script that never ran fails the test as well.
    m_seam->queueModal([&](QWidget *w) {
        visibleInScript = w->isVisible() && w->isWindowModified() == false;
        QTest::mouseClick(filter->sbtConfirma, Qt::LeftButton);
    });
    QCOMPARE(filter->ShowModal(), int(mrOk));
    QVERIFY(visibleInScript);
    QVERIFY(!filter->isVisible());
    QCOMPARE(m_seam->modalForms(), QStringList({ u"frmFiltroPadrao"_s })); // the base layout's name

    // The same instance shows again; an hour-glass of the caller gives way
    // to the default cursor while the person works in it, and comes back.
    Screen::setCursor(crHourGlass);
    // Starts as the hour-glass, so the check for the default cursor fails if the script does not
    // run.
    int cursorInScript = crHourGlass;
    m_seam->queueModal([&](QWidget *) {
        cursorInScript = Screen::cursor();
        filter->sbtSair->click();
    });
    // The first showing ended with mrOk; a result left over from it would show up here, where
    // leaving must give mrCancel.
    QCOMPARE(filter->ShowModal(), int(mrCancel));
    QCOMPARE(cursorInScript, int(crDefault));
    QCOMPARE(Screen::cursor(), int(crHourGlass));
    Screen::setCursor(crDefault);

    // The real seam's modal loop: the wait ends when the form closes.
    TDialogPersonSeam real;
    setPersonSeam(&real);
    // The timer is set before ShowModal because that call blocks. It fires about 50 ms later,
    // inside the modal loop, and its click is what ends the wait.
    QTimer::singleShot(50, filter, [filter] { filter->sbtConfirma->click(); });
    const int result = filter->ShowModal();
    // The scripted seam goes back before the result is compared: a failing QCOMPARE returns at
    // once and would leave the application pointing at a seam that dies with this function.
    setPersonSeam(m_seam.get());
    QCOMPARE(result, int(mrOk));
    QVERIFY(!filter->isVisible());
}

// The scripted showing returns without a loop: the window system's activation
// of the form, still pending then, must not make the hidden form the active
// window, where the owner's window would stay inactive and its clicks would
// move no focus.
void tst_Gallery::scriptedModalLeavesNoActivationBehind()
{
    QWidget owner;
    owner.setObjectName(QStringLiteral("owner"));
    auto *edit = new QLineEdit(&owner);
    owner.show();
    // The owner has to be the active window with its edit focused before the filter opens;
    // otherwise the checks at the end would prove nothing.
    QApplication::setActiveWindow(&owner);
    QVERIFY(QTest::qWaitForWindowActive(&owner));
    edit->setFocus();
    QCOMPARE(QApplication::focusWidget(), edit);

    FormGuard g { TForm::Create<TfrmFiltroGaleria>() };
    auto *filter = static_cast<TfrmFiltroGaleria *>(g.form.data());
    m_seam->queueModal([&](QWidget *) { filter->sbtSair->click(); });
    QCOMPARE(filter->ShowModal(), int(mrCancel));
    // Handling one event from the window system can lead to another, so several rounds are run to
    // let a late activation arrive.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    QVERIFY(!filter->isVisible());
    QVERIFY(QApplication::activeWindow() != filter);
    // Having no focus widget is accepted, and so is one in another window; what must not happen is
    // the focus sitting inside the hidden filter.
    QVERIFY(!QApplication::focusWidget() || !filter->isAncestorOf(QApplication::focusWidget()));
}

// ShowModal must still return the result although the form it belongs to is freeing itself. There
// is no guard, since the last check is that the form went away unaided.
void tst_Gallery::realModalFormThatFreesItself()
{
    // The report frees itself on close, inside the real modal wait.
    QPointer<TForm> report = TForm::Create<TfrmRelGaleria>();
    TDialogPersonSeam real;
    setPersonSeam(&real);
    QTimer::singleShot(
        50, report, [report] { static_cast<TfrmRelGaleria *>(report.data())->sbtSair->click(); });
    const int result = report->ShowModal();
    setPersonSeam(m_seam.get());
    QCOMPARE(result, int(mrCancel));
    processDeferred();
    QVERIFY(!report);
}

void tst_Gallery::filterClosesWithoutConfirming_data()
{
    QTest::addColumn<bool>("byEscape");
    QTest::newRow("Esc") << true;
    QTest::newRow("leave button") << false;
}

// Leaving by key or by button must give the same result, mrCancel, with the filter already hidden
// when the click or key press returns.
void tst_Gallery::filterClosesWithoutConfirming()
{
    QFETCH(bool, byEscape);
    FormGuard g { TForm::Create<TfrmFiltroGaleria>() };
    auto *filter = static_cast<TfrmFiltroGaleria *>(g.form.data());
    m_seam->queueModal([&](QWidget *) {
        // Escape is sent to the group box and not to the form, so the form has to react to a key
        // that a child inside it received.
        if (byEscape)
            QTest::keyClick(filter->grbFiltroPadrao, Qt::Key_Escape);
        else
            QTest::mouseClick(filter->sbtSair, Qt::LeftButton);
        QVERIFY(!filter->isVisible());
    });
    QCOMPARE(filter->ShowModal(), int(mrCancel));
}

// Checks that MDI forms get a sub-window in the registered area, are activated when shown and take
// their sub-window along when they free themselves.
void tst_Gallery::mdiChildActivation()
{
    QMainWindow main;
    auto *area = new QMdiArea(&main);
    main.setCentralWidget(area);
    main.resize(900, 700);
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    Application()->setMainForm(&main);
    Application()->setMdiArea(area);

    // Declared after the main window, so the guards run first when the function ends and free the
    // forms while the area still exists.
    FormGuard a { TForm::Create<TfrmGaleria>() };
    FormGuard b { TForm::Create<TfrmGaleria>() };
    a.form->setFormStyle(fsMDIChild);
    b.form->setFormStyle(fsMDIChild);
    // The state is set before the form has a sub-window, so showing it has to carry the state
    // over.
    a.form->setWindowState(wsMaximized);
    galleryLog().clear();
    a.form->Show();
    QVERIFY(a.form->subWindow());
    QCOMPARE(a.form->subWindow()->mdiArea(), area);
    QVERIFY(a.form->subWindow()->isMaximized());
    b.form->Show();
    // Showing an open child again brings it to the front and activates it.
    a.form->Show();
    QCOMPARE(area->activeSubWindow(), a.form->subWindow());
    // One activation for each Show: the first form, the second, and the first again.
    QCOMPARE(galleryLog().filter(QStringLiteral("FormActivate")).size(), 3);

    // An MDI child closes minimised unless its handler says otherwise; the
    // grid screen frees itself, sub-window included.
    QPointer<TForm> grid = TForm::Create<TfrmGridDerivado>();
    grid->Show();
    // Watches the sub-window separately, since freeing the form alone would leave an empty frame
    // in the area.
    QPointer<QMdiSubWindow> sub = grid->subWindow();
    QVERIFY(sub->isMaximized());
    grid->Close();
    processDeferred();
    QVERIFY(!grid);
    QVERIFY(!sub);
    // The main window is a local and cleanup clears just the MDI area, so the main form has to be
    // cleared here.
    Application()->setMainForm(nullptr);
}

// Saves a list, replaces it and loads it back. The entries contain what a settings file could
// easily split, trim or misread: commas, doubled quotes, blanks inside quotes, an empty value and
// a slash in a name.
void tst_Gallery::optionsRoundTrip()
{
    FormGuard g { TForm::Create<TfrmFiltroGaleria>() };
    auto *filter = static_cast<TfrmFiltroGaleria *>(g.form.data());
    filter->lblCodTela->setText(QStringLiteral("GAL010"));
    const QStringList options { QStringLiteral("stGerente='001','O''Brien',' x '"),
                                QStringLiteral("vazio="), QStringLiteral("a/b=c,d") };
    filter->slOpcoes = options;
    QTest::mouseClick(filter->btfSaveOpc, Qt::LeftButton);
    // A different list is put in place before loading, so a load that does nothing cannot pass.
    filter->slOpcoes = { QStringLiteral("outro=1") };
    QTest::mouseClick(filter->btfLoadOpc, Qt::LeftButton);
    QCOMPARE(filter->slOpcoes, options);
    // The value is the whole text after the equals sign, quotes and inner blanks included. A name
    // that is not in the list gives an empty string.
    QCOMPARE(optionValue(filter->slOpcoes, QStringLiteral("stGerente")),
             QStringLiteral("'001','O''Brien',' x '"));
    QCOMPARE(optionValue(filter->slOpcoes, QStringLiteral("ausente")), QString());

    // Saving an empty list stores it empty, not "nothing saved".
    filter->slOpcoes.clear();
    QTest::mouseClick(filter->btfSaveOpc, Qt::LeftButton);
    // The full list is put back first, so the empty result below can come only from the load.
    filter->slOpcoes = options;
    QTest::mouseClick(filter->btfLoadOpc, Qt::LeftButton);
    QCOMPARE(filter->slOpcoes, QStringList());
    QVERIFY(m_seam->messages().isEmpty());
}

// Options belong to one operator and one screen together. The operator codes are chosen to be
// close: "OP" is the part of "OP/1" before the slash, and must not find what "OP/1" saved.
void tst_Gallery::optionsAreKeptPerOperatorAndScreen()
{
    FormGuard g { TForm::Create<TfrmFiltroGaleria>() };
    auto *filter = static_cast<TfrmFiltroGaleria *>(g.form.data());
    filter->lblCodTela->setText(QStringLiteral("GAL020"));
    TNetSession::setLogin(QString(), QStringLiteral("OP/1"), QStringLiteral("0001"));
    filter->slOpcoes = { QStringLiteral("stGerente='001'") };
    filter->btfSaveOpcClick(filter);

    // Another operator, and the same operator on another screen, have none.
    const QStringList kept { QStringLiteral("stGerente='999'") };
    TNetSession::setLogin(QString(), QStringLiteral("OP"), QStringLiteral("0001"));
    filter->slOpcoes = kept;
    filter->btfLoadOpcClick(filter);
    // A load that finds nothing leaves the current list as it was, and says so in a message.
    QCOMPARE(filter->slOpcoes, kept);
    TNetSession::setLogin(QString(), QStringLiteral("OP/1"), QStringLiteral("0001"));
    filter->lblCodTela->setText(QStringLiteral("GAL021"));
    filter->btfLoadOpcClick(filter);
    QCOMPARE(filter->slOpcoes, kept);
    // Two messages, one for each load that found nothing: the other operator and the other screen.
    QCOMPARE(m_seam->messageTexts(),
             QStringList(2, QStringLiteral("Não há opções salvas para esta tela.")));

    filter->lblCodTela->setText(QStringLiteral("GAL020"));
    filter->btfLoadOpcClick(filter);
    // The failed loads in between did not disturb what was saved for the first operator and
    // screen.
    QCOMPARE(filter->slOpcoes, QStringList({ u"stGerente='001'"_s }));
}

// Checks that the report's event fills in the query parameters just before the query, and that an
// error there stops the report.
void tst_Gallery::reportParametersEvent()
{
    QPointer<TForm> f = TForm::Create<TfrmRelGaleria>();
    FormGuard g { f };
    auto *report = static_cast<TfrmRelGaleria *>(f.data());
    QCOMPARE(report->lblCodRel->text(), QStringLiteral("GAL081"));
    QCOMPARE(report->rpddPadrao->ReportCode(), QStringLiteral("GAL081"));
    TParams *params = report->rpddPadrao->Params();
    // Added without a value: the handler sets it from the form's filial field, "0001". P_OUTRO has
    // its own value and must come through unchanged.
    params->Add(QStringLiteral("P_CDFILIAL"));
    params->Add(QStringLiteral("P_OUTRO"))->setAsString(QStringLiteral("x"));

    QVERIFY(report->rpddPadrao->GetQueryParams());
    // The name is asked for in lower case on purpose, as parameter names are matched without
    // regard to case.
    QCOMPARE(params->ParamByName(QStringLiteral("p_cdfilial"))->AsString(), QStringLiteral("0001"));
    QCOMPARE(params->ParamByName(QStringLiteral("P_OUTRO"))->AsString(), QStringLiteral("x"));

    // A handler that fails is shown, and the report does not run.
    report->fail = true;
    report->filial = QStringLiteral("0002");
    // The handler's exception does not reach this caller. It is shown as a message, and the false
    // result tells the caller not to go on.
    QVERIFY(!report->rpddPadrao->GetQueryParams());
    QCOMPARE(m_seam->messageTexts(), QStringList({ u"Parâmetro P_NAOEXISTE não encontrado."_s }));
    // A missing parameter list counts as one without the parameter.
    QVERIFY(!ExistParam(nullptr, QStringLiteral("P_CDFILIAL")));

    // A report code without layouts says so instead of opening an empty list.
    m_seam->clear();
    // Earlier messages were cleared just above, so the comparison covers this click alone. No
    // modal form may have opened either.
    QTest::mouseClick(report->sbtImprimir, Qt::LeftButton);
    QCOMPARE(m_seam->messageTexts(),
             QStringList({ u"Não há layouts para o relatório GAL081. Verifique a pasta de "_s
                           u"relatórios nas configurações."_s }));
    QCOMPARE(m_seam->modalForms(), QStringList());
}

// Follows one overlay from showing to removal: where it sits, its text, its turning and when it is
// deleted.
void tst_Gallery::busyOverlay()
{
    DeactiveShowAvi(); // harmless without one
    QVERIFY(!TBusyOverlay::current());

    QMainWindow main;
    main.resize(640, 480);
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    Application()->setMainForm(&main);
    FormGuard g { TForm::Create<TfrmGaleria>() };
    g.form->Show();

    // With no owner given, the overlay covers the registered main form.
    ActiveShowAvi(nullptr, saConsulta);
    TBusyOverlay *overlay = TBusyOverlay::current();
    QVERIFY(overlay);
    QCOMPARE(overlay->window(), &main);
    QVERIFY(overlay->isVisible());
    QCOMPARE(overlay->geometry(), main.rect());
    QCOMPARE(overlay->text(), QStringLiteral("Consultando... Aguarde."));
    QVERIFY(overlay->paintCount() > 0); // painted before any event loop runs

    // While a call waits in a loop that shuts out the person, it turns.
    const int frame = overlay->frame();
    const int paints = overlay->paintCount();
    QEventLoop wait;
    QTimer::singleShot(400, &wait, &QEventLoop::quit);
    wait.exec(QEventLoop::ExcludeUserInputEvents);
    QVERIFY(overlay->frame() > frame);
    QVERIFY(overlay->paintCount() > paints);

    main.resize(800, 600);
    QCOMPARE(overlay->geometry(), main.rect());
    // A second call while one is showing keeps the same overlay and changes its text. Calls are
    // not counted: the single DeactiveShowAvi below removes it after two activations.
    ActiveShowAvi(&main, saGravacao);
    QCOMPARE(TBusyOverlay::current(), overlay);
    QCOMPARE(overlay->text(), QStringLiteral("Gravando... Aguarde."));

    QPointer<TBusyOverlay> gone(overlay);
    DeactiveShowAvi();
    // The overlay stops being the current one at once, while the object itself goes with the
    // deferred deletions that follow.
    QVERIFY(!TBusyOverlay::current());
    processDeferred();
    QVERIFY(!gone);
    DeactiveShowAvi();
    Application()->setMainForm(nullptr);
}

// Creates a full QApplication, which the widgets here need. The moc file is included because the
// test class is declared in this source file and not in a header.
QTEST_MAIN(tst_Gallery)
#include "tst_gallery.moc"
