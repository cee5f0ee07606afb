/*
 * Sorts a small client table by lists of keys and compares the resulting sequence of IDs, first on
 * the data set alone and then through a grid's titles and F4. Rows are loaded as a to g, so ids()
 * shows at once how ties and empty values were placed. init() makes only the data set and its
 * source; tests that need a grid call setUpGrid() first. The tests also follow what a sort must
 * leave alone: the current record, its scroll events, an edit in progress and the order asked of
 * later loads.
 */
#include <dbgrid.h>
#include <hostwidgets.h>

#include <dataset.h>
#include <errors.h>
#include <formats.h>

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QHeaderView>
#include <QtTest>

using namespace Qt::StringLiterals;

// Ordering a client table by its columns, directly and through the grid's
// titles and keys.
class tst_GridSort : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void ordersEachKind_data();
    void ordersEachKind();
    void orderDoesNotDependOnAnEarlierOne();
    void cursorStaysOnItsRecord();
    void laterLoadsKeepTheOrder();
    void refusedWhileEditing();
    void titlesClickAndKeys();

private:
    QStringList ids() const;
    void setUpGrid();

    std::unique_ptr<TClientDataSet> m_cds;
    std::unique_ptr<TDataSource> m_source;
    // Null in tests that never call setUpGrid(), as is the tester; cleanup() can reset both either
    // way.
    std::unique_ptr<TDBGrid> m_grid;
    std::unique_ptr<QAbstractItemModelTester> m_tester;
    QStringList m_errors;
};

static Variant date(int y, int m, int d)
{
    return Variant::fromDateTime(DateToOle(QDate(y, m, d)));
}

// Ties on GRUPO and PERC, nulls and empty texts, accents and case.
static Variant rows()
{
    auto p = std::make_shared<DataPacket>();
    p->fields = { { u"ID"_s, FieldKind::String, 2 },
                  { u"NOME"_s, FieldKind::String, 20 },
                  { u"DT"_s, FieldKind::DateTime, 0 },
                  { u"PERC"_s, FieldKind::Float, 0 },
                  { u"GRUPO"_s, FieldKind::Integer, 0 } };
    p->rows = {
        { Variant(u"a"_s), Variant(u"Bruno"_s), date(2026, 3, 1), Variant(12.5), Variant(2) },
        { Variant(u"b"_s), Variant(u"Álvaro"_s), Variant(), Variant(), Variant(1) },
        { Variant(u"c"_s), Variant(u"alvaro"_s), date(2025, 12, 31), Variant(-3.0), Variant(2) },
        { Variant(u"d"_s), Variant(), date(2026, 1, 15), Variant(100.0), Variant(1) },
        { Variant(u"e"_s), Variant(u"Ângela"_s), date(2026, 1, 2), Variant(12.5), Variant() },
        { Variant(u"f"_s), Variant(u"Alvaro"_s), date(2026, 1, 15), Variant(9.0), Variant(2) },
        { Variant(u"g"_s), Variant(u""_s), date(2024, 6, 30), Variant(0.0), Variant(1) },
    };
    return Variant(std::shared_ptr<const DataPacket>(std::move(p)));
}

void tst_GridSort::init()
{
    m_errors.clear();
    setHostErrorHandler(
        [this](const std::exception &e) { m_errors << QString::fromUtf8(e.what()); });
    m_cds = std::make_unique<TClientDataSet>();
    m_cds->setObjectName(u"cdsLista"_s);
    m_cds->SetData(rows());
    m_source = std::make_unique<TDataSource>();
    m_source->setDataSet(m_cds.get());
}

void tst_GridSort::cleanup()
{
    m_tester.reset();
    m_grid.reset();
    m_source.reset();
    m_cds.reset();
    setHostErrorHandler(nullptr);
}

// Reads rows by position without moving the cursor, so checking the order causes no scroll events.
QStringList tst_GridSort::ids() const
{
    QStringList out;
    for (int r = 0; r < m_cds->rowCount(); ++r)
        out << m_cds->cellValue(r, 0).toString();
    return out;
}

