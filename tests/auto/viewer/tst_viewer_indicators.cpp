// The indicators page: its fetches, the cost figures, the status texts, the
// forecast band and its inks, and its failures.

#include "viewertestcase.h"

// Drives the indicators page of the viewer through its own menus and buttons, then checks the
// server calls counted by m_proxy, the datasets behind the grids, the messages caught by m_seam
// and the painted cells. A typical case clears the seam, loads a project list, plants a canned
// reply where the real one will not do, shows the page and compares. The form, m_proxy and
// Cli_mqa08000::boNewProj are shared state, so a counter is cleared just before the step it
// measures. Cases that show the page go back through mnuAnCritica, so that a later click on
// mnuIndicadores is a page change again.
class tst_ViewerIndicators : public ViewerTestCase
{
    Q_OBJECT

private Q_SLOTS:
    // Takes boNewProj through its cycle: loading a list sets it, showing the page fetches and
    // clears it, moving the cursor sets it again. The running count of GetIndicadores is 1 after
    // the first showing, still 1 after the second, 3 after two refreshes and 4 after the move and
    // a new showing.
    void indicatorsFetchOncePerProject()
    {
        TfrmVisualizaProjeto *v = viewer();
        m_seam->clear();
        loadRealList();
        QVERIFY(Cli_mqa08000::boNewProj);
        // Cleared after the list is loaded, so the counts below start with the first showing of
        // the page.
        m_proxy.clear();
        v->mnuIndicadores->Click();
        QCOMPARE(m_proxy.count("GetIndicadores"), 1);
        QVERIFY(!Cli_mqa08000::boNewProj);
        QCOMPARE(v->cdsdbgEsforPla->RecordCount(), 1);
        QCOMPARE(v->cdsdbgEsforPla->State(), TDataSetState::dsBrowse);
        QVERIFY(v->dbgEsforPla->ReadOnly() && v->dbgPatch->ReadOnly());
        // The effort row holds the project's costs rounded to two places, so the expected value
        // goes through RoundDec as well; the raw cost would differ as soon as it had a third
        // decimal.
        QCOMPARE(v->cdsdbgEsforPlaCUSTOREAL->AsFloat(),
                 RoundDec(v->cdsProjetoCUSTOREAL->AsFloat(), 2));
        QCOMPARE(v->cdsdbgEsforPlaCUSTOPLANEJADO->AsFloat(),
                 RoundDec(v->cdsProjetoCUSTOPLANEJADO->AsFloat(), 2));
        // Both testers live until the end of the method, so they also watch the models through the
        // refreshes and the cursor move below, and report a broken model as a test failure.
        QAbstractItemModelTester esforco(v->dbgEsforPla->model(),
                                         QAbstractItemModelTester::FailureReportingMode::QtTest);
        QAbstractItemModelTester patch(v->dbgPatch->model(),
                                       QAbstractItemModelTester::FailureReportingMode::QtTest);

        // Shown again for the same project: no call.
        v->mnuAnCritica->Click();
        v->mnuIndicadores->Click();
        QCOMPARE(m_proxy.count("GetIndicadores"), 1);
        // The refresh always fetches, and leaves the flag alone.
        v->sbtVerificar->click();
        v->sbtVerificar->click();
        QCOMPARE(m_proxy.count("GetIndicadores"), 3);
        QVERIFY(!Cli_mqa08000::boNewProj);
        // A cursor move marks them stale; the next showing fetches.
        v->cdsProjeto->Next();
        // The move only sets the flag. The count stays at 3 until the page is shown again.
        QVERIFY(Cli_mqa08000::boNewProj);
        QCOMPARE(m_proxy.count("GetIndicadores"), 3);
        v->mnuAnCritica->Click();
        v->mnuIndicadores->Click();
        QCOMPARE(m_proxy.count("GetIndicadores"), 4);
        QVERIFY(m_seam->messageTexts().isEmpty());
        v->mnuAnCritica->Click();
    }

