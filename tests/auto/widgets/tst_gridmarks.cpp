/*
 * Plays keyboard and mouse gestures on a grid of seven rows, a to g, and checks which rows end up
 * marked, where the cursor stands and which scroll events ran. play() turns short texts such as
 * "shift+down" into real input events, so the tests read as lists of steps. The outcome comes back
 * through markedIds(), currentId() and m_scrolledTo, which AfterScroll fills with the ID of each
 * row reached. Host errors are gathered in m_errors instead of failing at once, and some tests
 * check at the end that it is empty. init() and cleanup() give each data row a fresh grid with the
 * cursor on a.
 */
#include <dbgrid.h>
#include <hostwidgets.h>

#include <dataset.h>
#include <errors.h>

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QtTest>

using namespace Qt::StringLiterals;

// Rows marked besides the cursor (RowMarking): the gestures, what they
// leave the cursor and its events, sorting and loading, copies, readers.
class tst_GridMarks : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void gestures_data();
    void gestures();
    void aRangeStartsWhereTheCursorWasPut();
    void withoutTheOptionNothingIsMarked();
    void marksFollowTheirRowsThroughASort();
    void aNewLoadDropsTheMarks();
    void copiesTheMarkedRowsUnderTheTitles();
    void readersHearTheMarkedRows();

private:
    QStringList markedIds() const;
    QString currentId() const;
    void play(const QStringList &steps);
    QPoint cellCentre(int row) const;

    std::unique_ptr<TClientDataSet> m_cds;
    std::unique_ptr<TDataSource> m_source;
    std::unique_ptr<TDBGrid> m_grid;
    std::unique_ptr<QAbstractItemModelTester> m_tester;
    // IDs in the order AfterScroll reported them; a jump over several rows adds one entry, not one
    // for each row passed.
    QStringList m_scrolledTo;
    QStringList m_errors;
};

// The suffix changes the names but not the IDs, so a second load can look alike by ID and position
// and still be new data. VALOR rises with the row (1000.5 for a, 2001 for b, 3001.5 for c), so
// sorting it downwards reverses the load order.
static Variant rows(const QString &suffix = QString())
{
    auto p = std::make_shared<DataPacket>();
    p->fields = { { u"ID"_s, FieldKind::String, 2 },
                  { u"NOME"_s, FieldKind::String, 30 },
                  { u"VALOR"_s, FieldKind::Float, 0 } };
    const QStringList names
        = { u"Bruno"_s, u"Ana"_s, u"Carla\tSilva"_s, u"Davi"_s, u"Eva"_s, u"Fábio"_s, u"Gil"_s };
    for (int i = 0; i < names.size(); ++i)
        p->rows.push_back({ Variant(QString(QChar(u'a' + i))), Variant(names.at(i) + suffix),
                            Variant(1000.5 * (i + 1)) });
    return Variant(std::shared_ptr<const DataPacket>(std::move(p)));
}

void tst_GridMarks::init()
{
    m_errors.clear();
    m_scrolledTo.clear();
    setHostErrorHandler(
        [this](const std::exception &e) { m_errors << QString::fromUtf8(e.what()); });
    m_cds = std::make_unique<TClientDataSet>();
    m_cds->setObjectName(u"cdsLista"_s);
    m_cds->SetData(rows());
    m_cds->FieldByName(u"VALOR"_s)->setDisplayFormat(u"#,##0.00"_s);
    m_cds->AfterScroll
        = [this](TDataSet *ds) { m_scrolledTo << ds->FieldByName(u"ID"_s)->AsString(); };
    m_source = std::make_unique<TDataSource>();
    m_source->setDataSet(m_cds.get());
    m_grid = std::make_unique<TDBGrid>();
    m_grid->setTitleSort(true);
    m_grid->setOptions(dgTitles | dgColLines | dgRowLines | dgAlwaysShowSelection);
    m_grid->setRowMarking(true);
    m_grid->setReadOnly(true);
    m_grid->setColumnsText({ u"FieldName=ID;Width=30"_s, u"FieldName=NOME;Title=Nome;Width=90"_s,
                             u"FieldName=VALOR;Title=Valor;Width=80"_s });
    m_grid->setDataSource(m_source.get());
    m_grid->resize(300, 260);
    m_grid->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_grid.get()));
    m_grid->setFocus();
    m_tester = std::make_unique<QAbstractItemModelTester>(
        m_grid->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    // The load in init() may report a scroll of its own; the lists expected by the tests begin
    // with the first gesture.
    m_scrolledTo.clear();
}

