// The viewer's form: its layout, the header and its checks, the filter
// dialog, the toolbar, the menus and the page commands.

#include "viewertestcase.h"

// Drives the project viewer through a form held by the base class: slots reach it with viewer(),
// type or move the focus, then read widgets, tables and the shared m_seam, which records messages
// and modal dialogs and hands out queued answers. An answer must be queued before the action that
// needs it, and the seam cleared before its record is counted. Focus is the main trigger: leaving
// the branch field checks the branch, leaving the header opens the filter dialog, entering the
// header again closes the list. The form carries over from slot to slot, so most slots put back
// the branch or return the focus to it at the end.
class tst_ViewerForm : public ViewerTestCase
{
    Q_OBJECT

private Q_SLOTS:
    // Each row names a component and one of its properties, and the pair also becomes the row's
    // name, as in "medFilial.MaxLength", so a failure points straight at the setting.
    void layoutSettings_data()
    {
        QTest::addColumn<QString>("component");
        QTest::addColumn<QByteArray>("property");
        QTest::addColumn<QVariant>("expected");
        auto row = [](const char *component, const char *property, const QVariant &expected) {
            QTest::addRow("%s.%s", component, property)
                << QString::fromLatin1(component) << QByteArray(property) << expected;
        };
        row("frmVisualizaProjeto", "windowTitle", QStringLiteral("Análise Critica de Projeto"));
        row("lblCodTela", "text", QStringLiteral("MQA08000"));
        // Design measures go through design() before they are compared, here and for the geometry
        // of sbtSoliServ; a raw 61 would hold only where the layout is not converted.
        row("panFiltro", "height", design().sy(61));
        row("lblFilial", "text", QStringLiteral("Filial"));
        row("medFilial", "MaxLength", 4);
        row("medFilial", "Color", QColor(clInfoBk.color()));
        row("edtFilial", "Color", QColor(clBtnFace.color()));
        row("edtGrupProj", "Color", QColor(clBtnFace.color()));
        row("dbgPadrao", "Options",
            QStringLiteral("dgTitles,dgColumnResize,dgColLines,dgRowLines,dgTabs,"
                           "dgAlwaysShowSelection,dgConfirmDelete,dgCancelOnExit"));
        row("btpFilial", "Hint", QStringLiteral("Pesquisar"));
        row("btpFilial", "Title", QStringLiteral("Filial"));
        row("btpFilial", "EmptyError", QStringLiteral("Não há filial cadastrada."));
        row("edtFilial", "enabled", false);
        row("lblGrupProj", "text", QStringLiteral("Grupo de Projeto"));
        row("medGrupProj", "MaxLength", 10);
        row("btpGrupProjeto", "Title", QStringLiteral("Grupo de Projeto"));
        row("btpGrupProjeto", "EmptyError", QStringLiteral("Não há projetos cadastrados."));
        row("edtGrupProj", "enabled", false);
        row("sbtFiltro", "Hint", QStringLiteral("Filtrar"));
        row("sbtSoliServ", "Hint", QStringLiteral("Solicitações"));
        row("sbtSoliServ", "geometry", design().rect(QRect(216, 4, 21, 21)));
        // The ampersand is part of the stored text: it marks the mnemonic letter, so moving it
        // changes the keyboard access and fails this row.
        row("mnuFiltro", "text", QStringLiteral("Fi&ltrar"));
        row("mnuFiltro", "ShortCut", QStringLiteral("Ctrl+L"));
        row("mnuSoliServ", "text", QStringLiteral("Exibir &Solicitações"));
        row("mnuSoliServ", "ShortCut", QStringLiteral("Ctrl+S"));
        row("mnuAnCritica", "text", QStringLiteral("Análise Crítica"));
        row("mnuIndicadores", "text", QStringLiteral("Indicadores"));
        row("mnuAcompanhamento", "text", QStringLiteral("Monitoramento do Projeto"));
        row("tshPadrao", "Caption", QStringLiteral("Análise Crítica"));
        row("tshIndicadores", "Caption", QStringLiteral("Indicadores"));
        row("tshAcompanhamento", "Caption", QStringLiteral("Monitoramento do Projeto"));
        row("netAnCritProj", "ServerName", QStringLiteral("MQA08000.rdmAnCritProj"));
        row("netAnCritProj", "ThrowException", false);
    }
    void layoutSettings()
    {
        QFETCH(QString, component);
        QFETCH(QByteArray, property);
        QFETCH(QVariant, expected);
        // findChild() searches descendants only and would not find the form itself, so the rows on
        // frmVisualizaProjeto need this branch.
        QObject *o = component == viewer()->objectName()
            ? viewer()
            : viewer()->findChild<QObject *>(component);
        QVERIFY2(o, qPrintable(component));
        const QVariant value = o->property(property.constData());
        // property() gives an invalid QVariant for a name the object does not have. Checking that
        // first reports a mistyped property by its name instead of as a wrong value.
        QVERIFY2(value.isValid(), property.constData());
        QCOMPARE(value, expected);
    }

