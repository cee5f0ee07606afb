// The solution note of a monitoring entry: who may edit it, saving it,
// its keys, and a note being typed that nothing takes away unasked.

#include "viewertestcase.h"

// Drives the note box through a real form, dataset and server, checking after each step the
// dataset's state, the text shown and what the database holds. A test usually opens an entry's
// note with openNotesOf(), edits through the button or by typing, then confirms, drops or disturbs
// the edit. Two shared helpers watch from outside: m_proxy counts the server calls by method name,
// and m_seam records messages and supplies the person's answers. Both keep what they have gathered
// until cleared, so they are cleared just before the step being measured. A test that closes the
// form has to open a fresh one before it ends.
class tst_ViewerNote : public ViewerTestCase
{
    Q_OBJECT

private Q_SLOTS:
    // Works as an operator who is not the project's manager: the box takes the focus, but neither
    // typing nor the edit button may start an edit. The last line acts as the manager again, the
    // identity the other tests here work under.
    void otherOperatorOnlyReads()
    {
        // Any active operator but the manager will do; the ORDER BY makes it the same one on each
        // run. value(0) gives an empty string when no row is found, which the next check catches.
        const QString other = sqlRow(QStringLiteral("SELECT CDOPERADOR FROM OPERADOR WHERE "
                                                    "IDOPERATIVO = 'A' AND CDOPERADOR <> ? "
                                                    "ORDER BY CDOPERADOR"),
                                     { m_manager })
                                  .value(0);
        QVERIFY(!other.isEmpty());
        actAs(other);
        TfrmVisualizaProjeto *v = viewer();
        openNotesOf(managedProject(1, false), true);
        const QString before = shownNote();
        // The focus must be in the note box for the next checks to mean anything: away from it the
        // edit button is off for the manager too, so only here does a disabled button speak of the
        // operator's rights.
        QCOMPARE(QApplication::focusWidget(), v->dbrSolucao);
        QVERIFY(v->dbrSolucao->ReadOnly());
        QVERIFY(!v->sbtAlterar->isEnabled() && !v->mnuAlterar->isEnabled());
        QTest::keyClicks(v->dbrSolucao, QStringLiteral("xyz"));
        settle();
        QCOMPARE(v->cdsSoluPlativ->State(), TDataSetState::dsBrowse);
        QCOMPARE(shownNote(), before);
        v->sbtAlterar->click();
        QCOMPARE(v->cdsSoluPlativ->State(), TDataSetState::dsBrowse);
        QVERIFY(m_seam->messageTexts().isEmpty());
        actAs(m_manager);
    }