void tst_GridMarks::cleanup()
{
    m_tester.reset();
    m_grid.reset();
    m_source.reset();
    m_cds.reset();
    setHostErrorHandler(nullptr);
}

// markedRows() gives positions in the present order, not the load order, so after a sort the same
// marks read back in another sequence.
QStringList tst_GridMarks::markedIds() const
{
    QStringList out;
    for (const int r : m_grid->markedRows())
        out << m_cds->cellValue(r, 0).toString();
    return out;
}

QString tst_GridMarks::currentId() const
{
    return m_cds->FieldByName(u"ID"_s)->AsString();
}

// Column 1 is NOME, so a click also makes that the current column, which matters to what
// copyText() returns when nothing is marked. The point is in viewport coordinates, as the click in
// play() needs.
QPoint tst_GridMarks::cellCentre(int row) const
{
    const QRect r = m_grid->visualRect(m_grid->model()->index(row, 1));
    return r.center();
}

// "shift+down", "ctrl+space", "ctrl+a", "click 3", "ctrl+click 1", "shift+click 4".
void tst_GridMarks::play(const QStringList &steps)
{
    for (const QString &step : steps) {
        // The part before the blank is the gesture, the part after it the row. "ctrl+click 4"
        // gives the Ctrl modifier, "click" and row 4; "shift+ctrl+end" gives both modifiers and
        // "end".
        const QString gesture = step.section(u' ', 0, 0);
        Qt::KeyboardModifiers mods;
        if (gesture.contains(u"shift+"_s))
            mods |= Qt::ShiftModifier;
        if (gesture.contains(u"ctrl+"_s))
            mods |= Qt::ControlModifier;
        const QString what = gesture.section(u'+', -1);
        if (what == u"click") {
            // Item views take mouse events on their viewport, while the keys below go to the grid
            // itself. The row is a position on screen, so after a sort it names another record.
            QTest::mouseClick(m_grid->viewport(), Qt::LeftButton, mods,
                              cellCentre(step.section(u' ', 1).toInt()));
            continue;
        }
        const QHash<QString, Qt::Key> keys = {
            { u"down"_s, Qt::Key_Down }, { u"up"_s, Qt::Key_Up },       { u"end"_s, Qt::Key_End },
            { u"home"_s, Qt::Key_Home }, { u"space"_s, Qt::Key_Space }, { u"a"_s, Qt::Key_A },
        };
        // A misspelt step fails here by name instead of sending no key. The check leaves only
        // play(), so the calling test still runs its own comparisons.
        QVERIFY2(keys.contains(what), qPrintable(step));
        QTest::keyClick(m_grid.get(), keys.value(what), mods);
    }
}