    // The costs come from the project row, the ratio is the viewer's; the
    // ratio cell on real pixels.
    void costFigures_data()
    {
        QTest::addColumn<Variant>("planned");
        QTest::addColumn<Variant>("actual");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("red");
        // The ratio is actual over planned times 100, rounded to two places: 250 / 200 gives 125.
        // The text uses a decimal comma and drops empty decimals. Red needs a ratio above 100.
        QTest::newRow("200 planned, 250 spent")
            << Variant(200.0) << Variant(250.0) << 125.0 << "125%" << true;
        // With no plan there is nothing to divide by: the ratio is then 100 if something was spent
        // and 0 if not, and neither is red.
        QTest::newRow("nothing planned, 250 spent")
            << Variant(0.0) << Variant(250.0) << 100.0 << "100%" << false;
        QTest::newRow("nothing planned or spent")
            << Variant(0.0) << Variant(0.0) << 0.0 << "0%" << false;
        QTest::newRow("both missing") << Variant() << Variant() << 0.0 << "0%" << false;
        // The costs are rounded before the ratio is chosen: 0.004 becomes 0.00, so this counts as
        // nothing spent and gives 0, not 100.
        QTest::newRow("nothing planned, 0.004 spent rounds to 0")
            << Variant(0.0) << Variant(0.004) << 0.0 << "0%" << false;
        QTest::newRow("exactly as planned")
            << Variant(10000.0) << Variant(10000.0) << 100.0 << "100%" << false;
        // Together with the row above this fixes the limit: 10000 / 10000 is 100 and green, 10001
        // / 10000 is 100.01 and already red.
        QTest::newRow("just over plan")
            << Variant(10000.0) << Variant(10001.0) << 100.01 << "100,01%" << true;
        QTest::newRow("ratio rounded")
            << Variant(3.0) << Variant(1.0) << 33.33 << "33,33%" << false;
    }
    void costFigures()
    {
        // Cell pixels are compared one by one, which holds only at a device pixel ratio of 1; on a
        // scaled screen the case is skipped instead of failing.
        if (viewer()->devicePixelRatioF() != 1)
            QSKIP("pixel by pixel at 100 % only");
        QFETCH(Variant, planned);
        QFETCH(Variant, actual);
        QFETCH(double, ratio);
        QFETCH(QString, text);
        QFETCH(bool, red);
        TfrmVisualizaProjeto *v = viewer();
        m_seam->clear();
        loadRealList();
        // A real project, the case's costs.
        const QString filial = v->cdsProjetoCDFILIAL->AsString();
        const QString projeto = v->cdsProjetoCDPROJETO->AsString();
        // The keys were copied out first because SetData replaces the row they come from. They
        // belong to a real project, so the server can still answer, while the costs are those of
        // the case.
        v->cdsProjeto->SetData(projectPacket({ { { "CDFILIAL", Variant(filial) },
                                                 { "CDPROJETO", Variant(projeto) },
                                                 { "CUSTOPLANEJADO", planned },
                                                 { "CUSTOREAL", actual } } }));
        v->mnuIndicadores->Click();
        QVERIFY2(m_seam->messageTexts().isEmpty(), qPrintable(m_seam->messageTexts().join(u'|')));
        QCOMPARE(v->cdsdbgEsforPlaPERCENTUALCUS->AsFloat(), ratio);
        QCOMPARE(v->cdsdbgEsforPlaCUSTOREAL->AsFloat(), RoundDec(actual.toFloat(), 2));
        QCOMPARE(v->cdsdbgEsforPlaCUSTOPLANEJADO->AsFloat(), RoundDec(planned.toFloat(), 2));
        settle();
        // The column is looked up by field name, so the check does not depend on the order of the
        // grid's columns.
        verifyCellPaint(v->dbgEsforPla, v->dbgEsforPla->dataColOf(QStringLiteral("PERCENTUALCUS")),
                        rgb(clInfoBk.color()), red ? rgb(clRed) : rgb(clGreen), text);
        v->mnuAnCritica->Click();
    }