    // The edit button is offered while the note box has the focus; while
    // editing, everything that would leave the note is locked, whichever of
    // the two state handlers ran last.
    void managerEditsSavesAndSeesIt()
    {
        TfrmVisualizaProjeto *v = viewer();
        m_seam->clear();
        openNotesOf(managedProject(1, false), true);
        // A failed QVERIFY inside openNotesOf() only returns from that helper. Without this test
        // the code below would go on with a page that was never opened.
        if (QTest::currentTestFailed())
            return;
        QVERIFY(!v->dbrSolucao->ReadOnly());
        QVERIFY(v->sbtAlterar->isEnabled() && v->mnuAlterar->isEnabled());
        // The edit button follows the focus: off on the monitoring list, on again in the note box.
        // The click further down therefore needs the focus brought back first.
        focusTo(v->dbgAcompanhamento);
        QVERIFY(!v->sbtAlterar->isEnabled());
        focusTo(v->dbrSolucao);
        QVERIFY(v->sbtAlterar->isEnabled());

        v->sbtAlterar->click();
        QCOMPARE(v->cdsSoluPlativ->State(), TDataSetState::dsEdit);
        // Checks both sides of the lock: confirm and cancel on, everything that leads away from
        // the note off. The list is typed QWidget * because its members are of different classes,
        // and a failure prints the name of the widget left enabled. A failing check returns from
        // the lambda only; the test itself runs on.
        const auto lockedWhileEditing = [v] {
            QVERIFY(v->sbtConfirmar->isEnabled() && v->mnuConfirmar->isEnabled());
            QVERIFY(v->sbtCancelar->isEnabled() && v->mnuCancelar->isEnabled());
            for (QWidget *w : std::initializer_list<QWidget *> {
                     v->tshPadrao, v->tshIndicadores, v->tshJustificativa, v->dbgAcompanhamento,
                     v->sbtFiltro, v->sbtSoliServ, v->sbtAlterar, v->dbnPadrao, v->panFiltro })
                QVERIFY2(!w->isEnabled(), qPrintable(w->objectName()));
            QVERIFY(!v->mnuFiltro->isEnabled() && !v->mnuSoliServ->isEnabled());
        };
        lockedWhileEditing();
        // The list's state handler keeps the note's locks.
        v->dtsPadraoStateChange(v->dtsPadrao);
        lockedWhileEditing();

        const QString text = QStringLiteral("Revisado com o cliente: prazo mantido");
        typeNote(text);
        // Cleared after the typing and just before the click, so the count of 1 is the save call
        // made by the confirm button alone.
        m_proxy.clear();
        v->sbtConfirmar->click();
        QCOMPARE(m_proxy.count("SetSoluPlativ"), 1);
        QVERIFY(m_seam->messageTexts().isEmpty());
        QCOMPARE(v->cdsSoluPlativ->State(), TDataSetState::dsBrowse);
        // No change may be left pending after the save, or the same edit would still count as
        // unsaved on the next confirm.
        QCOMPARE(v->cdsSoluPlativ->ChangeCount(), 0);
        QVERIFY(v->sbtFiltro->isEnabled() && v->sbtSoliServ->isEnabled());
        QVERIFY(v->tshPadrao->isEnabled() && v->dbgAcompanhamento->isEnabled());
        QVERIFY(!v->sbtConfirmar->isEnabled() && !v->sbtCancelar->isEnabled());
        // The entry's key is copied out now because the refresh below loads the list anew; stored
        // and shown note are then compared for this same key.
        const QString filial = v->cdsAcompanhamentoCDFILIAL->AsString();
        const QString tarefa = v->cdsAcompanhamentoNRTAREFA->AsString();
        const QString atividade = v->cdsAcompanhamentoNRPLATIVTARE->AsString();
        const QByteArray saved = storedNote(filial, tarefa, atividade);
        QVERIFY(formattingKept(saved));
        // Fetched again: the same text, the same formatting.
        const int recNo = v->cdsAcompanhamento->RecNo();
        // A refresh need not leave the cursor on this entry, so the row number is put back
        // afterwards. The activity number is compared before the note: on another row the byte
        // comparison would be about another entry.
        v->sbtVerificar->click();
        v->cdsAcompanhamento->setRecNo(recNo);
        QCOMPARE(v->cdsAcompanhamentoNRPLATIVTARE->AsString(), atividade);
        // Compared as bytes, not as text, so lost or rewritten formatting fails here even when the
        // words are the same.
        QCOMPARE(v->cdsSoluPlativ->FieldByName(QStringLiteral("DSSOLUCMONIPROJ"))->AsBytes(),
                 saved);
        QCOMPARE(shownNote(), text);
        QTextCursor c(v->dbrSolucao->document());
        // Moved from position 0 to 1, since charFormat() tells the format of the character before
        // the cursor: this reads the first letter, which must still be bold after the trip to the
        // server and back.
        c.movePosition(QTextCursor::NextCharacter);
        QCOMPARE(c.charFormat().fontWeight(), int(QFont::Bold));
        v->mnuAnCritica->Click();
    }

    // Ctrl+Enter confirms the note being edited, Escape drops it.
    void noteKeys()
    {
        TfrmVisualizaProjeto *v = viewer();
        m_seam->clear();
        openNotesOf(managedProject(1, false), true);
        if (QTest::currentTestFailed())
            return;
        focusTo(v->dbrSolucao);
        v->sbtAlterar->click();
        QCOMPARE(v->cdsSoluPlativ->State(), TDataSetState::dsEdit);
        typeNote(QStringLiteral("Confirmada pelo teclado"));
        m_proxy.clear();
        // Must do what the confirm button does: one save call, back to browsing, the typed text
        // still shown. The counter was cleared after typing, so the 1 belongs to this key.
        QTest::keyClick(v->dbrSolucao, Qt::Key_Return, Qt::ControlModifier);
        QCOMPARE(m_proxy.count("SetSoluPlativ"), 1);
        QCOMPARE(v->cdsSoluPlativ->State(), TDataSetState::dsBrowse);
        QCOMPARE(shownNote(), QStringLiteral("Confirmada pelo teclado"));

        // The edit button is enabled only while the note box has the focus, so the focus is set
        // again before the second edit.
        focusTo(v->dbrSolucao);
        v->sbtAlterar->click();
        typeNote(QStringLiteral("Descartada"));
        QTest::keyClick(v->dbrSolucao, Qt::Key_Escape);
        QCOMPARE(v->cdsSoluPlativ->State(), TDataSetState::dsBrowse);
        // The counter has not been cleared since the first half: still 1 means Escape sent
        // nothing. The text shown is the one confirmed before, not "Descartada", and the empty
        // message list below shows that Escape asks no question.
        QCOMPARE(m_proxy.count("SetSoluPlativ"), 1);
        QCOMPARE(shownNote(), QStringLiteral("Confirmada pelo teclado"));
        QVERIFY(m_seam->messageTexts().isEmpty());
        v->mnuAnCritica->Click();
    }

