/*
 * Drives a search field with simulated keys over a read-only grid of five rows and checks which
 * record the cursor lands on. init() builds the data set, source, grid and field afresh before
 * each test and each data row, and cleanup() takes them down from the outside in. Results are read
 * from the data set through currentCode(), and finds() also checks that the grid's current row
 * agrees with it. m_scrolls counts cursor moves, so it is set to zero just before the step being
 * measured.
 */
#include <dbgrid.h>
#include <gridfind.h>
#include <hostwidgets.h>

#include <dataset.h>

#include <QAbstractItemModelTester>
#include <QLineEdit>
#include <QtTest>

using namespace Qt::StringLiterals;

// The search field over a grid: what it finds, in which order, and how a
// person opens, repeats and leaves it.
class tst_GridFind : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void finds_data();
    void finds();
    void typingOnTheGridSearches();
    void nothingLoaded();

private:
    QString currentCode() const { return m_cds->FieldByName(u"COD"_s)->AsString(); }

    std::unique_ptr<TClientDataSet> m_cds;
    std::unique_ptr<TDataSource> m_source;
    std::unique_ptr<TDBGrid> m_grid;
    std::unique_ptr<QAbstractItemModelTester> m_tester;
    // Set by init() over m_grid and left alone by cleanup(), so it is for use only between the
    // two.
    TGridFind *m_find = nullptr;
    int m_scrolls = 0;
};

void tst_GridFind::init()
{
    // QFAIL returns from the handler alone: the test is marked as failed, but its body runs on.
    setHostErrorHandler([](const std::exception &e) { QFAIL(e.what()); });
    m_cds = std::make_unique<TClientDataSet>();
    m_cds->setObjectName(u"cdsLista"_s);
    auto p = std::make_shared<DataPacket>();
    p->fields = { { u"COD"_s, FieldKind::String, 8 },
                  { u"NOME"_s, FieldKind::String, 30 },
                  { u"GERENTE"_s, FieldKind::String, 30 } };
    // P001 and X100 differ in accents and case, P004 has a null name and the searched word in
    // GERENTE, and P005 carries another row's code inside its name.
    p->rows = {
        { Variant(u"P001"_s), Variant(u"Migração do ERP"_s), Variant(u"Ana"_s) },
        { Variant(u"P002"_s), Variant(u"Portal do cliente"_s), Variant(u"João"_s) },
        { Variant(u"X100"_s), Variant(u"MIGRACAO de dados"_s), Variant(u"Rui"_s) },
        { Variant(u"P004"_s), Variant(), Variant(u"Migração"_s) },
        { Variant(u"P005"_s), Variant(u"Integração p001"_s), Variant(u"Ana"_s) },
    };
    m_cds->SetData(Variant(std::shared_ptr<const DataPacket>(std::move(p))));
    m_cds->AfterScroll = [this](TDataSet *) { ++m_scrolls; };
    m_source = std::make_unique<TDataSource>();
    m_source->setDataSet(m_cds.get());
    m_grid = std::make_unique<TDBGrid>();
    m_grid->setReadOnly(true);
    m_grid->setDataSource(m_source.get());
    m_grid->resize(400, 200);
    m_find = new TGridFind(m_grid.get(), { u"COD"_s, u"NOME"_s }, u"Nenhum projeto encontrado"_s);
    m_grid->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_grid.get()));
    m_tester = std::make_unique<QAbstractItemModelTester>(
        m_grid->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    m_grid->setFocus();
    // Last, so that moves made while loading and showing the grid are not counted.
    m_scrolls = 0;
}

void tst_GridFind::cleanup()
{
    // Each object goes before the one it was given: the tester holds the grid's model, the grid
    // the source, the source the data set.
    m_tester.reset();
    m_grid.reset();
    m_source.reset();
    m_cds.reset();
    setHostErrorHandler(nullptr);
}

