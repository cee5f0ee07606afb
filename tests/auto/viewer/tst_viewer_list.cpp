// The project list: its columns, texts, painting and icons, opening a
// project, sort, find and totals, the chosen columns and the timeline, the
// fit of every text and what a screen reader hears; today's forecasts as
// optional columns.

#include "viewertestcase.h"

#include <reportdocument.h>

// Drives the project list through the viewer's own widgets, menus and datasets, then compares what
// the fields, the painted pixels, the sent messages and the accessibility interface give. Qt Test
// runs a slot once per row of the `_data` slot of the same name, and the slots share the window
// that `viewer()` returns. Rows reach the list in two ways: a packet handed straight to `SetData`,
// or a load through the filter and the server calls, which `m_proxy` counts and can answer with
// canned envelopes. A slot that opens a fresh viewer or changes the operator must fetch the
// `viewer()` pointer again before using it. Columns chosen in a slot are saved for the operator,
// so the slots that choose some remove the saved file at the end.
class tst_ViewerList : public ViewerTestCase
{
    Q_OBJECT

    // The item of the list's column menu with that title, as the titles'
    // context menu offers it.
    QAction *columnItem(const QString &title) const
    {
        // The menu is disposed of by a deferred delete because the action handed back comes from
        // it. A caller uses the action at once and asks for a new one next time; holding it across
        // the event loop would leave a dangling pointer.
        QMenu *menu = viewer()->dbgPadrao->columnMenu(viewer());
        menu->deleteLater();
        for (QAction *a : menu->actions())
            if (a->text() == title)
                return a;
        // An unknown title gives null. Callers that look an item up for the first time check the
        // pointer before triggering it.
        return nullptr;
    }

private Q_SLOTS:
    // The index is the position in `Columns()`, which counts hidden columns too: 0 to 7 are shown
    // from the start and 8 to 14 wait in the titles' menu. Moving a column in the grid means
    // renumbering the rows here.
    void gridColumns_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("width"); // -1: the grid's default
        QTest::addColumn<int>("alignment");
        QTest::addColumn<bool>("visible");
        const int def = -1;
        QTest::newRow("situação") << 0 << "IDSITPROJETO"
                                  << "Situação" << 50 << int(taLeftJustify) << true;
        QTest::newRow("código") << 1 << "CDPROJETO"
                                << "Código" << 71 << int(taLeftJustify) << true;
        QTest::newRow("projeto") << 2 << "NMPROJETO"
                                 << "Projeto" << 156 << int(taLeftJustify) << true;
        QTest::newRow("gerente") << 3 << "NMOPERADOR"
                                 << "Gerente" << 142 << int(taLeftJustify) << true;
        QTest::newRow("início") << 4 << "DTINIPLANPRJ"
                                << "Dt. Início Planejada" << def << int(taLeftJustify) << true;
        QTest::newRow("conc. planejada")
            << 5 << "DTFIMPLANPRJ"
            << "Dt. Conc. Planejada" << 105 << int(taRightJustify) << true;
        QTest::newRow("conc. real") << 6 << "DTCONCPROJ"
                                    << "Dt. Conc. Real" << 77 << int(taRightJustify) << true;
        // Wider than drawn (45): "185,45%" and "-26,03%" fit whole.
        QTest::newRow("atraso") << 7 << "PERDTCONC"
                                << "Atraso" << 60 << int(taLeftJustify) << true;
        QTest::newRow("conc.") << 8 << "VRPERCONCPRJ"
                               << "Conc." << def << int(taRightJustify) << false;
        QTest::newRow("esforço prev.") << 9 << "HRPREV"
                                       << "Esforço Prev." << def << int(taRightJustify) << false;
        QTest::newRow("esforço real") << 10 << "HRREAL"
                                      << "Esforço Real" << def << int(taRightJustify) << false;
        QTest::newRow("esforço") << 11 << "PERESFORCO"
                                 << "Esforço" << def << int(taRightJustify) << false;
        QTest::newRow("custo prev.") << 12 << "CUSTOPLANEJADO"
                                     << "Custo Prev." << def << int(taRightJustify) << false;
        QTest::newRow("custo real") << 13 << "CUSTOREAL"
                                    << "Custo Real" << def << int(taRightJustify) << false;
        QTest::newRow("custo") << 14 << "PERCUSTO"
                               << "Custo" << def << int(taRightJustify) << false;
    }
    void gridColumns()
    {
        QFETCH(int, index);
        QFETCH(QString, field);
        QFETCH(QString, title);
        QFETCH(int, width);
        QFETCH(int, alignment);
        QFETCH(bool, visible);
        const auto &columns = viewer()->dbgPadrao->Columns();
        // Checked before the lookup, so an index of 0 to 14 is within range. The menu offers ten
        // titles but only seven are hidden columns of these 15; CPI, the forecast conclusion and
        // the timeline are not among them until chosen.
        QCOMPARE(columns.size(), 15);
        TColumn *c = columns.at(index);
        QCOMPARE(c->FieldName(), field);
        QCOMPARE(c->Title(), title);
        // A negative width in the data turns into "has no width of its own"; the pixels such a
        // column ends up with are not compared.
        QCOMPARE(c->hasWidth(), width >= 0);
        // Widths in the data are layout pixels, so 71 is compared as `design().sx(71)`. A plain 71
        // would fail wherever the layout is scaled.
        if (width >= 0)
            QCOMPARE(c->Width(), design().sx(width));
        QCOMPARE(int(c->Alignment()), alignment);
        QCOMPARE(c->Visible(), visible);
    }

    void situationTexts_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("P") << "P"
                           << "Pendente";
        QTest::newRow("A") << "A"
                           << "Em Andamento";
        QTest::newRow("C") << "C"
                           << "Concluído";
        // E and S have icons and spoken names, yet their field text is empty; `cellsAreHeardWhole`
        // expects "Cancelado" and "Suspenso" from the accessibility side for the same codes.
        QTest::newRow("E has no text") << "E"
                                       << "";
        QTest::newRow("S has no text") << "S"
                                       << "";
        // A stored space, not an empty string: it must fall through to no text like an unknown
        // code.
        QTest::newRow("blank") << " "
                               << "";
        QTest::newRow("other") << "X"
                               << "";
    }
    void situationTexts()
    {
        QFETCH(QString, code);
        QFETCH(QString, text);
        TfrmVisualizaProjeto *v = viewer();
        // One row is enough: after `SetData` it is the current record, and `DisplayText()` reads
        // the current record.
        v->cdsProjeto->SetData(projectPacket({ { { "IDSITPROJETO", code } } }));
        QCOMPARE(v->cdsProjetoIDSITPROJETO->DisplayText(), text);
        v->cdsProjeto->Close();
    }

    void situationFromText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("stored");
        QTest::newRow("Em Andamento") << "Em Andamento"
                                      << "A";
        QTest::newRow("Pendente") << "Pendente"
                                  << "P";
        QTest::newRow("Concluído") << "Concluído"
                                   << "C";
        // The match is case-sensitive. "em andamento" is not "Em Andamento", so the field keeps
        // the S that `situationFromText` stored first.
        QTest::newRow("other case unchanged") << "em andamento"
                                              << "S";
        QTest::newRow("unknown unchanged") << "Suspenso"
                                           << "S";
    }
    void situationFromText()
    {
        QFETCH(QString, text);
        QFETCH(QString, stored);
        TfrmVisualizaProjeto *v = viewer();
        // S is the starting value because none of the three known texts maps to it. A row
        // expecting A, P or C can pass only if the text was converted, and a row expecting S only
        // if the field was left alone.
        v->cdsProjeto->SetData(projectPacket({ { { "IDSITPROJETO", QStringLiteral("S") } } }));
        // The row is put into edit before its field is set, and `Cancel()` drops the change before
        // the table closes.
        v->cdsProjeto->Edit();
        v->cdsProjetoIDSITPROJETO->setText(text);
        QCOMPARE(v->cdsProjetoIDSITPROJETO->AsString(), stored);
        v->cdsProjeto->Cancel();
        v->cdsProjeto->Close();
    }

    // These are the field's own texts, without the percent sign that `paintedCells` expects on the
    // screen. Cost and effort percentages above 100 show only the part over 100: 130 gives "30"
    // and 150.25 gives "50,25".
    void fieldTexts_data()
    {
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<Variant>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("cost 130 shows the excess")
            << QByteArray("PERCUSTO") << Variant(130.0) << "30";
        // The boundary: 100 is not above 100, so it shows whole rather than as an excess of 0.
        QTest::newRow("cost 100") << QByteArray("PERCUSTO") << Variant(100.0) << "100";
        QTest::newRow("cost 99.5") << QByteArray("PERCUSTO") << Variant(99.5) << "99,5";
        // A null cost reads "0" while a null delay, further down, reads as empty. The two fields
        // treat missing figures differently, and the painted texts "0%" and "%" follow from that.
        QTest::newRow("cost null") << QByteArray("PERCUSTO") << Variant() << "0";
        QTest::newRow("effort 150.25") << QByteArray("PERESFORCO") << Variant(150.25) << "50,25";
        // The excess carries the decimals the value shows, not the binary noise.
        QTest::newRow("cost 100.3") << QByteArray("PERCUSTO") << Variant(100.3) << "0,3";
        // 1545.65 less 100 is 1445.65, written without a thousands separator, unlike the money
        // fields.
        QTest::newRow("effort 1545.65")
            << QByteArray("PERESFORCO") << Variant(1545.65) << "1445,65";
        // These two fields hold values but show no text. `ESFPREVISTO` is also the field behind
        // the timeline column, where a figure beside the bar would be out of place.
        QTest::newRow("planned effort hidden") << QByteArray("ESFPREVISTO") << Variant(12.0) << "";
        QTest::newRow("actual effort hidden") << QByteArray("QTTEMPREAL") << Variant(7.5) << "";
        QTest::newRow("delay 12.5") << QByteArray("PERDTCONC") << Variant(12.5) << "12,5";
        QTest::newRow("delay null") << QByteArray("PERDTCONC") << Variant() << "";
        // Money is rounded to two decimals and grouped with dots: 1234567.891 becomes
        // "1.234.567,89".
        QTest::newRow("money") << QByteArray("CUSTOREAL") << Variant(1234567.891) << "1.234.567,89";
    }
    void fieldTexts()
    {
        QFETCH(QByteArray, field);
        QFETCH(Variant, value);
        QFETCH(QString, text);
        TfrmVisualizaProjeto *v = viewer();
        v->cdsProjeto->SetData(projectPacket({ { { field.constData(), value } } }));
        QCOMPARE(v->cdsProjeto->FieldByName(QString::fromLatin1(field))->DisplayText(), text);
        v->cdsProjeto->Close();
    }

    // The painting on real pixels: each case is one row, its cell drawn by
    // the grid with the viewer's handler.
    void paintedCells_data()
    {
        QTest::addColumn<QString>("gridName");
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<Variant>("value");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("colour"); // red, green, normal
        const QByteArray atraso("PERDTCONC"), custo("PERCUSTO"), esforco("PERESFORCO");
        const QString projetos(u"dbgPadrao"_qs), solicitacoes(u"dbgSoliServ"_qs);
        // Each case runs with the cell current and not current, since selection changes the
        // background and the normal ink but must leave red and green as they are.
        for (const bool sel : { false, true }) {
            const char *s = sel ? "selected" : "unselected";
            QTest::addRow("delay 12.5 %s", s)
                << projetos << atraso << Variant(12.5) << sel << "12,5%"
                << "red";
            // Only a delay above zero is red. Zero and the negative figure of a project ahead of
            // its plan keep the normal ink, and there is no green for delays.
            QTest::addRow("delay 0 %s", s) << projetos << atraso << Variant(0.0) << sel << "0%"
                                           << "normal";
            QTest::addRow("delay -3 %s", s) << projetos << atraso << Variant(-3.0) << sel << "-3%"
                                            << "normal";
            // The field's text for a null delay is empty and the painting still adds the sign, so
            // a lone "%" is what the cell shows.
            QTest::addRow("delay null %s", s) << projetos << atraso << Variant() << sel << "%"
                                              << "normal";
            QTest::addRow("cost 130 %s", s) << projetos << custo << Variant(130.0) << sel << "30%"
                                            << "red";
            // Cost has no normal ink: up to and including 100 it is green, above it red. A null
            // counts as the low side and paints "0%" in green.
            QTest::addRow("cost 100 %s", s) << projetos << custo << Variant(100.0) << sel << "100%"
                                            << "green";
            QTest::addRow("cost 99.5 %s", s) << projetos << custo << Variant(99.5) << sel << "99,5%"
                                             << "green";
            QTest::addRow("cost null %s", s) << projetos << custo << Variant() << sel << "0%"
                                             << "green";
            QTest::addRow("effort 150 %s", s)
                << projetos << esforco << Variant(150.0) << sel << "50%"
                << "red";
            // The requests grid takes its delay from `ATRASO`, not `PERDTCONC`, but follows the
            // same colour rule.
            QTest::addRow("request delay 3 %s", s)
                << solicitacoes << QByteArray("ATRASO") << Variant(3.0) << sel << "3%"
                << "red";
            QTest::addRow("request delay 0 %s", s)
                << solicitacoes << QByteArray("ATRASO") << Variant(0.0) << sel << "0%"
                << "normal";
            QTest::addRow("request effort 150 %s", s)
                << solicitacoes << esforco << Variant(150.0) << sel << "50%"
                << "red";
            QTest::addRow("request cost 100 %s", s)
                << solicitacoes << custo << Variant(100.0) << sel << "100%"
                << "green";
            // Just over the boundary: 100.5 is already red and shows its excess, 0,5%.
            QTest::addRow("request cost 100.5 %s", s)
                << solicitacoes << custo << Variant(100.5) << sel << "0,5%"
                << "red";
        }
    }
    void paintedCells()
    {
        // At another scale a grabbed image has more pixels than the cell has logical units, so
        // coordinates taken from `cellRect` would not match it.
        if (viewer()->devicePixelRatioF() != 1)
            QSKIP("pixel by pixel at 100 % only; textFitsItsCell checks every scale");
        QFETCH(QString, gridName);
        QFETCH(QByteArray, field);
        QFETCH(Variant, value);
        QFETCH(bool, selected);
        QFETCH(QString, text);
        QFETCH(QString, colour);
        TfrmVisualizaProjeto *v = viewer();
        const bool requests = gridName == u"dbgSoliServ";
        TDBGrid *grid = requests ? v->dbgSoliServ : v->dbgPadrao;
        TClientDataSet *table = requests ? v->cdsSoliServ : v->cdsProjeto;
        // The requests grid shows when its panel is toggled on for a
        // project; the list's hidden columns are shown for the case.
        if (requests) {
            // A project row must be there before the panel is asked for: with an empty list the
            // requests button is disabled, as `refresh` checks. One row of blank fields will do.
            v->cdsProjeto->SetData(projectPacket({ {} }));
            v->mnuSoliServ->Click();
            QVERIFY(v->panSolic->isVisible());
        }
        // Columns are made visible before `dataColOf` is asked, because it answers -1 for a hidden
        // column.
        for (TColumn *c : grid->Columns())
            if (c->FieldName() == QLatin1String(field))
                c->setVisible(true);
        // The packet follows the toggling of the panel, so the test's single row is the last data
        // the requests table receives before painting.
        table->SetData(
            tablePacket(requests ? AnCritProj::CamposSoliServ() : AnCritProj::CamposProjeto(),
                        { { { field.constData(), value } } }));
        settle();
        const int dataCol = grid->dataColOf(QString::fromLatin1(field));
        QVERIFY(dataCol >= 0);
        // `dataColOf` gives a position in the header's visual order while the model wants a
        // logical index, hence the `logicalIndex` step here and for the current cell below.
        grid->scrollTo(grid->model()->index(0, grid->horizontalHeader()->logicalIndex(dataCol)));
        // The current cell is the painted one, or the code beside it.
        const int currentCol = selected ? dataCol
                                        : grid->dataColOf(requests ? QStringLiteral("SOLICITACAO")
                                                                   : QStringLiteral("CDPROJETO"));
        // The current cell stays in row 0 either way. In the unselected case its neighbour is
        // current, which also proves that the highlight covers one cell and not the row.
        grid->setCurrentIndex(
            grid->model()->index(0, grid->horizontalHeader()->logicalIndex(currentCol)));
        settle();
        const QRgb background = rgb(selected ? clHighlight.color() : clInfoBk.color());
        // The warning colours come before the selection: a red figure stays red on the highlight,
        // and only the normal ink switches to the highlight's text colour.
        const QRgb ink = colour == u"red" ? rgb(clRed)
            : colour == u"green"          ? rgb(clGreen)
            : selected                    ? rgb(clHighlightText.color())
                                          : rgb(clWindowText.color());
        verifyCellPaint(grid, dataCol, background, ink, text);
        // A failed check inside a helper returns from the helper only. Without this test the slot
        // would go on after a wrong cell and pile further failures on the first.
        if (QTest::currentTestFailed())
            return;
        table->Close();
        // Cost and effort go back to hidden, as `gridColumns` describes them. `PERDTCONC` is
        // excepted because it is shown from the start.
        if (!requests)
            for (TColumn *c : grid->Columns())
                if (c->FieldName() == QLatin1String(field) && field != "PERDTCONC")
                    c->setVisible(false);
        if (requests) {
            // The menu item is a toggle, so this second click hides the panel again. It comes
            // while the project is still loaded; the list closes afterwards.
            v->mnuSoliServ->Click();
            v->cdsProjeto->Close();
        }
    }

    void situationIcons_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("image");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("selected");
        for (const bool sel : { false, true }) {
            const char *s = sel ? "selected" : "unselected";
            QTest::addRow("A %s", s) << "A"
                                     << "imgAndamento" << QSize(16, 16) << sel;
            QTest::addRow("C %s", s) << "C"
                                     << "imgConcluida" << QSize(16, 16) << sel;
            QTest::addRow("P %s", s) << "P"
                                     << "imgParalisada" << QSize(16, 16) << sel;
            // This picture is 15 pixels wide, the others 16. The size is checked so that a swapped
            // picture is noticed even before the pixels are compared.
            QTest::addRow("E %s", s) << "E"
                                     << "imgCancelado" << QSize(15, 16) << sel;
            QTest::addRow("S %s", s) << "S"
                                     << "imgSuspenso" << QSize(16, 16) << sel;
            // No image name means no icon: the cell must be plain background from edge to edge.
            QTest::addRow("other %s", s) << "X"
                                         << "" << QSize() << sel;
        }
    }
    void situationIcons()
    {
        if (viewer()->devicePixelRatioF() != 1)
            QSKIP("pixel by pixel at 100 % only; textFitsItsCell checks every scale");
        QFETCH(QString, code);
        QFETCH(QString, image);
        QFETCH(QSize, size);
        QFETCH(bool, selected);
        TfrmVisualizaProjeto *v = viewer();
        TDBGrid *grid = v->dbgPadrao;
        v->cdsProjeto->SetData(projectPacket({ { { "IDSITPROJETO", code } } }));
        const int dataCol = grid->dataColOf(QStringLiteral("IDSITPROJETO"));
        grid->scrollTo(grid->model()->index(0, 0));
        const int currentCol = selected ? dataCol : grid->dataColOf(QStringLiteral("CDPROJETO"));
        grid->setCurrentIndex(
            grid->model()->index(0, grid->horizontalHeader()->logicalIndex(currentCol)));
        settle();
        // `cellRect` answers in the grid's coordinates but the picture is taken of the viewport,
        // so the viewport's offset is taken off. Without it the comparison would read pixels
        // shifted by the header.
        const QRect cell = grid->cellRect(0, dataCol).translated(-grid->viewport()->pos());
        const QImage shot
            = grid->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRgb background = rgb(selected ? clHighlight.color() : clInfoBk.color());

        QImage picture;
        // For the unknown code `picture` stays a null image of width 0, so the loop below never
        // takes a pixel from it and expects background throughout.
        if (!image.isEmpty()) {
            auto *img = v->findChild<TImage *>(image);
            QVERIFY(img);
            // The form keeps its icons in hidden image controls, found by object name. Renaming
            // one breaks the lookup here.
            QVERIFY(!img->isVisible());
            picture = img->Picture().convertToFormat(QImage::Format_RGB32);
            QCOMPARE(picture.size(), size);
            // The palette is counted on the control's own picture, since the RGB32 copy has none
            // and would report 0 colours.
            QCOMPARE(img->Picture().colorCount(), 16);
            // The top-left pixel must be olive, the colour the loop below treats as transparent. A
            // picture with another backdrop would be painted as a solid block.
            QCOMPARE(picture.pixel(0, 0) | 0xff000000, rgb(clOlive));
        }
        int iconPixels = 0;
        for (int y = cell.top(); y <= cell.bottom(); ++y) {
            for (int x = cell.left(); x <= cell.right(); ++x) {
                // The icon starts one pixel right of the cell's left edge and flush with its top.
                // With a 16-pixel picture, `ix` runs from 0 to 15 at `cell.left() + 1` to
                // `cell.left() + 16`; the column at `ix` -1 must be background.
                const int ix = x - cell.left() - 1, iy = y - cell.top();
                QRgb expected = background;
                if (ix >= 0 && ix < picture.width() && iy < picture.height()) {
                    const QRgb p = picture.pixel(ix, iy) | 0xff000000;
                    // Olive pixels let the cell's background through, which in the selected case
                    // is the highlight colour.
                    if (p != rgb(clOlive)) {
                        expected = p;
                        ++iconPixels;
                    }
                }
                const QRgb got = shot.pixel(x, y) | 0xff000000;
                if (got != expected)
                    QFAIL(qPrintable(QStringLiteral("pixel %1,%2 is %3, expected %4")
                                         .arg(ix)
                                         .arg(iy)
                                         .arg(got, 0, 16)
                                         .arg(expected, 0, 16)));
            }
        }
        // Guards the comparison itself: a picture made only of olive would match a blank cell, so
        // at least one visible pixel is required when an icon is expected, and none otherwise.
        QCOMPARE(iconPixels > 0, !image.isEmpty());
        v->cdsProjeto->Close();
    }

    void refresh()
    {
        TfrmVisualizaProjeto *v = viewer();
        // Messages are cleared first, so the two later checks that nobody was told cover this slot
        // alone.
        m_seam->clear();
        setFilter(m_branch);
        v->pgcPadrao->setActivePage(v->tshPadrao);
        v->sbtVerificar->click();
        QVERIFY(v->cdsProjeto->Active());
        const int rows = v->cdsProjeto->RecordCount();
        QVERIFY(rows > 0);
        // The first row carries the branch that was filtered for, which shows that the filter
        // reached the query.
        QCOMPARE(v->cdsProjetoCDFILIAL->AsString(), m_branch);

        // Server gone: the list stays, nobody is told.
        v->cdsProjeto->setRecNo(2);
        // The list stands on record 2 before the connection closes: a list that was reloaded or
        // reset would go back to record 1, so the kept position tells the two apart.
        v->netAnCritProj->Close();
        v->sbtVerificar->click();
        QCOMPARE(v->cdsProjeto->RecordCount(), rows);
        QCOMPARE(v->cdsProjeto->RecNo(), 2);
        QVERIFY(m_seam->messageTexts().isEmpty());
        // The busy overlay must be taken down on the failing path as well, or the screen would
        // stay covered.
        QVERIFY(!TBusyOverlay::current());
        // The connection is needed again before the next search. With it closed the old rows would
        // stay, and the check for an empty result would fail for the wrong reason.
        v->netAnCritProj->Open();

        // Nothing found: the list closes and the toolbar follows.
        setFilter(QStringLiteral("0009"));
        v->sbtVerificar->click();
        // An empty answer is not the same as no answer: here the old rows must go, while with the
        // connection closed they had to stay.
        QVERIFY(!v->cdsProjeto->Active());
        QVERIFY(!v->sbtSoliServ->isEnabled());
        QVERIFY(!v->tshAcompanhamento->isEnabled());
        QVERIFY(m_seam->messageTexts().isEmpty());
    }

    void doubleClickOpensProject()
    {
        TfrmVisualizaProjeto *v = viewer();
        // The project's screen is a module loaded at run time. Pointing the runtime at the test
        // modules makes opening a project land in a module that logs the calls it receives.
        ModuleRuntime::setModulesDir(qEnvironmentVariable("MQA_BUILD_DIR")
                                     + QStringLiteral("/testmodules"));
        // The log is assigned a fresh value because it outlives a slot; events left by another one
        // would make the checks below meaningless.
        Pkg_mqa20000_Log() = TestModuleLog();
        v->cdsProjeto->Close();
        // With the list closed a double click has no project to open, so the module must not be
        // called at all.
        QTest::mouseDClick(v->dbgPadrao->viewport(), Qt::LeftButton);
        QVERIFY(Pkg_mqa20000_Log().events.isEmpty());

        setFilter(m_branch);
        v->sbtVerificar->click();
        // Records count from 1 and grid rows from 0: record 3 is the row clicked below as
        // `cellRect(2, 1)`. The code is read before the click, to be compared with what the module
        // got.
        v->cdsProjeto->setRecNo(3);
        const QString project = v->cdsProjetoCDPROJETO->AsString();
        // The event goes to the viewport, so the centre of the cell is moved from grid to viewport
        // coordinates, as in `situationIcons`.
        QTest::mouseDClick(v->dbgPadrao->viewport(), Qt::LeftButton, {},
                           v->dbgPadrao->cellRect(2, 1).center() - v->dbgPadrao->viewport()->pos());
        QVERIFY(Pkg_mqa20000_Log().events.contains(QStringLiteral("IniProcParams")));
        // The module receives the branch, the project code and true, in that order. The order is
        // part of the contract with the module, which reads them by position.
        QCOMPARE(Pkg_mqa20000_Log().lastParams,
                 VariantArray({ Variant(m_branch), Variant(project), Variant(true) }));
        // The modules directory is set through a static call and would otherwise stay in force for
        // the slots that follow.
        ModuleRuntime::setModulesDir(QString());
    }

    // Enter on a row opens the project as the double click does.
    void enterOpensProject()
    {
        TfrmVisualizaProjeto *v = viewer();
        ModuleRuntime::setModulesDir(qEnvironmentVariable("MQA_BUILD_DIR")
                                     + QStringLiteral("/testmodules"));
        // Without a fresh log, the parameters left by the double click could be mistaken for this
        // key press. The record differs too: 2 here, 3 there.
        Pkg_mqa20000_Log() = TestModuleLog();
        loadRealList();
        v->cdsProjeto->setRecNo(2);
        const QString project = v->cdsProjetoCDPROJETO->AsString();
        focusTo(v->dbgPadrao);
        QTest::keyClick(v->dbgPadrao, Qt::Key_Return);
        QCOMPARE(Pkg_mqa20000_Log().lastParams,
                 VariantArray({ Variant(m_branch), Variant(project), Variant(true) }));
        ModuleRuntime::setModulesDir(QString());
    }

    // The manager's day on the list: sort by delay, find a project, read the
    // totals, across a refresh and an empty load.
    void sortFindAndTotals()
    {
        TfrmVisualizaProjeto *v = viewer();
        m_seam->clear();
        loadRealList();
        const int rows = v->cdsProjeto->RecordCount();
        // The comparison adds 1 or 0. A delay counts as late only above zero, the same limit at
        // which the cell turns red.
        int late = 0;
        for (v->cdsProjeto->First(); !v->cdsProjeto->Eof(); v->cdsProjeto->Next())
            late += v->cdsProjetoPERDTCONC->AsFloat() > 0;
        QVERIFY(v->lblTotais->isVisible());
        // The expected text stops at "atrasado" so that it fits both the singular and the plural
        // ending.
        QVERIFY2(v->lblTotais->text().startsWith(
                     QStringLiteral("%1 projetos · %2 atrasado").arg(rows).arg(late)),
                 qPrintable(v->lblTotais->text()));
        QVERIFY(v->lblTotais->text().contains(QStringLiteral("Custo prev. ")));

        // Sort by delay, worst first: a click on the title, a second to reverse.
        v->cdsProjeto->setRecNo(2);
        const QString standing = v->cdsProjetoCDPROJETO->AsString();
        // The count is cleared after the load, so any `GetProjeto` found below can come only from
        // the clicks on the title.
        m_proxy.clear();
        QHeaderView *h = v->dbgPadrao->horizontalHeader();
        const int logical = h->logicalIndex(v->dbgPadrao->dataColOf(QStringLiteral("PERDTCONC")));
        const QPoint title(h->sectionViewportPosition(logical) + 5, h->height() / 2);
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, title);
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, title);
        QCOMPARE(m_proxy.count("GetProjeto"), 0); // local to the loaded rows
        // Sorting moves rows but not the user: the current record is still the same project,
        // although its row number may have changed.
        QCOMPARE(v->cdsProjetoCDPROJETO->AsString(), standing);
        // Starting from the largest double lets the first figure pass whatever it is.
        double previous = std::numeric_limits<double>::max();
        bool nulls = false;
        for (int r = 0; r < rows; ++r) {
            const Variant d = v->cdsProjeto->cellValue(r, v->cdsProjetoPERDTCONC->Index());
            // Once an empty delay has been seen no figure may follow. The order 12, 3, -1, empty
            // passes; 12, empty, 3 fails at the 3.
            QVERIFY2(!nulls || d.isNull(), "an empty delay before a figure");
            nulls = nulls || d.isNull();
            if (!d.isNull()) {
                QVERIFY(d.toFloat() <= previous);
                previous = d.toFloat();
            }
        }
        // A refresh keeps the order and the totals follow the load.
        v->sbtVerificar->click();
        // The sort belongs to the dataset and not to one load, so the first two rows of the new
        // load must still be in descending order.
        QVERIFY(v->cdsProjeto->cellValue(0, v->cdsProjetoPERDTCONC->Index()).toFloat()
                >= v->cdsProjeto->cellValue(1, v->cdsProjetoPERDTCONC->Index()).toFloat());

        // Find by a piece of the name, accents and case aside.
        v->cdsProjeto->Last();
        // The name and code come from the last row and the list then goes back to the first, so a
        // find that does nothing could not pass by standing on the right row already.
        const QString name = v->cdsProjeto->FieldByName(QStringLiteral("NMPROJETO"))->AsString();
        const QString code = v->cdsProjetoCDPROJETO->AsString();
        v->cdsProjeto->First();
        focusTo(v->dbgPadrao);
        QTest::keyClick(v->dbgPadrao, Qt::Key_F, Qt::ControlModifier);
        QVERIFY(v->dbgPadraoFind->isVisible());
        QTest::keyClicks(v->dbgPadraoFind->editor(), name.toUpper());
        QCOMPARE(v->dbgPadraoFind->status(), QString());
        // The name is compared rather than the code, because another project with the same name
        // would be an equally good match.
        QCOMPARE(v->cdsProjeto->FieldByName(QStringLiteral("NMPROJETO"))->AsString().toUpper(),
                 name.toUpper());
        v->dbgPadraoFind->editor()->clear();
        QTest::keyClicks(v->dbgPadraoFind->editor(), code);
        QCOMPARE(v->cdsProjetoCDPROJETO->AsString(), code);
        // The editor is not cleared first, so the text searched for is the code followed by "zzz".
        // The search fails, and the list must stay on the project found before.
        QTest::keyClicks(v->dbgPadraoFind->editor(), QStringLiteral("zzz"));
        QCOMPARE(v->dbgPadraoFind->status(), QStringLiteral("Nenhum projeto encontrado"));
        QCOMPARE(v->cdsProjetoCDPROJETO->AsString(), code);
        QTest::keyClick(v->dbgPadraoFind->editor(), Qt::Key_Escape);
        QVERIFY(!v->dbgPadraoFind->isVisible());

        // An empty load: the totals say so.
        setFilter(QStringLiteral("0009"));
        v->sbtVerificar->click();
        QCOMPARE(v->lblTotais->text(), QStringLiteral("Nenhum projeto listado"));
        QVERIFY(m_seam->messageTexts().isEmpty());
        // Sort keys survive a reload, as checked above, and would otherwise change the row order
        // for later slots.
        v->cdsProjeto->setSortKeys({});
    }

    // The help lists every shortcut the screen's menus hold.
    void shortcutsHelp()
    {
        TfrmVisualizaProjeto *v = viewer();
        m_seam->clear();
        v->mnuAtalhos->Click();
        QCOMPARE(m_seam->messageTexts().size(), 1);
        const QString shown = m_seam->messageTexts().first();
        // The same static text is shown and compared, so the loop below really checks the help the
        // user reads.
        QCOMPARE(shown, TfrmVisualizaProjeto::shortcutsText());
        const QList<TMenuItem *> items = v->findChildren<TMenuItem *>();
        // A lower limit on the items found, because the loop would pass silently over an empty
        // list.
        QVERIFY(items.size() > 5);
        for (const TMenuItem *item : items) {
            const QString keys = item->ShortCutText();
            // The key must be followed by a colon or a space, so that a longer one does not stand
            // in for it: "F1" is not satisfied by "F10:".
            if (!keys.isEmpty())
                QVERIFY2(shown.contains(keys + u':') || shown.contains(keys + u' '),
                         qPrintable(keys));
        }
    }

    void timelineText_data()
    {
        QTest::addColumn<QDate>("real");
        QTest::addColumn<QDate>("today");
        QTest::addColumn<QString>("heard");
        const QString planned = QStringLiteral("Planejado de 01/03/2026 a 31/03/2026; ");
        // A concluded project is judged by its conclusion date alone; the later value for today
        // must not add any delay.
        QTest::newRow("concluded early")
            << QDate(2026, 3, 20) << QDate(2026, 6, 1)
            << planned + QStringLiteral("concluído em 20/03/2026, no prazo");
        // From 31/03 to 01/04 is one day, which also exercises the singular "dia".
        QTest::newRow("concluded one day late")
            << QDate(2026, 4, 1) << QDate(2026, 6, 1)
            << planned + QStringLiteral("concluído em 01/04/2026, 1 dia de atraso");
        // With no conclusion date the delay runs to today: 31/03 to 10/04 is 10 days.
        QTest::newRow("open, late counted to today")
            << QDate() << QDate(2026, 4, 10)
            << planned + QStringLiteral("em aberto, 10 dias de atraso até hoje");
        // The planned end itself is still on time; lateness begins the day after.
        QTest::newRow("open, within the plan")
            << QDate() << QDate(2026, 3, 31) << planned + QStringLiteral("em aberto, no prazo");
    }

    void timelineText()
    {
        QFETCH(QDate, real);
        QFETCH(QDate, today);
        QFETCH(QString, heard);
        // Today is passed in rather than read from the clock, so the expected number of days does
        // not change with the day the test runs.
        QCOMPARE(
            TfrmVisualizaProjeto::timelineText(QDate(2026, 3, 1), QDate(2026, 3, 31), real, today),
            heard);
        // A missing planned start is enough to drop the whole description, whatever the conclusion
        // date and today are in the row.
        QCOMPARE(TfrmVisualizaProjeto::timelineText(QDate(), QDate(2026, 3, 31), real, today),
                 QStringLiteral("Sem datas planejadas"));
    }

    // The hidden columns and the timeline through the titles' menu, kept for
    // the operator who chose them and for nobody else.
    void chosenColumnsAndTimeline()
    {
        TfrmVisualizaProjeto *v = viewer();
        loadRealList();
        QStringList titles;
        {
            // This menu has no parent, so the pointer here owns it and frees it at the end of the
            // block. Only the titles leave the block, as copies.
            std::unique_ptr<QMenu> menu(v->dbgPadrao->columnMenu(nullptr));
            for (QAction *a : menu->actions())
                titles << a->text();
        }
        // The order matters: first the seven hidden columns as they stand in the grid, then the
        // three that are made only when chosen.
        QCOMPARE(titles,
                 (QStringList { u"Conc."_s, u"Esforço Prev."_s, u"Esforço Real"_s, u"Esforço"_s,
                                u"Custo Prev."_s, u"Custo Real"_s, u"Custo"_s, u"CPI"_s,
                                u"Previsão de Conclusão"_s, u"Cronograma"_s }));
        QAction *cost = columnItem(u"Custo Real"_s);
        QVERIFY(cost && !cost->isChecked());
        cost->trigger();
        QVERIFY(v->dbgPadrao->dataColOf(u"CUSTOREAL"_s) >= 0);
        // The item is looked up in a newly built menu, as the earlier one is waiting for its
        // deletion.
        columnItem(u"Cronograma"_s)->trigger();
        const int timeline = v->dbgPadrao->dataColOf(u"ESFPREVISTO"_s);
        QVERIFY(timeline >= 0);
        QCOMPARE(v->dbgPadrao->columnAt(timeline)->Title(), u"Cronograma"_s);

        // A late project's bar turns red past its planned end; its words say so.
        int lateRow = -1;
        // The row needs both a delay above zero and a planned end, since the red part is the
        // stretch beyond that end.
        for (int r = 0; r < v->cdsProjeto->rowCount() && lateRow < 0; ++r)
            if (!v->cdsProjeto->cellValue(r, v->cdsProjeto->FieldByName(u"DTFIMPLANPRJ"_s)->Index())
                     .isNull()
                && v->cdsProjeto->cellValue(r, v->cdsProjetoPERDTCONC->Index()).toFloat() > 0)
                lateRow = r;
        QVERIFY2(lateRow >= 0, "the demo data has no late project");
        v->cdsProjeto->setRecNo(lateRow + 1);
        v->dbgPadrao->scrollTo(v->dbgPadrao->currentIndex());
        // The cell must be inside the viewport to be grabbed: the row is brought in by `scrollTo`
        // and the timeline column by scrolling fully to the right.
        v->dbgPadrao->horizontalScrollBar()->setValue(
            v->dbgPadrao->horizontalScrollBar()->maximum());
        settle();
        const QRect cell = v->dbgPadrao->cellRect(lateRow, timeline);
        // The grab is of the grid itself, so `cellRect` is used as it is, without the shift to
        // viewport coordinates that `situationIcons` needs.
        const QImage img = v->dbgPadrao->grab(cell).toImage();
        int red = 0;
        // Only exact red counts, so blended edge pixels are ignored; one exact pixel is enough to
        // pass.
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                red += img.pixelColor(x, y) == QColor(255, 0, 0);
        QVERIFY2(red > 0, "no red part on a late project's bar");
        QString whole;
        v->dbgPadrao->paintedText(lateRow, timeline, &whole);
        QVERIFY2(whole.contains(u"de atraso"_s), qPrintable(whole));
        QVERIFY(whole.startsWith(u"Planejado de "_s));

        // Another operator starts with the columns hidden; the chooser gets
        // them back on the next opening.
        const QString other = sqlRow(QStringLiteral("SELECT CDOPERADOR FROM OPERADOR WHERE "
                                                    "IDOPERATIVO = 'A' AND CDOPERADOR <> ? "
                                                    "ORDER BY CDOPERADOR"),
                                     { m_manager })
                                  .value(0);
        // Changing the operator may replace the window, so the checks ask `viewer()` again instead
        // of using `v`, which is set anew once the manager is back.
        actAs(other);
        QCOMPARE(viewer()->dbgPadrao->dataColOf(u"CUSTOREAL"_s), -1);
        QCOMPARE(viewer()->dbgPadrao->dataColOf(u"ESFPREVISTO"_s), -1);
        actAs(m_manager);
        v = viewer();
        QVERIFY(v->dbgPadrao->dataColOf(u"CUSTOREAL"_s) >= 0);
        QVERIFY(v->dbgPadrao->dataColOf(u"ESFPREVISTO"_s) >= 0);
        // A timeline restored from the saved choice must have its `Describe` set again, not just
        // its place in the grid; a bar without words would leave nothing to read out.
        QVERIFY(v->dbgPadrao->columnAt(v->dbgPadrao->dataColOf(u"ESFPREVISTO"_s))->Describe);

        // Hidden again, and so it stays.
        columnItem(u"Custo Real"_s)->trigger();
        // The same item toggles, so triggering it while the column is shown hides it. The fresh
        // viewer then shows whether that choice was saved too.
        columnItem(u"Cronograma"_s)->trigger();
        openFreshViewer();
        QCOMPARE(viewer()->dbgPadrao->dataColOf(u"CUSTOREAL"_s), -1);
        QCOMPARE(viewer()->dbgPadrao->dataColOf(u"ESFPREVISTO"_s), -1);
        QCOMPARE(viewer()->dbgPadrao->Columns().size(), 15); // a hidden timeline is not made
        // The file goes before the viewer is reopened; in the other order the new window would
        // still have read the saved choice.
        QFile::remove(TfrmVisualizaProjeto::columnsFile());
        openFreshViewer();
    }

    // Today's CPI and forecast conclusion through the titles' menu: asked of
    // the server only while shown, the figures the indicators' band gives for
    // the same project, sorted with the empty ones last in both directions,
    // copied and exported as shown, and kept for the operator.
    void forecastColumns()
    {
        // A guard rather than closing lines, because a failed check returns early and the saved
        // columns would then carry over to the slots after this one.
        const auto cleanup = qScopeGuard([this] {
            QFile::remove(TfrmVisualizaProjeto::columnsFile());
            openFreshViewer();
        });
        TfrmVisualizaProjeto *v = viewer();
        loadRealList();
        m_proxy.clear();
        v->CarregaProjeto();
        // With neither forecast column shown, a load must not cost the server the analysis call.
        QCOMPARE(m_proxy.count("GetAnalise"), 0);

        QAction *cpiItem = columnItem(u"CPI"_s);
        QVERIFY(cpiItem && !cpiItem->isChecked());
        m_proxy.clear();
        cpiItem->trigger();
        // Showing the first forecast column reloads the list, with exactly one call for the
        // projects and one for today's analysis.
        QCOMPARE(m_proxy.count("GetProjeto"), 1);
        QCOMPARE(m_proxy.count("GetAnalise"), 1);
        m_proxy.clear();
        columnItem(u"Previsão de Conclusão"_s)->trigger(); // the list has them already
        QCOMPARE(m_proxy.count("GetAnalise"), 0);
        const int cpiCol = v->dbgPadrao->dataColOf(u"CPI"_s);
        const int endCol = v->dbgPadrao->dataColOf(u"DTPREVCONC"_s);
        QVERIFY(cpiCol >= 0 && endCol >= 0);
        QCOMPARE(v->dbgPadrao->columnAt(endCol)->Title(), u"Previsão de Conclusão"_s);
        TField *cpi = v->cdsProjeto->FieldByName(u"CPI"_s);
        TField *end = v->cdsProjeto->FieldByName(u"DTPREVCONC"_s);

        // The first row with both figures serves for the comparisons below; a row lacking either
        // would compare blanks with blanks.
        int known = -1;
        for (int r = 0; r < v->cdsProjeto->rowCount() && known < 0; ++r)
            if (!v->cdsProjeto->cellValue(r, cpi->Index()).isNull()
                && !v->cdsProjeto->cellValue(r, end->Index()).isNull())
                known = r;
        QVERIFY2(known >= 0, "the demo list has no project with a forecast");

        // The band of the same project says the same.
        v->cdsProjeto->setRecNo(known + 1);
        const QString project = v->cdsProjetoCDPROJETO->AsString();
        // The texts are kept now because the screen is about to change, and they are needed
        // afterwards for the copied and exported values.
        const QString cpiText = cpi->DisplayText();
        const QString endText = end->DisplayText();
        QVERIFY(!cpiText.isEmpty() && !endText.isEmpty());
        v->mnuIndicadores->Click();
        QVERIFY(v->cdsPrevisao->Active());
        v->cdsPrevisao->First();
        // Values are compared and not texts, so a difference hidden by rounding on the screen
        // would still show.
        QCOMPARE(v->cdsPrevisao->FieldByName(u"CPI"_s)->Value().toFloat(), cpi->Value().toFloat());
        QCOMPARE(v->cdsPrevisao->FieldByName(u"DTPREVCONC"_s)->Value().toDateTime(),
                 end->Value().toDateTime());
        v->mnuAnCritica->Click();
        QCOMPARE(v->cdsProjetoCDPROJETO->AsString(), project);

        // Copy and export: the screen's words, and real figures and dates.
        v->cdsProjeto->First();
        // The walk must end, since the project was read from this same list.
        while (v->cdsProjetoCDPROJETO->AsString() != project)
            v->cdsProjeto->Next();
        const QStringList copied = v->dbgPadrao->copyText(true).split(u'\n', Qt::SkipEmptyParts);
        // Two lines: the titles, then the current row alone.
        QCOMPARE(copied.size(), 2);
        const QStringList titles = copied.at(0).split(u'\t');
        const QStringList cells = copied.at(1).split(u'\t');
        // A title missing from the copy gives index -1, for which `value` returns an empty string.
        // That cannot pass, because the expected text was checked above to be filled.
        QCOMPARE(cells.value(titles.indexOf(u"CPI"_s)), cpiText);
        QCOMPARE(cells.value(titles.indexOf(u"Previsão de Conclusão"_s)), endText);
        const std::unique_ptr<TReportDocument> doc = v->listDocument();
        const TReportColumn *cpiOut = nullptr, *endOut = nullptr, *codeOut = nullptr;
        for (const TReportColumn &c : doc->layout().columns) {
            if (c.field == u"CDPROJETO")
                codeOut = &c;
            if (c.title == u"CPI")
                cpiOut = &c;
            if (c.title == u"Previsão de Conclusão")
                endOut = &c;
        }
        QVERIFY(cpiOut && endOut && codeOut);
        QCOMPARE(endOut->format, u"date"_s);
        qsizetype at = 0;
        // The exported row is found by project code, without relying on the document having the
        // grid's row order.
        while (at < doc->rowCount() && doc->cellText(at, *codeOut) != project)
            ++at;
        QVERIFY(at < doc->rowCount());
        // The exported CPI is a number that can be calculated with, not its screen text; the date
        // column is checked by its format and its text.
        QCOMPARE(doc->cellNumber(at, *cpiOut), std::optional<double>(cpi->Value().toFloat()));
        QCOMPARE(doc->cellText(at, *endOut), endText);

        // Figures in order, the unknown ones after them either way: today's
        // analysis as the server could give it, with two figures of each
        // column and every other project without one.
        QStringList codes;
        // The codes are taken before the load, because the canned analysis must name projects that
        // are in the list to be joined to them.
        for (int r = 0; r < 3; ++r)
            codes << v->cdsProjeto->cellValue(r, v->cdsProjetoCDPROJETO->Index()).toString();
        const Variant early = Variant::fromDateTime(DateToOle(QDate(2026, 5, 4)));
        const Variant late = Variant::fromDateTime(DateToOle(QDate(2027, 1, 20)));
        // Project 0 gets CPI 1.25 and the later date, project 1 only CPI 0.8, project 2 only the
        // earlier date. So each column has two figures on different pairs of projects: ascending,
        // CPI gives 0.8 then 1.25, and the date 04/05/2026 then 20/01/2027.
        m_proxy.canned.insert(
            "GetAnalise",
            envelope(tablePacket(
                AnCritProj::CamposAnalise(),
                { { { "CDPROJETO", Variant(codes.at(0)) },
                    { "CPI", Variant(1.25) },
                    { "DTPREVCONC", late } },
                  { { "CDPROJETO", Variant(codes.at(1)) }, { "CPI", Variant(0.8) } },
                  { { "CDPROJETO", Variant(codes.at(2)) }, { "DTPREVCONC", early } } })));
        v->CarregaProjeto();
        for (TField *field : { cpi, end }) {
            const int column = v->dbgPadrao->dataColOf(field->FieldName());
            for (const bool descending : { false, true }) {
                // The first call on a column sorts it ascending and the second reverses it, which
                // is why the loop goes through false and then true.
                v->dbgPadrao->sortByColumn(column, false);
                bool desc = false;
                // Position 0 means the column is the leading sort key, so when the loop moves on
                // to the date the CPI must no longer come first.
                QCOMPARE(v->dbgPadrao->sortKeyOf(column, &desc), 0);
                QCOMPARE(desc, descending);
                QList<double> figures;
                for (int r = 0; r < v->cdsProjeto->rowCount(); ++r) {
                    const Variant c = v->cdsProjeto->cellValue(r, field->Index());
                    // Collecting stops at the first empty value. Empties at the top would give no
                    // figures and one in between would give a single figure, so the size of 2
                    // proves that they come last.
                    if (c.isNull())
                        break;
                    // A date here is a number of days, so both columns can be compared as doubles.
                    figures << (field == end ? c.toDateTime() : c.toFloat());
                }
                QCOMPARE(figures.size(), 2);
                QVERIFY(descending ? figures.at(0) > figures.at(1) : figures.at(0) < figures.at(1));
            }
        }

        // Today's analysis failing fails the load with its text, and the
        // list, asked for at the same time, is not taken either.
        {
            const int cpiIndex = cpi->Index();
            const int rows = v->cdsProjeto->rowCount();
            QList<Variant> before;
            for (int r = 0; r < rows; ++r)
                before << v->cdsProjeto->cellValue(r, cpiIndex);
            const QString text = u"A análise de hoje não está disponível agora."_s;
            m_proxy.canned.insert("GetAnalise", failureEnvelope(text));
            // The list's own answer is a valid one with a single row. Had it been taken despite
            // the failed analysis, the row count would drop to 1, and the codes read above show
            // that the list has more.
            m_proxy.canned.insert("GetProjeto", envelope(projectPacket({ {} })));
            // Cleared only now so that the counts cover the failing load alone; the canned answers
            // must still be in place for it.
            m_proxy.clear();
            QString raised;
            try {
                // The error reaches the caller as an exception, so the check that the overlay is
                // gone also covers the way out through the exception.
                v->CarregaProjeto();
            } catch (const EServerError &e) {
                raised = e.Message();
            }
            QCOMPARE(raised, text);
            // Both calls are made once: the failure neither keeps the list from being asked for
            // nor leads to a second attempt.
            QCOMPARE(m_proxy.count("GetProjeto"), 1);
            QCOMPARE(m_proxy.count("GetAnalise"), 1);
            QVERIFY(!TBusyOverlay::current());
            QCOMPARE(v->cdsProjeto->rowCount(), rows);
            QList<Variant> after;
            for (int r = 0; r < rows; ++r)
                after << v->cdsProjeto->cellValue(r, cpiIndex);
            // The CPI values are compared row by row, so the order must be untouched as well as
            // the figures.
            QCOMPARE(after, before);
        }

        // Kept: the next opening asks for today's analysis with its list.
        openFreshViewer();
        // The old `cpi` and `end` belong to the previous window and must not be used from here on;
        // the field is looked up by name again below.
        v = viewer();
        m_proxy.clear();
        loadRealList();
        QCOMPARE(m_proxy.count("GetAnalise"), 1);
        QVERIFY(v->dbgPadrao->dataColOf(u"CPI"_s) >= 0);
        bool filled = false;
        // One filled row is enough, since projects without a CPI are to be expected.
        for (int r = 0; r < v->cdsProjeto->rowCount() && !filled; ++r)
            filled = !v->cdsProjeto->cellValue(r, v->cdsProjeto->FieldByName(u"CPI"_s)->Index())
                          .isNull();
        QVERIFY(filled);

        // Hidden, the list is GetProjeto's alone again.
        columnItem(u"CPI"_s)->trigger();
        // Both columns are hidden before the call is counted, as either one still shown would need
        // the analysis.
        columnItem(u"Previsão de Conclusão"_s)->trigger();
        m_proxy.clear();
        v->CarregaProjeto();
        QCOMPARE(m_proxy.count("GetProjeto"), 1);
        QCOMPARE(m_proxy.count("GetAnalise"), 0);
    }

    void pointerOverGrid_data()
    {
        QTest::addColumn<bool>("rows");
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<int>("cursor");
        QTest::newRow("filled grid") << true << QPoint(20, 30) << int(crHandPoint);
        // At x = 0 the pointer counts as off the rows even though the grid is filled.
        QTest::newRow("left edge") << true << QPoint(0, 30) << int(crDefault);
        QTest::newRow("empty grid") << false << QPoint(20, 30) << int(crDefault);
    }
    void pointerOverGrid()
    {
        QFETCH(bool, rows);
        QFETCH(QPoint, at);
        QFETCH(int, cursor);
        TfrmVisualizaProjeto *v = viewer();
        if (rows)
            v->cdsProjeto->SetData(projectPacket({ {}, {} }));
        else
            v->cdsProjeto->Close();
        // The cursor is global, so it starts from the default; a hand found afterwards was set by
        // the handler.
        Screen::setCursor(crDefault);
        // The handler is called directly with coordinates, which keeps the real mouse pointer out
        // of the test.
        v->dbgPadraoMouseMove(v->dbgPadrao, {}, at.x(), at.y());
        QCOMPARE(Screen::cursor(), cursor);
        // The header takes the hand away.
        v->panFiltroMouseMove(v->panFiltro, {}, 5, 5);
        QCOMPARE(Screen::cursor(), int(crDefault));
        v->cdsProjeto->Close();
    }

    // Every title and every figure of both grids shows whole in its cell, at
    // the default font and at a font half as large again (a larger system
    // font; ctest runs this again under QT_SCALE_FACTOR=1.5): the layout's
    // pixels are scaled to the font, and what the painting wrote is what the
    // field says, not an elided or cut piece of it.
    void textFitsItsCell_data()
    {
        QTest::addColumn<double>("fontScale");
        QTest::newRow("default font") << 1.0;
        QTest::newRow("font at 150%") << 1.5;
    }
    void textFitsItsCell()
    {
        QFETCH(double, fontScale);
        const QFont original = QApplication::font();
        QFont larger = original;
        larger.setPointSizeF(original.pointSizeF() * fontScale);
        // The font is changed before the viewer is opened, so that the window is laid out under
        // it; a window already open would keep widths computed for the old font.
        QApplication::setFont(larger);
        openFreshViewer();
        TfrmVisualizaProjeto *v = viewer();
        // Runs on an early return too. The font goes back before the window is reopened, or later
        // slots would get a window laid out for the large font.
        const auto restore = qScopeGuard([&] {
            QApplication::setFont(original);
            openFreshViewer();
        });
        const double date = DateToOle(QDate(2025, 12, 31));
        v->cdsProjeto->SetData(
            projectPacket({ { { "IDSITPROJETO", Variant(QStringLiteral("A")) },
                              { "CDPROJETO", Variant(QStringLiteral("PR00000051")) },
                              { "NMPROJETO", Variant(QStringLiteral("Portal")) },
                              { "DTINIPLANPRJ", Variant::fromDateTime(date) },
                              { "DTFIMPLANPRJ", Variant::fromDateTime(date) },
                              { "DTCONCPROJ", Variant::fromDateTime(date) },
                              { "PERDTCONC", Variant(185.45) } },
                            { { "CDPROJETO", Variant(QStringLiteral("PR00000059")) },
                              { "PERDTCONC", Variant(-26.03) } } }));
        // The panel opens with a project loaded, and the requests packet follows, so that the wide
        // figures are what the grid finally holds.
        v->mnuSoliServ->Click();
        v->cdsSoliServ->SetData(tablePacket(AnCritProj::CamposSoliServ(),
                                            { { { "DTFINITCRPRJ", Variant::fromDateTime(date) },
                                                { "DTENCESOLI", Variant::fromDateTime(date) },
                                                { "VRPERCONCSOL", Variant(100.0) },
                                                { "ATRASO", Variant(1445.65) },
                                                { "PERESFORCO", Variant(1545.65) },
                                                { "CUSTOPLANEJADO", Variant(10355.5) },
                                                { "CUSTOREAL", Variant(1234567.89) },
                                                { "PERCUSTO", Variant(1545.65) } } }));
        settle();
        QVERIFY(!v->panSolic->isHidden());

        QStringList whole, cut;
        for (TDBGrid *grid : { v->dbgPadrao, v->dbgSoliServ }) {
            QHeaderView *header = grid->horizontalHeader();
            const QFontMetrics titles(header->font());
            // The header margin is kept on both sides of a title, hence twice.
            const int margins = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin);
            for (int col = 0; col < grid->columnCount(); ++col) {
                const TColumn *c = grid->columnAt(col);
                const int width = header->sectionSize(header->logicalIndex(col));
                if (titles.horizontalAdvance(c->Title()) + margins > width)
                    cut << QStringLiteral("title %1 in %2 pixels").arg(c->Title()).arg(width);
                for (int row = 0; row < grid->model()->rowCount(); ++row) {
                    QString full;
                    const QString shown = grid->paintedText(row, col, &full);
                    // Two ways to be cut are looked for: the painted text differs from the full
                    // one, meaning it was elided, or it is the full one but wider than the column
                    // with 4 pixels to spare, meaning its end is clipped.
                    if (shown != full)
                        cut << QStringLiteral("%1 shows %2 of %3").arg(c->FieldName(), shown, full);
                    else if (c->FieldName() != u"IDSITPROJETO" // an icon: its text is only read
                             && QFontMetrics(grid->font()).horizontalAdvance(shown) + 4 > width)
                        cut << QStringLiteral("%1: %2 in %3 pixels")
                                   .arg(c->FieldName(), shown)
                                   .arg(width);
                    whole << shown;
                }
            }
        }
        // Misfits are gathered over both grids and reported together, so one run shows all the
        // widths that need changing.
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral("; "))));
        // Makes sure the wide figures were really painted, since an empty grid would have nothing
        // cut. "1445,65%" comes both from the delay of 1445.65 and from the effort and cost of
        // 1545.65 less 100.
        for (const char *figure :
             { "185,45%", "-26,03%", "1445,65%", "10.355,50", "PR00000051", "PR00000059" })
            QVERIFY2(whole.contains(QString::fromUtf8(figure)), figure);
        v->mnuSoliServ->Click();
    }

    // A text too wide for its cell is elided at its end, keeping the sign,
    // the leading digits and the "%", and the cell's tooltip is the whole.
    void narrowCellIsElided()
    {
        TfrmVisualizaProjeto *v = viewer();
        v->cdsProjeto->SetData(projectPacket({ { { "PERDTCONC", Variant(-123456.78) } } }));
        settle();
        const int col = v->dbgPadrao->dataColOf(QStringLiteral("PERDTCONC"));
        QString full;
        const QString shown = v->dbgPadrao->paintedText(0, col, &full);
        QCOMPARE(full, QStringLiteral("-123456,78%"));
        // How many digits survive depends on the font, so only both ends are checked. The ellipsis
        // stands before the percent sign: the number is shortened and the sign kept.
        QVERIFY2(shown != full && shown.startsWith(QStringLiteral("-1"))
                     && shown.endsWith(QStringLiteral("\u2026%")),
                 qPrintable(shown));
        v->cdsProjeto->Close();
    }

    // Screen readers: the grid is a table of its visible columns named by
    // their titles, cells read as painted; the requests toggle is a toggle
    // button whose press shows the panel as a click does.
    void accessibility()
    {
        TfrmVisualizaProjeto *v = viewer();
        v->cdsProjeto->SetData(projectPacket({ { { "PERDTCONC", Variant(12.5) } } }));
        settle();
        QAccessibleInterface *grid = QAccessible::queryAccessibleInterface(v->dbgPadrao);
        QVERIFY(grid);
        QCOMPARE(grid->role(), QAccessible::Table);
        QAccessibleTableInterface *table = grid->tableInterface();
        QVERIFY(table);
        QStringList names;
        for (int c = 0; c < table->columnCount(); ++c)
            names << table->columnDescription(c);
        // The hidden columns must not be announced: only the eight shown ones are there, in the
        // order seen on the screen.
        QCOMPARE(names,
                 QStringList({ u"Situação"_qs, u"Código"_qs, u"Projeto"_qs, u"Gerente"_qs,
                               u"Dt. Início Planejada"_qs, u"Dt. Conc. Planejada"_qs,
                               u"Dt. Conc. Real"_qs, u"Atraso"_qs }));
        QCOMPARE(table->rowCount(), 1);
        const int atraso = int(names.indexOf(QStringLiteral("Atraso")));
        QAccessibleInterface *cell = table->cellAt(0, atraso);
        QVERIFY(cell);
        QCOMPARE(cell->role(), QAccessible::Cell);
        QCOMPARE(cell->text(QAccessible::Name), QStringLiteral("12,5%"));
        QCOMPARE(cell->tableCellInterface()->columnHeaderCells().at(0)->text(QAccessible::Name),
                 QStringLiteral("Atraso"));
        // The children are the header cells plus the cells of the single row: 8 + 8 = 16.
        QCOMPARE(grid->childCount(), 2 * table->columnCount());

        // Every edit of the header is named after its label.
        for (QWidget *edit :
             { static_cast<QWidget *>(v->medFilial), static_cast<QWidget *>(v->medGrupProj) })
            QVERIFY(
                !QAccessible::queryAccessibleInterface(edit)->text(QAccessible::Name).isEmpty());

        // The requests button needs a loaded project, so a real branch is loaded before the button
        // is examined.
        confirmFilter(m_branch);
        m_seam->clear();
        QAccessibleInterface *toggle = QAccessible::queryAccessibleInterface(v->sbtSoliServ);
        QVERIFY(toggle);
        QCOMPARE(toggle->role(), QAccessible::Button);
        QCOMPARE(toggle->text(QAccessible::Name), QStringLiteral("Solicitações"));
        QVERIFY(toggle->state().checkable);
        QVERIFY(!toggle->state().checked);
        QAccessibleActionInterface *actions = toggle->actionInterface();
        QVERIFY(actions);
        QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
        actions->doAction(QAccessibleActionInterface::pressAction());
        // Button, menu item and panel show one state, and all three must follow an action that
        // came through accessibility rather than the mouse.
        QVERIFY(v->sbtSoliServ->Down());
        QVERIFY(v->mnuSoliServ->Checked());
        QVERIFY(!v->panSolic->isHidden());
        QVERIFY(toggle->state().checked);
        // The toggle action must undo what the press action did, so both ways in lead to the same
        // switch.
        actions->doAction(QAccessibleActionInterface::toggleAction());
        QVERIFY(!v->sbtSoliServ->Down());
        QVERIFY(v->panSolic->isHidden());
        QVERIFY(!v->mnuSoliServ->Checked());
        QVERIFY(m_seam->messageTexts().isEmpty());

        // The screen's own window icon, not the toolkit's.
        QVERIFY(!v->windowIcon().isNull());
        // The cache keys tell the two icons apart without comparing their pixels.
        QVERIFY(v->windowIcon().cacheKey() != QApplication::windowIcon().cacheKey());
    }

    // A screen reader hears a cut project name whole, and a situation shown
    // only by its icon by the situation's name.
    void cellsAreHeardWhole()
    {
        TfrmVisualizaProjeto *v = viewer();
        const QString longName = QStringLiteral("Reunião de acompanhamento mensal da carteira");
        // The order here fixes the order of the expected names below: A, C, P, E, S.
        const QStringList codes { QStringLiteral("A"), QStringLiteral("C"), QStringLiteral("P"),
                                  QStringLiteral("E"), QStringLiteral("S") };
        QList<QList<std::pair<const char *, Variant>>> rows;
        for (const QString &code : codes)
            rows.append({ { "IDSITPROJETO", Variant(code) }, { "NMPROJETO", Variant(longName) } });
        v->cdsProjeto->SetData(projectPacket(rows));
        settle();
        QAccessibleTableInterface *table
            = QAccessible::queryAccessibleInterface(v->dbgPadrao)->tableInterface();
        QVERIFY(table);
        const int situation = v->dbgPadrao->dataColOf(QStringLiteral("IDSITPROJETO"));
        const int name = v->dbgPadrao->dataColOf(QStringLiteral("NMPROJETO"));
        QStringList situations;
        for (int r = 0; r < table->rowCount(); ++r)
            situations << table->cellAt(r, situation)->text(QAccessible::Name);
        QCOMPARE(situations,
                 QStringList({ QStringLiteral("Em Andamento"), QStringLiteral("Concluído"),
                               QStringLiteral("Pendente"), QStringLiteral("Cancelado"),
                               QStringLiteral("Suspenso") }));
        // A precondition of the next two checks: if the name fitted its cell, hearing it whole
        // would prove nothing.
        QVERIFY(v->dbgPadrao->paintedText(0, name) != longName); // cut on screen
        QCOMPARE(table->cellAt(0, name)->text(QAccessible::Name), longName);
        QCOMPARE(table->cellAt(0, name)->text(QAccessible::Description), longName);
        v->cdsProjeto->Close();
    }
};

// Supplies `main` with the application object and runs the slots. The moc file is included after
// it because the class with `Q_OBJECT` is defined in this source file and not in a header.
QTEST_MAIN(tst_ViewerList)
#include "tst_viewer_list.moc"
