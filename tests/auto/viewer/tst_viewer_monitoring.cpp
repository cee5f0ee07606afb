// The monitoring page: its fetches and failures, a project without entries.

#include "viewertestcase.h"

class tst_ViewerMonitoring : public ViewerTestCase
{
    Q_OBJECT

private Q_SLOTS:
    void monitoringFetches()
    {
        TfrmVisualizaProjeto *v = viewer();
        m_seam->clear();
        goToProject(managedProject(2, false));
        if (QTest::currentTestFailed())
            return;
        m_proxy.clear();
        v->mnuAcompanhamento->Click();
        QCOMPARE(m_proxy.count("GetAcompanhamento"), 1);
        QCOMPARE(m_proxy.count("GetRespAtiv"), 1);
        QVERIFY(v->cdsAcompanhamento->RecordCount() >= 2);
        QAbstractItemModelTester tester(v->dbgAcompanhamento->model(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        const QList<TMenuItem *> items
            = { v->mnuAnCritica, v->mnuIndicadores, v->mnuAcompanhamento };
        for (int i = 0; i < 3; ++i)
            QCOMPARE(items.at(i)->Checked(), i == 2);
        // Each entry reached brings its own texts.
        v->cdsAcompanhamento->Next();
        QCOMPARE(m_proxy.count("GetRespAtiv"), 2);
        const QByteArray stored = storedNote(v->cdsAcompanhamentoCDFILIAL->AsString(),
                                             v->cdsAcompanhamentoNRTAREFA->AsString(),
                                             v->cdsAcompanhamentoNRPLATIVTARE->AsString());
        QCOMPARE(v->cdsSoluPlativ->IsEmpty(), stored.isEmpty());
        if (!stored.isEmpty())
            QCOMPARE(v->cdsSoluPlativ->FieldByName(QStringLiteral("DSSOLUCMONIPROJ"))->AsBytes(),
                     stored);
        // Refresh: the page change, then the entry step once more.
        v->sbtVerificar->click();
        QCOMPARE(m_proxy.count("GetAcompanhamento"), 2);
        QCOMPARE(m_proxy.count("GetRespAtiv"), 4);
        // The navigator's move runs the project's cursor move, then its own
        // fetch: twice.
        v->dbnPadrao->BtnClick(nbNext);
        QCOMPARE(m_proxy.count("GetAcompanhamento"), 4);
        // The read-only list: no edit, no new row, no message.
        // Lambdas, not member-function pointers: GCC 12's vptr check reads
        // an unset spill slot when it calls through a non-virtual one.
        TClientDataSet *list = v->cdsAcompanhamento;
        const std::function<void()> changes[]
            = { [list] { list->Edit(); }, [list] { list->Insert(); } };
        for (const auto &change : changes) {
            try {
                change();
            } catch (const EAbort &) { }
            QCOMPARE(list->State(), TDataSetState::dsBrowse);
        }
        QVERIFY(m_seam->messageTexts().isEmpty());
        // The analysis page empties the justification box.
        v->mnuAnCritica->Click();
        QVERIFY(v->dbrJustificativa->toPlainText().isEmpty());
    }

    // A failure answered as a text: shown as it is from the page, not at
    // all from the refresh; the note table keeps what it had.
    void respAtivTextReply()
    {
        TfrmVisualizaProjeto *v = viewer();
        m_seam->clear();
        goToProject(managedProject(1, false));
        if (QTest::currentTestFailed())
            return;
        v->mnuAcompanhamento->Click();
        goToEntry(true);
        const QByteArray note
            = v->cdsSoluPlativ->FieldByName(QStringLiteral("DSSOLUCMONIPROJ"))->AsBytes();
        const QString text = QStringLiteral("A atividade está sendo revisada; tente mais tarde.");
        v->mnuAnCritica->Click();
        m_proxy.canned.insert("GetRespAtiv", Cbor::encode(Variant(text)));
        v->mnuAcompanhamento->Click();
        QCOMPARE(m_seam->messageTexts(), QStringList { text });
        QVERIFY(v->dbrJustificativa->toPlainText().isEmpty());
        QCOMPARE(v->cdsSoluPlativ->FieldByName(QStringLiteral("DSSOLUCMONIPROJ"))->AsBytes(), note);
        m_seam->clear();
        m_proxy.canned.insert("GetRespAtiv", Cbor::encode(Variant(text)));
        v->sbtVerificar->click();
        QVERIFY(m_seam->messageTexts().isEmpty());
        QVERIFY(!TBusyOverlay::current());
        v->mnuAnCritica->Click();
    }

    // No entries: nothing of an earlier entry stays, nothing can be typed.
    void projectWithoutEntries()
    {
        TfrmVisualizaProjeto *v = viewer();
        m_seam->clear();
        const QString empty = sqlRow(QStringLiteral("SELECT P.CDPROJETO FROM PROJETO P WHERE "
                                                    "P.CDFILIAL = ? AND "
                                                    "NOT EXISTS (SELECT 1 FROM TAREFA T JOIN "
                                                    "PLATIVTARE A ON A.CDFILIAL = T.CDFILIAL AND "
                                                    "A.NRTAREFA = T.NRTAREFA WHERE T.CDPROJETO = "
                                                    "P.CDPROJETO) ORDER BY P.CDPROJETO"),
                                     { m_branch })
                                  .value(0);
        openNotesOf(managedProject(1, false), true);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(!shownNote().isEmpty());
        // The project cursor moves, on the monitoring page, to one without
        // entries; where the demo data has none, the next project's list
        // comes back empty from the connection.
        v->cdsProjeto->First();
        while (!empty.isEmpty() && v->cdsProjetoCDPROJETO->AsString() != empty)
            v->cdsProjeto->Next();
        if (empty.isEmpty()) {
            m_proxy.canned.insert("GetAcompanhamento",
                                  envelope(tablePacket(AnCritProj::CamposAcompanhamento(), {})));
            v->cdsProjeto->Next();
        }
        QVERIFY(m_proxy.canned.isEmpty());
        QVERIFY(v->cdsAcompanhamento->IsEmpty());
        QVERIFY(v->cdsRespPlativ->Active() && v->cdsRespPlativ->IsEmpty());
        QVERIFY(v->cdsSoluPlativ->Active() && v->cdsSoluPlativ->IsEmpty());
        QVERIFY(shownNote().isEmpty() && v->dbrJustificativa->toPlainText().isEmpty());
        QVERIFY(v->dbrSolucao->ReadOnly());
        v->dbrSolucao->setFocus();
        settle();
        QVERIFY(!v->sbtAlterar->isEnabled());
        // A refresh sends no call with empty keys.
        if (empty.isEmpty())
            m_proxy.canned.insert("GetAcompanhamento",
                                  envelope(tablePacket(AnCritProj::CamposAcompanhamento(), {})));
        m_proxy.clear();
        v->sbtVerificar->click();
        QCOMPARE(m_proxy.count("GetRespAtiv"), 0);
        QVERIFY(m_seam->messageTexts().isEmpty());
        v->mnuAnCritica->Click();
    }
};

QTEST_MAIN(tst_ViewerMonitoring)
#include "tst_viewer_monitoring.moc"