    void headerLabelsAreBoldBuddies()
    {
        for (const auto &[label, edit] : { std::pair { "lblFilial", "medFilial" },
                                           std::pair { "lblGrupProj", "medGrupProj" } }) {
            auto *l = viewer()->findChild<QLabel *>(QString::fromLatin1(label));
            QVERIFY(l);
            QVERIFY(l->font().bold());
            // buddy() returns a QWidget pointer, so the edit is looked up as a plain QWidget to
            // compare like with like.
            QCOMPARE(l->buddy(), viewer()->findChild<QWidget *>(QString::fromLatin1(edit)));
        }
    }

    void createdState()
    {
        // The checks below hold only for a form just created and activated once; a viewer used by
        // another slot may have a loaded list, enabled tabs or another page.
        openFreshViewer();
        TfrmVisualizaProjeto *v = viewer();
        QCOMPARE(v->medFilial->text(), m_branch);
        QCOMPARE(v->edtFilial->text(), m_branchName);
        QVERIFY(!v->tshIndicadores->isEnabled());
        QVERIFY(!v->tshAcompanhamento->isEnabled());
        QVERIFY(!v->mnuIndicadores->isEnabled());
        QVERIFY(!v->mnuAcompanhamento->isEnabled());
        QVERIFY(!v->sbtFiltro->isEnabled() && !v->mnuFiltro->isEnabled());
        QVERIFY(!v->sbtSoliServ->isEnabled() && !v->mnuSoliServ->isEnabled());
        QVERIFY(!v->sbtImprimir->isEnabled() && !v->mnuListagem->isEnabled());
        QVERIFY(!v->mnuConfigImpressora->isEnabled());
        QVERIFY(v->mnuAnCritica->Checked());
        QVERIFY(!v->cdsProjeto->Active());
        QVERIFY(v->cdsVdFilial->Active());
        // The requests panel starts hidden; the grid panel's design height is kept.
        QCOMPARE(Cli_mqa08000::iHeightSoli, design().sy(183));
        QVERIFY(!v->panSolic->isVisible());
        QCOMPARE(alignOf(v->panDbgPadrao), alClient);
        // The mask has three parts split by semicolons: the pattern, a 1 that keeps the literal
        // colon in the stored value, and the character shown for blanks. That last one is a space,
        // so the trailing space in the string matters.
        QCOMPARE(v->cdsAcompanhamentoTEMPO->EditMask(), QStringLiteral("99999:99;1; "));
        // First activation: focus in the branch, first page.
        QCOMPARE(QApplication::focusWidget(), v->medFilial);
        QCOMPARE(v->pgcPadrao->ActivePage(), v->tshPadrao);
        // The flag is reached without a form, so it is shared by successive viewers. It must read
        // false once the first activation is over, or the second one below would repeat the first
        // step.
        QVERIFY(!Cli_mqa08000::boPrimVez);
        QVERIFY(m_seam->messageTexts().isEmpty());

        // A second activation moves neither the focus nor the page.
        focusTo(v->medGrupProj);
        // Focus and page are both moved away from what the first activation sets, so a repeat of
        // that step would show as a jump back to medFilial and tshPadrao.
        v->pgcPadrao->setActivePage(v->tshIndicadores);
        v->activateForm();
        QCOMPARE(QApplication::focusWidget(), v->medGrupProj);
        QCOMPARE(v->pgcPadrao->ActivePage(), v->tshIndicadores);
        v->pgcPadrao->setActivePage(v->tshPadrao);
    }

