// The real screen package, loaded by the shell's module runtime: unit
// initialization, the entry routine and the three factories.

#include "mdimainwindow.h"

#include <Cli_mqa08000.h>
#include <Cli_mqa08010.h>
#include <Cli_mqa08100.h>

#include <application.h>
#include <errors.h>
#include <moduleruntime.h>
#include <netsession.h>
#include <screen.h>
#include <scriptedpersonseam.h>

#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include <QPointer>
#include <QResource>
#include <QtTest>

#include <dlfcn.h>

using namespace Qt::StringLiterals;

using Cli_mqa08000::TfrmVisualizaProjeto;

// The tests share one loaded package and the global variables of its units, and Qt Test runs them
// in the order of declaration. That order matters: iniProcShowsOneViewer() leaves its viewer open
// for closedViewerIsFreedAndMadeAnew(), unitsInitializeInOrder() needs the state before any form
// exists, and finalizeReleasesFilterState() comes last because it clears what the others use.
class tst_Package : public QObject
{
    Q_OBJECT

private:
    // Freeing a form is queued twice (its destroy event, then the delete).
    static void processDeletes()
    {
        // The deferred deletes are sent explicitly, because processEvents() called outside a
        // running event loop leaves them in the queue. Further rounds catch a delete that was only
        // queued by an event of the round before.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    // Counts the application's forms of a class, skipping null entries. inherits() compares the
    // name in the meta object, so className needs its namespace, and derived classes count too.
    static int formsOf(const char *className)
    {
        int n = 0;
        for (const auto &form : Application()->forms()) {
            if (form && form->inherits(className))
                ++n;
        }
        return n;
    }
    static QString labelText(TForm *form, const char *name)
    {
        auto *label = form->findChild<QLabel *>(QString::fromLatin1(name));
        // For an absent label the text names it, for example "<sem lblCodTela>", so that the
        // comparison fails readably instead of following a null pointer.
        return label ? label->text() : QStringLiteral("<sem %1>").arg(QLatin1String(name));
    }

    TScriptedPersonSeam *m_seam = nullptr;
    QMainWindow *m_main = nullptr;
    QMdiArea *m_mdi = nullptr;
    TPackage *m_package = nullptr;

private Q_SLOTS:
    void initTestCase()
    {
        // Nothing of the units may run before the runtime initializes them.
        QCOMPARE(Cli_mqa08000::boNewProj, false);

        m_seam = new TScriptedPersonSeam;
        m_main = new QMainWindow;
        m_mdi = testsupport::showMdiMainWindow(m_main, QSize(1024, 768));
        // Port 9: nothing listens there, so the viewer's connection fails fast.
        TNetSession::setLogin(QString(), QStringLiteral("GERENTE1"), QStringLiteral("0001"));
        TNetSession::setServer(QStringLiteral("127.0.0.1"), 9);

        // Loads by file path instead of by screen code. This initializes the units but opens no
        // screen; the viewer appears only with iniProc().
        m_package = ModuleRuntime::LoadPackage(qEnvironmentVariable("MQA_BUILD_DIR")
                                               + QStringLiteral("/modules/libPkg_mqa08000.so"));
        // The other tests use m_package without checking it. A failure in initTestCase() makes Qt
        // Test skip them.
        QVERIFY(m_package);
    }

    void cleanupTestCase()
    {
        // The forms are instances of the package's classes, so they are closed down and their
        // queued deletes run before the package is finalized. The main window, whose MDI area
        // holds the viewer, goes after them.
        Application()->FreeForms();
        processDeletes();
        ModuleRuntime::FinalizeAll();
        delete m_main;
        delete m_seam;
    }

    void unitsInitializeInOrder()
    {
        QCOMPARE(m_package->name, QStringLiteral("Pkg_mqa08000"));
        QCOMPARE(m_package->unitNames(),
                 QStringList(
                     { u"hostforms"_s, u"Cli_mqa08010"_s, u"Cli_mqa08100"_s, u"Cli_mqa08000"_s }));
        QVERIFY(Cli_mqa08000::boNewProj);
        QVERIFY(!Cli_mqa08000::boIdCriado);
        QVERIFY(!Cli_mqa08010::boIdCriado);
        QVERIFY(!Cli_mqa08100::boIdCriado);
        QVERIFY(!Cli_mqa08000::frmVisualizaProjeto);
        QVERIFY(!Cli_mqa08010::boConfirma);

        // A unit acts only on its first initialization.
        Cli_mqa08000::boNewProj = false;
        // boNewProj serves as a probe: the first initialization turned it from false to true, so
        // it would be true again if the unit acted a second time.
        m_package->initialize();
        QCOMPARE(Cli_mqa08000::boNewProj, false);
        // Puts back the value the initialization left, since the tests that follow share this
        // variable.
        Cli_mqa08000::boNewProj = true;
        // Loading the same file again gives the registered package.
        QCOMPARE(ModuleRuntime::LoadPackage(m_package->path), m_package);
    }

    void filterStateStartsEmpty()
    {
        using namespace Cli_mqa08010;
        // Pointers and not copies, so the loop reads the unit's own variables.
        const QString *texts[]
            = { &stFilial,     &stTData,   &stCdOperador, &stTCdOperador, &stSit1,
                &stSit2,       &stSit3,    &stSit4,       &stSit5,        &stIdp1,
                &stIdp2,       &stIdp3,    &stIdp4,       &stIdp5,        &stCdCliente,
                &stTCdCliente, &stPequeno, &stMedio,      &stGrande };
        for (const QString *s : texts)
            QVERIFY(s->isEmpty());
        QCOMPARE(dtInicial, 0.0);
        QCOMPARE(dtFinal, 0.0);
        // The defaults come only with the creation of the dialog: boAndamento is false here and
        // true after the first showing in filterDialogIsReused().
        QVERIFY(Filtro.stCliente.isEmpty());
        QVERIFY(!Filtro.boAndamento && !Filtro.boPequeno && !Filtro.boTodas);
        QCOMPARE(Filtro.dtIniPlan, 0.0);
    }

    void exportsAreUnitQualified_data()
    {
        QTest::addColumn<QByteArray>("symbol");
        QTest::addColumn<void *>("address");
        // The test column holds void *, so the const is cast away; the address is only compared,
        // not written through.
        auto row = [](const char *symbol, const void *address) {
            QTest::newRow(symbol) << QByteArray(symbol) << const_cast<void *>(address);
        };
        // The names follow the Itanium C++ ABI, where each part is preceded by its length: 12 for
        // Cli_mqa08000, 19 for frmVisualizaProjeto. Renaming a variable or moving it to another
        // namespace changes its symbol and fails the row.
        row("_ZN12Cli_mqa0800019frmVisualizaProjetoE", &Cli_mqa08000::frmVisualizaProjeto);
        row("_ZN12Cli_mqa0800010boIdCriadoE", &Cli_mqa08000::boIdCriado);
        row("_ZN12Cli_mqa080009boPrimVezE", &Cli_mqa08000::boPrimVez);
        row("_ZN12Cli_mqa080009boNewProjE", &Cli_mqa08000::boNewProj);
        row("_ZN12Cli_mqa0800011iHeightSoliE", &Cli_mqa08000::iHeightSoli);
        row("_ZN12Cli_mqa0801010boIdCriadoE", &Cli_mqa08010::boIdCriado);
        row("_ZN12Cli_mqa0801010boConfirmaE", &Cli_mqa08010::boConfirma);
        row("_ZN12Cli_mqa0801021frmFiltroVisualizaPrjE", &Cli_mqa08010::frmFiltroVisualizaPrj);
        row("_ZN12Cli_mqa080108stFilialE", &Cli_mqa08010::stFilial);
        row("_ZN12Cli_mqa080109dtInicialE", &Cli_mqa08010::dtInicial);
        row("_ZN12Cli_mqa080108stGrandeE", &Cli_mqa08010::stGrande);
        row("_ZN12Cli_mqa080106FiltroE", &Cli_mqa08010::Filtro);
        row("_ZN12Cli_mqa0810010boIdCriadoE", &Cli_mqa08100::boIdCriado);
        row("_ZN12Cli_mqa0810021frmRelAnaliseCritProjE", &Cli_mqa08100::frmRelAnaliseCritProj);
        // A function's symbol also encodes its parameters; the closing "v" says there are none, so
        // adding a parameter to a factory breaks its row.
        row("_ZN12Cli_mqa0800020CriaVisualizaProjetoEv",
            reinterpret_cast<void *>(&Cli_mqa08000::CriaVisualizaProjeto));
        row("_ZN12Cli_mqa0801019CriaFiltroVisualizaEv",
            reinterpret_cast<void *>(&Cli_mqa08010::CriaFiltroVisualiza));
        row("_ZN12Cli_mqa0810022CriaRelAnaliseCritProjEv",
            reinterpret_cast<void *>(&Cli_mqa08100::CriaRelAnaliseCritProj));
        row("_ZN12Cli_mqa0800020TfrmVisualizaProjeto16staticMetaObjectE",
            &TfrmVisualizaProjeto::staticMetaObject);
        // The four entries have plain C names without a namespace. The null address means that
        // only their presence is tested.
        row("IniProc", nullptr);
        row("Initialize", nullptr);
        row("Finalize", nullptr);
        row("GetPackageInfoTable", nullptr);
    }
    void exportsAreUnitQualified()
    {
        QFETCH(QByteArray, symbol);
        QFETCH(void *, address);
        void *found = dlsym(m_package->handle, symbol.constData());
        QVERIFY2(found, dlerror());
        // Equal addresses show that the test and the loaded package use the same copy of each
        // variable. With two copies, the other tests would read state the package never touches.
        if (address)
            QCOMPARE(found, address);
    }

    void iniProcShowsOneViewer()
    {
        m_package->iniProc();
        // The QPointer turns null when the form is deleted, so it can tell later whether the first
        // viewer is still alive.
        QPointer<TfrmVisualizaProjeto> first = Cli_mqa08000::frmVisualizaProjeto;
        QVERIFY(first);
        QVERIFY(Cli_mqa08000::boIdCriado);
        QCOMPARE(first->Caption(), QStringLiteral("Análise Critica de Projeto"));
        QCOMPARE(labelText(first, "lblCodTela"), QStringLiteral("MQA08000"));
        QCOMPARE(first->FormStyle(), TForm::fsMDIChild);
        QCOMPARE(first->WindowState(), wsMaximized);
        QVERIFY(first->subWindow());
        QCOMPARE(m_mdi->subWindowList().size(), 1);
        QCOMPARE(Screen::cursor(), int(crDefault));
        // Marks this very object. The next test relies on the mark too: a viewer made anew does
        // not have it.
        first->setProperty("jaVisto", true);

        // Again while open: the same viewer comes to the front, none is made.
        m_package->iniProc();
        QCOMPARE(Cli_mqa08000::frmVisualizaProjeto, first.data());
        QVERIFY(first->property("jaVisto").toBool());
        QCOMPARE(m_mdi->subWindowList().size(), 1);
        QCOMPARE(formsOf("Cli_mqa08000::TfrmVisualizaProjeto"), 1);
        QCOMPARE(m_mdi->activeSubWindow(), first->subWindow());
    }

    void closedViewerIsFreedAndMadeAnew()
    {
        QPointer<TfrmVisualizaProjeto> old = Cli_mqa08000::frmVisualizaProjeto;
        QVERIFY(old);
        // Sets the hourglass on purpose, so that the default cursor found below must come from the
        // closing and not from an earlier state.
        Screen::setCursor(crHourGlass);
        old->Close();
        processDeletes();
        QVERIFY(old.isNull());
        QVERIFY(!Cli_mqa08000::boIdCriado);
        QVERIFY(!Cli_mqa08000::frmVisualizaProjeto);
        QCOMPARE(Screen::cursor(), int(crDefault));
        QCOMPARE(formsOf("Cli_mqa08000::TfrmVisualizaProjeto"), 0);

        m_package->iniProc();
        QVERIFY(Cli_mqa08000::frmVisualizaProjeto);
        QVERIFY(Cli_mqa08000::boIdCriado);
        // An absent mark proves a new object, which the pointer alone could not, as memory of the
        // freed form may be used again.
        QVERIFY(!Cli_mqa08000::frmVisualizaProjeto->property("jaVisto").isValid());
        QCOMPARE(m_mdi->subWindowList().size(), 1);
    }

    void filterDialogIsReused()
    {
        using namespace Cli_mqa08010;
        QList<QWidget *> shown;
        // The script is queued before the factory is called, because the dialog is shown and
        // closed inside CriaFiltroVisualiza(), which returns only afterwards. It captures local
        // variables by reference, so it has to run within this test.
        m_seam->queueModal([&](QWidget *form) {
            shown << form;
            static_cast<TForm *>(form)->Close();
        });
        // Closing the dialog without setting boConfirma counts as no confirmation.
        QCOMPARE(CriaFiltroVisualiza(), false);
        QPointer<TfrmFiltroVisualizaPrj> dialog = frmFiltroVisualizaPrj;
        QVERIFY(dialog);
        QVERIFY(boIdCriado);
        QCOMPARE(shown, QList<QWidget *>({ dialog.data() }));
        QCOMPARE(dialog->Caption(), QStringLiteral("Filtro Análise Crítica de Projeto"));
        QCOMPARE(labelText(dialog, "lblCodTela"), QStringLiteral("MQA08010"));
        QCOMPARE(Screen::cursor(), int(crDefault));
        // The creation gave the remembered choices their defaults.
        QVERIFY(!Filtro.boTodas && Filtro.boAndamento && Filtro.boPendente && !Filtro.boConcluido);
        QVERIFY(Filtro.boEvolutiva && !Filtro.boSuspenso && !Filtro.boCancelado);
        QVERIFY(Filtro.boPequeno && !Filtro.boMedio && !Filtro.boGrande);
        QVERIFY(!Filtro.boCorretiva && !Filtro.boEspecificacao && !Filtro.boHomologacao);

        // Closing only hid it.
        processDeletes();
        // Had Close() queued a deletion, as it does for the viewer, processDeletes() would have
        // run it and this QPointer would be null.
        QVERIFY(dialog);
        QVERIFY(!dialog->isVisible());

        // What a confirmation leaves: the factory returns it, and a second
        // showing runs no second creation (the choices stay as they were).
        Filtro.boAndamento = false;
        // Stands for a confirmation by setting boConfirma directly before the dialog closes; the
        // factory's result follows that variable.
        m_seam->queueModal([&](QWidget *form) {
            shown << form;
            boConfirma = true;
            static_cast<TForm *>(form)->Close();
        });
        QCOMPARE(CriaFiltroVisualiza(), true);
        QCOMPARE(frmFiltroVisualizaPrj, dialog.data());
        QCOMPARE(shown.size(), 2);
        QCOMPARE(shown.at(1), dialog.data());
        QCOMPARE(Filtro.boAndamento, false);
        QCOMPARE(formsOf("Cli_mqa08010::TfrmFiltroVisualizaPrj"), 1);
        QVERIFY(m_seam->unexpected().isEmpty());
    }

    void reportShowsInNormalStateAndIsFreed()
    {
        using namespace Cli_mqa08100;
        QList<int> states;
        QList<int> cursors;
        QList<QWidget *> shownForms;
        auto script = [&](QWidget *form) {
            shownForms << form;
            auto *report = static_cast<TForm *>(form);
            // State and cursor are noted before the script maximises the form, so they show how
            // the factory presented it.
            states << report->WindowState();
            cursors << Screen::cursor();
            QCOMPARE(report->Caption(), QStringLiteral("Relatório Análise Crítica de Projeto"));
            QCOMPARE(labelText(report, "lblCodRel"), QStringLiteral("MQA081"));
            // The person leaves it maximised.
            report->setWindowState(wsMaximized);
            report->Close();
        };
        m_seam->queueModal(script);
        CriaRelAnaliseCritProj();
        QCOMPARE(shownForms.size(), 1);
        // The QPointer has to be made while the report still exists: its deletion is only queued
        // at this point, and shownForms holds plain pointers that do not notice it.
        QPointer<QWidget> first = shownForms.at(0);
        processDeletes();
        QVERIFY(first.isNull());
        QVERIFY(!boIdCriado);
        QVERIFY(!frmRelAnaliseCritProj);

        // An instance that is still there, left maximised, comes back normal.
        frmRelAnaliseCritProj = TForm::Create<TfrmRelAnaliseCritProj>();
        // Pointer and flag are set together, as they stand while an instance exists. The factory
        // then has to reuse this one: shownForms must name it as the second form.
        boIdCriado = true;
        frmRelAnaliseCritProj->setWindowState(wsMaximized);
        QPointer<TfrmRelAnaliseCritProj> kept = frmRelAnaliseCritProj;
        m_seam->queueModal(script);
        CriaRelAnaliseCritProj();
        QCOMPARE(shownForms.size(), 2);
        // Compared before processDeletes(), which frees the reused report as well and would leave
        // kept null.
        QCOMPARE(shownForms.at(1), kept.data());
        processDeletes();
        QCOMPARE(states, QList<int>({ wsNormal, wsNormal }));
        // Default cursor before the report shows.
        QCOMPARE(cursors, QList<int>({ crDefault, crDefault }));
        QCOMPARE(formsOf("Cli_mqa08100::TfrmRelAnaliseCritProj"), 0);
        QVERIFY(m_seam->unexpected().isEmpty());
    }

    void failedConstructionLeavesNoInstance()
    {
        using namespace Cli_mqa08100;
        QVERIFY(QResource::registerResource(QStringLiteral(BROKEN_LAYOUT_RCC)));
        bool raised = false;
        try {
            CriaRelAnaliseCritProj();
        } catch (const Exception &e) {
            // Only noted here and checked after the resource is unregistered, so that a call which
            // raises nothing does not leave the broken layout in place.
            raised = true;
            QVERIFY2(e.Message().contains(QStringLiteral("TfrmRelAnaliseCritProj")),
                     qPrintable(e.Message()));
        }
        QVERIFY(QResource::unregisterResource(QStringLiteral(BROKEN_LAYOUT_RCC)));
        QVERIFY(raised);
        QVERIFY(!boIdCriado);
        QVERIFY(!frmRelAnaliseCritProj);
        // The cursor has to return to the default on the error path too, with pointer and flag
        // cleared.
        QCOMPARE(Screen::cursor(), int(crDefault));
        QCOMPARE(formsOf("Cli_mqa08100::TfrmRelAnaliseCritProj"), 0);

        // The next call tries again, and succeeds.
        QPointer<QWidget> shown;
        // The failed call needed no script, since the construction broke off before a form could
        // be shown. This one does show a form, and the script closes it.
        m_seam->queueModal([&](QWidget *form) {
            shown = form;
            static_cast<TForm *>(form)->Close();
        });
        CriaRelAnaliseCritProj();
        QVERIFY(shown);
        processDeletes();
        QVERIFY(!boIdCriado);
    }

    void finalizeReleasesFilterState()
    {
        using namespace Cli_mqa08010;
        stFilial = QStringLiteral("0001");
        stTData = QStringLiteral("T");
        stSit1 = QStringLiteral("A");
        stCdCliente = QStringLiteral("'C1','C2'");
        stGrande = QStringLiteral("G");
        Filtro.stCliente = QStringLiteral("'C1'");
        Filtro.boGrande = true;
        Filtro.dtIniPlan = 45000.0;

        // Finalizing empties the remembered texts, flags and dates, so the filter values of one
        // run do not reach the next.
        m_package->finalize();
        for (const QString *s : { &stFilial, &stTData, &stSit1, &stCdCliente, &stGrande })
            QVERIFY(s->isEmpty());
        QVERIFY(Filtro.stCliente.isEmpty());
        QVERIFY(!Filtro.boGrande && !Filtro.boAndamento);
        QCOMPARE(Filtro.dtIniPlan, 0.0);

        // A second Finalize finds nothing left to do; Initialize starts over.
        stFilial = QStringLiteral("0002");
        // The value set after the first finalization works as a probe: it would be emptied if the
        // units were finalized twice without an initialization between.
        m_package->finalize();
        QCOMPARE(stFilial, QStringLiteral("0002"));
        // Also leaves the package initialized, as cleanupTestCase() expects to finalize it through
        // FinalizeAll().
        m_package->initialize();
        QVERIFY(Cli_mqa08000::boNewProj);
    }
};

// The forms are widgets and need a QApplication, unlike the guiless runtime tests.
QTEST_MAIN(tst_Package)
#include "tst_package.moc"
