// A table large enough that its rows span several of the store's segments
// and its texts several of its blocks, loaded as the client loads a
// streamed answer: every cell where it belongs, sorting, edits, the model,
// and a load that fails part way.
#include "cborfeed.h"
#include "dataset.h"
#include "datasetmodel.h"
#include "errors.h"
#include "packetrowwriter.h"
#include "resultenvelope.h"
#include "rowsort.h"

#include <QAbstractItemModelTester>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Past two boundaries of the store's 65,536-row segments.
constexpr qint64 manyRows = 2 * 65'536 + 700;
// A text longer than a block of the UTF-16 arena (512 Ki units).
constexpr qsizetype longText = 600'000;

const QList<PacketField> fields { { u"CD"_s, FieldKind::String, 20 },
                                  { u"NM"_s, FieldKind::String, int(longText) },
                                  { u"VR"_s, FieldKind::Float, 0 },
                                  { u"N"_s, FieldKind::Integer, 0 } };

// Row i's cells: Latin-1 codes; every third name beyond Latin-1 (the
// UTF-16 arena), row longAt's very long; every seventh value empty.
PacketRow expectedRow(qint64 i, qint64 longAt)
{
    const QString name = i == longAt ? QString(longText, u'€')
        : i % 3 == 0                 ? u"projeto € %1"_s.arg(i)
                                     : u"implantação %1"_s.arg(i);
    return { Variant(u"çód%1"_s.arg(i)), Variant(name), i % 7 ? Variant(double(i) / 4) : Variant(),
             Variant(i) };
}

// A streamed answer of rows rows, as the server writes it; failAt >= 0
// breaks it off before that row.
QByteArray streamedAnswer(qint64 rows, qint64 longAt, qint64 failAt = -1)
{
    QByteArray out;
    PacketRowWriter w(fields, &out);
    for (qint64 i = 0; i < rows; ++i) {
        if (i == failAt)
            return Envelope::streamHead(fields) + w.take()
                + Envelope::brokenOff(u"Falhou na linha %1."_s.arg(i));
        const PacketRow r = expectedRow(i, longAt);
        w.beginRow();
        w.text(r[0].toString());
        w.text(r[1].toString());
        r[2].isNull() ? w.null() : w.number(r[2].toFloat());
        w.integer(r[3].toInteger());
        w.endRow();
    }
    return Envelope::streamHead(fields) + w.take() + Envelope::streamEnd();
}