void tst_GridFind::finds_data()
{
    QTest::addColumn<int>("startRow");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("keys"); // pressed after typing: F3, S (Shift+F3)
    QTest::addColumn<QStringList>("visited"); // the code after typing, then after each key
    QTest::addColumn<QString>("status");
    // Accents and case ignored both ways; the manager's name is not searched.
    QTest::newRow("accents and case ignored, F3 goes on and wraps")
        << 1 << u"migracao"_s << QStringList { u"F3"_s, u"F3"_s }
        << QStringList { u"X100"_s, u"P001"_s, u"X100"_s } << QString();
    // P001 matches up to "MIGRAÇÃO D"; the final E rules out "Migração do ERP" and moves the
    // cursor to X100. F3 then goes right round and ends on X100 again, the only match.
    QTest::newRow("an accented text finds the plain one")
        << 0 << u"MIGRAÇÃO DE"_s << QStringList { u"F3"_s } << QStringList { u"X100"_s, u"X100"_s }
        << QString();
    QTest::newRow("typing keeps a row that already matches")
        << 0 << u"mig"_s << QStringList {} << QStringList { u"P001"_s } << QString();
    QTest::newRow("the code, also inside a name")
        << 0 << u"p001"_s << QStringList { u"F3"_s, u"S"_s }
        << QStringList { u"P001"_s, u"P005"_s, u"P001"_s } << QString();
    QTest::newRow("Shift+F3 goes back and wraps")
        << 0 << u"p00"_s << QStringList { u"S"_s, u"S"_s }
        << QStringList { u"P001"_s, u"P005"_s, u"P004"_s } << QString();
    // The A alone still matches "Portal" in P002, and from AN on nothing matches, so the cursor
    // never leaves its row. Ana stands only in GERENTE.
    QTest::newRow("none: the cursor stays, the field says so")
        << 1 << u"Ana"_s << QStringList { u"F3"_s } << QStringList { u"P002"_s, u"P002"_s }
        << u"Nenhum projeto encontrado"_s;
}

void tst_GridFind::finds()
{
    QFETCH(int, startRow);
    QFETCH(QString, text);
    QFETCH(QStringList, keys);
    QFETCH(QStringList, visited);
    QFETCH(QString, status);
    // Record numbers start at 1, the table's rows at 0.
    m_cds->setRecNo(startRow + 1);
    QTest::keyClick(m_grid.get(), Qt::Key_F, Qt::ControlModifier);
    QVERIFY(m_find->isVisible());
    QCOMPARE(QApplication::focusWidget(), m_find->editor());
    QTest::keyClicks(m_find->editor(), text);
    QStringList seen { currentCode() };
    for (const QString &k : std::as_const(keys)) {
        QTest::keyClick(m_find->editor(), Qt::Key_F3,
                        k == u"S" ? Qt::ShiftModifier : Qt::NoModifier);
        seen << currentCode();
    }
    QCOMPARE(seen, visited);
    QCOMPARE(m_find->status(), status);
    QCOMPARE(m_grid->currentIndex().row(), m_cds->currentRow());
}

void tst_GridFind::typingOnTheGridSearches()
{
    m_grid->setOptions(m_grid->Options() | dgTabs); // Tab moves between cells
    // GERENTE is not a searched field, so this also shows that a search looks past the current
    // column and leaves the cursor in it.
    m_grid->setCurrentIndex(m_grid->model()->index(0, 2)); // the last column
    m_scrolls = 0;
    QTest::keyClick(m_grid.get(), Qt::Key_X);
    QVERIFY(m_find->isVisible());
    QCOMPARE(m_find->text(), u"x"_s);
    QCOMPARE(currentCode(), u"X100"_s);
    QCOMPARE(m_scrolls, 1); // one move, the other panels follow once
    QTest::keyClick(m_find->editor(), Qt::Key_Escape);
    QVERIFY(!m_find->isVisible());
    QCOMPARE(QApplication::focusWidget(), m_grid.get());
    QCOMPARE(currentCode(), u"X100"_s);
    QCOMPARE(m_grid->currentIndex(), m_grid->model()->index(2, 2)); // the same cell
    QCOMPARE(m_scrolls, 1);
    // F3 on the grid repeats the last search.
    QTest::keyClick(m_grid.get(), Qt::Key_F3);
    QCOMPARE(currentCode(), u"X100"_s); // the only match
    QCOMPARE(m_find->status(), QString());
}

void tst_GridFind::nothingLoaded()
{
    m_cds->Close();
    QTest::keyClick(m_grid.get(), Qt::Key_F, Qt::ControlModifier);
    QTest::keyClicks(m_find->editor(), u"p0"_s);
    QCOMPARE(m_find->status(), u"Nenhum projeto encontrado"_s);
    // With no rows the repeat must report failure by its result, not only through the status text.
    QVERIFY(!m_find->findNext());
}

// Each test file is a program of its own. The moc include must stay, since the Q_OBJECT class is
// declared in a .cpp file.
QTEST_MAIN(tst_GridFind)
#include "tst_gridfind.moc"