    void statusTexts_data()
    {
        QTest::addColumn<Variant>("status");
        QTest::addColumn<QString>("text");
        // Only the exact upper-case U reads as used. Everything else tried here, Null and the
        // empty string included, gets the other text and not a blank cell.
        QTest::newRow("U is used") << Variant(QStringLiteral("U")) << "Utilizada";
        QTest::newRow("N") << Variant(QStringLiteral("N")) << "Não Utilizada";
        QTest::newRow("lower-case u") << Variant(QStringLiteral("u")) << "Não Utilizada";
        QTest::newRow("other letter") << Variant(QStringLiteral("X")) << "Não Utilizada";
        QTest::newRow("empty") << Variant(QString()) << "Não Utilizada";
        QTest::newRow("null") << Variant() << "Não Utilizada";
    }
    void statusTexts()
    {
        QFETCH(Variant, status);
        QFETCH(QString, text);
        TfrmVisualizaProjeto *v = viewer();
        // The row goes straight into the table, so the text is tested without a page change or a
        // server call.
        v->cdsdbgPatch->SetData(
            tablePacket(AnCritProj::CamposPatch(), { { { "STATUS", status } } }));
        TField *field = v->cdsdbgPatch->FieldByName(QStringLiteral("STATUS"));
        QCOMPARE(field->DisplayText(), text);
        QCOMPARE(field->Text(), text);
        // Closed so that the made-up row does not stay behind for the next case.
        v->cdsdbgPatch->Close();
    }

    // A Null element keeps its table: the one reply the real server never
    // gives, canned at the connection.
    void nullElementKeepsItsTable()
    {
        if (viewer()->devicePixelRatioF() != 1)
            QSKIP("pixel by pixel at 100 % only");
        TfrmVisualizaProjeto *v = viewer();
        m_seam->clear();
        loadRealList();
        v->mnuIndicadores->Click();
        QCOMPARE(v->cdsdbgEsforPla->RecordCount(), 1);
        // The real figure is not known beforehand, so it is kept here to compare with after the
        // reply that leaves the effort table out.
        const Variant esforcoAntes
            = v->cdsdbgEsforPla->FieldByName(QStringLiteral("ESFORCOPLA"))->Value();
        const Variant patchPacket
            = tablePacket(AnCritProj::CamposPatch(),
                          { { { "NRBASELINEPR", Variant(QStringLiteral("901")) },
                              { "STATUS", Variant(QStringLiteral("U")) } },
                            { { "NRBASELINEPR", Variant(QStringLiteral("902")) } } });
        // The first element of the reply is the effort table, the second the patch table. A Null
        // first element must leave the effort row as it was while the two patch rows are loaded.
        m_proxy.canned.insert("GetIndicadores", envelope(VariantArray { Variant(), patchPacket }));
        v->sbtVerificar->click();
        QVERIFY(m_seam->messageTexts().isEmpty());
        QCOMPARE(v->cdsdbgPatch->RecordCount(), 2);
        QCOMPARE(v->cdsdbgPatch->FieldByName(QStringLiteral("NRBASELINEPR"))->AsString(),
                 QStringLiteral("901"));
        QCOMPARE(v->cdsdbgEsforPla->RecordCount(), 1);
        QCOMPARE(v->cdsdbgEsforPla->FieldByName(QStringLiteral("ESFORCOPLA"))->Value(),
                 esforcoAntes);

        // The other way round, and an effort ratio the server left out:
        // "%" alone, in green.
        const Variant esforco
            = tablePacket(AnCritProj::CamposEsforPla(), { { { "ESFORCOPLA", Variant(10.0) } } });
        m_proxy.canned.insert("GetIndicadores", envelope(VariantArray { esforco, Variant() }));
        v->sbtVerificar->click();
        // These are still the two rows of the previous reply, since this one had Null in the patch
        // place.
        QCOMPARE(v->cdsdbgPatch->RecordCount(), 2);
        QCOMPARE(v->cdsdbgEsforPla->FieldByName(QStringLiteral("ESFORCOPLA"))->AsFloat(), 10.0);
        // The viewer works out the cost ratio itself but not the effort ratio: a reply without
        // PERCENTUALESF leaves the field Null, and the cell below shows only the percent sign.
        QVERIFY(v->cdsdbgEsforPla->FieldByName(QStringLiteral("PERCENTUALESF"))->IsNull());
        settle();
        verifyCellPaint(v->dbgEsforPla, v->dbgEsforPla->dataColOf(QStringLiteral("PERCENTUALESF")),
                        rgb(clInfoBk.color()), rgb(clGreen), QStringLiteral("%"));
        v->mnuAnCritica->Click();
    }

