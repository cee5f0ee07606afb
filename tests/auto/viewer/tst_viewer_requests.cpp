// The service requests panel under the list.

#include "viewertestcase.h"

class tst_ViewerRequests : public ViewerTestCase
{
    Q_OBJECT

private Q_SLOTS:
    void serviceRequestsPanel()
    {
        TfrmVisualizaProjeto *v = viewer();
        confirmFilter(m_branch);
        m_seam->clear();
        QVERIFY(v->cdsProjeto->RecordCount() > 1);
        QVERIFY(v->mnuSoliServ->isEnabled());
        // Ctrl+S works as the button: shown, fetched for the current project.
        focusTo(v->dbgPadrao);
        QTest::keyClick(v->dbgPadrao, Qt::Key_S, Qt::ControlModifier);
        QVERIFY(v->sbtSoliServ->Down());
        QVERIFY(v->mnuSoliServ->Checked());
        QVERIFY(v->panSolic->isVisible() && v->splSolic->isVisible());
        QCOMPARE(alignOf(v->panDbgPadrao), alTop);
        const int designed = design().sy(183);
        QCOMPARE(v->panDbgPadrao->height(), designed);
        QCOMPARE(v->splSolic->y(), v->panDbgPadrao->geometry().bottom() + 1);
        QVERIFY(v->cdsSoliServ->Active());
        QAbstractItemModelTester tester(v->dbgSoliServ->model(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);

        // Each move fetches the requests of the project reached.
        v->cdsProjeto->setRecNo(2);
        QVERIFY(v->cdsSoliServ->Active());
        QVERIFY(Cli_mqa08000::boNewProj);

        // The height dragged with the splitter survives hiding and showing.
        const QPoint grip(v->splSolic->width() / 2, 2);
        QTest::mousePress(v->splSolic, Qt::LeftButton, {}, grip);
        QTest::mouseMove(v->splSolic, grip + QPoint(0, 57));
        QTest::mouseRelease(v->splSolic, Qt::LeftButton, {}, grip + QPoint(0, 57));
        settle();
        QCOMPARE(v->panDbgPadrao->height(), designed + 57);
        v->mnuSoliServ->Click();
        QVERIFY(!v->panSolic->isVisible());
        QCOMPARE(alignOf(v->panDbgPadrao), alClient);
        QCOMPARE(Cli_mqa08000::iHeightSoli, designed + 57);
        const int before = v->cdsSoliServ->RecordCount();
        v->cdsProjeto->setRecNo(1);
        QCOMPARE(v->cdsSoliServ->RecordCount(), before); // hidden: nothing fetched
        v->mnuSoliServ->Click();
        QCOMPARE(v->panDbgPadrao->height(), designed + 57);
        v->mnuSoliServ->Click();
        QVERIFY(m_seam->messageTexts().isEmpty());
    }

    // A failed fetch leaves the grid filling the page; hiding then must not
    // take that height for the panel's next showing, and a stored height
    // larger than the page still leaves room for the requests.
    void serviceRequestsPanelKeepsASaneHeight()
    {
        TfrmVisualizaProjeto *v = viewer();
        confirmFilter(m_branch);
        m_seam->clear();
        QVERIFY(v->cdsProjeto->RecordCount() > 0);
        const int stored = Cli_mqa08000::iHeightSoli;
        QVERIFY(stored > 0 && stored < v->tshPadrao->height());

        v->netAnCritProj->Close(); // the fetch fails
        v->sbtSoliServ->click();
        v->netAnCritProj->Open();
        QCOMPARE(m_seam->messageTexts().size(), 1);
        QVERIFY(v->sbtSoliServ->Down());
        QVERIFY(v->panSolic->isHidden());
        v->sbtSoliServ->click(); // up again: nothing was shown, nothing is recorded
        QCOMPARE(Cli_mqa08000::iHeightSoli, stored);
        v->sbtSoliServ->click();
        QVERIFY(!v->panSolic->isHidden());
        QCOMPARE(v->panDbgPadrao->height(), stored);
        v->sbtSoliServ->click();

        Cli_mqa08000::iHeightSoli = v->tshPadrao->height() + 500;
        v->sbtSoliServ->click();
        settle();
        QVERIFY(v->panDbgPadrao->height() < v->tshPadrao->height());
        QVERIFY2(v->panSolic->height() >= v->splSolic->MinSize(),
                 qPrintable(QString::number(v->panSolic->height())));
        v->sbtSoliServ->click();
        Cli_mqa08000::iHeightSoli = stored;
        QCOMPARE(m_seam->messageTexts().size(), 1);
    }

    // After the header closed everything, the note's rule (run last by the
    // closing note table) must not offer the requests of no project.
    void closedListKeepsRequestsOff()
    {
        TfrmVisualizaProjeto *v = viewer();
        m_seam->clear();
        openNotesOf(managedProject(1, false), true);
        if (QTest::currentTestFailed())
            return;
        focusTo(v->medFilial);
        QVERIFY(!v->cdsProjeto->Active() && !v->cdsSoluPlativ->Active());
        QVERIFY(!v->sbtSoliServ->isEnabled() && !v->mnuSoliServ->isEnabled());
        QVERIFY(v->sbtFiltro->isEnabled());
        QVERIFY(!v->sbtAlterar->isEnabled());
    }
};

QTEST_MAIN(tst_ViewerRequests)
#include "tst_viewer_requests.moc"
