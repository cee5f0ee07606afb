/*
 * Drives a TDBGrid on an in-memory client data set and checks its columns, painted pixels, screen
 * reader text, clipboard text, cell editing and the cursor it shares with the data set. init()
 * builds the data set and source, then each test that needs a grid calls setUpGrid() itself, so it
 * can change fields or data before the first paint. Painting tests connect a handler to
 * OnDrawColumnCell, take a picture with shot() and count exact colours inside cellRect(). Errors
 * that reach the host handler collect in m_errors, where tests check both their text and their
 * number.
 */
#include <colors.h>
#include <dbgrid.h>
#include <hostwidgets.h>
#include <image.h>

#include <dataset.h>
#include <errors.h>

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QtTest>

// The data grid on real data sets, its painting checked on real pixels.
class tst_DBGrid : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls init() and cleanup() around each test function and around each data row of it,
    // so no data set or grid outlives one row. A slot ending in _data fills the table for the test
    // of the same name.
    void init();
    void cleanup();
    void columnsAndTitles();
    void defaultDrawing_data();
    void defaultDrawing();
    void ownerDrawReadsThePaintedRow();
    void ownerDrawSelectedCell();
    void textIsClippedToTheCell();
    void brushCopyReplacesKeyColour();
    void canvasTextAndDraw();
    void cellsAreHeardWhole_data();
    void cellsAreHeardWhole();
    void paintErrorReportedOnce();
    void gridFollowsCursor();
    void personMovesCursor();
    void afterScrollErrorGoesToHandler();
    void eventsOfThePerson();
    void cellEditing_data();
    void cellEditing();
    void cancelOnExit_data();
    void cancelOnExit();
    void largeTable();
    void copiesAsShown();
    void columnMenu();

private:
    // The default options leave out dgEditing; tests that type into cells pass their own set.
    void setUpGrid(int options = dgTitles | dgColLines | dgRowLines | dgAlwaysShowSelection);
    QImage shot();

    // Declared in order of dependence: members are destroyed in reverse, so the model tester goes
    // before the grid, the grid before the source and the source before the data set.
    std::unique_ptr<TClientDataSet> m_cds;
    std::unique_ptr<TDataSource> m_source;
    std::unique_ptr<TDBGrid> m_grid;
    std::unique_ptr<QAbstractItemModelTester> m_tester;
    // Texts of the errors given to the host handler, oldest first; an exception thrown back to the
    // calling code does not show up here.
    QStringList m_errors;
};

// Values in a row stand in the order of fields. The rows are taken by value and moved on, so a
// caller that moves its vector in, as largeTable() does with 100000 rows, copies none of them.
static Variant packet(const QList<PacketField> &fields, std::vector<PacketRow> rows)
{
    auto p = std::make_shared<DataPacket>();
    p->fields = fields;
    p->rows = std::move(rows);
    return Variant(std::shared_ptr<const DataPacket>(std::move(p)));
}

// Each row serves a case: 50 and 150 lie on either side of the limit of 100 used by the owner
// drawing, 123456789.5 is too wide for a 60 pixel column, and the last row has null values. Only
// "P" gets an icon in brushCopyReplacesKeyColour().
static Variant projects()
{
    return packet({ { u"NOME"_qs, FieldKind::String, 20 },
                    { u"PERC"_qs, FieldKind::Float, 0 },
                    { u"SIT"_qs, FieldKind::String, 1 } },
                  { { Variant(u"ABC"_qs), Variant(50.0), Variant(u"A"_qs) },
                    { Variant(u"DEF"_qs), Variant(150.0), Variant(u"P"_qs) },
                    { Variant(u"GHI"_qs), Variant(123456789.5), Variant(u"X"_qs) },
                    { Variant(u"JKL"_qs), Variant(), Variant() } });
}

// Pixels of exactly that colour inside r.
static int count(const QImage &img, const QRect &r, const QColor &c)
{
    int n = 0;
    // Both sides are opaque, as shot() delivers RGB32, so whole values can be compared. The match
    // is exact: a blended edge pixel of antialiased text would not count.
    const QRgb want = c.rgb();
    // QRect::bottom() and right() are the last pixels inside, hence <=. A cell at x = 80 with
    // width 59 is read from 80 to 138.
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (img.pixel(x, y) == want)
                ++n;
    return n;
}

// Leftmost column of r holding a pixel of colour c; -1 for none.
static int leftmost(const QImage &img, const QRect &r, const QColor &c)
{
    // Columns form the outer loop, so the first hit is the leftmost one whatever its height in the
    // cell.
    for (int x = r.left(); x <= r.right(); ++x)
        for (int y = r.top(); y <= r.bottom(); ++y)
            if (img.pixel(x, y) == c.rgb())
                return x;
    return -1;
}

void tst_DBGrid::init()
{
    m_errors.clear();
    // Installed before any data set exists, so errors from loading are caught as well. The handler
    // captures this and stays in force until cleanup() removes it.
    setHostErrorHandler(
        [this](const std::exception &e) { m_errors << QString::fromUtf8(e.what()); });
    m_cds = std::make_unique<TClientDataSet>();
    m_cds->setObjectName(u"cdsProjeto"_qs);
    // Loading also opens the data set and puts it on the first record; the tests rely on that and
    // never open it themselves.
    m_cds->SetData(projects());
    m_source = std::make_unique<TDataSource>();
    m_source->setDataSet(m_cds.get());
}