void tst_GridSort::setUpGrid()
{
    m_grid = std::make_unique<TDBGrid>();
    m_grid->setTitleSort(true);
    m_grid->setOptions(dgTitles | dgColLines | dgRowLines | dgAlwaysShowSelection);
    m_grid->setReadOnly(true);
    // The grid leaves out DT, so its column numbers are not the field numbers: PERC is column 2
    // here but the fourth field of the table.
    m_grid->setColumnsText({ u"FieldName=ID;Width=30"_s, u"FieldName=NOME;Title=Nome;Width=80"_s,
                             u"FieldName=PERC;Title=Atraso;Width=60"_s,
                             u"FieldName=GRUPO;Width=40"_s });
    m_grid->setDataSource(m_source.get());
    m_grid->resize(300, 200);
    m_grid->show();
    // A failure here leaves only this helper, and the calling test goes on without a tester.
    QVERIFY(QTest::qWaitForWindowExposed(m_grid.get()));
    m_tester = std::make_unique<QAbstractItemModelTester>(
        m_grid->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
}

void tst_GridSort::ordersEachKind_data()
{
    QTest::addColumn<QList<TSortKey>>("keys");
    QTest::addColumn<QStringList>("expected");
    // pt_BR: accents and case beside the plain letters, empty texts last.
    QTest::newRow("texts, accents beside plain letters")
        << QList<TSortKey> { { u"NOME"_s, false } }
        << QStringList { u"c"_s, u"f"_s, u"b"_s, u"e"_s, u"a"_s, u"d"_s, u"g"_s };
    // Case and accents are real differences, not ties: alvaro, Alvaro, Álvaro turns fully round.
    // The null of d and the empty text of g count as equally empty and keep their load order at
    // the end.
    QTest::newRow("texts reversed, empty still last")
        << QList<TSortKey> { { u"NOME"_s, true } }
        << QStringList { u"a"_s, u"e"_s, u"b"_s, u"f"_s, u"c"_s, u"d"_s, u"g"_s };
    // Compared as day-first text, 01/03/2026 of row a would come first; as a date it is the
    // latest.
    QTest::newRow("dates as dates, not as their text")
        << QList<TSortKey> { { u"DT"_s, false } }
        << QStringList { u"g"_s, u"c"_s, u"e"_s, u"d"_s, u"f"_s, u"a"_s, u"b"_s };
    QTest::newRow("numbers, ties in load order, empty last")
        << QList<TSortKey> { { u"PERC"_s, false } }
        << QStringList { u"c"_s, u"g"_s, u"f"_s, u"a"_s, u"e"_s, u"d"_s, u"b"_s };
    // Not simply the previous list read backwards: a still comes before e at 12.5, and b stays
    // last.
    QTest::newRow("numbers reversed, ties still in load order, empty last")
        << QList<TSortKey> { { u"PERC"_s, true } }
        << QStringList { u"d"_s, u"a"_s, u"e"_s, u"f"_s, u"g"_s, u"c"_s, u"b"_s };
    // Group 1 gives d (100), g (0) and b (null), group 2 gives a (12.5), f (9) and c (-3). Row e
    // has no group and comes last despite its 12.5.
    QTest::newRow("two keys") << QList<TSortKey> { { u"GRUPO"_s, false }, { u"PERC"_s, true } }
                              << QStringList { u"d"_s, u"g"_s, u"b"_s, u"a"_s,
                                               u"f"_s, u"c"_s, u"e"_s };
    QTest::newRow("no key leaves the load order")
        << QList<TSortKey> {}
        << QStringList { u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s, u"f"_s, u"g"_s };
    // NADA is skipped rather than refused, and DT, the second key, decides alone.
    QTest::newRow("an unknown field is left out")
        << QList<TSortKey> { { u"NADA"_s, false }, { u"DT"_s, true } }
        << QStringList { u"a"_s, u"d"_s, u"f"_s, u"e"_s, u"c"_s, u"g"_s, u"b"_s };
}

void tst_GridSort::ordersEachKind()
{
    QFETCH(QList<TSortKey>, keys);
    QFETCH(QStringList, expected);
    m_cds->setSortKeys(keys);
    QCOMPARE(ids(), expected);
}

void tst_GridSort::orderDoesNotDependOnAnEarlierOne()
{
    m_cds->setSortKeys({ { u"GRUPO"_s, false } });
    const QStringList once = ids();
    // This puts f before c. Were the next sort to start from it, the ties of group 2 would come
    // out a, f, c; starting from the load order they are a, c, f.
    m_cds->setSortKeys({ { u"NOME"_s, true } });
    m_cds->setSortKeys({ { u"GRUPO"_s, false } });
    QCOMPARE(ids(), once);
    QCOMPARE(once, (QStringList { u"b"_s, u"d"_s, u"g"_s, u"a"_s, u"c"_s, u"f"_s, u"e"_s }));
}

void tst_GridSort::cursorStaysOnItsRecord()
{
    setUpGrid();
    int scrolls = 0;
    m_cds->AfterScroll = [&](TDataSet *) { ++scrolls; };
    m_cds->setRecNo(4); // "d"
    scrolls = 0;
    // The order becomes c f b e a d g, so d goes from record 4 to record 6, which is row 5 in the
    // grid.
    m_cds->setSortKeys({ { u"NOME"_s, false } });
    QCOMPARE(m_cds->FieldByName(u"ID"_s)->AsString(), u"d"_s);
    QCOMPARE(m_cds->RecNo(), 6);
    QCOMPARE(m_grid->currentIndex().row(), 5);
    QCOMPARE(scrolls, 0); // the same record: the other panels have nothing to fetch
    // Next() must follow the new order: after d comes g, where the load order had e.
    m_cds->Next();
    QCOMPARE(m_cds->FieldByName(u"ID"_s)->AsString(), u"g"_s);
}

void tst_GridSort::laterLoadsKeepTheOrder()
{
    m_cds->setSortKeys({ { u"PERC"_s, true } });
    QString first;
    // Keeps the ID seen at the latest scroll, to show that the rows are already sorted when the
    // handler runs.
    m_cds->AfterScroll = [&](TDataSet *ds) { first = ds->FieldByName(u"ID"_s)->AsString(); };
    m_cds->SetData(rows());
    QCOMPARE(ids().first(), u"d"_s);
    QCOMPARE(first, u"d"_s); // the load's first row is the first of the order
    // The keys outlive a close as well, not only a load over open data.
    m_cds->Close();
    m_cds->SetData(rows());
    QCOMPARE(ids().first(), u"d"_s);
}

void tst_GridSort::refusedWhileEditing()
{
    setUpGrid();
    m_cds->Edit();
    // The refusal reaches the host's error handler as a message and is not thrown at the caller.
    // The keys and the edit stay as they were.
    m_grid->sortByColumn(1, false);
    QCOMPARE(m_errors.size(), 1);
    QVERIFY(m_errors.first().contains(u"antes de ordenar"_s));
    QVERIFY(m_cds->SortKeys().isEmpty());
    QCOMPARE(m_cds->State(), TDataSetState::dsEdit);
    m_cds->Cancel();
    // Sorting by NOME would have put c first, so a shows that no order was applied late, once the
    // edit ended.
    QCOMPARE(ids().first(), u"a"_s);
}

void tst_GridSort::titlesClickAndKeys()
{
    setUpGrid();
    QHeaderView *h = m_grid->horizontalHeader();
    // Clicks the middle of the title, away from the edges where a header takes a press as the
    // start of a resize. The header's viewport receives the mouse events.
    auto clickTitle = [&](int dataCol, Qt::KeyboardModifiers mods = {}) {
        const int logical = h->logicalIndex(dataCol);
        const QPoint at(h->sectionViewportPosition(logical) + h->sectionSize(logical) / 2,
                        h->height() / 2);
        QTest::mouseClick(h->viewport(), Qt::LeftButton, mods, at);
    };
    clickTitle(2);
    QCOMPARE(m_cds->SortKeys(), (QList<TSortKey> { { u"PERC"_s, false } }));
    clickTitle(2);
    QCOMPARE(m_cds->SortKeys(), (QList<TSortKey> { { u"PERC"_s, true } }));
    QCOMPARE(ids().first(), u"d"_s);
    // Shift adds GRUPO behind PERC; a plain click would have replaced it.
    clickTitle(3, Qt::ShiftModifier);
    QCOMPARE(m_cds->SortKeys(), (QList<TSortKey> { { u"PERC"_s, true }, { u"GRUPO"_s, false } }));

    // What a reader hears of the titles.
    QAccessibleInterface *grid = QAccessible::queryAccessibleInterface(m_grid.get());
    QAccessibleTableInterface *table = grid->tableInterface();
    QVERIFY(table);
    // The sort state is the description of the column's header cell, reached from a data cell of
    // row 0. A title outside the order has none.
    auto headerText = [&](int col) {
        QAccessibleInterface *cell = table->cellAt(0, col);
        const QList<QAccessibleInterface *> heads = cell->tableCellInterface()->columnHeaderCells();
        return heads.isEmpty() ? QString() : heads.first()->text(QAccessible::Description);
    };
    QCOMPARE(headerText(2), u"ordem decrescente"_s);
    // Only the later key tells its place; the first key's description above has no number.
    QCOMPARE(headerText(3), u"ordem crescente, 2ª chave"_s);
    QCOMPARE(headerText(1), QString());

    // The same from the keyboard, on the current cell's column.
    m_grid->setFocus();
    m_grid->setCurrentIndex(m_grid->model()->index(0, h->logicalIndex(1)));
    // Plain F4 drops both earlier keys and starts again with NOME ascending.
    QTest::keyClick(m_grid.get(), Qt::Key_F4);
    QCOMPARE(m_cds->SortKeys(), (QList<TSortKey> { { u"NOME"_s, false } }));
    // NOME is already a key, so Shift+F4 reverses it instead of adding it a second time.
    QTest::keyClick(m_grid.get(), Qt::Key_F4, Qt::ShiftModifier);
    QCOMPARE(m_cds->SortKeys(), (QList<TSortKey> { { u"NOME"_s, true } }));
    QVERIFY(m_errors.isEmpty());
}

QTEST_MAIN(tst_GridSort)
#include "tst_gridsort.moc"