void tst_GridMarks::gestures_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("marked");
    QTest::addColumn<QString>("cursor");
    QTest::addColumn<QStringList>("scrolledTo");

    QTest::newRow("Shift+Down twice marks from the cursor's row")
        << QStringList { u"shift+down"_s, u"shift+down"_s }
        << QStringList { u"a"_s, u"b"_s, u"c"_s } << u"c"_s << QStringList { u"b"_s, u"c"_s };
    // The range is held by its first row, b: it grows to b to d, then Shift+Up brings its moving
    // end back to c and d loses its mark.
    QTest::newRow("Shift+Up after Shift+Down shrinks the range")
        << QStringList { u"down"_s, u"shift+down"_s, u"shift+down"_s, u"shift+up"_s }
        << QStringList { u"b"_s, u"c"_s } << u"c"_s
        << QStringList { u"b"_s, u"c"_s, u"d"_s, u"c"_s };
    QTest::newRow("a plain move drops the marks")
        << QStringList { u"shift+down"_s, u"down"_s } << QStringList {} << u"c"_s
        << QStringList { u"b"_s, u"c"_s };
    // With nothing marked yet, the first Ctrl+click takes in the cursor's row as well: a and c.
    // The second adds e, and the third finds a marked and unmarks it, though the cursor still
    // moves there.
    QTest::newRow("Ctrl+click marks the cursor's row and the clicked one, again unmarks")
        << QStringList { u"ctrl+click 2"_s, u"ctrl+click 4"_s, u"ctrl+click 0"_s }
        << QStringList { u"c"_s, u"e"_s } << u"a"_s << QStringList { u"c"_s, u"e"_s, u"a"_s };
    QTest::newRow("Shift+click marks the range, a later Shift+click moves its end")
        << QStringList { u"click 1"_s, u"shift+click 4"_s, u"shift+click 3"_s }
        << QStringList { u"b"_s, u"c"_s, u"d"_s } << u"d"_s
        << QStringList { u"b"_s, u"e"_s, u"d"_s };
    // The last Ctrl+click, on e, becomes the start of the next range, so Shift+click on g adds e
    // to g and leaves a and b marked.
    QTest::newRow("Ctrl+click keeps the marks, Shift+click adds a range beside them")
        << QStringList { u"ctrl+click 1"_s, u"ctrl+click 4"_s, u"shift+click 6"_s }
        << QStringList { u"a"_s, u"b"_s, u"e"_s, u"f"_s, u"g"_s } << u"g"_s
        << QStringList { u"b"_s, u"e"_s, u"g"_s };
    QTest::newRow("a plain click drops the marks")
        << QStringList { u"shift+click 3"_s, u"click 5"_s } << QStringList {} << u"f"_s
        << QStringList { u"d"_s, u"f"_s };
    // Unlike the plain move above, Ctrl+Down keeps a marked while passing b, which stays unmarked.
    QTest::newRow("Ctrl+Down moves the cursor only, Ctrl+Space marks there")
        << QStringList { u"ctrl+space"_s, u"ctrl+down"_s, u"ctrl+down"_s, u"ctrl+space"_s }
        << QStringList { u"a"_s, u"c"_s } << u"c"_s << QStringList { u"b"_s, u"c"_s };
    QTest::newRow("Ctrl+Space twice unmarks") << QStringList { u"ctrl+space"_s, u"ctrl+space"_s }
                                              << QStringList {} << u"a"_s << QStringList {};
    QTest::newRow("Ctrl+A marks every row and moves nothing")
        << QStringList { u"down"_s, u"ctrl+a"_s }
        << QStringList { u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s, u"f"_s, u"g"_s } << u"b"_s
        << QStringList { u"b"_s };
    // The cursor goes from e to g in one jump, so f is marked but has no scroll event.
    QTest::newRow("Shift+Ctrl+End marks to the last row")
        << QStringList { u"down"_s, u"down"_s, u"down"_s, u"down"_s, u"shift+ctrl+end"_s }
        << QStringList { u"e"_s, u"f"_s, u"g"_s } << u"g"_s
        << QStringList { u"b"_s, u"c"_s, u"d"_s, u"e"_s, u"g"_s };
}

void tst_GridMarks::gestures()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, marked);
    QFETCH(QString, cursor);
    QFETCH(QStringList, scrolledTo);
    play(steps);
    QCOMPARE(markedIds(), marked);
    QCOMPARE(m_grid->markedCount(), int(marked.size()));
    QCOMPARE(currentId(), cursor);
    QCOMPARE(m_grid->currentIndex().row(), m_cds->currentRow());
    // The cursor moved, and its events ran, exactly as without marking.
    QCOMPARE(m_scrolledTo, scrolledTo);
    QVERIFY(m_errors.isEmpty());
}

// A search moves the cursor without the person's keys: a range starts there.
void tst_GridMarks::aRangeStartsWhereTheCursorWasPut()
{
    // This leaves b as the start of a range. Were it kept after setRecNo(), Shift+Down would mark
    // b to f instead of e and f.
    play({ u"click 1"_s });
    m_cds->setRecNo(5); // e, as a search would
    play({ u"shift+down"_s });
    QCOMPARE(markedIds(), (QStringList { u"e"_s, u"f"_s }));
}

void tst_GridMarks::withoutTheOptionNothingIsMarked()
{
    m_grid->setRowMarking(false);
    play({ u"shift+down"_s, u"ctrl+click 4"_s, u"ctrl+a"_s, u"shift+click 6"_s });
    QCOMPARE(m_grid->markedCount(), 0);
    QCOMPARE(currentId(), u"g"_s);
    QCOMPARE(m_scrolledTo, (QStringList { u"b"_s, u"e"_s, u"g"_s }));
    // Without marks the copy is the current cell alone, and the click on g left the cursor in the
    // NOME column.
    QCOMPARE(m_grid->copyText(false), u"Gil"_s);
}