    // From the page change the failure is shown and the page is not asked
    // again; from the refresh nothing is shown.
    void indicatorsFailures()
    {
        TfrmVisualizaProjeto *v = viewer();
        m_seam->clear();
        loadRealList();
        const QString text = QStringLiteral("Os indicadores não estão disponíveis agora.");
        m_proxy.canned.insert("GetIndicadores", failureEnvelope(text));
        m_proxy.clear();
        v->mnuIndicadores->Click();
        QCOMPARE(m_seam->messageTexts(), QStringList { text });
        // The overlay has to come down on the failure path too, or it would stay up after the
        // message.
        QVERIFY(!TBusyOverlay::current());
        // The flag is cleared even though the fetch failed. That is why coming back to the page
        // below asks nothing and the count stays at 1; with the flag still set, each showing would
        // fetch again.
        QVERIFY(!Cli_mqa08000::boNewProj);
        v->mnuAnCritica->Click();
        v->mnuIndicadores->Click();
        QCOMPARE(m_proxy.count("GetIndicadores"), 1);
        // The grid follows the table again after the failed fetch.
        QVERIFY(!v->cdsdbgEsforPla->ControlsDisabled());

        m_seam->clear();
        // A canned reply serves one call, so the failure is planted again for the refresh. The
        // refresh after it finds none and gets the real answer.
        m_proxy.canned.insert("GetIndicadores", failureEnvelope(text));
        v->sbtVerificar->click();
        QVERIFY(m_seam->messageTexts().isEmpty());
        QVERIFY(!TBusyOverlay::current());
        // The counter still holds the failed page change, so the failed refresh is the second
        // call.
        QCOMPARE(m_proxy.count("GetIndicadores"), 2);
        // The refresh fetches again for real.
        v->sbtVerificar->click();
        QCOMPARE(v->cdsdbgEsforPla->RecordCount(), 1);
        v->mnuAnCritica->Click();
    }