void tst_DBGrid::cleanup()
{
    // Users go before what they use: the tester watches the grid's model, the grid was given a
    // plain pointer to the source, and the source one to the data set. The error handler is
    // removed last, so errors during the teardown still have a place to go.
    m_tester.reset();
    m_grid.reset();
    m_source.reset();
    m_cds.reset();
    setHostErrorHandler(nullptr);
}

void tst_DBGrid::setUpGrid(int options)
{
    m_grid = std::make_unique<TDBGrid>();
    // Without a border the first cell starts at x = 0, which columnsAndTitles() counts on when it
    // expects the second visible column at exactly 80.
    m_grid->setBorder(false);
    QFont f = m_grid->font();
    f.setStyleStrategy(QFont::NoAntialias); // text pixels in their exact colour
    m_grid->setFont(f);
    m_grid->setOptions(options);
    m_grid->setColor(clInfoBk);
    // The widths add up to 180, so all columns fit into the 260 pixels without scrolling. PERC has
    // no Title on purpose of the tests that check the fallback to the field's label.
    m_grid->setColumnsText({ u"FieldName=NOME;Title=Nome;Width=80"_qs,
                             u"FieldName=PERC;Width=60"_qs,
                             u"FieldName=SIT;Title=Situação;Width=40"_qs });
    m_grid->setDataSource(m_source.get());
    m_grid->resize(260, 160);
    m_grid->show();
    // Cell positions and pictures mean something only once the window is up and laid out.
    QVERIFY(QTest::qWaitForWindowExposed(m_grid.get()));
    // Attached last, it checks the model now and then on each change signal the test causes; a
    // broken rule of the model fails the running test.
    m_tester = std::make_unique<QAbstractItemModelTester>(
        m_grid->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
}

QImage tst_DBGrid::shot()
{
    // grab() paints the grid anew, so connected drawing handlers run again here. The picture
    // covers the whole grid, not just the viewport, so cellRect() can be used on it without an
    // offset, given one device pixel per unit.
    return m_grid->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

void tst_DBGrid::columnsAndTitles()
{
    // Set before the grid exists, so the column finds the label when it is first built.
    m_cds->FieldByName(u"PERC"_qs)->setDisplayLabel(u"Atraso"_qs);
    setUpGrid();
    QCOMPARE(m_grid->columnCount(), 3);
    QCOMPARE(m_grid->columnAt(0)->Title(), u"Nome"_qs);
    QCOMPARE(m_grid->columnAt(1)->Title(), u"Atraso"_qs); // no title: the field's label
    QCOMPARE(m_grid->columnAt(1)->Alignment(), taRightJustify); // numbers to the right
    QCOMPARE(m_grid->columnAt(0)->Alignment(), taLeftJustify);
    QCOMPARE(m_grid->cellRect(0, 1).width(), 60 - 1); // minus the column line

    // A hidden column takes no room and moves the others left.
    m_grid->columnAt(1)->setVisible(false);
    // columnCount() and columnAt() count visible columns only: with PERC hidden, index 1 is SIT,
    // and its x drops from 80 + 60 = 140 to 80.
    QCOMPARE(m_grid->columnCount(), 2);
    QCOMPARE(m_grid->columnAt(1)->FieldName(), u"SIT"_qs);
    QCOMPARE(m_grid->cellRect(0, 1).x(), 80);

    // Column settings survive a new load of the table.
    m_cds->SetData(projects());
    QCOMPARE(m_grid->columnCount(), 2);
    QCOMPARE(m_grid->cellRect(0, 0).width(), 80 - 1);
    // ColumnsText() differs from columnAt() in that it keeps hidden columns at their place. The
    // entry has no Title, since a title taken from the field's label is not a setting of the
    // column.
    QCOMPARE(m_grid->ColumnsText().at(1), u"FieldName=PERC;Width=60;Visible=false"_qs);
}

void tst_DBGrid::defaultDrawing_data()
{
    QTest::addColumn<int>("extraOptions");
    QTest::addColumn<bool>("wholeRow");
    QTest::newRow("current cell selected") << 0 << false;
    QTest::newRow("row select") << int(dgRowSelect) << true;
}

void tst_DBGrid::defaultDrawing()
{
    QFETCH(int, extraOptions);
    QFETCH(bool, wholeRow);
    // Repeats the default options of setUpGrid(), because passing any argument replaces them all.
    setUpGrid(dgTitles | dgColLines | dgRowLines | dgAlwaysShowSelection | extraOptions);
    const QImage img = shot();

    // Row 0 is current and its first cell selected: highlight colours.
    const QRect sel = m_grid->cellRect(0, 0);
    // More than half the area is asked for, not an exact count, since the text takes a share that
    // depends on the font.
    QVERIFY(count(img, sel, clHighlight) > sel.width() * sel.height() / 2);
    QVERIFY(count(img, sel, clHighlightText) > 0);
    QCOMPARE(count(img, sel, clWindowText), 0);

    // Another row: the grid's colour and the window text colour.
    const QRect plain = m_grid->cellRect(1, 0);
    QVERIFY(count(img, plain, clInfoBk) > plain.width() * plain.height() / 2);
    QVERIFY(count(img, plain, clWindowText) > 0);
    QCOMPARE(count(img, plain, clHighlight), 0);
    QVERIFY(leftmost(img, plain, clWindowText) < plain.x() + 6); // left aligned text

    // The number is drawn through the field's text, to the right.
    const QRect num = m_grid->cellRect(1, 1);
    // The cell is 59 pixels wide, so the first text pixel of "150" must lie more than 29 pixels
    // from its left edge.
    QVERIFY(leftmost(img, num, clWindowText) > num.x() + num.width() / 2);

    // The neighbour of the selected cell in the current row: highlighted with dgRowSelect, and
    // without it not a single highlight pixel is allowed.
    const QRect rest = m_grid->cellRect(0, 1);
    QCOMPARE(count(img, rest, clHighlight) > 0, wholeRow);
}

void tst_DBGrid::ownerDrawReadsThePaintedRow()
{
    setUpGrid();
    // Values the handler read from the field. The data set stays on its first record, so 150 can
    // turn up only if the field reads the row being painted.
    QList<int> paintedRows;
    connect(m_grid.get(), &TDBGrid::OnDrawColumnCell, this,
            [&](QObject *sender, const QRect &rect, int, TColumn *column, int state) {
                auto *grid = qobject_cast<TDBGrid *>(sender);
                if (column->FieldName() != u"PERC")
                    return;
                TCanvas *c = grid->Canvas();
                QVERIFY(c);
                TField *f = column->Field();
                paintedRows << int(f->AsFloat());
                // Runs with the brush as the grid handed it over and wipes out the text drawn by
                // default; the colours set below are for the new text.
                c->FillRect(rect);
                c->Brush.Color = (state & gdSelected) ? QColor(clHighlight) : QColor(clInfoBk);
                c->Font.Color = f->AsFloat() > 100 ? clRed : clGreen;
                const QString t = f->DisplayText();
                // The offset from the right edge grows with the text: "50" has n = 2 and starts 7
                // * 2 + 11 = 25 pixels left of it, an empty text 11 pixels.
                c->TextRect(rect, rect.x() + rect.width() - (7 * int(t.size()) + 11), rect.y() + 3,
                            t + u'%');
            });
    m_grid->viewport()->repaint();
    const QImage img = shot();
    QVERIFY(paintedRows.contains(50));
    QVERIFY(paintedRows.contains(150));

    const QRect low = m_grid->cellRect(0, 1);
    QVERIFY(count(img, low, clGreen) > 0);
    QCOMPARE(count(img, low, clRed), 0);
    QCOMPARE(count(img, low, clWindowText), 0); // the default text was painted over
    const QRect high = m_grid->cellRect(1, 1);
    QVERIFY(count(img, high, clRed) > 0);
    QCOMPARE(count(img, high, clGreen), 0);
    // "150%": n = 3, so the text starts 32 pixels left of the right edge.
    const int x = leftmost(img, high, clRed);
    // The cell runs from x = 80 for 59 pixels, so its right edge is 139 and the text starts at
    // 107. Red may begin from 107 to 114, which leaves 8 pixels for the blank margin of the first
    // digit.
    QVERIFY2(x >= high.x() + high.width() - 32 && x < high.x() + high.width() - 24,
             qPrintable(QString::number(x)));
    // A null value: only "%" in green.
    const QRect none = m_grid->cellRect(3, 1);
    QVERIFY(count(img, none, clGreen) > 0);
    // With an empty text only the percent sign is drawn, from 80 + 59 - 11 = 128 on.
    QVERIFY(leftmost(img, none, clGreen) >= none.x() + none.width() - 11);
}

void tst_DBGrid::ownerDrawSelectedCell()
{
    setUpGrid();
    connect(m_grid.get(), &TDBGrid::OnDrawColumnCell, this,
            [&](QObject *, const QRect &rect, int, TColumn *column, int state) {
                if (column->FieldName() != u"PERC")
                    return;
                TCanvas *c = m_grid->Canvas();
                c->FillRect(rect);
                c->Brush.Color = (state & gdSelected) ? QColor(clHighlight) : QColor(clInfoBk);
                c->Font.Color = clRed;
                c->TextRect(rect, rect.x() + 2, rect.y() + 3, u"30%"_qs);
            });
    const QRect cell = m_grid->cellRect(1, 1);
    // cellRect() is in grid coordinates while the click is sent to the viewport, so the viewport's
    // position, which the title row pushes down, has to come off.
    QTest::mouseClick(m_grid->viewport(), Qt::LeftButton, {},
                      cell.center() - m_grid->viewport()->pos());
    QCOMPARE(m_cds->RecNo(), 2);
    const QImage img = shot();
    QVERIFY(count(img, cell, clHighlight) > cell.width() * cell.height() / 2);
    QVERIFY(count(img, cell, clRed) > 0); // the colour stays in the selected cell
    // The same column in the row that was current before the click: it must be back to the plain
    // brush.
    const QRect other = m_grid->cellRect(0, 1);
    QVERIFY(count(img, other, clInfoBk) > other.width() * other.height() / 2);
}

void tst_DBGrid::textIsClippedToTheCell()
{
    setUpGrid();
    connect(m_grid.get(), &TDBGrid::OnDrawColumnCell, this,
            [&](QObject *, const QRect &rect, int, TColumn *column, int) {
                if (column->FieldName() != u"PERC")
                    return;
                TCanvas *c = m_grid->Canvas();
                c->Font.Color = clRed;
                const QString t = column->Field()->DisplayText();
                // "123456789,5" has 11 characters, so the text starts 7 * 11 + 11 = 88 pixels left
                // of the right edge. The cell is 59 wide, which puts the start 29 pixels inside
                // the name column; TextRect() has to cut that part off.
                c->TextRect(rect, rect.x() + rect.width() - (7 * int(t.size()) + 11), rect.y() + 3,
                            t + u'%');
            });
    m_grid->viewport()->repaint();
    const QImage img = shot();
    // "123456789,5" starts left of its 60 pixel cell; nothing reaches the name.
    QVERIFY(count(img, m_grid->cellRect(2, 1), clRed) > 0);
    QCOMPARE(count(img, m_grid->cellRect(2, 0), clRed), 0);
}

void tst_DBGrid::brushCopyReplacesKeyColour()
{
    // A 16 by 16 picture in the key colour with a red square of 4 by 4, which is where the 16 red
    // pixels expected below come from.
    QImage icon(16, 16, QImage::Format_RGB32);
    icon.fill(clOlive);
    for (int y = 4; y < 8; ++y)
        for (int x = 4; x < 8; ++x)
            icon.setPixelColor(x, y, clRed);
    setUpGrid();
    connect(m_grid.get(), &TDBGrid::OnDrawColumnCell, this,
            [&](QObject *, const QRect &rect, int, TColumn *column, int) {
                if (column->FieldName() != u"SIT")
                    return;
                TCanvas *c = m_grid->Canvas();
                TBitmap bmp; // stays empty for codes without an icon
                if (column->Field()->AsString() == u"P")
                    bmp = icon;
                c->FillRect(rect);
                // Source and target have the same size, so nothing is scaled and the red count
                // stays 16. The source may be taller than the picture; the rows beyond it must
                // come out in the brush colour. An empty bitmap gives width 0 and nothing is
                // copied.
                c->BrushCopy(QRect(rect.x() + 1, rect.y(), bmp.width(), rect.height()), bmp,
                             QRect(0, 0, bmp.width(), rect.height()), clOlive);
            });
    m_grid->viewport()->repaint();
    const QImage img = shot();
    const QRect cell = m_grid->cellRect(1, 2);
    QCOMPARE(count(img, cell, clOlive), 0);
    QCOMPARE(count(img, cell, clRed), 16);
    // Pixel (5, 5) of the icon is red, and the copy starts 1 pixel right of the cell's edge, hence
    // the + 1. The next check takes the icon's corner, which held the key colour.
    QCOMPARE(img.pixelColor(cell.x() + 1 + 5, cell.y() + 5), clRed);
    QCOMPARE(img.pixelColor(cell.x() + 1, cell.y()), QColor(clInfoBk));
    // Below the icon, inside the cell: the brush, not garbage.
    QCOMPARE(img.pixelColor(cell.x() + 3, cell.bottom()), QColor(clInfoBk));
    // A code without an icon: the cell is only the brush; the text is gone.
    const QRect blank = m_grid->cellRect(0, 2);
    QCOMPARE(count(img, blank, clInfoBk), blank.width() * blank.height());
}

// Tests TCanvas on a painter of its own, without a grid, so the clip and each expected pixel are
// known beforehand.
void tst_DBGrid::canvasTextAndDraw()
{
    QImage target(60, 30, QImage::Format_RGB32);
    target.fill(clWhite);
    QImage icon(8, 8, QImage::Format_RGB32);
    icon.fill(clOlive);
    icon.setPixelColor(4, 4, clNavy);
    {
        // The inner block ends the painter before the image is read; the canvas, declared later,
        // is gone before its painter.
        QPainter p(&target);
        p.setClipRect(QRect(0, 0, 40, 30));
        TCanvas c(&p);
        QFont f = c.Font;
        f.setStyleStrategy(QFont::NoAntialias);
        c.Font = f;
        c.Brush.Color = clYellow;
        c.Font.Color = clRed;
        c.TextOut(30, 2, u"MMMM"_qs); // runs past the clip at x = 40
        c.Brush.Color = clGreen;
        c.FillRect(QRect(0, 20, 10, 10));
        // The 8 by 8 icon lies within the green square of 10 by 10. Its navy pixel (4, 4) lands on
        // (4, 24), and everywhere else the green shows through.
        c.Draw(0, 20, icon, clOlive);
    }
    QCOMPARE(target.pixelColor(31, 3), clYellow); // the brush behind the text
    QVERIFY(count(target, QRect(30, 0, 10, 20), clRed) > 0);
    // Text and brush both have to stop at x = 40: the canvas must keep the clip already set on its
    // painter.
    QCOMPARE(count(target, QRect(40, 0, 20, 30), clRed), 0);
    QCOMPARE(count(target, QRect(40, 0, 20, 30), clYellow), 0);
    QCOMPARE(target.pixelColor(0, 20), clGreen); // key colour left unpainted
    QCOMPARE(target.pixelColor(4, 24), clNavy);
}

void tst_DBGrid::cellsAreHeardWhole_data()
{
    // Row -1 stands for the title row. The other rows index the three records that the test loads
    // in place of projects().
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("heard");
    QTest::addColumn<bool>("elidedOnScreen");
    QTest::newRow("text wider than its column")
        << 0 << 0 << u"Reunião de acompanhamento"_qs << true;
    QTest::newRow("text that fits") << 1 << 0 << u"ABC"_qs << false;
    QTest::newRow("icon of a named picture") << 0 << 2 << u"Cancelado"_qs << false;
    QTest::newRow("icon of an unnamed picture: the field's text") << 1 << 2 << u"S"_qs << false;
    QTest::newRow("no icon: the field's text") << 2 << 2 << u"X"_qs << false;
    QTest::newRow("title") << -1 << 0 << u"Nome"_qs << false;
}

// A screen reader hears what a wider column would show: the whole text, and
// an icon's name, never the elided painting.
void tst_DBGrid::cellsAreHeardWhole()
{
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(QString, heard);
    QFETCH(bool, elidedOnScreen);
    m_cds->SetData(
        packet({ { u"NOME"_qs, FieldKind::String, 40 },
                 { u"PERC"_qs, FieldKind::Float, 0 },
                 { u"SIT"_qs, FieldKind::String, 1 } },
               { { Variant(u"Reunião de acompanhamento"_qs), Variant(1.0), Variant(u"E"_qs) },
                 { Variant(u"ABC"_qs), Variant(2.0), Variant(u"S"_qs) },
                 { Variant(u"DEF"_qs), Variant(3.0), Variant(u"X"_qs) } }));
    QImage cross(12, 12, QImage::Format_RGB32);
    cross.fill(clRed);
    TImage cancelled; // as a layout holds it: hidden, named for screen readers
    cancelled.setAccessibleName(u"Cancelado"_qs);
    cancelled.setPicture(cross);
    // A deep copy has the same pixels but is an image of its own, so the name given to cancelled
    // must not be heard for it.
    const QImage warning = cross.copy();
    setUpGrid();
    connect(m_grid.get(), &TDBGrid::OnDrawColumnCell, this,
            [&](QObject *, const QRect &rect, int, TColumn *c, int) {
                if (c->FieldName() != u"SIT")
                    return;
                const QString code = c->Field()->AsString();
                // Only an image reaches BrushCopy(), so the name has to be found from the picture
                // itself. "X" gives an empty bitmap, which must not hide the field's text.
                const TBitmap bmp = code == u"E" ? cancelled.Picture()
                    : code == u"S"               ? warning
                                                 : TBitmap();
                TCanvas *canvas = m_grid->Canvas();
                canvas->FillRect(rect);
                canvas->BrushCopy(QRect(rect.x() + 1, rect.y(), bmp.width(), rect.height()), bmp,
                                  QRect(0, 0, bmp.width(), rect.height()), clOlive);
            });
    // The handler was connected after the grid was shown, so it has to run once over the visible
    // cells before they are asked for.
    m_grid->viewport()->repaint();

    QAccessibleInterface *grid = QAccessible::queryAccessibleInterface(m_grid.get());
    QVERIFY(grid && grid->tableInterface());
    // cellAt() counts data rows only. The titles come first among the grid's children, so the
    // column number alone finds a title.
    QAccessibleInterface *cell
        = row < 0 ? grid->child(column) : grid->tableInterface()->cellAt(row, column);
    QVERIFY(cell);
    QCOMPARE(cell->text(QAccessible::Name), heard);
    QCOMPARE(cell->text(QAccessible::Value), heard);
    QCOMPARE(cell->text(QAccessible::Description), row < 0 ? QString() : heard);
    if (row >= 0) {
        QString whole;
        // The return value is the text as it appears on screen, perhaps shortened, and whole
        // receives the full one. They differ only for the long name in its 80 pixel column.
        const QString painted = m_grid->paintedText(row, column, &whole);
        QCOMPARE(whole, heard);
        QCOMPARE(painted != whole, elidedOnScreen);
    }
}

void tst_DBGrid::paintErrorReportedOnce()
{
    // Set before the grid is shown, so even the first paint fails.
    m_cds->FieldByName(u"NOME"_qs)->OnGetText
        = [](TField *, QString &, bool) { throw EConvertError(u"Texto ilegível."_qs); };
    setUpGrid();
    m_grid->viewport()->repaint(); // every row fails: one report, not one per cell
    // The report may arrive after repaint() has returned, so the check keeps the event loop
    // running. Comparing the whole list tests text and number at once.
    QTRY_COMPARE(m_errors, QStringList { u"Texto ilegível."_qs });
    m_grid->viewport()->repaint(); // a later paint reports again
    // At least two, not exactly two, because the window system may ask for further paints while
    // the loop runs.
    QTRY_VERIFY(m_errors.size() >= 2);
    QCOMPARE(m_errors.at(1), u"Texto ilegível."_qs);
}

void tst_DBGrid::gridFollowsCursor()
{
    setUpGrid();
    QCOMPARE(m_grid->currentIndex().row(), 0);
    // RecNo counts from 1 and grid rows from 0, so record 3 is row 2.
    m_cds->setRecNo(3);
    QCOMPARE(m_grid->currentIndex().row(), 2);
    m_cds->Last();
    QCOMPARE(m_grid->currentIndex().row(), 3);

    // Rows that come and go by program: the view's own shifting of its
    // current cell must not move (and post) the data set.
    m_cds->setRecNo(2);
    m_cds->Insert();
    // Compared with the data set's own row, not a fixed number, so the test does not depend on
    // where Insert() places the new record.
    QCOMPARE(m_grid->currentIndex().row(), m_cds->currentRow());
    m_cds->Cancel();
    // Had the grid moved the cursor during the insert, the new row would have been posted and five
    // records would remain after Cancel().
    QCOMPARE(m_cds->RecordCount(), 4);
    QCOMPARE(m_cds->RecNo(), 2);
    QCOMPARE(m_grid->currentIndex().row(), 1);
    m_cds->Delete();
    QCOMPARE(m_cds->RecordCount(), 3);
    QCOMPARE(m_grid->currentIndex().row(), m_cds->currentRow());
    QCOMPARE(m_cds->State(), TDataSetState::dsBrowse);
    m_cds->Close();
    // A closed data set leaves no rows and no current cell; loading data again brings the grid
    // back to the first row.
    QVERIFY(!m_grid->currentIndex().isValid());
    QCOMPARE(m_grid->model()->rowCount(), 0);
    m_cds->SetData(projects());
    QCOMPARE(m_grid->currentIndex().row(), 0);
}

void tst_DBGrid::personMovesCursor()
{
    setUpGrid();
    QList<int> scrolled;
    // Connected after setUpGrid(), so only moves made by the test are recorded.
    m_cds->AfterScroll = [&](TDataSet *ds) { scrolled << ds->RecNo(); };
    const QRect cell = m_grid->cellRect(2, 0);
    QTest::mouseClick(m_grid->viewport(), Qt::LeftButton, {},
                      cell.center() - m_grid->viewport()->pos());
    QCOMPARE(m_cds->RecNo(), 3);
    // Exactly one entry: if the grid answered the data set's move with a move of its own, 3 would
    // appear twice.
    QCOMPARE(scrolled, QList<int> { 3 });

    m_grid->setFocus();
    QTest::keyClick(m_grid.get(), Qt::Key_Down);
    QCOMPARE(m_cds->RecNo(), 4);
    QTest::keyClick(m_grid.get(), Qt::Key_Home, Qt::ControlModifier);
    QCOMPARE(m_cds->RecNo(), 1);
    // Ctrl+Home goes from record 4 to 1 in one step, without a scroll event for the records
    // between.
    QCOMPARE(scrolled, (QList<int> { 3, 4, 1 }));
    QVERIFY(m_errors.isEmpty());
}

void tst_DBGrid::afterScrollErrorGoesToHandler()
{
    setUpGrid();
    m_cds->AfterScroll = [](TDataSet *) { throw EServerError(u"Servidor indisponível."_qs); };
    const QRect cell = m_grid->cellRect(1, 0);
    QTest::mouseClick(m_grid->viewport(), Qt::LeftButton, {},
                      cell.center() - m_grid->viewport()->pos());
    // No waiting here, unlike for paint errors: the message is there when the click returns, and
    // the exception has not escaped through Qt's event delivery.
    QCOMPARE(m_errors, QStringList { u"Servidor indisponível."_qs });
    // Whatever the data set did, the grid shows its cursor.
    QCOMPARE(m_grid->currentIndex().row(), m_cds->currentRow());

    // A move by the program hands the error to the program.
    QVERIFY_THROWS_EXCEPTION(EServerError, m_cds->setRecNo(4));
    // Still 1: the error thrown to the caller was not given to the handler as well.
    QCOMPARE(m_errors.size(), 1);
}

void tst_DBGrid::eventsOfThePerson()
{
    setUpGrid();
    int dbl = 0;
    // Starts at a point outside the grid, so a signal that never comes cannot pass for a match.
    QPoint moved(-1, -1);
    connect(m_grid.get(), &TDBGrid::OnDblClick, this, [&] { ++dbl; });
    connect(m_grid.get(), &TDBGrid::OnMouseMove, this,
            [&](QObject *, Qt::KeyboardModifiers, int x, int y) { moved = QPoint(x, y); });
    const QPoint inViewport = m_grid->cellRect(1, 0).center() - m_grid->viewport()->pos();
    QTest::mouseDClick(m_grid->viewport(), Qt::LeftButton, {}, inViewport);
    QCOMPARE(dbl, 1);
    QTest::mouseMove(m_grid->viewport(), inViewport);
    QTRY_COMPARE(moved, inViewport + m_grid->viewport()->pos()); // grid coordinates

    // A key press handler sees the keys and may drop them.
    QString seen;
    // The handler gets a pointer to the character and may change it; writing 0 drops the key. Both
    // letters must still be seen, one after the other.
    connect(m_grid.get(), &TDBGrid::OnKeyPress, this, [&](QObject *, QChar *k) {
        seen += *k;
        *k = QChar(0);
    });
    m_grid->setFocus();
    QTest::keyClicks(m_grid.get(), u"ab"_qs);
    QCOMPARE(seen, u"ab"_qs);
    QCOMPARE(m_cds->State(), TDataSetState::dsBrowse);
}

void tst_DBGrid::cellEditing_data()
{
    QTest::addColumn<QString>("setup"); // editing, readonly, noediting, abort
    QTest::addColumn<int>("finish"); // key that ends the edit
    QTest::addColumn<QString>("name"); // NOME of the first row afterwards
    QTest::addColumn<int>("changes");

    QTest::newRow("typed text replaces the cell, leaving the row posts")
        << "editing" << int(Qt::Key_Down) << "Xy" << 1;
    QTest::newRow("escape drops the change") << "editing" << int(Qt::Key_Escape) << "ABC" << 0;
    QTest::newRow("read-only grid") << "readonly" << int(Qt::Key_Down) << "ABC" << 0;
    QTest::newRow("grid without editing") << "noediting" << int(Qt::Key_Down) << "ABC" << 0;
    QTest::newRow("before edit aborts: nothing, no message")
        << "abort" << int(Qt::Key_Down) << "ABC" << 0;
}

void tst_DBGrid::cellEditing()
{
    QFETCH(QString, setup);
    QFETCH(int, finish);
    QFETCH(QString, name);
    QFETCH(int, changes);

    int options = dgTitles | dgColLines | dgRowLines | dgAlwaysShowSelection;
    if (setup != u"noediting")
        options |= dgEditing;
    setUpGrid(options);
    m_grid->setReadOnly(setup == u"readonly");
    // Abort() throws an exception that cancels without a message, so the edit does not start and
    // m_errors must stay empty.
    if (setup == u"abort")
        m_cds->BeforeEdit = [](TDataSet *) { Abort(); };
    m_grid->setFocus();
    QTest::keyClicks(m_grid.get(), u"X"_qs);
    // The first key went to the grid. If it opened an editor, that editor now has the focus and
    // must get the rest, so "X" and "y" make "Xy". If none opened, the closing key goes to the
    // grid.
    if (QWidget *editor = QApplication::focusWidget(); editor != m_grid.get()) {
        QTest::keyClicks(editor, u"y"_qs);
        QTest::keyClick(editor, Qt::Key(finish));
    } else {
        QTest::keyClick(m_grid.get(), Qt::Key(finish));
    }
    QCOMPARE(m_cds->State(), TDataSetState::dsBrowse);
    QCOMPARE(m_cds->ChangeCount(), changes);
    // After Key_Down the cursor is on the second record and NOME would read "DEF". The scope lets
    // the fields read row 0 for as long as it lives.
    TDataSet::ReadRowScope first(m_cds.get(), 0);
    QCOMPARE(m_cds->FieldByName(u"NOME"_qs)->AsString(), name);
    QVERIFY(m_errors.isEmpty());
}

void tst_DBGrid::cancelOnExit_data()
{
    QTest::addColumn<bool>("cancelOnExit");
    QTest::addColumn<bool>("typed");
    QTest::addColumn<int>("rowsAfter");
    // The table starts with 4 records, so 4 means the inserted row was cancelled and 5 that it was
    // kept.
    QTest::newRow("untouched new row goes") << true << false << 4;
    QTest::newRow("typed new row stays") << true << true << 5;
    QTest::newRow("without the option it stays") << false << false << 5;
}

void tst_DBGrid::cancelOnExit()
{
    QFETCH(bool, cancelOnExit);
    QFETCH(bool, typed);
    QFETCH(int, rowsAfter);
    int options = dgTitles | dgColLines | dgRowLines | dgEditing;
    if (cancelOnExit)
        options |= dgCancelOnExit;
    setUpGrid(options);
    QWidget host; // the grid and another control to move the focus to
    m_grid->setParent(&host);
    // Declared after host and therefore destroyed first, even when a failed check leaves the test
    // early. If the grid were still a child of host, host would delete it and m_grid would delete
    // it again.
    struct Unparent // the grid belongs to the fixture, not to host
    {
        TDBGrid *grid;
        ~Unparent() { grid->setParent(nullptr); }
    } unparent { m_grid.get() };
    auto *other = new QLineEdit(&host);
    other->move(0, 200);
    host.resize(300, 260);
    host.show();
    QApplication::setActiveWindow(&host);
    // Focus events reach the grid only in an active window, and losing the focus is what this test
    // is about.
    QVERIFY(QTest::qWaitForWindowActive(&host));
    m_grid->setFocus();
    QTest::keyClick(m_grid.get(), Qt::Key_Insert);
    QCOMPARE(m_cds->State(), TDataSetState::dsInsert);
    if (typed) {
        QCOMPARE(m_grid->currentIndex().row(), m_cds->currentRow());
        QTest::keyClicks(m_grid.get(), u"N"_qs);
        // Return goes to the cell editor, which has the focus by now, and hands the typed text to
        // the new row.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    }
    other->setFocus();
    // A row cancelled on exit has already put the data set back to browsing. Any other new row is
    // posted here, even an empty one, which makes 5.
    if (m_cds->State() != TDataSetState::dsBrowse)
        m_cds->Post();
    QCOMPARE(m_cds->RecordCount(), rowsAfter);
}

void tst_DBGrid::largeTable()
{
    std::vector<PacketRow> rows;
    rows.reserve(100000);
    for (int i = 0; i < 100000; ++i)
        rows.push_back({ Variant(QString::number(i)), Variant(double(i)), Variant(u"A"_qs) });
    m_cds->SetData(packet({ { u"NOME"_qs, FieldKind::String, 20 },
                            { u"PERC"_qs, FieldKind::Float, 0 },
                            { u"SIT"_qs, FieldKind::String, 1 } },
                          std::move(rows)));
    setUpGrid();
    QCOMPARE(m_grid->model()->rowCount(), 100000);
    // With fixed heights the view need not measure rows by their contents, which matters with
    // 100000 of them.
    QCOMPARE(m_grid->verticalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
    m_cds->Last();
    QCOMPARE(m_grid->currentIndex().row(), 99999);
    // From index to pixels and back: the last row must really be scrolled to where the view says
    // it is. Both calls use viewport coordinates, so no offset is needed.
    QCOMPARE(m_grid->rowAt(m_grid->visualRect(m_grid->currentIndex()).center().y()), 99999);
    QCOMPARE(m_grid->verticalHeader()->sectionSize(99999), m_grid->rowHeight());
}

// What the clipboard gets is what the person sees: the owner drawing's
// "150%", not the field's 150; a tab inside a text never splits a column.
void tst_DBGrid::copiesAsShown()
{
    m_cds->SetData(packet({ { u"NOME"_qs, FieldKind::String, 20 },
                            { u"PERC"_qs, FieldKind::Float, 0 },
                            { u"SIT"_qs, FieldKind::String, 1 } },
                          { { Variant(u"A\tB"_qs), Variant(150.0), Variant(u"A"_qs) },
                            { Variant(u"DEF"_qs), Variant(12.5), Variant() } }));
    setUpGrid();
    connect(m_grid.get(), &TDBGrid::OnDrawColumnCell, this,
            [&](QObject *, const QRect &rect, int, TColumn *c, int) {
                if (c->FieldName() == u"PERC")
                    m_grid->Canvas()->TextRect(rect, rect.x(), rect.y(),
                                               c->Field()->DisplayText() + u"%"_qs);
            });
    m_cds->setRecNo(2);
    m_grid->setFocus();
    // Model columns follow the fields, so the column comes from the field's Index() and not from
    // its place among the visible columns.
    m_grid->setCurrentIndex(m_grid->model()->index(1, m_cds->FieldByName(u"PERC"_qs)->Index()));
    // Emptied first, so text left over from earlier cannot satisfy the comparison.
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(m_grid.get(), Qt::Key_C, Qt::ControlModifier);
    // A single cell is copied bare, without title or line end.
    QCOMPARE(QGuiApplication::clipboard()->text(), u"12,5%"_qs);

    m_cds->First();
    QTest::keyClick(m_grid.get(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    // With Shift the titles and the current row are copied, each ended by a line feed. The tab in
    // "A\tB" becomes a space, which keeps three columns in each line; the second record is left
    // out.
    QCOMPARE(QGuiApplication::clipboard()->text(), u"Nome\tPERC\tSituação\nA B\t150%\tA\n"_qs);
    QVERIFY(m_errors.isEmpty());
}

// The menu key (and a right click on the titles) shows the columns a person
// may choose; a column made on demand appears at the end.
void tst_DBGrid::columnMenu()
{
    setUpGrid();
    m_grid->clearColumns();
    m_grid->setColumnsText({ u"FieldName=NOME;Title=Nome"_qs, u"FieldName=PERC;Visible=false"_qs });
    // PERC has a hidden column, SIT brings a title after the equals sign and needs a new column,
    // and NADA has neither.
    m_grid->setChoosableColumns({ u"PERC"_qs, u"SIT=Situação"_qs, u"NADA"_qs });
    int chosen = 0;
    connect(m_grid.get(), &TDBGrid::OnColumnsChosen, this, [&] { ++chosen; });
    // Gives an empty list when no menu is open, so the size check fails instead of a null pointer
    // being used.
    auto popupActions = [] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        return menu ? menu->actions() : QList<QAction *>();
    };
    // The first pass opens the menu by key and switches PERC on, the second by a right click on
    // the titles and adds SIT. The pass number is also the index of the entry chosen.
    for (int how = 0; how < 2; ++how) {
        if (how == 0) {
            QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(5, 5),
                                  m_grid->mapToGlobal(QPoint(5, 5)));
            QApplication::sendEvent(m_grid.get(), &key);
        } else {
            QHeaderView *h = m_grid->horizontalHeader();
            QContextMenuEvent mouse(QContextMenuEvent::Mouse, QPoint(5, h->height() / 2),
                                    h->viewport()->mapToGlobal(QPoint(5, h->height() / 2)));
            QApplication::sendEvent(h->viewport(), &mouse);
        }
        // The menu may open only after sendEvent() has returned, so the test waits for it.
        QTRY_VERIFY(QApplication::activePopupWidget());
        const QList<QAction *> actions = popupActions();
        QCOMPARE(actions.size(), 2); // no column, no title: not offered
        QCOMPARE(actions.at(0)->text(), u"PERC"_qs);
        QCOMPARE(actions.at(1)->text(), u"Situação"_qs);
        // PERC starts hidden and is unchecked in the first pass; in the second it is checked
        // because the first pass chose it.
        QCOMPARE(actions.at(0)->isChecked(), how == 1);
        actions.at(how)->trigger();
        // Triggering an action from code does not close its menu, and one left open would be taken
        // for the menu of the next pass.
        QApplication::activePopupWidget()->close();
    }
    QCOMPARE(chosen, 2);
    // NOME, the PERC column shown again, and the new SIT column, which comes last and carries the
    // title from the choosable list.
    QCOMPARE(m_grid->columnCount(), 3);
    QCOMPARE(m_grid->columnAt(2)->Title(), u"Situação"_qs);
}

// Supplies main() with a QApplication, which widgets need. The moc output is included below it
// because the Q_OBJECT class is defined in this source and not in a header.
QTEST_MAIN(tst_DBGrid)
#include "tst_dbgrid.moc"