// The answer fed in the pieces a connection gets, as the client's table.
Variant fed(const QByteArray &bytes)
{
    CborLimits limits;
    limits.rowsByColumn = true;
    CborAnswerFeed feed(limits);
    for (qsizetype at = 0; at < bytes.size(); at += 65'521)
        feed.add(QByteArrayView(bytes).sliced(at, std::min<qsizetype>(65'521, bytes.size() - at)));
    return Envelope::read(feed.finish()).data;
}

struct Table
{
    TClientDataSet cds;
    Table()
    {
        cds.setObjectName("cdsGrande");
        for (const PacketField &f : fields)
            cds.AddField(f.name, f.kind, f.size);
    }
    // The row at position r differs from what row i should hold: its first
    // differing column, or -1.
    int differs(int r, qint64 i, qint64 longAt) const
    {
        const PacketRow want = expectedRow(i, longAt);
        for (int c = 0; c < int(want.size()); ++c)
            if (cds.cellValue(r, c) != want[size_t(c)])
                return c;
        return -1;
    }
};

} // namespace

class tst_RowStore : public QObject
{
    Q_OBJECT

private slots:
    void streamedRowsKeepTheirCells_data();
    void streamedRowsKeepTheirCells();
    void sortAndEditAcrossSegments();
    void modelOverSegments();
    void failedLoadLeavesTheTable_data();
    void failedLoadLeavesTheTable();
};

void tst_RowStore::streamedRowsKeepTheirCells_data()
{
    QTest::addColumn<qint64>("rows");
    QTest::addColumn<qint64>("longAt");
    QTest::newRow("one row") << qint64(1) << qint64(-1);
    QTest::newRow("a segment less one") << qint64(65'535) << qint64(-1);
    QTest::newRow("a whole segment") << qint64(65'536) << qint64(-1);
    QTest::newRow("a segment and one") << qint64(65'537) << qint64(65'536);
    QTest::newRow("three segments, a long text between") << manyRows << qint64(70'000);
}

void tst_RowStore::streamedRowsKeepTheirCells()
{
    QFETCH(qint64, rows);
    QFETCH(qint64, longAt);
    Table t;
    t.cds.SetData(fed(streamedAnswer(rows, longAt)));
    QCOMPARE(t.cds.rowCount(), int(rows));
    // Every row, in order, then across the boundaries in a jumping order.
    for (int r = 0; r < int(rows); ++r)
        if (const int c = t.differs(r, r, longAt); c >= 0)
            QFAIL(qPrintable(u"row %1, column %2"_s.arg(r).arg(c)));
    for (qint64 k = 0, r = 0; k < 5000; ++k, r = (r * 48'271 + 11) % rows)
        QCOMPARE(t.differs(int(r), r, longAt), -1);
}

void tst_RowStore::sortAndEditAcrossSegments()
{
    constexpr qint64 longAt = 65'536;
    Table t;
    t.cds.SetData(fed(streamedAnswer(manyRows, longAt)));
    // Descending by N: row r holds what row manyRows - 1 - r was loaded with.
    t.cds.setSortKeys({ { u"N"_s, true } });
    for (int r = 0; r < int(manyRows); r += 97)
        QCOMPARE(t.differs(r, manyRows - 1 - r, longAt), -1);
    QCOMPARE(t.differs(int(manyRows) - 1, 0, longAt), -1);
    // By VR ascending: empty values last, ties in load order.
    t.cds.setSortKeys({ { u"VR"_s, false } });
    QCOMPARE(t.cds.cellValue(0, 3), Variant(qint64(1)));
    QVERIFY(t.cds.cellValue(int(manyRows) - 1, 2).isNull());
    QCOMPARE(t.cds.cellValue(int(manyRows) - 1, 3).toInteger() % 7, qint64(0));
    t.cds.setSortKeys({ { u"N"_s, false } }); // the load order again

    // Edits in the last segment and at a boundary; undone, the rows are as loaded.
    t.cds.setRecNo(int(manyRows) - 10);
    t.cds.Edit();
    t.cds.FieldByName(u"NM"_s)->setAsString(u"um nome mais longo que o de antes, €"_s);
    t.cds.Post();
    QCOMPARE(t.cds.cellValue(int(manyRows) - 11, 1),
             Variant(u"um nome mais longo que o de antes, €"_s));
    t.cds.setRecNo(65'537);
    t.cds.Insert();
    t.cds.FieldByName(u"CD"_s)->setAsString(u"NOVO"_s);
    t.cds.Post();
    QCOMPARE(t.cds.cellValue(65'536, 0), Variant(u"NOVO"_s));
    QCOMPARE(t.differs(65'537, 65'536, longAt), -1);
    QCOMPARE(t.cds.rowCount(), int(manyRows) + 1);
    t.cds.setRecNo(2);
    t.cds.Delete();
    QCOMPARE(t.differs(1, 2, longAt), -1);
    QCOMPARE(t.cds.ChangeCount(), 3);
    t.cds.CancelUpdates();
    QCOMPARE(t.cds.rowCount(), int(manyRows));
    for (int r = 0; r < int(manyRows); r += 61)
        QCOMPARE(t.differs(r, r, longAt), -1);
    QCOMPARE(t.differs(int(manyRows) - 11, manyRows - 11, longAt), -1);
}

void tst_RowStore::modelOverSegments()
{
    Table t;
    TDataSetModel model(&t.cds);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    t.cds.SetData(fed(streamedAnswer(65'536 + 3, -1)));
    QCOMPARE(model.rowCount(), 65'536 + 3);
    QCOMPARE(model.data(model.index(65'536, 0)).toString(), u"çód65536"_s);
    QCOMPARE(model.data(model.index(65'535, 1)).toString(), u"projeto € 65535"_s);
    QCOMPARE(model.data(model.index(65'537, 1)).toString(), u"implantação 65537"_s);
    QCOMPARE(model.data(model.index(65'538, 3)).toString(), u"65538"_s);
    t.cds.setSortKeys({ { u"N"_s, true } });
    QCOMPARE(model.data(model.index(2, 0)).toString(), u"çód65536"_s);
    t.cds.SetData(fed(streamedAnswer(0, -1)));
    QCOMPARE(model.rowCount(), 0);
}

void tst_RowStore::failedLoadLeavesTheTable_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("error");
    QTest::newRow("broken off in the second segment")
        << streamedAnswer(manyRows, -1, 100'000) << u"Falhou na linha 100000."_s;
    QByteArray cut = streamedAnswer(manyRows, -1);
    cut.chop(40);
    QTest::newRow("cut in the last segment") << cut << u"terminam no meio"_s;
}

// A failure after rows went into a store leaves the table with what it had.
void tst_RowStore::failedLoadLeavesTheTable()
{
    QFETCH(QByteArray, answer);
    QFETCH(QString, error);
    Table t;
    t.cds.SetData(fed(streamedAnswer(3, -1)));
    t.cds.setRecNo(2);
    try {
        t.cds.SetData(fed(answer));
        QFAIL("the load did not fail");
    } catch (const ECborError &e) {
        QVERIFY2(e.Message().contains(error), qPrintable(e.Message()));
    }
    QCOMPARE(t.cds.rowCount(), 3);
    QCOMPARE(t.cds.RecNo(), 2);
    for (int r = 0; r < 3; ++r)
        QCOMPARE(t.differs(r, r, -1), -1);
}

QTEST_GUILESS_MAIN(tst_RowStore)
#include "tst_rowstore.moc"