    // The forecast band follows the project: fetched with the indicators,
    // again after a move, its plan the project row's; the header closes it.
    void forecastBandFollowsTheProject()
    {
        TfrmVisualizaProjeto *v = viewer();
        m_seam->clear();
        loadRealList();
        m_proxy.clear();
        v->mnuIndicadores->Click();
        QCOMPARE(m_proxy.count("GetPrevisao"), 1);
        QVERIFY(v->panPrevisao->isVisible());
        QVERIFY(v->dbgPrevisao->ReadOnly());
        QAbstractItemModelTester tester(v->dbgPrevisao->model(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        // A check that fails inside this lambda returns from the lambda only: the test is marked
        // as failed, but the caller's next lines still run.
        const auto verifyProjectRow = [v] {
            QVERIFY(v->cdsPrevisao->RecordCount() >= 1);
            v->cdsPrevisao->First();
            QCOMPARE(v->cdsPrevisao->FieldByName(QStringLiteral("ITEM"))->AsString(),
                     QStringLiteral("Projeto"));
            const TField *bac = v->cdsPrevisao->FieldByName(QStringLiteral("BAC"));
            // Null is compared on its own because AsFloat gives 0 for a Null field, so the figures
            // alone could not tell a missing plan from a plan of 0.
            QCOMPARE(bac->IsNull(), v->cdsProjetoCUSTOPLANEJADO->IsNull());
            QCOMPARE(bac->AsFloat(), RoundDec(v->cdsProjetoCUSTOPLANEJADO->AsFloat(), 2));
        };
        verifyProjectRow();
        const QString first = v->cdsProjetoCDPROJETO->AsString();

        // Moved with the navigator's next while another page is shown: the
        // next showing asks for the new project's forecast.
        v->mnuAnCritica->Click();
        v->cdsProjeto->Next();
        // Makes sure the cursor really reached another project; otherwise the checks below would
        // prove nothing about following it.
        QVERIFY(v->cdsProjetoCDPROJETO->AsString() != first);
        v->mnuIndicadores->Click();
        QCOMPARE(m_proxy.count("GetPrevisao"), 2);
        verifyProjectRow();
        v->sbtVerificar->click();
        // The refresh asks for the forecast as well, even with the project unchanged.
        QCOMPARE(m_proxy.count("GetPrevisao"), 3);
        QVERIFY(m_seam->messageTexts().isEmpty());

        // A refused forecast reaches the person; the indicators stay loaded.
        const QString text = QStringLiteral("A previsão não está disponível agora.");
        m_proxy.canned.insert("GetPrevisao", failureEnvelope(text));
        v->mnuAnCritica->Click();
        // Moving back makes the page stale again, so the next showing fetches and meets the
        // planted failure.
        v->cdsProjeto->Prior();
        v->mnuIndicadores->Click();
        QCOMPARE(m_seam->messageTexts(), QStringList { text });
        QCOMPARE(v->cdsdbgEsforPla->RecordCount(), 1);
        QCOMPARE(v->cdsdbgEsforPla->State(), TDataSetState::dsBrowse);
        QVERIFY(!TBusyOverlay::current());

        v->mnuAnCritica->Click();
        // Focus in the header's filter field is what closes the forecast.
        focusTo(v->medFilial);
        QVERIFY(!v->cdsPrevisao->Active());
    }

    // CPI and SPI in red below 0.95, green from 1, black between; the
    // shell's settings move both limits.
    void forecastIndexInk_data()
    {
        QTest::addColumn<double>("cpi");
        QTest::addColumn<double>("red");
        QTest::addColumn<double>("green");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QRgb>("ink");
        QTest::newRow("below the red limit")
            << 0.9 << 0.95 << 1.0 << QStringLiteral("0,90") << rgb(clRed);
        // The ink follows the stored value, not the text: 0.9499 is shown as 0,95 but lies below
        // the limit, so it is red. In the same way 0.9999 is shown as 1,00 and stays black.
        QTest::newRow("just below, shown as the limit")
            << 0.9499 << 0.95 << 1.0 << QStringLiteral("0,95") << rgb(clRed);
        // The red limit itself is no longer red, while the green limit in "on target" is already
        // green: red is below 0.95, black from 0.95 up to but not including 1, green from 1.
        QTest::newRow("at the red limit")
            << 0.95 << 0.95 << 1.0 << QStringLiteral("0,95") << rgb(clBlack);
        QTest::newRow("just below green")
            << 0.9999 << 0.95 << 1.0 << QStringLiteral("1,00") << rgb(clBlack);
        QTest::newRow("on target") << 1.0 << 0.95 << 1.0 << QStringLiteral("1,00") << rgb(clGreen);
        QTest::newRow("ahead") << 1.5 << 0.95 << 1.0 << QStringLiteral("1,50") << rgb(clGreen);
        // With the limits at 1.1 and 1.2 the same 1.0 that was green falls below the red limit,
        // which shows that the ink reads the settings and not fixed numbers.
        QTest::newRow("on target under a stricter red limit")
            << 1.0 << 1.1 << 1.2 << QStringLiteral("1,00") << rgb(clRed);
        QTest::newRow("between moved limits")
            << 1.15 << 1.1 << 1.2 << QStringLiteral("1,15") << rgb(clBlack);
    }
    void forecastIndexInk()
    {
        if (viewer()->devicePixelRatioF() != 1)
            QSKIP("pixel by pixel at 100 % only");
        QFETCH(double, cpi);
        QFETCH(double, red);
        QFETCH(double, green);
        QFETCH(QString, text);
        QFETCH(QRgb, ink);
        // The limits are global, so they are saved here and put back by the guard, which also runs
        // when a failed check leaves the method early.
        const TForecastBand before = TForecastBand::current();
        const auto restore = qScopeGuard([before] { TForecastBand::set(before); });
        TForecastBand::set({ red, green });
        TfrmVisualizaProjeto *v = viewer();
        m_seam->clear();
        // A list that is already loaded is used as it is, since the forecast row comes from the
        // canned reply and any project will do.
        if (!v->cdsProjeto->Active() || v->cdsProjeto->IsEmpty())
            loadRealList();
        // The page is shown before the reply is planted, so this showing cannot use it up. The
        // refresh then fetches for certain, which a showing does only when the flag is set.
        v->mnuIndicadores->Click();
        m_proxy.canned.insert(
            "GetPrevisao",
            envelope(tablePacket(AnCritProj::CamposPrevisao(),
                                 { { { "ITEM", Variant(QStringLiteral("Projeto")) },
                                     { "CPI", Variant(cpi) },
                                     { "SPIHR", Variant(cpi) } } })));
        v->sbtVerificar->click();
        QVERIFY(m_seam->messageTexts().isEmpty());
        QCOMPARE(v->cdsPrevisao->FieldByName(QStringLiteral("CPI"))->DisplayText(), text);
        settle();
        // Both indexes were given the same value, so one expected text and ink serve the two
        // columns.
        for (const char *name : { "CPI", "SPIHR" }) {
            const int col = v->dbgPrevisao->dataColOf(QString::fromLatin1(name));
            // A column scrolled out of sight has no pixels to read, so each one is brought into
            // view and the grid settles again before the check.
            v->dbgPrevisao->scrollTo(v->dbgPrevisao->model()->index(0, col));
            settle();
            verifyCellPaint(v->dbgPrevisao, col, rgb(clInfoBk.color()), ink, text);
        }
        v->mnuAnCritica->Click();
    }

    // A confirmed filter that found nothing: the page asks nothing and
    // shows empty tables.
    void indicatorsWithoutProjects()
    {
        TfrmVisualizaProjeto *v = viewer();
        m_seam->clear();
        confirmFilter(QStringLiteral("0009"));
        QVERIFY(!v->cdsProjeto->Active() || v->cdsProjeto->IsEmpty());
        m_proxy.clear();
        // Set by hand so that the count of 0 below comes from the missing project and not from a
        // flag that happened to be clear.
        Cli_mqa08000::boNewProj = true;
        v->mnuIndicadores->Click();
        QCOMPARE(m_proxy.count("GetIndicadores"), 0);
        QVERIFY(m_seam->messageTexts().isEmpty());
        // Both tables must be open with no rows, not closed.
        QVERIFY(v->cdsdbgEsforPla->Active() && v->cdsdbgEsforPla->IsEmpty());
        QVERIFY(v->cdsdbgPatch->Active() && v->cdsdbgPatch->IsEmpty());
        v->mnuAnCritica->Click();
        focusTo(v->medFilial);
    }

    // The indicators of a project shown, then a list that comes back empty:
    // the page shows nothing of the project that went, and asks nothing.
    void emptyListEmptiesTheIndicators_data()
    {
        QTest::addColumn<bool>("byRefresh");
        // An empty list can arrive in two ways, and both must clear the old figures: a filter
        // confirmed on the toolbar, or the refresh button while the list page is shown.
        QTest::newRow("filter confirmed on the toolbar") << false;
        QTest::newRow("refresh of the list page") << true;
    }
    void emptyListEmptiesTheIndicators()
    {
        QFETCH(bool, byRefresh);
        TfrmVisualizaProjeto *v = viewer();
        m_seam->clear();
        loadRealList();
        v->mnuIndicadores->Click();
        // Proves that there was a row to lose; without it the empty tables below could simply
        // never have been filled.
        QCOMPARE(v->cdsdbgEsforPla->RecordCount(), 1);
        v->mnuAnCritica->Click();
        if (byRefresh) {
            setFilter(QStringLiteral("0009"));
            v->sbtVerificar->click();
        } else {
            // The confirmation is queued before the click that will ask for it.
            queueFilterConfirmation(QStringLiteral("0009"));
            v->sbtFiltro->click();
        }
        QVERIFY(!v->cdsProjeto->Active());
        m_proxy.clear();
        v->mnuIndicadores->Click();
        // The page still opens without a project; only its fetch is left out.
        QCOMPARE(v->pgcPadrao->ActivePage(), v->tshIndicadores);
        QCOMPARE(m_proxy.count("GetIndicadores"), 0);
        QVERIFY(v->cdsdbgEsforPla->Active() && v->cdsdbgEsforPla->IsEmpty());
        QVERIFY(v->cdsdbgPatch->Active() && v->cdsdbgPatch->IsEmpty());
        QVERIFY2(m_seam->messageTexts().isEmpty(), qPrintable(m_seam->messageTexts().join(u'|')));
        v->mnuAnCritica->Click();
        focusTo(v->medFilial);
    }

    // A failure while the costs are written leaves the effort table out of
    // edit, so the next fetch loads it.
    void failedCostStepLeavesNoEdit_data()
    {
        QTest::addColumn<bool>("byRefresh");
        QTest::newRow("page change") << false;
        QTest::newRow("refresh") << true;
    }
    void failedCostStepLeavesNoEdit()
    {
        QFETCH(bool, byRefresh);
        TfrmVisualizaProjeto *v = viewer();
        m_seam->clear();
        loadRealList();
        // For the refresh case the page must already be showing, with a normal fetch behind it.
        // This happens before the hook is set, so that first fetch can post its costs.
        if (byRefresh)
            v->mnuIndicadores->Click();
        const QString text = QStringLiteral("Os custos do projeto não puderam ser gravados.");
        // Throws at the moment the cost figures are posted, when the effort table is in edit. The
        // text is captured by value, so the handler has its own copy.
        v->cdsdbgEsforPla->BeforePost = [text](TDataSet *) { throw Exception(text); };
        {
            // The guard takes the hook off at the end of this block, whatever happens in it, so
            // the refresh further down can post again.
            const auto unhook = qScopeGuard([v] { v->cdsdbgEsforPla->BeforePost = nullptr; });
            if (byRefresh)
                v->sbtVerificar->click();
            else
                v->mnuIndicadores->Click();
        }
        // The same failure has two outcomes: the page change shows its text, the refresh stays
        // silent.
        QCOMPARE(m_seam->messageTexts(), byRefresh ? QStringList() : QStringList { text });
        QCOMPARE(v->cdsdbgEsforPla->State(), TDataSetState::dsBrowse);
        QVERIFY(!TBusyOverlay::current());
        m_seam->clear();
        v->sbtVerificar->click();
        QCOMPARE(v->cdsdbgEsforPla->State(), TDataSetState::dsBrowse);
        QCOMPARE(v->cdsdbgEsforPla->RecordCount(), 1);
        // The costs are written this time, which shows that the failed attempt did not block the
        // next fetch.
        QCOMPARE(v->cdsdbgEsforPlaCUSTOREAL->AsFloat(),
                 RoundDec(v->cdsProjetoCUSTOREAL->AsFloat(), 2));
        QVERIFY(m_seam->messageTexts().isEmpty());
        v->mnuAnCritica->Click();
    }
};

// Supplies main() for this test program. The moc file is included after it because a Q_OBJECT
// class declared in a .cpp needs its generated code in the same unit.
QTEST_MAIN(tst_ViewerIndicators)
#include "tst_viewer_indicators.moc"