void tst_GridMarks::marksFollowTheirRowsThroughASort()
{
    play({ u"click 1"_s, u"shift+click 3"_s }); // b, c, d
    // The first call sorts upwards, which is already the load order here; the second, on the same
    // column, turns it round.
    m_grid->sortByColumn(2, false);
    m_grid->sortByColumn(2, false); // VALOR descending: g f e d c b a
    QCOMPARE(markedIds(), (QStringList { u"d"_s, u"c"_s, u"b"_s }));
    // The range still begins at b: Shift+click on f marks b to f in the new order.
    play({ u"shift+click 1"_s });
    QCOMPARE(markedIds(), (QStringList { u"f"_s, u"e"_s, u"d"_s, u"c"_s, u"b"_s }));
    QVERIFY(m_errors.isEmpty());
}

void tst_GridMarks::aNewLoadDropsTheMarks()
{
    QSignalSpy changed(m_grid.get(), &TDBGrid::marksChanged);
    play({ u"shift+down"_s, u"shift+down"_s });
    QCOMPARE(m_grid->markedCount(), 3);
    // Drops the signals of the two gestures, so that the count below belongs to the load alone.
    changed.clear();
    m_cds->SetData(rows(u" 2"_s)); // the same slots, other rows
    QCOMPARE(m_grid->markedCount(), 0);
    QCOMPARE(changed.size(), 1);
    // The cursor was on c; after the load it is on the first row, and with no marks only its ID is
    // copied.
    QCOMPARE(m_grid->copyText(false), u"a"_s);
    play({ u"ctrl+a"_s });
    m_cds->Close();
    QCOMPARE(m_grid->markedCount(), 0);
    QVERIFY(m_grid->markedRows().isEmpty());
}

void tst_GridMarks::copiesTheMarkedRowsUnderTheTitles()
{
    const QString titles = u"ID\tNome\tValor\n"_s;
    play({ u"down"_s });
    QCOMPARE(m_grid->copyText(false), u"b"_s); // no marks: the current cell
    // The first Ctrl+click marks b and d, the second c: clicked out of order on purpose, so that
    // the order of the copy can be told from the order of marking.
    play({ u"ctrl+click 3"_s, u"ctrl+click 2"_s });
    const QString marked = titles + u"b\tAna\t2.001,00\n"_s + u"c\tCarla Silva\t3.001,50\n"_s
        + u"d\tDavi\t4.002,00\n"_s;
    QCOMPARE(m_grid->copyText(false), marked); // in the grid's order, a tab inside made a space
    QCOMPARE(m_grid->copyText(true), marked);
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(m_grid.get(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), marked);
    // Emptied again, or the text of the first copy would satisfy the second check even if
    // Ctrl+Shift+C did nothing.
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(m_grid.get(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), marked);
}

void tst_GridMarks::readersHearTheMarkedRows()
{
    play({ u"ctrl+click 2"_s, u"ctrl+click 4"_s }); // a, c, e marked, the cursor on e
    QAccessibleInterface *grid = QAccessible::queryAccessibleInterface(m_grid.get());
    QAccessibleTableInterface *table = grid->tableInterface();
    QVERIFY(table);
    QCOMPARE(table->selectedRowCount(), 3);
    QCOMPARE(table->selectedRows(), (QList<int> { 0, 2, 4 }));
    QVERIFY(table->isRowSelected(2));
    QVERIFY(!table->isRowSelected(1));
    // The clicks were on column 1, so a selected state in column 2 shows that the mark covers the
    // whole row.
    QVERIFY(table->cellAt(2, 2)->state().selected);
    QVERIFY(!table->cellAt(1, 1)->state().selected);
    // A reader gets the name with its tab as stored; only the copied text has it replaced.
    QCOMPARE(table->cellAt(2, 1)->text(QAccessible::Name), u"Carla\tSilva"_s);
}

QTEST_MAIN(tst_GridMarks)
#include "tst_gridmarks.moc"