    void keyFilters_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::newRow("branch digits") << "medFilial"
                                       << "0042"
                                       << "0042";
        QTest::newRow("branch drops letters and blanks") << "medFilial"
                                                         << "a1 b-2"
                                                         << "12";
        QTest::newRow("group to upper case") << "medGrupProj"
                                             << "erp"
                                             << "ERP";
        // Letters are raised while ª and º, which have no upper-case form, pass unchanged.
        QTest::newRow("group keeps - _ ª º") << "medGrupProj"
                                             << "a-b_ªº9"
                                             << "A-B_ªº9";
        QTest::newRow("group drops blanks and signs") << "medGrupProj"
                                                      << "a b.c/d"
                                                      << "ABCD";
    }
    void keyFilters()
    {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        auto *edit = viewer()->findChild<TMaskEdit *>(field);
        QVERIFY(edit);
        // The branch field takes 4 characters at most, so text left in it would use up the room
        // and the typed keys would be refused.
        edit->clear();
        // Real key events are needed because the filter works on typing; setText() would not send
        // any keys through it.
        QTest::keyClicks(edit, typed);
        QCOMPARE(edit->text(), shown);
        edit->clear();
    }

    void branchCheck_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("known");
        // A short code is filled with zeros on the left up to 4 digits, so "7" is looked up and
        // shown as "0007".
        QTest::newRow("7 becomes 0007") << "7"
                                        << "0007" << true;
        QTest::newRow("0003 as typed") << "0003"
                                       << "0003" << true;
        QTest::newRow("unknown 9") << "9"
                                   << "0009" << false;
    }
    void branchCheck()
    {
        QFETCH(QString, typed);
        QFETCH(QString, code);
        QFETCH(bool, known);
        TfrmVisualizaProjeto *v = viewer();
        m_seam->clear();
        focusTo(v->medFilial);
        v->medFilial->clear();
        QTest::keyClicks(v->medFilial, typed);
        focusTo(v->medGrupProj); // leaves the branch field only
        // The padding is expected whether or not the branch exists: an unknown "9" stays in the
        // field as "0009", next to an empty name.
        QCOMPARE(v->medFilial->text(), code);
        if (known) {
            QCOMPARE(v->edtFilial->text(), branchName(code));
            QVERIFY(m_seam->messageTexts().isEmpty());
            QCOMPARE(QApplication::focusWidget(), v->medGrupProj);
        } else {
            QCOMPARE(v->edtFilial->text(), QString());
            QCOMPARE(m_seam->messageTexts(),
                     QStringList { QStringLiteral("Filial não cadastrada.") });
            // The refusal pulls the focus back from medGrupProj, where focusTo() had just sent it.
            QCOMPARE(QApplication::focusWidget(), v->medFilial);
        }
        // The group field is still inside the header, so this move must not set off the header's
        // own check, which ends in the filter dialog.
        QVERIFY(m_seam->modalForms().isEmpty());
        // Code first, name second: a change in the code field clears the name beside it, as
        // namesClearedOnChange() shows, so the other order could leave the name empty.
        v->medFilial->setText(m_branch);
        v->edtFilial->setText(m_branchName);
    }

    void tabLeavesTheBranchField()
    {
        // The branch filter drops every other character, but Tab is not one.
        TfrmVisualizaProjeto *v = viewer();
        m_seam->clear();
        focusTo(v->medFilial);
        QTest::keyClick(v->medFilial, Qt::Key_Tab);
        settle();
        QVERIFY(QApplication::focusWidget() != v->medFilial);
        // Any widget of the header will do as the next stop; the check does not tie the tab order
        // to one particular control.
        QVERIFY(v->panFiltro->isAncestorOf(QApplication::focusWidget()));
        QCOMPARE(v->medFilial->text(), m_branch);
        QVERIFY(m_seam->messageTexts().isEmpty());
    }

    void namesClearedOnChange()
    {
        TfrmVisualizaProjeto *v = viewer();
        v->edtFilial->setText(QStringLiteral("Nome"));
        v->edtGrupProj->setText(QStringLiteral("Grupo"));
        focusTo(v->medFilial);
        // Puts the cursor after the last character with nothing selected. Backspace at position 0
        // would change nothing, and then the name would rightly stay.
        v->medFilial->end(false);
        QTest::keyClick(v->medFilial, Qt::Key_Backspace);
        QCOMPARE(v->edtFilial->text(), QString());
        // Each code field clears only its own name: editing the branch leaves the group's name
        // alone.
        QCOMPARE(v->edtGrupProj->text(), QStringLiteral("Grupo"));
        // A change made by the program counts as well as a typed one, which is why code that fills
        // both fields has to write the name last.
        v->medGrupProj->setText(QStringLiteral("X"));
        QCOMPARE(v->edtGrupProj->text(), QString());
        v->medGrupProj->clear();
        v->medFilial->setText(m_branch);
    }

    void groupCheck()
    {
        TfrmVisualizaProjeto *v = viewer();
        m_seam->clear();
        // The code is brought to 10 characters before the lookup.
        v->medGrupProj->setText(QStringLiteral("ERP"));
        // The check is called directly instead of through a focus change, so its verdict comes
        // back as a value: false for a refused group, true for an accepted one. "ERP" has 3
        // characters and gets 7 zeros in front, and the padded code stays in the field after the
        // refusal.
        QVERIFY(!callGuarded([v] { v->Vd_GrupoProj(); }));
        QCOMPARE(v->medGrupProj->text(), QStringLiteral("0000000ERP"));
        QCOMPARE(m_seam->messageTexts(),
                 QStringList { QStringLiteral("Grupo de Projeto não cadastrado.") });
        QCOMPARE(QApplication::focusWidget(), v->medGrupProj);
        // An empty group is not an error.
        m_seam->clear();
        v->medGrupProj->clear();
        QVERIFY(callGuarded([v] { v->Vd_GrupoProj(); }));
        QVERIFY(m_seam->messageTexts().isEmpty());
    }

    void groupLookupWritesCodeThenName()
    {
        TfrmVisualizaProjeto *v = viewer();
        m_seam->clear();
        // The row is chosen while Click() is still running, so it has to be queued beforehand.
        m_seam->queueRow(1);
        v->btpGrupProjeto->Click();
        QCOMPARE(m_seam->choices().size(), 1);
        QCOMPARE(m_seam->choices().at(0).title, QStringLiteral("Grupo de Projeto"));
        QVERIFY(!v->medGrupProj->text().isEmpty());
        // This proves the order of writing: had the lookup set the name before the code, the
        // change of the code would have emptied it again.
        QVERIFY(!v->edtGrupProj->text().isEmpty());
        // The name must match the record the query now stands on, so the lookup also has to leave
        // qryGrupoProj on the chosen row.
        QCOMPARE(v->edtGrupProj->text(),
                 v->qryGrupoProj->FieldByName(QStringLiteral("NMGRUPOPROJ"))->AsString());
        // A group chosen from the list passes the header's check as it stands.
        m_seam->clear();
        QVERIFY(callGuarded([v] { v->Vd_GrupoProj(); }));
        QVERIFY(m_seam->messageTexts().isEmpty());
        m_seam->queueRow(0);
        v->btpFilial->Click();
        QCOMPARE(v->medFilial->text(), QStringLiteral("0001"));
        QCOMPARE(v->edtFilial->text(), branchName(QStringLiteral("0001")));
        // Clearing the code also empties the group's name through the change handler, so
        // edtGrupProj needs no reset of its own.
        v->medGrupProj->clear();
        v->medFilial->setText(m_branch);
        v->edtFilial->setText(m_branchName);
    }

    void leavingHeaderWithEmptyBranch()
    {
        TfrmVisualizaProjeto *v = viewer();
        m_seam->clear();
        focusTo(v->medFilial);
        v->medFilial->clear();
        // Leaving only the branch field shows nothing.
        focusTo(v->medGrupProj);
        QVERIFY(m_seam->messageTexts().isEmpty());
        // Leaving the header does, and opens no filter dialog.
        focusTo(v->dbgPadrao);
        QCOMPARE(m_seam->messageTexts(),
                 QStringList { QStringLiteral("Filial deve ser informada.") });
        QVERIFY(m_seam->modalForms().isEmpty());
        QCOMPARE(QApplication::focusWidget(), v->medFilial);
        v->medFilial->setText(m_branch);
    }

    void filterRefused()
    {
        TfrmVisualizaProjeto *v = viewer();
        m_seam->clear();
        // The dialog opens while the focus is leaving the header, so the answer must be waiting
        // before the first focusTo(). Closing the form without confirming stands for a person who
        // gives up.
        m_seam->queueModal([](QWidget *form) { static_cast<TForm *>(form)->Close(); });
        focusTo(v->medFilial);
        focusTo(v->dbgPadrao);
        QCOMPARE(m_seam->modalForms(), QStringList { QStringLiteral("frmFiltroVisualizaPrj") });
        reactivate();
        // A refused filter leaves the list closed and the pages locked, and returns the focus to
        // the branch without any message.
        QVERIFY(!v->cdsProjeto->Active());
        QVERIFY(!v->tshIndicadores->isEnabled() && !v->tshAcompanhamento->isEnabled());
        QCOMPARE(QApplication::focusWidget(), v->medFilial);
        QVERIFY(m_seam->messageTexts().isEmpty());
    }

    void filterConfirmed()
    {
        TfrmVisualizaProjeto *v = viewer();
        m_seam->clear();
        confirmFilter(m_branch);
        QVERIFY(m_seam->unexpected().isEmpty());
        QVERIFY(v->cdsProjeto->Active());
        QVERIFY(v->cdsProjeto->RecordCount() > 0);
        QVERIFY(v->tshIndicadores->isEnabled() && v->mnuIndicadores->isEnabled());
        QVERIFY(v->tshAcompanhamento->isEnabled() && v->mnuAcompanhamento->isEnabled());
        QVERIFY(v->sbtFiltro->isEnabled() && v->mnuFiltro->isEnabled());
        QVERIFY(v->sbtSoliServ->isEnabled() && v->mnuSoliServ->isEnabled());
        QVERIFY(v->sbtImprimir->isEnabled());
        // The editing commands stay off even with rows loaded; stateChangeRules() checks the same
        // for including and altering in each state of the list.
        QVERIFY(!v->sbtIncluir->isEnabled() && !v->sbtAlterar->isEnabled());
        QVERIFY(!v->sbtExcluir->isEnabled() && !v->mnuExcluir->isEnabled());
        // The tester checks the grid's model now and again on each change until the slot ends, so
        // it also watches the rows vanish when the tables are closed below. In QtTest mode a
        // broken model rule counts as a test failure.
        QAbstractItemModelTester tester(v->dbgPadrao->model(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(v->dbtNome->text(),
                 v->cdsProjeto->FieldByName(QStringLiteral("NMPROJETO"))->AsString());

        // Entering the header again, from the monitoring page, closes
        // every table and comes back to the first page.
        v->pgcPadrao->setActivePage(v->tshAcompanhamento);
        focusTo(v->medFilial);
        for (TClientDataSet *t :
             { v->cdsProjeto, v->cdsAcompanhamento, v->cdsRespPlativ, v->cdsSoliServ,
               v->cdsdbgEsforPla, v->cdsdbgPatch, v->cdsSoluPlativ })
            QVERIFY2(!t->Active(), qPrintable(t->objectName()));
        // The branch table is the exception to the closing, as it was already open before any list
        // was loaded.
        QVERIFY(v->cdsVdFilial->Active());
        QCOMPARE(v->pgcPadrao->ActivePage(), v->tshPadrao);
        QVERIFY(!v->tshIndicadores->isEnabled() && !v->tshAcompanhamento->isEnabled());
        // The page menu items keep their marks: no page change ran.
        QVERIFY(v->mnuAnCritica->Checked());
    }

    void confirmedEmptyListStillEnablesTabs()
    {
        TfrmVisualizaProjeto *v = viewer();
        m_seam->clear();
        // Branch 0009 is the one branchCheck() finds unknown, so its list opens without rows.
        confirmFilter(QStringLiteral("0009"));
        QVERIFY(v->cdsProjeto->IsEmpty());
        QVERIFY(v->tshIndicadores->isEnabled());
        // In stateChangeRules() an open but empty list turns the monitoring page off. After a
        // confirmed filter it is on all the same, so the enabling that follows the dialog has the
        // last word over the row count.
        QVERIFY(v->tshAcompanhamento->isEnabled());
        // The state handler was run by hand: no rows, no monitoring, no print.
        QVERIFY(!v->sbtImprimir->isEnabled());
        // Entering the header closes the tables, which keeps this list out of the slots that
        // follow.
        focusTo(v->medFilial);
    }

    void realFilterDialogConfirms()
    {
        // The person confirms the real dialog with its defaults: it writes
        // the filter, loads the list and closes; the viewer then opens its
        // tabs and its toolbar follows the list.
        TfrmVisualizaProjeto *v = viewer();
        m_seam->clear();
        m_seam->queueModal([](QWidget *form) {
            auto *confirma = form->findChild<TSpeedButton *>(QStringLiteral("sbtConfirma"));
            // A failed QVERIFY returns from this lambda only; the slot itself goes on to its own
            // checks.
            QVERIFY(confirma);
            confirma->Click();
        });
        focusTo(v->medFilial);
        focusTo(v->dbgPadrao);
        reactivate();
        QVERIFY2(m_seam->messageTexts().isEmpty(), qPrintable(m_seam->messageTexts().join(u'|')));
        QCOMPARE(Cli_mqa08010::stFilial, m_branch);
        QVERIFY(v->tshIndicadores->isEnabled() && v->tshAcompanhamento->isEnabled());
        // The dialog's defaults are not assumed to open a list: the print button must simply agree
        // with whether one is open, and rows are checked only then.
        QCOMPARE(v->sbtImprimir->isEnabled(), v->cdsProjeto->Active());
        if (v->cdsProjeto->Active()) {
            // Record numbers start at 1, so the loop runs up to and including RecordCount().
            for (int row = 1; row <= v->cdsProjeto->RecordCount(); ++row) {
                v->cdsProjeto->setRecNo(row);
                QCOMPARE(v->cdsProjetoCDFILIAL->AsString(), m_branch);
            }
        }
        focusTo(v->medFilial);
    }

    void filterCommands()
    {
        // Both open the dialog and ignore what it returns.
        TfrmVisualizaProjeto *v = viewer();
        // A fresh viewer has both commands disabled, so a confirmed list has to come first.
        confirmFilter(m_branch);
        m_seam->clear();
        QVERIFY(v->sbtFiltro->isEnabled() && v->mnuFiltro->isEnabled());
        // One answer for the button and one for the menu item, since each opens its own dialog.
        for (int i = 0; i < 2; ++i)
            m_seam->queueModal([](QWidget *form) { static_cast<TForm *>(form)->Close(); });
        QTest::mouseClick(v->sbtFiltro, Qt::LeftButton);
        v->mnuFiltro->Click();
        reactivate();
        QCOMPARE(m_seam->modalForms(),
                 QStringList({ QStringLiteral("frmFiltroVisualizaPrj"),
                               QStringLiteral("frmFiltroVisualizaPrj") }));
        // Giving up here keeps the loaded list, unlike filterRefused(), where the header had been
        // entered and no list is open.
        QVERIFY(v->cdsProjeto->Active());
        QVERIFY(m_seam->unexpected().isEmpty());
        focusTo(v->medFilial);
    }

    void stateChangeRules_data()
    {
        QTest::addColumn<QString>("list"); // closed, empty, rows
        QTest::addColumn<bool>("filtro");
        QTest::addColumn<bool>("monitoramento");
        QTest::addColumn<bool>("solicitacoes");
        QTest::addColumn<bool>("imprimir");
        // The filter is on even with the list closed, although createdState() finds it off: the
        // rule takes effect once the list has changed state.
        QTest::newRow("closed") << "closed" << true << false << false << false;
        // Requests need only an open list, while monitoring and printing need at least one row.
        QTest::newRow("open, empty") << "empty" << true << false << true << false;
        QTest::newRow("open with rows") << "rows" << true << true << true << true;
    }
    void stateChangeRules()
    {
        QFETCH(QString, list);
        QFETCH(bool, filtro);
        QFETCH(bool, monitoramento);
        QFETCH(bool, solicitacoes);
        QFETCH(bool, imprimir);
        TfrmVisualizaProjeto *v = viewer();
        // Opening and then closing forces a state change even if the list was already closed; a
        // lone Close() might change nothing and leave the controls as the slot before left them.
        v->cdsProjeto->SetData(projectPacket({ {} }));
        v->cdsProjeto->Close();
        if (list == u"empty")
            v->cdsProjeto->SetData(projectPacket({}));
        else if (list == u"rows")
            v->cdsProjeto->SetData(projectPacket({ {}, {} }));
        QCOMPARE(v->sbtFiltro->isEnabled(), filtro);
        QCOMPARE(v->mnuFiltro->isEnabled(), filtro);
        QCOMPARE(v->tshAcompanhamento->isEnabled(), monitoramento);
        QCOMPARE(v->mnuAcompanhamento->isEnabled(), monitoramento);
        QCOMPARE(v->mnuSoliServ->isEnabled(), solicitacoes);
        QCOMPARE(v->sbtSoliServ->isEnabled(), solicitacoes);
        QCOMPARE(v->sbtImprimir->isEnabled(), imprimir);
        QVERIFY(!v->sbtIncluir->isEnabled() && !v->mnuIncluir->isEnabled());
        QVERIFY(!v->sbtAlterar->isEnabled() && !v->mnuAlterar->isEnabled());
        v->cdsProjeto->Close();
    }

    void pageMenus_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<int>("page");
        QTest::newRow("Indicadores") << "mnuIndicadores" << 1;
        QTest::newRow("Monitoramento") << "mnuAcompanhamento" << 2;
        QTest::newRow("Análise Crítica") << "mnuAnCritica" << 0;
    }
    void pageMenus()
    {
        QFETCH(QString, item);
        QFETCH(int, page);
        TfrmVisualizaProjeto *v = viewer();
        // No list is loaded here, so the pages and their menu items are enabled by hand to let the
        // menu work.
        for (TTabSheet *t : { v->tshIndicadores, v->tshAcompanhamento })
            t->setEnabled(true);
        for (TMenuItem *m : { v->mnuIndicadores, v->mnuAcompanhamento })
            m->setEnabled(true);
        auto *menu = v->findChild<TMenuItem *>(item);
        QVERIFY(menu);
        // From another page: the page is set and the page change runs.
        v->pgcPadrao->setActivePageIndex(page == 0 ? 2 : 0);
        // The cursor serves as a probe: the page change ends by setting crDefault, so a hand
        // pointer that has turned into the default proves it ran, and one still there after the
        // second click proves it did not.
        Screen::setCursor(crHandPoint);
        menu->Click();
        QCOMPARE(v->pgcPadrao->ActivePageIndex(), page);
        const QList<TMenuItem *> items
            = { v->mnuAnCritica, v->mnuIndicadores, v->mnuAcompanhamento };
        // The marks are exclusive: with page 1 chosen, only mnuIndicadores is checked.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(items.at(i)->Checked(), i == page);
        QCOMPARE(Screen::cursor(), int(crDefault));
        // Already there: nothing runs.
        Screen::setCursor(crHandPoint);
        menu->Click();
        QCOMPARE(Screen::cursor(), int(crHandPoint));
        Screen::setCursor(crDefault);
        v->pgcPadrao->setActivePage(v->tshPadrao);
    }

    void printOpensTheReport()
    {
        TfrmVisualizaProjeto *v = viewer();
        m_seam->clear();
        confirmFilter(m_branch);
        QCOMPARE(m_seam->unexpected(), QStringList());
        // Drops what confirmFilter() recorded, so that the list of modal forms below holds the
        // report alone.
        m_seam->clear();
        QVERIFY(v->sbtImprimir->isEnabled());
        m_seam->queueModal([](QWidget *form) { static_cast<TForm *>(form)->Close(); });
        QTest::mouseClick(v->sbtImprimir, Qt::LeftButton);
        reactivate();
        QCOMPARE(m_seam->modalForms(), QStringList { QStringLiteral("frmRelAnaliseCritProj") });
        processDeletes();
        focusTo(v->medFilial);
    }

    // The print command is in the menu whenever the button is, so the
    // report is reachable without a mouse.
    void printIsInTheMenu()
    {
        TfrmVisualizaProjeto *v = viewer();
        confirmFilter(m_branch);
        QVERIFY(v->cdsProjeto->RecordCount() > 0);
        QVERIFY(v->sbtImprimir->isEnabled());
        QVERIFY(v->mnuListagem->isEnabled());
        v->cdsProjeto->Close();
        v->dtsPadraoStateChange(v->dtsPadrao);
        QVERIFY(!v->sbtImprimir->isEnabled());
        QVERIFY(!v->mnuListagem->isEnabled());
    }

    void formCreateWithoutServer()
    {
        // The server is not there: the error is shown, the form still opens,
        // without the branch and without the first-activation step.
        if (viewer()) {
            // The old viewer must be closed and its deletion carried out first, so that viewer()
            // afterwards can only mean the form created without a server.
            viewer()->Close();
            processDeletes();
        }
        m_seam->clear();
        const int port = WebPort();
        TNetSession::setServer(WebURL(), 9);
        Cli_mqa08000::CriaVisualizaProjeto();
        // The port is put back before the first check, because a failing QVERIFY leaves the slot
        // at once and later slots would then still point at port 9.
        TNetSession::setServer(WebURL(), port);
        QVERIFY(viewer());
        // One failure gives one message, however many parts of the form wanted data from the
        // server.
        QCOMPARE(m_seam->messageTexts().size(), 1);
        QVERIFY(m_seam->messageTexts().at(0).contains(QStringLiteral("127.0.0.1:9")));
        QCOMPARE(viewer()->medFilial->text(), QString());
        QCOMPARE(viewer()->edtFilial->text(), QString());
        QVERIFY(!viewer()->cdsVdFilial->Active());
        // The failed call must also take down its busy overlay, or the opened form would stay
        // covered.
        QVERIFY(!TBusyOverlay::current());
        // Leaves a viewer that has its branch again in place of the empty one.
        openFreshViewer();
    }
};

// The class is declared in this source file and not in a header, so the moc output has to be
// included below it; without that its meta-object would be missing at link time.
QTEST_MAIN(tst_ViewerForm)
#include "tst_viewer_form.moc"
