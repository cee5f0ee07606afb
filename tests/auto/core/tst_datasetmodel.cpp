/*
 * Exercises TDataSetModel, the item model laid over a TClientDataSet, by changing the dataset and
 * checking what the model reports. Most tests build a Fixture, load a hand-made packet with
 * SetData, act on the dataset, then read text back through the model. Signal spies count the
 * resets, row insertions and removals in between, and their counts accumulate within a test, so
 * the order of the steps matters. A QAbstractItemModelTester attached to each model turns broken
 * model invariants into test failures.
 */
#include "dataset.h"
#include "datasetmodel.h"
#include "errors.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Each row must list its values in the order of the four fields set here, which is also the order
// in which Fixture adds them. An empty vector gives a packet that has fields but no rows.
Variant packetOf(std::vector<PacketRow> rows)
{
    auto p = std::make_shared<DataPacket>();
    p->fields = { { u"CDPROJETO"_s, FieldKind::String, 10 },
                  { u"IDSITPROJETO"_s, FieldKind::String, 1 },
                  { u"CUSTOREAL"_s, FieldKind::Float, 0 },
                  { u"DTCONCPROJ"_s, FieldKind::DateTime, 0 } };
    p->rows = std::move(rows);
    return Variant(std::shared_ptr<const DataPacket>(std::move(p)));
}

// The second row carries the edge cases: a status that the fixture's hook does not know, and a
// null cost and date.
Variant twoRows()
{
    return packetOf({ { "P1", "A", 1234567.891, Variant::fromDateTime(45000) },
                      { "P2", "X", Variant(), Variant() } });
}

// Member order matters: the model and tester are built from the members above them, and
// destruction runs in reverse, so the dataset outlives both. The fields are added in the
// constructor body, when the model is already attached.
struct Fixture
{
    TClientDataSet cds;
    TField *sit;
    TField *custo;
    TDataSetModel model { &cds };
    QAbstractItemModelTester tester { &model,
                                      QAbstractItemModelTester::FailureReportingMode::QtTest };

    Fixture()
    {
        // This name becomes the prefix of the warning expected in hookErrorsStayInside.
        cds.setObjectName("cdsProjeto");
        cds.AddField(u"CDPROJETO"_s, FieldKind::String, 10)->setDisplayLabel(u"Cod. Projeto"_s);
        sit = cds.AddField(u"IDSITPROJETO"_s, FieldKind::String, 1);
        sit->setVisible(false);
        custo = cds.AddField(u"CUSTOREAL"_s, FieldKind::Float);
        custo->setDisplayFormat(u"#,###,##0.00"_s);
        cds.AddField(u"DTCONCPROJ"_s, FieldKind::DateTime);
        // Only "A" gets a text; for other values the hook leaves the string as it was passed in.
        sit->OnGetText = [](TField *f, QString &text, bool) {
            if (f->AsString() == QLatin1String("A"))
                text = QStringLiteral("Em Andamento");
        };
    }

    QString display(int row, int column) const
    {
        return model.data(model.index(row, column)).toString();
    }
};

} // namespace

// QtTest runs the private slots in declaration order, and a slot ending in _data supplies the rows
// for the slot of the same name.
class tst_DataSetModel : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void loadIsOneReset();
    void displayThroughHooksAndFormats();
    void hookErrorsStayInside();
    void editingSignalsRows();
    void enableControlsResetsOnce();
    void loadOrCloseWhileInserting_data();
    void loadOrCloseWhileInserting();
    void dataSetGone();
};

void tst_DataSetModel::loadIsOneReset()
{
    Fixture f;
    QCOMPARE(f.model.rowCount(), 0);
    QCOMPARE(f.model.columnCount(), 4);
    QSignalSpy resets(&f.model, &QAbstractItemModel::modelReset);
    f.cds.SetData(twoRows());
    QCOMPARE(resets.count(), 1);
    QCOMPARE(f.model.rowCount(), 2);
    f.cds.SetData(packetOf({}));
    QCOMPARE(resets.count(), 2);
    QCOMPARE(f.model.rowCount(), 0);
    f.cds.SetData(twoRows());
    f.cds.Close();
    // The running total is two loads with rows, one empty load and one close, each a single reset.
    QCOMPARE(resets.count(), 4);
    QCOMPARE(f.model.rowCount(), 0);
    // Hidden fields are columns too; views choose theirs.
    QCOMPARE(f.model.columnOf(u"IDSITPROJETO"_s), 1);
    QCOMPARE(f.model.fieldAt(1), f.sit);
    QCOMPARE(f.model.columnOf(u"NADA"_s), -1);
    // Valid columns are 0 to 3, so 4 is the first one past the end and yields null.
    QVERIFY(!f.model.fieldAt(4));
}