    // Sorting the monitoring list by date keeps the entry under the cursor,
    // its note and the manager's right to edit it: no entry step runs again.
    void sortingTheEntriesKeepsTheNote()
    {
        TfrmVisualizaProjeto *v = viewer();
        m_seam->clear();
        openNotesOf(managedProject(2, false), true);
        if (QTest::currentTestFailed())
            return;
        const QString entry = v->cdsAcompanhamentoNRPLATIVTARE->AsString();
        const QString note = shownNote();
        m_proxy.clear();
        // The click has to land on the DATA title wherever that column stands. The header's
        // position call takes a logical index, so the grid's column is translated first; 5 pixels
        // in and half the height down is a point inside the title.
        QHeaderView *h = v->dbgAcompanhamento->horizontalHeader();
        const int logical = h->logicalIndex(v->dbgAcompanhamento->dataColOf(u"DATA"_s));
        const QPoint title(h->sectionViewportPosition(logical) + 5, h->height() / 2);
        // The first click sorts by the date, the second turns the order round. The key then reads
        // DATA with true, which the loop below shows to be newest first.
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, title);
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, title);
        QCOMPARE(v->cdsAcompanhamento->SortKeys(), (QList<TSortKey> { { u"DATA"_s, true } }));
        for (const char *method : { "GetAcompanhamento", "GetRespAtiv" })
            QCOMPARE(m_proxy.count(method), 0); // local to the loaded rows
        const int data = v->cdsAcompanhamento->FieldByName(u"DATA"_s)->Index();
        // Compares each row with the one before it, hence the start at 1. Equal dates are in order
        // too, so the test is >= and not >.
        for (int r = 1; r < v->cdsAcompanhamento->rowCount(); ++r)
            QVERIFY(v->cdsAcompanhamento->cellValue(r - 1, data).toDateTime()
                    >= v->cdsAcompanhamento->cellValue(r, data).toDateTime());
        // The rows have moved but the cursor must have gone with its entry. Were it left on its
        // row number, the note shown would belong to a different activity.
        QCOMPARE(v->cdsAcompanhamentoNRPLATIVTARE->AsString(), entry);
        QCOMPARE(shownNote(), note);
        focusTo(v->dbrSolucao);
        QVERIFY(v->sbtAlterar->isEnabled());
        QVERIFY(m_seam->messageTexts().isEmpty());
        // Takes the sort off again, so the list is not left in an order that only this test asked
        // for.
        v->cdsAcompanhamento->setSortKeys({});
        v->mnuAnCritica->Click();
    }

    // With no note row to change, the edit button inserts one, hence dsInsert where the other
    // tests see dsEdit. The person types only the text; branch, task and activity must come from
    // the entry under the cursor, or the note would be saved under no entry or a wrong one.
    void entryWithoutNoteGetsANewRow()
    {
        TfrmVisualizaProjeto *v = viewer();
        m_seam->clear();
        openNotesOf(managedProject(1, true), false);
        if (QTest::currentTestFailed())
            return;
        v->sbtAlterar->click();
        QCOMPARE(v->cdsSoluPlativ->State(), TDataSetState::dsInsert);
        // The button must leave the focus in the box, so that what is typed next goes into the new
        // note.
        QCOMPARE(QApplication::focusWidget(), v->dbrSolucao);
        typeNote(QStringLiteral("Primeira nota da atividade"));
        v->sbtConfirmar->click();
        // The messages are joined into the failure text, so a refused save tells its reason in the
        // test log.
        QVERIFY2(m_seam->messageTexts().isEmpty(), qPrintable(m_seam->messageTexts().join(u'|')));
        QCOMPARE(v->cdsSoluPlativCDFILIAL->AsString(), v->cdsAcompanhamentoCDFILIAL->AsString());
        QCOMPARE(v->cdsSoluPlativNRTAREFA->AsString(), v->cdsAcompanhamentoNRTAREFA->AsString());
        QCOMPARE(v->cdsSoluPlativNRPLATIVTARE->AsString(),
                 v->cdsAcompanhamentoNRPLATIVTARE->AsString());
        // Looked up in the database by the entry's own key, which proves the row was stored where
        // a later reading of this entry will find it.
        QCOMPARE(storedText(entryKey()), QStringLiteral("Primeira nota da atividade"));
        v->mnuAnCritica->Click();
    }

    // A refused save (another client saved in between, or the server gone)
    // shows why, falls back to the loaded note and keeps the typed text on
    // the clipboard.
    void refusedSaveFallsBack_data()
    {
        QTest::addColumn<bool>("serverGone");
        QTest::newRow("another client saved first") << false;
        QTest::newRow("server gone during the save") << true;
    }
    // Both rows end alike on the screen: browsing, nothing pending, the loaded note back. They
    // differ in the database. With the server gone it still holds the loaded bytes; with another
    // client first it holds "Nota do outro cliente", which the refused save must not overwrite.
    void refusedSaveFallsBack()
    {
        QFETCH(bool, serverGone);
        TfrmVisualizaProjeto *v = viewer();
        m_seam->clear();
        openNotesOf(managedProject(1, false), true);
        if (QTest::currentTestFailed())
            return;
        // Taken before the edit, as the measure for the fallback: after the refusal the dataset
        // must hold exactly these bytes again.
        const QByteArray loaded
            = v->cdsSoluPlativ->FieldByName(QStringLiteral("DSSOLUCMONIPROJ"))->AsBytes();
        const QString filial = v->cdsAcompanhamentoCDFILIAL->AsString();
        const QString tarefa = v->cdsAcompanhamentoNRTAREFA->AsString();
        const QString atividade = v->cdsAcompanhamentoNRPLATIVTARE->AsString();
        v->sbtAlterar->click();
        const QString typed = QStringLiteral("Texto que nao pode se perder");
        typeNote(typed);

        QByteArray other;
        if (serverGone) {
            // Switched on only after the note is loaded and typed, so that the save is the first
            // call to fail. It is switched off right after the click.
            m_proxy.down = true;
        } else {
            // A second client of the same manager saves the same note.
            TNetConnection second;
            second.setServerName(QString::fromLatin1(AnCritProj::ServerName));
            second.setHost(m_server.host());
            second.setPort(m_server.port());
            second.Open();
            // The second client reads the entry as the viewer did, by the same three key values.
            // Element 1 of the reply is the note's rows; the fields are declared first, then
            // filled from it.
            const Variant reply
                = second.AppServer().call(QString::fromLatin1(AnCritProj::Method::GetRespAtiv),
                                          { Variant(filial), Variant(tarefa), Variant(atividade) });
            TClientDataSet note;
            AnCritProj::DeclareFields(&note, AnCritProj::CamposSoluPlativ());
            note.SetData(reply.toArray().at(1));
            // Edit, change and Post put the new text into Delta(), which is what the save method
            // takes. From here on the viewer's loaded note is older than the stored one.
            note.Edit();
            other = QByteArrayLiteral("<p>Nota do outro cliente</p>");
            note.FieldByName(QStringLiteral("DSSOLUCMONIPROJ"))->setAsBytes(other);
            note.Post();
            // Throws when the server answers with an error. Otherwise a failed second save would
            // go unnoticed and the viewer's save would have nothing to collide with.
            CheckResultServ(
                second.AppServer().call(QString::fromLatin1(AnCritProj::Method::SetSoluPlativ),
                                        { note.Delta() }),
                true, 0);
        }
        v->sbtConfirmar->click();
        m_proxy.down = false;
        // Exactly one message in either case. Both must say that the text is on the clipboard;
        // only the collision also names another person's change.
        QCOMPARE(m_seam->messageTexts().size(), 1);
        const QString message = m_seam->messageTexts().constFirst();
        QVERIFY2(message.contains(QStringLiteral("área de transferência")), qPrintable(message));
        if (!serverGone)
            QVERIFY2(message.contains(QStringLiteral("alterada por outra pessoa")),
                     qPrintable(message));
        // A busy overlay left behind by the failed call would keep covering the screen after the
        // message is closed.
        QVERIFY(!TBusyOverlay::current());
        QCOMPARE(v->cdsSoluPlativ->State(), TDataSetState::dsBrowse);
        QCOMPARE(v->cdsSoluPlativ->ChangeCount(), 0);
        QCOMPARE(v->cdsSoluPlativ->FieldByName(QStringLiteral("DSSOLUCMONIPROJ"))->AsBytes(),
                 loaded);
        QCOMPARE(storedNote(filial, tarefa, atividade), serverGone ? loaded : other);
        // The clipboard may hold nothing, so the pointer is tested before its text is read. The
        // typed note is there twice: as plain text equal to what was typed, and as HTML that keeps
        // the formatting.
        const QMimeData *clip = QGuiApplication::clipboard()->mimeData();
        QVERIFY(clip && clip->text() == typed);
        QVERIFY(formattingKept(clip->html().toUtf8()));
        v->mnuAnCritica->Click();
    }

    void subTabDropsTheEdit()
    {
        TfrmVisualizaProjeto *v = viewer();
        m_seam->clear();
        openNotesOf(managedProject(1, false), true);
        if (QTest::currentTestFailed())
            return;
        const QString before = shownNote();
        v->sbtAlterar->click();
        typeNote(QStringLiteral("rascunho"));
        // The person cannot pick the justification sub-tab while editing (it
        // is locked); should it be shown all the same, its change drops the edit.
        QVERIFY(!v->tshJustificativa->isEnabled());
        // The page is set by code and the change handler called by hand, since the locked tab
        // cannot be pressed. The edit must then be gone with no change pending, and the focus be
        // in the justification's box.
        v->pgcJustificativa->setActivePage(v->tshJustificativa);
        v->pgcJustificativaChange(v->pgcJustificativa);
        settle();
        QCOMPARE(v->cdsSoluPlativ->State(), TDataSetState::dsBrowse);
        QCOMPARE(v->cdsSoluPlativ->ChangeCount(), 0);
        QCOMPARE(shownNote(), before);
        QCOMPARE(QApplication::focusWidget(), v->dbrJustificativa);
        // Confirm and cancel on another sub-tab leave the note alone.
        v->sbtConfirmarClick(v->sbtConfirmar);
        QCOMPARE(v->cdsSoluPlativ->ChangeCount(), 0);
        v->mnuAnCritica->Click();
    }

    // Everything that would reload the page under the note is off while it
    // is typed, whichever way the person reaches it; the edit stays whole.
    void noteEditSurvivesPageCommands_data()
    {
        // The number selects the case in the test's switch. That switch has no default, so a new
        // row without its case would try nothing and still pass.
        QTest::addColumn<int>("path");
        QTest::newRow("Atualizar on the toolbar") << 0;
        QTest::newRow("Operação → Atualizar (F5)") << 1;
        QTest::newRow("Operação → Indicadores, then Monitoramento") << 2;
        QTest::newRow("Operação → Análise Crítica") << 3;
        QTest::newRow("Indicadores tab pressed by a screen reader") << 4;
        QTest::newRow("Ctrl+Tab on the pages") << 5;
    }
    // Starts an edit by typing, tries one way of leaving the page, and expects no trace of it:
    // same page, no reload, still editing, same text, nothing stored yet. Then the note is
    // confirmed, to show that the edit was still usable and that the locked commands come back.
    void noteEditSurvivesPageCommands()
    {
        QFETCH(int, path);
        TfrmVisualizaProjeto *v = viewer();
        m_seam->clear();
        openNotesOf(managedProject(1, false), true);
        if (QTest::currentTestFailed())
            return;
        const QStringList key = entryKey();
        const QString before = storedText(key);
        // Typed straight into the box, as a person does: the edit starts itself.
        auto *atualizar = v->findChild<TMenuItem *>(QStringLiteral("mnuAtualizar"));
        // The item is found by its object name, which gives null if the form has no such item;
        // without this check the next use would crash.
        QVERIFY(atualizar);
        const QString typed = QStringLiteral("Combinado com o cliente na reuniao");
        typeNote(typed);
        QCOMPARE(v->cdsSoluPlativ->State(), TDataSetState::dsEdit);

        m_proxy.clear();
        switch (path) {
        case 0:
            v->sbtVerificar->click();
            break;
        case 1:
            atualizar->trigger();
            break;
        case 2:
            // Goes away and comes back, so the active page alone would look right even if both
            // commands had worked. Only the reload count of 0 tells that neither did.
            v->mnuIndicadores->trigger();
            v->mnuAcompanhamento->trigger();
            break;
        case 3:
            v->mnuAnCritica->trigger();
            break;
        case 4: {
            // A screen reader presses the tab through the accessibility interface, without mouse
            // or key. Child 1 is the second tab; its name is checked so that the press is surely
            // aimed at Indicadores, and it must be reported as disabled.
            QAccessibleInterface *tabs
                = QAccessible::queryAccessibleInterface(v->pgcPadrao->tabBar());
            QVERIFY(tabs && tabs->child(1));
            QCOMPARE(tabs->child(1)->text(QAccessible::Name), QStringLiteral("Indicadores"));
            QVERIFY(tabs->child(1)->state().disabled);
            tabs->child(1)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
            break;
        }
        case 5:
            QTest::keyClick(v->pgcPadrao, Qt::Key_Tab, Qt::ControlModifier);
            break;
        }
        settle();
        QCOMPARE(v->pgcPadrao->ActivePage(), v->tshAcompanhamento);
        QCOMPARE(reloads(), 0);
        QCOMPARE(v->cdsSoluPlativ->State(), TDataSetState::dsEdit);
        QCOMPARE(shownNote(), typed);
        QCOMPARE(storedText(key), before);
        QVERIFY(m_seam->messageTexts().isEmpty());
        // The commands must look disabled as well, and not merely do nothing when used. The list
        // is typed QAction * so that the differently declared pointers fit in it.
        for (QAction *a : std::initializer_list<QAction *> {
                 atualizar, v->mnuAnCritica, v->mnuIndicadores, v->mnuAcompanhamento })
            QVERIFY2(!a->isEnabled(), qPrintable(a->objectName()));
        QVERIFY(!v->sbtVerificar->isEnabled());

        // The edit is whole: confirmed, it is what the database holds.
        v->sbtConfirmar->click();
        QVERIFY2(m_seam->messageTexts().isEmpty(), qPrintable(m_seam->messageTexts().join(u'|')));
        QCOMPARE(storedText(key), typed);
        for (QAction *a : std::initializer_list<QAction *> {
                 atualizar, v->mnuAnCritica, v->mnuIndicadores, v->mnuAcompanhamento })
            QVERIFY2(a->isEnabled(), qPrintable(a->objectName()));
        QVERIFY(v->sbtVerificar->isEnabled());
        v->mnuAnCritica->Click();
    }

    // Every path that would drop a typed note asks first; Não keeps the
    // edit open and the screen (and the shell) with it.
    void discardingANoteAsks_data()
    {
        // Three paths with two answers each make six rows. The index p is also the case number in
        // the test, so the order of these names has to match the switch.
        QTest::addColumn<int>("path");
        QTest::addColumn<bool>("discard");
        const char *paths[]
            = { "the Justificativa sub-tab shown", "the screen closed", "the shell closed" };
        for (int p = 0; p < 3; ++p) {
            QTest::addRow("%s, Não", paths[p]) << p << false;
            QTest::addRow("%s, Sim", paths[p]) << p << true;
        }
    }
    // Não has to leave the same form visible, still editing the typed text, which can then be
    // saved. After Sim the sub-tab path keeps the form with the earlier note shown, while the two
    // closing paths destroy it; they go on to a fresh viewer.
    void discardingANoteAsks()
    {
        QFETCH(int, path);
        QFETCH(bool, discard);
        TfrmVisualizaProjeto *v = viewer();
        m_seam->clear();
        openNotesOf(managedProject(1, false), true);
        if (QTest::currentTestFailed())
            return;
        const QStringList key = entryKey();
        const QString before = shownNote();
        const QString stored = storedText(key);
        v->sbtAlterar->click();
        const QString typed = QStringLiteral("Nota que ainda nao foi gravada");
        typeNote(typed);
        m_seam->clear();
        // The answer is queued before the step, because the question comes up while the page
        // change or the close is still running.
        m_seam->queueAnswer(discard ? ID::YES : ID::NO);
        // Becomes null when the form is destroyed. The plain pointer v would then dangle, so after
        // a close it is used only once this one has shown the form to be alive.
        const QPointer<TfrmVisualizaProjeto> alive(v);
        switch (path) {
        case 0:
            // Its tab is locked; the program may still show it.
            v->pgcJustificativa->setActivePage(v->tshJustificativa);
            v->pgcJustificativaChange(v->pgcJustificativa);
            break;
        case 1:
            v->subWindow()->close(); // the sub-window's close button
            break;
        case 2:
            m_main->close();
            break;
        }
        processDeletes();
        QCOMPARE(m_seam->messages().size(), 1);
        QCOMPARE(m_seam->messages().at(0).text, QStringLiteral("Descartar as alterações da nota?"));
        // The low four bits of the flags hold the set of buttons, the higher ones icon and default
        // button. The mask compares the buttons alone.
        QCOMPARE(m_seam->messages().at(0).flags & 0xF, int(MB::YESNO));
        QCOMPARE(storedText(key), stored);
        if (!discard) {
            QVERIFY(alive && viewer() == v && v->isVisible());
            QVERIFY(m_main->isVisible());
            QCOMPARE(v->cdsSoluPlativ->State(), TDataSetState::dsEdit);
            QCOMPARE(v->pgcJustificativa->ActivePage(), v->tshSolucao);
            QCOMPARE(shownNote(), typed);
            v->sbtConfirmar->click();
            QCOMPARE(storedText(key), typed);
            v->mnuAnCritica->Click();
            return;
        }
        if (path == 0) {
            QCOMPARE(v->cdsSoluPlativ->State(), TDataSetState::dsBrowse);
            QCOMPARE(shownNote(), before);
            v->mnuAnCritica->Click();
            return;
        }
        QVERIFY(!alive && !viewer());
        if (path == 2) {
            // The shell was closed with its viewer, so it is shown again and must become active
            // before the fresh viewer opens: without an active window no widget has the focus.
            QVERIFY(!m_main->isVisible());
            m_main->show();
            QApplication::setActiveWindow(m_main);
            QVERIFY(QTest::qWaitForWindowActive(m_main));
        }
        openFreshViewer();
    }

    // A failed entry step leaves the earlier entry's note on screen (the
    // table keeps it), but it cannot be edited until a step succeeds.
    void failedEntryStepRefusesTheEdit()
    {
        TfrmVisualizaProjeto *v = viewer();
        m_seam->clear();
        openNotesOf(managedProject(2, false), true);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(!v->dbrSolucao->ReadOnly());
        const QByteArray note
            = v->cdsSoluPlativ->FieldByName(QStringLiteral("DSSOLUCMONIPROJ"))->AsBytes();
        // The step needs a row to go to: Up from the last row, Down from any other. With two rows
        // and the cursor on row 2 it goes Up to row 1, and Down at the end returns to row 2.
        const bool last = v->cdsAcompanhamento->RecNo() == v->cdsAcompanhamento->RecordCount();
        const QString text = QStringLiteral("A atividade está sendo revisada; tente mais tarde.");
        // The next entry step gets a plain text where it expects rows, as when the server refuses.
        // The person sees that text as the message.
        m_proxy.canned.insert("GetRespAtiv", Cbor::encode(Variant(text)));
        m_proxy.clear();
        focusTo(v->dbgAcompanhamento);
        QTest::keyClick(v->dbgAcompanhamento, last ? Qt::Key_Up : Qt::Key_Down);
        settle();
        QCOMPARE(m_seam->messageTexts(), QStringList { text });
        // The justification is emptied while the note table keeps the bytes of the entry just
        // left. Those do not belong to the row under the cursor now, which is why they must not be
        // edited.
        QVERIFY(v->dbrJustificativa->toPlainText().isEmpty());
        QCOMPARE(v->cdsSoluPlativ->FieldByName(QStringLiteral("DSSOLUCMONIPROJ"))->AsBytes(), note);

        focusTo(v->dbrSolucao);
        QVERIFY(v->dbrSolucao->ReadOnly());
        QVERIFY(!v->sbtAlterar->isEnabled() && !v->mnuAlterar->isEnabled());
        QTest::keyClicks(v->dbrSolucao, QStringLiteral("xyz"));
        // Calls the handler directly, past the disabled button, so the refusal must hold in the
        // handler as well.
        v->sbtAlterarClick(v->sbtAlterar);
        QCOMPARE(v->cdsSoluPlativ->State(), TDataSetState::dsBrowse);
        QVERIFY(!v->sbtConfirmar->isEnabled());
        QCOMPARE(m_proxy.count("SetSoluPlativ"), 0);

        // A step that succeeds gives the edit back.
        focusTo(v->dbgAcompanhamento);
        QTest::keyClick(v->dbgAcompanhamento, last ? Qt::Key_Down : Qt::Key_Up);
        focusTo(v->dbrSolucao);
        QVERIFY(!v->dbrSolucao->ReadOnly());
        QVERIFY(v->sbtAlterar->isEnabled());
        QCOMPARE(m_seam->messageTexts().size(), 1);
        v->mnuAnCritica->Click();
    }

    // The manager's note is open for typing; the navigator moves to another
    // manager's project: its note is read only at once, before any focus move.
    void projectMoveRechecksTheManager()
    {
        TfrmVisualizaProjeto *v = viewer();
        m_seam->clear();
        loadRealList();
        // Counts a project's monitoring entries. Both projects need some, or the move would end on
        // a page with no note to look at.
        const auto entries = [this](const QString &project) {
            return sqlRow(QStringLiteral("SELECT COUNT(*) FROM TAREFA T JOIN PLATIVTARE A ON "
                                         "A.CDFILIAL = T.CDFILIAL AND A.NRTAREFA = T.NRTAREFA "
                                         "WHERE T.CDPROJETO = ?"),
                          { project })
                .value(0)
                .toInt();
        };
        QString mine;
        QStringList codes, managers;
        for (v->cdsProjeto->First(); !v->cdsProjeto->Eof(); v->cdsProjeto->Next()) {
            codes << v->cdsProjetoCDPROJETO->AsString();
            managers << v->cdsProjetoCDOPERESPRJ->AsString();
        }
        // The navigator steps in list order, so the pair must be neighbours. With managers M, M, X
        // the first match is the second project: M's own, followed by X's.
        for (qsizetype i = 0; i + 1 < codes.size() && mine.isEmpty(); ++i)
            if (managers.at(i) == m_manager && managers.at(i + 1) != m_manager
                && entries(codes.at(i)) > 0 && entries(codes.at(i + 1)) > 0)
                mine = codes.at(i);
        QVERIFY2(!mine.isEmpty(), "no project of the manager followed by another's");
        goToProject(mine);
        v->mnuAcompanhamento->Click();
        reactivate();
        clickSubTab(v->tshSolucao);
        QCOMPARE(QApplication::focusWidget(), v->dbrSolucao);
        QVERIFY(!v->dbrSolucao->ReadOnly() && v->sbtAlterar->isEnabled());

        m_proxy.clear();
        // Pressed by code, so the focus stays in the note box. The right to edit must be judged
        // anew by the project's move itself, as no focus change follows that could do it.
        v->dbnPadrao->BtnClick(nbNext);
        QVERIFY(v->cdsProjetoCDOPERESPRJ->AsString() != m_manager);
        QCOMPARE(QApplication::focusWidget(), v->dbrSolucao);
        QVERIFY(v->dbrSolucao->ReadOnly());
        QVERIFY(!v->sbtAlterar->isEnabled() && !v->mnuAlterar->isEnabled());
        QTest::keyClicks(v->dbrSolucao, QStringLiteral("xyz"));
        settle();
        QCOMPARE(v->cdsSoluPlativ->State(), TDataSetState::dsBrowse);
        QVERIFY(!v->sbtConfirmar->isEnabled() && !v->sbtCancelar->isEnabled());
        // Nothing may be locked as it is during an edit: the person can go on to other projects.
        QVERIFY(v->tshPadrao->isEnabled() && v->dbnPadrao->isEnabled());
        QCOMPARE(m_proxy.count("SetSoluPlativ"), 0);
        // Back on the manager's project the note opens again.
        v->dbnPadrao->BtnClick(nbPrior);
        QCOMPARE(v->cdsProjetoCDPROJETO->AsString(), mine);
        QVERIFY(!v->dbrSolucao->ReadOnly());
        QVERIFY(m_seam->messageTexts().isEmpty());
        v->mnuAnCritica->Click();
    }
};

// Supplies main() with a QApplication and runs the private slots in their order of declaration.
// The .moc file is included because a Q_OBJECT class declared in a .cpp needs its generated code
// in the same file.
QTEST_MAIN(tst_ViewerNote)
#include "tst_viewer_note.moc"