void tst_DataSetModel::displayThroughHooksAndFormats()
{
    Fixture f;
    f.cds.SetData(twoRows());
    QCOMPARE(f.model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Cod. Projeto"));
    // CUSTOREAL was given no display label, so its header falls back to the field name.
    QCOMPARE(f.model.headerData(2, Qt::Horizontal).toString(), QStringLiteral("CUSTOREAL"));
    QCOMPARE(f.display(0, 1), QStringLiteral("Em Andamento"));
    // The status here is "X", which the hook ignores. The result is empty, not "X", so a field
    // with a hook shows just what the hook wrote.
    QCOMPARE(f.display(1, 1), QString());
    QCOMPARE(f.display(0, 2), QStringLiteral("1.234.567,89"));
    // The edit role bypasses the display mask: no grouping and no rounding to two decimals, but
    // still a decimal comma.
    QCOMPARE(f.model.data(f.model.index(0, 2), Qt::EditRole).toString(),
             QStringLiteral("1234567,891"));
    QCOMPARE(f.display(0, 3), QStringLiteral("15/03/2023"));
    QCOMPARE(f.display(1, 2), QString());
    // Reading other rows neither moves the cursor nor runs events.
    int scrolls = 0;
    // Installed after the load, so that only scrolling caused by the reads below would be counted.
    f.cds.AfterScroll = [&](TDataSet *) { ++scrolls; };
    QCOMPARE(f.display(1, 0), QStringLiteral("P2"));
    // RecNo counts from 1 while model rows count from 0; the cursor is still on P1 although P2 was
    // just read.
    QCOMPARE(f.cds.RecNo(), 1);
    QCOMPARE(scrolls, 0);
    QCOMPARE(f.model.data(f.model.index(0, 2), TDataSetModel::ValueRole).value<Variant>(),
             Variant(1234567.891));
    QCOMPARE(f.model.data(f.model.index(0, 2), TDataSetModel::FieldRole).value<QObject *>(),
             f.custo);
    QCOMPARE(f.model.data(f.model.index(0, 2), Qt::TextAlignmentRole).value<Qt::Alignment>(),
             Qt::AlignRight | Qt::AlignVCenter);
    QVERIFY(!(f.model.flags(f.model.index(0, 0)) & Qt::ItemIsEditable));
}

void tst_DataSetModel::hookErrorsStayInside()
{
    Fixture f;
    f.cds.SetData(twoRows());
    f.sit->OnGetText = [](TField *, QString &, bool) { throw EConvertError(u"falhou"_s); };
    f.custo->OnGetText = [](TField *, QString &, bool) { throw 42; };
    // Must be registered before the read that triggers it; QtTest fails the test if the warning
    // never arrives.
    QTest::ignoreMessage(QtWarningMsg, "cdsProjetoIDSITPROJETO: falhou");
    QCOMPARE(f.display(0, 1), QString());
    // This hook throws an int, so catching only exception classes in the model would not be
    // enough.
    QCOMPARE(f.display(0, 2), QString());
    QCOMPARE(f.display(0, 0), QStringLiteral("P1"));
}

void tst_DataSetModel::editingSignalsRows()
{
    Fixture f;
    f.cds.SetData(twoRows());
    QSignalSpy changed(&f.model, &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(&f.model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&f.model, &QAbstractItemModel::rowsRemoved);

    f.cds.Next();
    f.cds.Edit();
    f.custo->setAsFloat(10);
    QCOMPARE(changed.count(), 1);
    // Next moved the cursor from row 0 to row 1. One field was set, yet the signalled range
    // extends to column 3, the last one.
    QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 1);
    QCOMPARE(changed.at(0).at(1).toModelIndex().column(), 3);
    QCOMPARE(f.display(1, 2), QStringLiteral("10,00")); // the edit shows while editing
    f.cds.Cancel();
    QCOMPARE(f.display(1, 2), QString());

    // Insert opens the new row at the cursor's position, index 1, and pushes P2 down to index 2.
    f.cds.Insert();
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(inserted.at(0).at(1).toInt(), 1);
    QCOMPARE(f.model.rowCount(), 3);
    QCOMPARE(f.display(2, 0), QStringLiteral("P2"));
    f.cds.FieldByName(u"CDPROJETO"_s)->setAsString(u"N"_s);
    QCOMPARE(f.display(1, 0), QStringLiteral("N"));
    f.cds.Cancel();
    QCOMPARE(removed.count(), 1);
    QCOMPARE(f.model.rowCount(), 2);
    QCOMPARE(f.display(1, 0), QStringLiteral("P2"));

    // Views follow the cursor onto the new row and back.
    QSignalSpy cursor(&f.cds, &TDataSet::currentRowChanged);
    // The cursor stands on row 1, so Append moves it to index 2 and Cancel brings it back to 1,
    // giving two signals.
    f.cds.Append();
    f.cds.Cancel();
    QCOMPARE(cursor.count(), 2);
    QCOMPARE(cursor.at(0).at(0).toInt(), 2);
    QCOMPARE(cursor.at(1).at(0).toInt(), 1);

    f.cds.Append();
    f.cds.FieldByName(u"CDPROJETO"_s)->setAsString(u"N"_s);
    f.cds.Post();
    QCOMPARE(f.model.rowCount(), 3);
    QCOMPARE(f.display(2, 0), QStringLiteral("N"));
    f.cds.First();
    f.cds.Delete();
    // Two of the three removals come from cancelling the Insert and the first Append; the third is
    // this Delete. The posted row stays and causes none.
    QCOMPARE(removed.count(), 3);
    QCOMPARE(f.model.rowCount(), 2);
    QCOMPARE(f.display(0, 0), QStringLiteral("P2"));
}

void tst_DataSetModel::enableControlsResetsOnce()
{
    Fixture f;
    f.cds.SetData(twoRows());
    QSignalSpy resets(&f.model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&f.model, &QAbstractItemModel::rowsInserted);
    f.cds.DisableControls();
    f.cds.Append();
    f.cds.Post();
    f.cds.SetData(packetOf({ { "A", "A", 1.0, Variant() } }));
    f.cds.Append();
    // The views still see what they were last told.
    QCOMPARE(f.model.rowCount(), 2);
    f.cds.Post();
    f.cds.EnableControls();
    QCOMPARE(resets.count(), 1);
    QCOMPARE(inserted.count(), 0);
    // Now the count means one row from the new packet plus the one appended after it. The row
    // appended before SetData went away with the old data.
    QCOMPARE(f.model.rowCount(), 2);
    QCOMPARE(f.display(0, 1), QStringLiteral("Em Andamento"));
}

// The rows column holds the row count expected once the operation is done, not the count during
// the insert.
void tst_DataSetModel::loadOrCloseWhileInserting_data()
{
    QTest::addColumn<bool>("close");
    QTest::addColumn<int>("rows");
    QTest::newRow("load") << false << 2;
    QTest::newRow("close") << true << 0;
}

void tst_DataSetModel::loadOrCloseWhileInserting()
{
    QFETCH(bool, close);
    QFETCH(int, rows);
    Fixture f;
    f.cds.SetData(twoRows());
    f.cds.Insert();
    f.cds.FieldByName(u"CDPROJETO"_s)->setAsString(u"N"_s);
    QCOMPARE(f.model.rowCount(), 3);
    QSignalSpy resets(&f.model, &QAbstractItemModel::modelReset);
    if (close)
        f.cds.Close();
    else
        f.cds.SetData(twoRows());
    // The unposted row must disappear as part of the reset itself, with no leftover in the row
    // count.
    QCOMPARE(resets.count(), 1);
    QCOMPARE(f.model.rowCount(), rows);
    for (int r = 0; r < rows; ++r)
        QCOMPARE(f.display(r, 0), QStringLiteral("P%1").arg(r + 1));
    // Probes the first row past the end. After a load that is index 2, which was still a real row
    // while the insert was pending.
    QVERIFY(!f.model.data(f.model.index(rows, 0)).isValid());
}

void tst_DataSetModel::dataSetGone()
{
    // Allocated on the heap because a Fixture would destroy the model first, and this test needs
    // the opposite order. No fields are added by hand here.
    auto *cds = new TClientDataSet;
    cds->SetData(twoRows());
    TDataSetModel model(cds);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(model.rowCount(), 2);
    // The model and its tester are still alive, so the model has to stop using the dataset and
    // report itself empty.
    delete cds;
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.columnCount(), 0);
    QVERIFY(!model.data(model.index(0, 0)).isValid());
}

QTEST_GUILESS_MAIN(tst_DataSetModel)
#include "tst_datasetmodel.moc"
