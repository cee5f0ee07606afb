/*
 * Exercises TClientDataSet from start to finish in memory, with no server and no window. A test
 * typically builds a Variant packet, loads it with SetData, moves or edits through TField
 * pointers, and then compares rows, delta, cursor, state and recorded events. The Projects fixture
 * declares four fields and logs events as name@RecNo, while tests of undeclared tables use a bare
 * TClientDataSet. Packets arrive either straight from packetOf or through a CBOR encode and
 * decode, and both routes have to give the same table. Order matters inside a test: setup raises
 * events too, so logs and counters are cleared just before the step under test.
 */
#include "cbor.h"
#include "dataset.h"
#include "errors.h"
#include "formats.h"

#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The rows are taken by value and moved in, and p itself is moved into the Variant, so the result
// is the only holder of the packet. temporaryPacketIsMovedIn depends on that: one extra reference
// here would turn its moving case into a copying one.
Variant packetOf(const QList<PacketField> &fields, std::vector<PacketRow> rows)
{
    auto p = std::make_shared<DataPacket>();
    p->fields = fields;
    p->rows = std::move(rows);
    return Variant(std::shared_ptr<const DataPacket>(std::move(p)));
}

// Tests address these entries by position: 1 is CDPROJETO, 3 is PERCUSTO and 4 is DTINI.
// Reordering the list breaks the bad packets built from it. EXTRA is deliberately absent from the
// fixture's declared fields.
const QList<PacketField> projectFields { { u"NMPROJETO"_s, FieldKind::String, 100 },
                                         { u"CDPROJETO"_s, FieldKind::String, 10 },
                                         { u"EXTRA"_s, FieldKind::Integer, 0 },
                                         { u"PERCUSTO"_s, FieldKind::Float, 0 },
                                         { u"DTINI"_s, FieldKind::DateTime, 0 } };

// Three projects; the packet's column order differs from the declared one.
Variant threeProjects()
{
    // Cells follow projectFields, name before code. P2 has a null cost and a null date for the
    // null checks, and P3's date ends in .5, which is noon, so a time part gets tested too.
    return packetOf(projectFields,
                    { { "Alfa", "P1", qint64(1), 130.0, Variant::fromDateTime(45000) },
                      { "Beta", "P2", qint64(2), Variant(), Variant() },
                      { "Gama", "P3", qint64(3), 99.5, Variant::fromDateTime(45001.5) } });
}

// The declared fields of a project table, as a form declares them.
struct Projects
{
    // The log handlers set in the constructor capture this and the field pointers refer to fields
    // of cds, so an instance has to stay where it was built.
    TClientDataSet cds;
    TField *cd;
    TField *nm;
    TField *per;
    TField *dt;
    QStringList events;

    Projects()
    {
        // The name reappears in expected results: as the prefix of field object names, such as
        // cdsProjetoCDPROJETO, and in messages about the whole table.
        cds.setObjectName("cdsProjeto");
        // The order of these calls fixes the column numbers used later: CDPROJETO is 0, NMPROJETO
        // 1, PERCUSTO 2 and DTINI 3, in cellValue, in Data and in delta rows.
        cd = cds.AddField(u"CDPROJETO"_s, FieldKind::String, 10);
        nm = cds.AddField(u"NMPROJETO"_s, FieldKind::String, 100);
        per = cds.AddField(u"PERCUSTO"_s, FieldKind::Float);
        dt = cds.AddField(u"DTINI"_s, FieldKind::DateTime);
        // Builds a handler that notes the event with the record number at that moment, so
        // BeforeInsert on an empty table gives BeforeInsert@0. The name is kept as a bare pointer,
        // which is fine for the string literals passed below.
        auto log = [this](const char *name) {
            return [this, name](TDataSet *ds) {
                events << QStringLiteral("%1@%2").arg(QLatin1String(name)).arg(ds->RecNo());
            };
        };
        cds.AfterScroll = log("AfterScroll");
        cds.BeforeEdit = log("BeforeEdit");
        cds.AfterEdit = log("AfterEdit");
        cds.BeforeInsert = log("BeforeInsert");
        cds.AfterInsert = log("AfterInsert");
        cds.BeforePost = log("BeforePost");
        cds.AfterPost = log("AfterPost");
        cds.AfterCancel = log("AfterCancel");
    }

    QStringList codes() const
    {
        QStringList out;
        // Rows count from 0 here, whereas RecNo counts from 1. Reading by index leaves the cursor
        // and the event log alone, so tests can call this between steps.
        for (int r = 0; r < cds.rowCount(); ++r)
            out << cds.cellValue(r, 0).toString();
        return out;
    }
};

} // namespace

// Qt Test runs the private slots in declaration order, and a slot ending in _data fills the table
// of cases for the slot of the same name without the suffix. Adding a case therefore means adding
// a row there, not a new slot.
class tst_ClientDataSet : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void setDataBindsByName();
    void bindingErrorsLeaveTableAsItWas_data();
    void bindingErrorsLeaveTableAsItWas();
    void packetColumnsBecomeFields();
    void temporaryPacketIsMovedIn();
    void decodedPacketLoadsLikeABuiltOne();
    void packetByColumnLoadsLikeRows();
    void storedCellsKeepTheirValues_data();
    void storedCellsKeepTheirValues();
    void afterScrollRules();
    void editPostCancel();
    void editOnEmptyTableInserts();
    void beforeEventsAbort_data();
    void beforeEventsAbort();
    void fieldValueChecks_data();
    void fieldValueChecks();
    void textHooksAndFormats();
    void changeLog();
    void changeLogIgnoresNonChanges();
    void cancelUpdatesRestoresLoadedRows();
    void dataSourceStateChange();
    void disableControls();
    void readRowScope();
};

// Loads a packet whose columns stand in another order than the declared fields and checks that
// values land by name. Packet column 0 holds Alfa, yet it must appear in the second field,
// NMPROJETO.
void tst_ClientDataSet::setDataBindsByName()
{
    Projects p;
    QCOMPARE(p.cd->objectName(), QStringLiteral("cdsProjetoCDPROJETO"));
    QVERIFY(!p.cds.Active());
    p.cds.SetData(threeProjects());
    QVERIFY(p.cds.Active());
    QCOMPARE(p.cds.State(), TDataSetState::dsBrowse);
    QCOMPARE(p.cds.RecordCount(), 3);
    QCOMPARE(p.cds.RecNo(), 1);
    QCOMPARE(p.cd->AsString(), QStringLiteral("P1"));
    QCOMPARE(p.nm->AsString(), QStringLiteral("Alfa"));
    QCOMPARE(p.per->AsFloat(), 130.0);
    QCOMPARE(p.dt->AsDateTime(), 45000.0);
    QCOMPARE(p.cds.Fields().size(), 4); // the undeclared EXTRA is left out
    QVERIFY(!p.cds.FindField(u"EXTRA"_s));
    // Field lookup ignores case: the lower-case name must return the very same TField. An unknown
    // name throws from FieldByName, while FindField above just gives null.
    QCOMPARE(p.cds.FieldByName(u"cdprojeto"_s), p.cd);
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, p.cds.FieldByName(u"NADA"_s));
    p.cds.Last();
    QCOMPARE(p.cd->AsString(), QStringLiteral("P3"));
    // Data() hands the rows back in declared order, code first, without the undeclared EXTRA
    // column. The nulls of P2 must come back as nulls, not as zero.
    QVERIFY(p.cds.Data()
            == packetOf({ { u"CDPROJETO"_s, FieldKind::String, 10 },
                          { u"NMPROJETO"_s, FieldKind::String, 100 },
                          { u"PERCUSTO"_s, FieldKind::Float, 0 },
                          { u"DTINI"_s, FieldKind::DateTime, 0 } },
                        { { "P1", "Alfa", 130.0, Variant::fromDateTime(45000) },
                          { "P2", "Beta", Variant(), Variant() },
                          { "P3", "Gama", 99.5, Variant::fromDateTime(45001.5) } }));
}

// Supplies packets that must be refused, with the exact message for each. Those without rows fail
// on the columns alone; the others have matching columns and fail on the contents.
void tst_ClientDataSet::bindingErrorsLeaveTableAsItWas_data()
{
    QTest::addColumn<Variant>("packet");
    QTest::addColumn<QString>("message");
    QList<PacketField> missing = projectFields;
    // Index 3 is PERCUSTO. A declared field with no column is an error, unlike an extra column,
    // which is skipped.
    missing.removeAt(3);
    QTest::newRow("missing column")
        << packetOf(missing, {}) << "Campo PERCUSTO: não existe no pacote de dados recebido";
    QList<PacketField> kind = projectFields;
    kind[4].kind = FieldKind::String;
    kind[4].size = 10;
    QTest::newRow("other kind") << packetOf(
        kind, {}) << "Campo DTINI: o pacote traz o tipo string, a tabela espera datetime";
    QList<PacketField> size = projectFields;
    size[1].size = 12;
    QTest::newRow("other size") << packetOf(
        size, {}) << "Campo CDPROJETO: o pacote traz o tamanho 12, a tabela espera 10";
    QTest::newRow("not a packet") << Variant(
        "falhou") << "Tabela cdsProjeto: os dados recebidos não são um pacote de dados (texto)";
    // The first row is valid and the second is not, so a load that stored rows while checking them
    // would already have changed the table.
    QTest::newRow("cell of another kind, last row")
        << packetOf(projectFields,
                    { { "A", "P9", qint64(1), 1.0, Variant() },
                      { "B", "P8", qint64(1), "x", Variant() } })
        << "Campo PERCUSTO, linha 2: valor do tipo texto onde se espera float";
    // The code has 11 characters against a field size of 10, just one over the limit.
    QTest::newRow("text over its size")
        << packetOf(projectFields, { { "A", "P123456789X", qint64(1), 1.0, Variant() } })
        << "Campo CDPROJETO, linha 1: o texto tem 11 caracteres, mais que os 10 do campo";
    // The row has 2 values and is measured against the packet's own 5 columns, not the table's 4
    // fields.
    QTest::newRow("row of the wrong width")
        << packetOf(projectFields, { { "A", "P9" } })
        << "Tabela cdsProjeto: a linha 1 do pacote tem 2 valores para 5 campos";
}

// Puts the table in a state with something to lose, one posted change and the cursor on row 2,
// then loads a bad packet. SetData must throw and leave rows, delta, cursor, state, events and
// signals untouched.
void tst_ClientDataSet::bindingErrorsLeaveTableAsItWas()
{
    QFETCH(Variant, packet);
    QFETCH(QString, message);
    Projects p;
    TDataSource ds;
    int stateChanges = 0;
    ds.OnStateChange = [&](TDataSource *) { ++stateChanges; };
    ds.setDataSet(&p.cds);
    p.cds.SetData(threeProjects());
    p.cds.Next();
    p.cds.Edit();
    p.nm->setAsString(u"Beta alterado"_s);
    p.cds.Post();
    const Variant before = p.cds.Data();
    const Variant deltaBefore = p.cds.Delta();
    // The setup itself raised events and state changes. Clearing them here makes the empty log and
    // the zero count below speak for the failing SetData alone.
    p.events.clear();
    stateChanges = 0;
    QSignalSpy resets(&p.cds, &TDataSet::dataReset);

    try {
        p.cds.SetData(packet);
        // Reached only if the packet was accepted; QFAIL then ends the test, so the comparisons
        // below run only after the expected exception.
        QFAIL("accepted");
    } catch (const EDatabaseError &e) {
        QCOMPARE(e.Message(), message);
    }
    QVERIFY(p.cds.Data() == before);
    QVERIFY(p.cds.Delta() == deltaBefore);
    QCOMPARE(p.cds.ChangeCount(), 1);
    QCOMPARE(p.cds.RecNo(), 2);
    QCOMPARE(p.cds.State(), TDataSetState::dsBrowse);
    QCOMPARE(p.nm->AsString(), QStringLiteral("Beta alterado"));
    QCOMPARE(p.cds.Fields().size(), 4);
    QCOMPARE(p.events, QStringList());
    QCOMPARE(stateChanges, 0);
    QCOMPARE(resets.count(), 0);
}

// A table without declared fields takes them from the packet, in packet order and including EXTRA.
// Before a packet arrives there is nothing to build fields from, so Open throws.
void tst_ClientDataSet::packetColumnsBecomeFields()
{
    TClientDataSet cds;
    cds.setObjectName("cdsX");
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, cds.Open());
    cds.SetData(threeProjects());
    QCOMPARE(cds.Fields().size(), 5);
    QCOMPARE(cds.Fields().at(2)->objectName(), QStringLiteral("cdsXEXTRA"));
    QCOMPARE(cds.FieldByName(u"EXTRA"_s)->AsInteger(), 1);
    // A later packet brings its own columns.
    cds.SetData(packetOf({ { u"OUTRO"_s, FieldKind::Boolean, 0 } }, { { true } }));
    // The five fields of the first load are no longer listed, so code using an undeclared table
    // has to look its fields up again after such a load.
    QCOMPARE(cds.Fields().size(), 1);
    QVERIFY(cds.FieldByName(u"OUTRO"_s)->AsBoolean());
}

// SetData may take the rows out of a packet that nobody else holds, but must copy them when the
// packet is shared. The result has to be the same in both cases.
void tst_ClientDataSet::temporaryPacketIsMovedIn()
{
    Projects p;
    Variant shared = threeProjects();
    p.cds.SetData(Variant(shared)); // someone else holds it: copied
    // Reads the caller's own reference after the load. Had the rows been moved out of the shared
    // packet, the three rows would be missing here.
    QCOMPARE(shared.toPacket()->rows.size(), size_t(3));
    QCOMPARE(p.cds.RecordCount(), 3);
    TClientDataSet dynamic;
    dynamic.SetData(threeProjects()); // nobody else: moved, same content
    QCOMPARE(dynamic.RecordCount(), 3);
    QCOMPARE(dynamic.FieldByName(u"NMPROJETO"_s)->AsString(), QStringLiteral("Alfa"));
    // Moving works through a reordering of columns too.
    Projects q;
    q.cds.SetData(threeProjects());
    q.cds.Last();
    QCOMPARE(q.cd->AsString(), QStringLiteral("P3"));
    QCOMPARE(q.per->AsFloat(), 99.5);
}

// Sends the same packet directly and through an encode and decode, then compares the two tables.
void tst_ClientDataSet::decodedPacketLoadsLikeABuiltOne()
{
    // The decoder checks every cell, and the load then takes them as they are:
    // the table must end up the same as from a packet built in memory, an
    // integer in the float column included.
    const Variant built
        = packetOf(projectFields,
                   { { "Alfa", "P1", qint64(1), qint64(130), Variant() },
                     { "Beta", "P2", qint64(2), 99.5, Variant::fromDateTime(45001.5) } });
    Projects fromBuilt;
    fromBuilt.cds.SetData(built);
    Projects decoded;
    decoded.cds.SetData(Cbor::decode(Cbor::encode(built)));
    QCOMPARE(decoded.cds.Data(), fromBuilt.cds.Data());
    // The cell went in as the integer 130 and must come out as a Float, so later code can rely on
    // the stored type matching the field's kind.
    QCOMPARE(decoded.per->Value().type(), Variant::Type::Float);
    QCOMPARE(decoded.cd->AsString(), QStringLiteral("P1"));
    TClientDataSet dynamic;
    dynamic.SetData(Cbor::decode(Cbor::encode(built)));
    QCOMPARE(dynamic.FieldByName(u"PERCUSTO"_s)->Value().type(), Variant::Type::Float);

    // The fields are still bound and checked: a decoded packet of another
    // size fails as a built one does, and changes nothing.
    QList<PacketField> wider = projectFields;
    wider[1].size = 12;
    QVERIFY_THROWS_EXCEPTION(EDatabaseError,
                             decoded.cds.SetData(Cbor::decode(Cbor::encode(
                                 packetOf(wider, { { "X", "Y", qint64(3), 1.0, Variant() } })))));
    // The refused packet had one row, so a count of 2 shows the earlier load is still in place.
    QCOMPARE(decoded.cds.RecordCount(), 2);
}

// Compares tables loaded from a packet decoded by rows with tables loaded from the same bytes
// decoded by column, first as loaded, then after edits and after undoing them.
void tst_ClientDataSet::packetByColumnLoadsLikeRows()
{
    // Bound by name, reordered, with a text column nobody declared left out.
    QList<PacketField> fields = projectFields;
    fields.append({ u"OBS"_s, FieldKind::String, 20 });
    const QByteArray bytes = Cbor::encode(packetOf(
        fields,
        { { "Alfa", "P1", qint64(1), 130.0, Variant::fromDateTime(45000), "obs um" },
          { "Beta", "P2", qint64(2), Variant(), Variant(), Variant() },
          { "Gama", "P3", qint64(3), qint64(99), Variant::fromDateTime(45001.5), "três" } }));
    CborLimits byColumn;
    byColumn.rowsByColumn = true;
    Projects fromRows;
    fromRows.cds.SetData(Cbor::decode(bytes));
    Projects moved;
    // The decoded packet is a temporary here, so nobody else holds it. The load into copied below
    // uses one that shared still refers to, which covers the other path.
    moved.cds.SetData(Cbor::decode(bytes, byColumn));
    const Variant shared = Cbor::decode(bytes, byColumn);
    Projects copied;
    copied.cds.SetData(shared);
    QCOMPARE(moved.cds.Data(), fromRows.cds.Data());
    QCOMPARE(copied.cds.Data(), fromRows.cds.Data());
    QCOMPARE(moved.per->Value().type(), Variant::Type::Float);
    // The caller's packet keeps every column.
    QCOMPARE(shared.toPacket()->rowCount(), size_t(3));
    // Row index 2 is P3 and column 5 is OBS, which the Projects table did not take. It must still
    // be readable in the caller's packet after the load.
    QCOMPARE(shared.toPacket()->row(2).at(5), Variant("três"));
    TClientDataSet dynamic;
    dynamic.SetData(Cbor::decode(bytes, byColumn));
    // With no declared fields, EXTRA and OBS are kept too, so the whole packet must come back.
    QCOMPARE(dynamic.Data(), Cbor::decode(bytes));

    // The same edits give the same rows and the same delta either way.
    const Variant loaded = fromRows.cds.Data();
    // From P1 P2 P3, P3 gets a longer name, P2 is deleted, N1 is inserted before P1 and N2 is
    // appended, which gives N1 P1 P3 N2. Both tables go through exactly the same steps, so their
    // rows and deltas can be compared directly.
    for (Projects *t : { &fromRows, &moved }) {
        t->cds.Last();
        t->cds.Edit();
        t->nm->setAsString(u"Gama, agora com um nome mais longo"_s);
        t->cds.Post();
        t->cds.setRecNo(2);
        t->cds.Delete();
        t->cds.First();
        t->cds.Insert();
        t->cd->setAsString(u"N1"_s);
        t->per->setAsFloat(2.5);
        t->cds.Post();
        t->cds.Append();
        t->cd->setAsString(u"N2"_s);
        t->cds.Post();
    }
    QCOMPARE(moved.codes(), (QStringList { u"N1"_s, u"P1"_s, u"P3"_s, u"N2"_s }));
    // The cursor is still on N2, whose name was never set; a null text reads as an empty string.
    QCOMPARE(moved.nm->AsString(), QString());
    moved.cds.setRecNo(3);
    QCOMPARE(moved.nm->AsString(), QStringLiteral("Gama, agora com um nome mais longo"));
    QCOMPARE(moved.cds.Data(), fromRows.cds.Data());
    QCOMPARE(moved.cds.Delta(), fromRows.cds.Delta());
    // Undoing must bring back the loaded rows even though the table came from columns and has had
    // rows inserted, deleted and lengthened since.
    moved.cds.CancelUpdates();
    QCOMPARE(moved.cds.Data(), loaded);
}

// Pairs a text with a blob value and runs each pair by row and by column. The nine pairs cover
// null against empty, an embedded NUL, different character ranges and lengths on both sides of a
// limit.
void tst_ClientDataSet::storedCellsKeepTheirValues_data()
{
    QTest::addColumn<Variant>("text");
    QTest::addColumn<Variant>("bytes");
    QTest::addColumn<bool>("byColumn");
    // Around the longest length a cell keeps beside its offset.
    const qsizetype longest = (qsizetype(1) << 23);
    // The NUL cases pass their length of 3 explicitly, since a terminated string would end after
    // the first letter.
    const std::pair<const char *, std::pair<Variant, Variant>> cases[] = {
        { "null", { Variant(), Variant() } },
        { "empty, not null", { Variant(u""_s), Variant(QByteArray("")) } },
        { "embedded NUL",
          { Variant(QString::fromUtf16(u"a\0b", 3)), Variant(QByteArray("a\0b", 3)) } },
        { "non-BMP", { Variant(QString::fromUtf16(u"\U0001F600 ç")), Variant() } },
        { "Latin-1, not ASCII", { Variant(QString::fromUtf16(u"Implantação")), Variant() } },
        { "beyond Latin-1", { Variant(QString::fromUtf16(u"€ 5")), Variant() } },
        { "long, beyond Latin-1", { Variant(QString(longest + 3, u'€')), Variant() } },
        { "just under the long length",
          { Variant(QString(longest - 2, u'x')), Variant(QByteArray(longest - 2, 'y')) } },
        { "long", { Variant(QString(longest + 3, u'x')), Variant(QByteArray(longest + 3, 'y')) } },
    };
    for (const auto &[name, values] : cases) {
        for (const bool byColumn : { false, true })
            QTest::addRow("%s, %s", name, byColumn ? "by column" : "by row")
                << values.first << values.second << byColumn;
    }
}

// Puts the value under test in row 2 beside a small fixed row 1, and checks both rows after
// loading and again after edits have been undone. Damage to a neighbouring cell therefore shows as
// well.
void tst_ClientDataSet::storedCellsKeepTheirValues()
{
    QFETCH(Variant, text);
    QFETCH(Variant, bytes);
    QFETCH(bool, byColumn);
    // 1 << 25 is 33554432, well above the longest text used, 8388611 characters plus the 50 added
    // below, so the field's size check does not interfere.
    const int size = 1 << 25;
    const QList<PacketField> fields { { u"CD"_s, FieldKind::String, 2 },
                                      { u"TX"_s, FieldKind::String, size },
                                      { u"BL"_s, FieldKind::Blob, 0 } };
    const Variant packet
        = packetOf(fields, { { "P1", "antes", QByteArray("b1") }, { "P2", text, bytes } });
    CborLimits limits;
    limits.rowsByColumn = byColumn;
    TClientDataSet cds;
    cds.SetData(Cbor::decode(Cbor::encode(packet), limits));
    TField *tx = cds.FieldByName(u"TX"_s);
    TField *bl = cds.FieldByName(u"BL"_s);
    auto check = [&](const Variant &t, const Variant &b) {
        cds.setRecNo(2);
        // Null is checked separately because AsString gives an empty text for a null cell and for
        // an empty one alike.
        QCOMPARE(tx->IsNull(), t.isNull());
        QCOMPARE(tx->Value(), t);
        QCOMPARE(tx->AsString().size(), t.toString().size());
        QCOMPARE(bl->IsNull(), b.isNull());
        QCOMPARE(bl->AsBytes(), b.toBytes());
        cds.setRecNo(1);
        QCOMPARE(tx->AsString(), QStringLiteral("antes"));
        QCOMPARE(bl->AsBytes(), QByteArray("b1"));
    };
    check(text, bytes);
    QCOMPARE(cds.Data(), packet);

    // A longer text in its place, then a shorter one in the first row.
    const QString longer = text.toString() + QString(50, u'z');
    cds.setRecNo(2);
    cds.Edit();
    tx->setAsString(longer);
    bl->setAsBytes(bytes.toBytes() + "+");
    cds.Post();
    cds.First();
    cds.Edit();
    // One character replaces the five of "antes", and the euro sign lies outside Latin-1, so both
    // the length and the character range of the cell change.
    tx->setAsString(QString::fromUtf16(u"€"));
    cds.Post();
    cds.setRecNo(2);
    QCOMPARE(tx->AsString(), longer);
    QCOMPARE(bl->AsBytes(), bytes.toBytes() + "+");
    QCOMPARE(cds.ChangeCount(), 2);
    const Variant delta = cds.Delta();
    // Row 2 was edited before row 1, so its change comes first in the delta. Its old value must be
    // the text as loaded, even after the cell was overwritten.
    QCOMPARE(delta.toDelta()->changes.front().oldRow.at(1), text);

    // An insert given up leaves the rows as they were.
    cds.Insert();
    tx->setAsString(longer);
    cds.Cancel();
    QCOMPARE(cds.RecordCount(), 2);
    // Undoes both posted edits, after which the same check as right after the load has to pass
    // again.
    cds.CancelUpdates();
    check(text, bytes);
    QCOMPARE(cds.Data(), packet);
}

// Pins down when AfterScroll runs: on a load with rows and on real moves, but not when the cursor
// stays where it is.
void tst_ClientDataSet::afterScrollRules()
{
    Projects p;
    p.cds.SetData(threeProjects());
    QCOMPARE(p.events, QStringList { u"AfterScroll@1"_s });
    p.events.clear();
    p.cds.Next();
    p.cds.Next();
    // Being on the last row is not yet Eof. Only a further Next that finds no row sets it.
    QVERIFY(!p.cds.Eof());
    p.cds.Next(); // past the last row: no move, no event
    QVERIFY(p.cds.Eof());
    p.cds.First();
    QVERIFY(p.cds.Bof());
    p.cds.Prior();
    QVERIFY(p.cds.Bof());
    p.cds.setRecNo(3);
    // A move of -5 from row 3 stops at row 1 and counts as one move, so it logs a single
    // AfterScroll@1.
    p.cds.MoveBy(-5);
    QCOMPARE(p.events,
             (QStringList { u"AfterScroll@2"_s, u"AfterScroll@3"_s, u"AfterScroll@1"_s,
                            u"AfterScroll@3"_s, u"AfterScroll@1"_s }));

    // An empty load opens the table with no cursor and no event.
    p.events.clear();
    p.cds.SetData(packetOf(projectFields, {}));
    QVERIFY(p.cds.Active());
    QVERIFY(p.cds.IsEmpty());
    QCOMPARE(p.cds.RecNo(), 0);
    QVERIFY(p.cds.Bof() && p.cds.Eof());
    p.cds.Next();
    p.cds.First();
    QCOMPARE(p.events, QStringList());
    // With no current row a field reads as null instead of throwing, and the same holds after
    // Close below.
    QVERIFY(p.cd->IsNull());

    // Iterating the usual way visits each row once.
    p.cds.SetData(threeProjects());
    QStringList seen;
    // This loop works because Eof turns true only after the Next that fails. If it were true on
    // the last row already, P3 would be skipped.
    for (p.cds.First(); !p.cds.Eof(); p.cds.Next())
        seen << p.cd->AsString();
    QCOMPARE(seen, (QStringList { u"P1"_s, u"P2"_s, u"P3"_s }));

    p.cds.Close();
    QVERIFY(!p.cds.Active());
    QCOMPARE(p.cds.RecordCount(), 0);
    QVERIFY(p.cds.IsEmpty());
    QVERIFY(p.cd->IsNull());
}

// Follows the states from browse to edit or insert and back, and checks the exact events on the
// way. Cancel drops the edited values and Post keeps them.
void tst_ClientDataSet::editPostCancel()
{
    Projects p;
    p.cds.SetData(threeProjects());
    p.cds.Next();
    p.events.clear();
    p.cds.Edit();
    QCOMPARE(p.cds.State(), TDataSetState::dsEdit);
    p.nm->setAsString(u"Beta 2"_s);
    QCOMPARE(p.nm->AsString(), QStringLiteral("Beta 2"));
    p.cds.Cancel();
    QCOMPARE(p.nm->AsString(), QStringLiteral("Beta"));
    p.cds.Edit();
    p.per->setAsFloat(12.5);
    p.cds.Post();
    QCOMPARE(p.cds.State(), TDataSetState::dsBrowse);
    QCOMPARE(p.per->AsFloat(), 12.5);
    // The first three entries belong to the cancelled edit, the other four to the posted one.
    // Cancel raises only AfterCancel, and no AfterScroll appears because the cursor stays on row
    // 2.
    QCOMPARE(
        p.events,
        (QStringList { u"BeforeEdit@2"_s, u"AfterEdit@2"_s, u"AfterCancel@2"_s, u"BeforeEdit@2"_s,
                       u"AfterEdit@2"_s, u"BeforePost@2"_s, u"AfterPost@2"_s }));

    // Insert puts the new row before the current one.
    p.events.clear();
    p.cds.Insert();
    QCOMPARE(p.cds.State(), TDataSetState::dsInsert);
    QVERIFY(p.cd->IsNull());
    p.cd->setAsString(u"P9"_s);
    p.cds.Post();
    QCOMPARE(p.codes(), (QStringList { u"P1"_s, u"P9"_s, u"P2"_s, u"P3"_s }));
    QCOMPARE(p.cds.RecordCount(), 4);
    QCOMPARE(p.cd->AsString(), QStringLiteral("P9"));
    p.cds.Append();
    p.cds.Cancel();
    QCOMPARE(p.codes(), (QStringList { u"P1"_s, u"P9"_s, u"P2"_s, u"P3"_s }));
    // The cursor was on row 2 before Append. After the cancel it stays at the end, on row 4, and
    // does not go back.
    QCOMPARE(p.cds.RecNo(), 4);

    // Moving while editing posts first.
    p.cds.First();
    p.cds.Edit();
    p.nm->setAsString(u"Alfa 2"_s);
    // Next posts the pending edit before it moves, so the state is browse again and the new name
    // is kept without an explicit Post.
    p.cds.Next();
    QCOMPARE(p.cds.State(), TDataSetState::dsBrowse);
    p.cds.First();
    QCOMPARE(p.nm->AsString(), QStringLiteral("Alfa 2"));

    // Deleting the first row makes the one after it current, here P9.
    p.cds.Delete();
    QCOMPARE(p.codes(), (QStringList { u"P9"_s, u"P2"_s, u"P3"_s }));
    QCOMPARE(p.cd->AsString(), QStringLiteral("P9"));
    // Post outside edit or insert is an error, not a silent no-op.
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, p.cds.Post());
}

// Edit on an open table without rows has nothing to edit, so it becomes an insert: BeforeInsert@0
// and AfterInsert@1 run, and BeforeEdit does not.
void tst_ClientDataSet::editOnEmptyTableInserts()
{
    Projects p;
    p.cds.SetData(packetOf(projectFields, {}));
    p.events.clear();
    p.cds.Edit();
    QCOMPARE(p.cds.State(), TDataSetState::dsInsert);
    QCOMPARE(p.events, (QStringList { u"BeforeInsert@0"_s, u"AfterInsert@1"_s }));
    p.cd->setAsString(u"P1"_s);
    p.cds.Post();
    QCOMPARE(p.cds.RecordCount(), 1);
    QCOMPARE(p.cd->AsString(), QStringLiteral("P1"));
    QCOMPARE(p.cds.ChangeCount(), 1);

    TClientDataSet closed;
    closed.AddField(u"A"_s, FieldKind::Float);
    // A closed table is not opened on demand. Edit throws until Open or SetData has made it
    // active.
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, closed.Edit());
    closed.Open(); // an empty table of the declared fields
    QVERIFY(closed.Active());
    QVERIFY(closed.IsEmpty());
}

void tst_ClientDataSet::beforeEventsAbort_data()
{
    QTest::addColumn<QString>("operation");
    QTest::newRow("edit") << "edit";
    QTest::newRow("insert") << "insert";
    QTest::newRow("edit of an empty table") << "edit-empty";
    QTest::newRow("post") << "post";
}

// Calls Abort in the handler that runs before an operation and checks that EAbort reaches the
// caller with nothing changed: state, row count, change count and state notifications.
void tst_ClientDataSet::beforeEventsAbort()
{
    QFETCH(QString, operation);
    Projects p;
    p.cds.SetData(operation == QLatin1String("edit-empty") ? packetOf(projectFields, {})
                                                           : threeProjects());
    TDataSource ds;
    int stateChanges = 0;
    ds.OnStateChange = [&](TDataSource *) { ++stateChanges; };
    ds.setDataSet(&p.cds);
    p.cds.BeforeEdit = [](TDataSet *) { Abort(); };
    // Needed for the edit-empty case as well, since Edit on an empty table goes through
    // BeforeInsert.
    p.cds.BeforeInsert = [](TDataSet *) { Abort(); };
    TDataSetState expected = TDataSetState::dsBrowse;
    // Post needs an edit in progress, so the aborting BeforeEdit is removed first. After the
    // refused Post the table stays in dsEdit, letting the user correct the row and post again.
    if (operation == QLatin1String("post")) {
        p.cds.BeforePost = [](TDataSet *) { Abort(); };
        p.cds.AfterEdit = nullptr;
        p.cds.BeforeEdit = nullptr;
        p.cds.Edit();
        p.nm->setAsString(u"x"_s);
        // Entering edit has already notified the source once; the counter must not include that.
        stateChanges = 0;
        expected = TDataSetState::dsEdit;
    }
    const int count = p.cds.RecordCount();
    QVERIFY_THROWS_EXCEPTION(EAbort, [&] {
        if (operation == QLatin1String("insert"))
            p.cds.Insert();
        else if (operation == QLatin1String("post"))
            p.cds.Post();
        else
            p.cds.Edit();
    }());
    QCOMPARE(p.cds.State(), expected);
    QCOMPARE(stateChanges, 0);
    QCOMPARE(p.cds.RecordCount(), count);
    QCOMPARE(p.cds.ChangeCount(), 0);
}

// Lists values a field must refuse, with the message expected for each. The date has a valid shape
// but names a day February does not have.
void tst_ClientDataSet::fieldValueChecks_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<Variant>("value");
    QTest::addColumn<QString>("message");
    QTest::newRow("text over its size")
        << "CDPROJETO" << Variant("P1234567890")
        << "Campo CDPROJETO: o texto tem 11 caracteres, mais que os 10 permitidos";
    QTest::newRow("letters in a float")
        << "PERCUSTO" << Variant("abc") << "Campo PERCUSTO: 'abc' não é um número válido";
    QTest::newRow("bad date text")
        << "DTINI" << Variant("31/02/2024") << "Campo DTINI: '31/02/2024' não é uma data válida";
    QTest::newRow("list in a text")
        << "NMPROJETO" << Variant(VariantArray { 1 })
        << "Campo NMPROJETO: Não é possível converter um valor do tipo lista em texto";
}

// Assigning must fail outside edit whatever the value, and a bad value inside edit must leave the
// previous one in place.
void tst_ClientDataSet::fieldValueChecks()
{
    QFETCH(QString, field);
    QFETCH(Variant, value);
    QFETCH(QString, message);
    Projects p;
    p.cds.SetData(threeProjects());
    TField *f = p.cds.FieldByName(field);
    const Variant before = f->Value();
    // Outside edit no value is taken at all.
    try {
        f->setValue(Variant());
        QFAIL("accepted outside edit");
    } catch (const EDatabaseError &e) {
        QCOMPARE(
            e.Message(),
            QStringLiteral("Campo %1: a tabela não está em edição nem em inclusão").arg(field));
    }
    p.cds.Edit();
    try {
        f->setValue(value);
        QFAIL("accepted");
    } catch (const Exception &e) {
        QCOMPARE(e.Message(), message);
    }
    QVERIFY(f->Value() == before);
    // What converts cleanly is stored in the field's kind.
    p.per->setValue(Variant("12,5"));
    QCOMPARE(p.per->Value().type(), Variant::Type::Float);
    p.dt->setAsString(u"05/03/2024"_s);
    QCOMPARE(p.dt->Value().type(), Variant::Type::DateTime);
    // A blank text clears a date to null instead of failing as a bad date.
    p.dt->setAsString(u" "_s);
    QVERIFY(p.dt->IsNull());
    // The size of 10 counts characters, not UTF-16 units. A check on QString::size() would see 20
    // and refuse this text.
    p.cd->setAsString(u"😀😀😀😀😀😀😀😀😀😀"_s); // ten characters, twenty UTF-16 units
    QCOMPARE(p.cd->AsString().size(), 20);
}

// Separates the text for showing, DisplayText, from the text for editing, Text. The display format
// applies only to the former, so 130.0 gives 130,00 there and 130 in the latter.
void tst_ClientDataSet::textHooksAndFormats()
{
    Projects p;
    p.per->setDisplayFormat(u"#,###,##0.00"_s);
    p.cds.SetData(threeProjects());
    QCOMPARE(p.per->DisplayText(), QStringLiteral("130,00"));
    QCOMPARE(p.per->Text(), QStringLiteral("130"));
    QCOMPARE(p.dt->DisplayText(), QStringLiteral("15/03/2023"));
    p.cds.Next();
    QCOMPARE(p.per->DisplayText(), QString()); // null
    p.cds.Last();
    // The value 45001.5 has a time part, so it is shown with its time, while the whole number
    // 45000 above shows the date alone.
    QCOMPARE(p.dt->DisplayText(), QStringLiteral("16/03/2023 12:00:00"));

    QList<bool> displayFlags;
    // The flag tells the hook who is asking: true from DisplayText, false from Text. The hook's
    // text replaces the default entirely, so for codes other than P3 the result is empty.
    p.cd->OnGetText = [&](TField *f, QString &text, bool display) {
        displayFlags << display;
        if (f->AsString() == QLatin1String("P3"))
            text = QStringLiteral("Projeto três");
    };
    // Once set, this hook is alone responsible for storing the value. It ignores "outro", so P1
    // stays, and it turns the shown text back into the code P3.
    p.cd->OnSetText = [](TField *f, const QString &text) {
        if (text == QStringLiteral("Projeto três"))
            f->setAsString(u"P3"_s);
    };
    QCOMPARE(p.cd->DisplayText(), QStringLiteral("Projeto três"));
    QCOMPARE(p.cd->Text(), QStringLiteral("Projeto três"));
    QCOMPARE(displayFlags, (QList<bool> { true, false }));
    p.cds.First();
    QCOMPARE(p.cd->DisplayText(), QString()); // the hook left it unset
    p.cds.Edit();
    p.cd->setText(u"outro"_s);
    QCOMPARE(p.cd->Value(), Variant("P1"));
    p.cd->setText(u"Projeto três"_s);
    QCOMPARE(p.cd->Value(), Variant("P3"));
    QCOMPARE(p.nm->DisplayLabel(), QStringLiteral("NMPROJETO"));
    // A single space is kept as a label of its own; only the untouched label falls back to the
    // field name.
    p.nm->setDisplayLabel(u" "_s);
    QCOMPARE(p.nm->DisplayLabel(), QStringLiteral(" "));
}

// Checks that the log holds one net change per row, not one per Post. Later steps on a row merge
// into its entry, turn it into another kind or remove it.
void tst_ClientDataSet::changeLog()
{
    Projects p;
    p.cds.SetData(threeProjects());
    QCOMPARE(p.cds.ChangeCount(), 0);
    p.cds.Next();
    p.cds.Edit();
    p.nm->setAsString(u"Beta 2"_s);
    p.cds.Post();
    p.cds.Edit();
    p.nm->setAsString(u"Beta 3"_s); // a second change of the same row stays one change
    p.cds.Post();
    p.cds.Append();
    p.cd->setAsString(u"P4"_s);
    p.cds.Post();
    p.cds.Edit(); // an inserted row edited again is still one insert
    p.nm->setAsString(u"Novo"_s);
    p.cds.Post();
    p.cds.First();
    p.cds.Delete();
    // Five posts and one delete leave three entries: P2 modified, P4 inserted and P1 deleted, in
    // the order in which the rows were first changed.
    QCOMPARE(p.cds.ChangeCount(), 3);

    const auto delta = p.cds.Delta().toDelta();
    QVERIFY(delta);
    QCOMPARE(delta->fields.size(), 4);
    QCOMPARE(delta->fields.at(0), (PacketField { u"CDPROJETO"_s, FieldKind::String, 10 }));
    QCOMPARE(delta->changes.size(), size_t(3));
    const DeltaChange &modify = delta->changes[0];
    QCOMPARE(modify.kind, DeltaChange::Kind::Modify);
    QCOMPARE(modify.oldRow[1], Variant("Beta")); // as loaded
    QCOMPARE(modify.newRow[1], Variant("Beta 3"));
    QCOMPARE(delta->changes[1].kind, DeltaChange::Kind::Insert);
    // An insert has no old row and a delete no new row, so code reading a delta must look at the
    // kind before indexing into either.
    QVERIFY(delta->changes[1].oldRow.empty());
    QCOMPARE(delta->changes[1].newRow[0], Variant("P4"));
    QCOMPARE(delta->changes[1].newRow[1], Variant("Novo"));
    QCOMPARE(delta->changes[2].kind, DeltaChange::Kind::Delete);
    QCOMPARE(delta->changes[2].oldRow[0], Variant("P1"));
    QVERIFY(delta->changes[2].newRow.empty());
    // The delta travels as CBOR unchanged.
    QVERIFY(Cbor::decode(Cbor::encode(p.cds.Delta())) == p.cds.Delta());

    // Deleting an inserted row leaves nothing to send for it.
    p.cds.Last();
    QCOMPARE(p.cd->AsString(), QStringLiteral("P4"));
    p.cds.Delete();
    QCOMPARE(p.cds.ChangeCount(), 2);
    // Deleting a modified row sends its values as loaded.
    p.cds.First();
    QCOMPARE(p.nm->AsString(), QStringLiteral("Beta 3"));
    // With P1 gone, the first row is the modified P2. Its modify entry becomes a delete, so the
    // count stays 2, and the entry now stands after the delete of P1, at index 1.
    p.cds.Delete();
    QCOMPARE(p.cds.ChangeCount(), 2);
    const auto after = p.cds.Delta().toDelta();
    QCOMPARE(after->changes[1].kind, DeltaChange::Kind::Delete);
    QCOMPARE(after->changes[1].oldRow[1], Variant("Beta"));

    // Accepts the current rows as the new loaded state. That empties the log, and the
    // CancelUpdates below has nothing to bring back.
    p.cds.MergeChangeLog();
    QCOMPARE(p.cds.ChangeCount(), 0);
    QCOMPARE(p.cds.Delta().toDelta()->changes.size(), size_t(0));
    QCOMPARE(p.codes(), QStringList { u"P3"_s });
    p.cds.CancelUpdates(); // nothing left to undo
    QCOMPARE(p.codes(), QStringList { u"P3"_s });
}

// A change is judged by value against the row as loaded, not by whether Post ran. Posting equal
// values adds no entry, and setting the loaded name back removes the entry there was.
void tst_ClientDataSet::changeLogIgnoresNonChanges()
{
    Projects p;
    p.cds.SetData(threeProjects());
    p.cds.Edit();
    p.cd->setAsString(u"P1"_s); // same value, as a before-post handler filling keys does
    p.cds.Post();
    QCOMPARE(p.cds.ChangeCount(), 0);
    p.cds.Edit();
    p.nm->setAsString(u"Outro"_s);
    p.cds.Post();
    QCOMPARE(p.cds.ChangeCount(), 1);
    p.cds.Edit();
    p.nm->setAsString(u"Alfa"_s); // back as loaded
    p.cds.Post();
    QCOMPARE(p.cds.ChangeCount(), 0);
}

// Mixes deletes, inserts, a modification and an unfinished edit, then undoes them at once. Rows
// must return with their values and also in their loaded order.
void tst_ClientDataSet::cancelUpdatesRestoresLoadedRows()
{
    Projects p;
    p.cds.SetData(threeProjects());
    const Variant loaded = p.cds.Data();
    p.cds.setRecNo(2);
    p.cds.Delete(); // P2
    p.cds.First();
    p.cds.Insert();
    p.cd->setAsString(u"N1"_s);
    p.cds.Post(); // N1 P1 P3
    p.cds.Last();
    p.cds.Edit();
    p.per->setAsFloat(1.0);
    p.cds.Post();
    p.cds.Append();
    p.cd->setAsString(u"N2"_s);
    p.cds.Post(); // N1 P1 P3* N2
    p.cds.setRecNo(2);
    p.cds.Delete(); // N1 P3* N2
    // The delete left P3 current, so this edit is on P3 and is still open when CancelUpdates is
    // called, which has to drop it too.
    p.cds.Edit();
    p.nm->setAsString(u"em edição"_s);
    QCOMPARE(p.codes(), (QStringList { u"N1"_s, u"P3"_s, u"N2"_s }));
    // The five are P2 and P1 deleted, N1 and N2 inserted, and P3 modified. The open edit of the
    // name has not been posted and adds nothing.
    QCOMPARE(p.cds.ChangeCount(), 5);

    QSignalSpy resets(&p.cds, &TDataSet::dataReset);
    p.cds.CancelUpdates();
    QCOMPARE(p.cds.State(), TDataSetState::dsBrowse);
    QCOMPARE(p.cds.ChangeCount(), 0);
    QVERIFY(p.cds.Data() == loaded);
    // Views are told once to reread the table, not once for each undone change.
    QCOMPARE(resets.count(), 1);
    // Which row becomes current is left open; it only has to be a valid one.
    QVERIFY(p.cds.RecNo() >= 1 && p.cds.RecNo() <= 3);
}

// A TDataSource reports its data set's state and calls OnStateChange on each change. The second
// half checks both orders of destruction, source first and data set first.
void tst_ClientDataSet::dataSourceStateChange()
{
    Projects p;
    // Created on the heap so the test can delete it while the data set still lives.
    auto *ds = new TDataSource;
    QList<TDataSetState> seen;
    ds->OnStateChange = [&](TDataSource *s) { seen << s->State(); };
    QCOMPARE(ds->State(), TDataSetState::dsInactive);
    ds->setDataSet(&p.cds);
    p.cds.SetData(threeProjects());
    p.cds.Edit();
    p.cds.Cancel();
    p.cds.Insert();
    p.cds.Post();
    p.cds.Close();
    // Attaching a closed table gave no call, as the list starts at the load. The six entries match
    // SetData, Edit, Cancel, Insert, Post and Close.
    QCOMPARE(seen,
             (QList<TDataSetState> { TDataSetState::dsBrowse, TDataSetState::dsEdit,
                                     TDataSetState::dsBrowse, TDataSetState::dsInsert,
                                     TDataSetState::dsBrowse, TDataSetState::dsInactive }));
    // A handler's error reaches the caller of the operation.
    ds->OnStateChange = [](TDataSource *) { throw EMensErro(u"falhou"_s); };
    QVERIFY_THROWS_EXCEPTION(EMensErro, p.cds.SetData(threeProjects()));
    ds->OnStateChange = nullptr;
    delete ds; // the data set forgets it
    // Closing changes the state after the source is gone, which would reach a dangling pointer if
    // the data set still kept it.
    p.cds.Close();
    QVERIFY(!p.cds.Active());

    // A source outliving its data set reads as inactive.
    TDataSource orphan;
    {
        TClientDataSet gone;
        gone.AddField(u"A"_s, FieldKind::Float);
        orphan.setDataSet(&gone);
        gone.Open();
        QCOMPARE(orphan.State(), TDataSetState::dsBrowse);
    }
    QCOMPARE(orphan.State(), TDataSetState::dsInactive);
}

// DisableControls holds back the signals to views while the table goes on working. Calls nest, so
// two disables need two enables.
void tst_ClientDataSet::disableControls()
{
    Projects p;
    p.cds.SetData(threeProjects());
    QSignalSpy resets(&p.cds, &TDataSet::dataReset);
    QSignalSpy rows(&p.cds, &TDataSet::rowChanged);
    QSignalSpy inserted(&p.cds, &TDataSet::rowInserted);
    QSignalSpy current(&p.cds, &TDataSet::currentRowChanged);
    p.events.clear();
    p.cds.DisableControls();
    p.cds.DisableControls();
    QVERIFY(p.cds.ControlsDisabled());
    p.cds.Next();
    p.cds.Edit();
    p.nm->setAsString(u"x"_s);
    p.cds.Post();
    p.cds.Append();
    p.cds.Cancel();
    p.cds.SetData(threeProjects());
    p.cds.EnableControls();
    // The first enable only undoes the inner disable, so nothing is sent yet.
    QCOMPARE(resets.count(), 0);
    p.cds.EnableControls();
    QVERIFY(!p.cds.ControlsDisabled());
    // Two loads' worth of work ends in a single reset, and the row changes made meanwhile are not
    // sent one by one. Views thus have to reread the table on a reset.
    QCOMPARE(resets.count(), 1);
    QCOMPARE(rows.count(), 0);
    QCOMPARE(inserted.count(), 0);
    QCOMPARE(current.count(), 1);
    // Events still run: handlers depend on them.
    QVERIFY(p.events.contains(u"AfterScroll@2"_s));
    QVERIFY(p.events.contains(u"AfterPost@2"_s));
}

// A ReadRowScope makes fields read from a given row, counted from 0, without moving the cursor or
// raising AfterScroll. Views can paint any row this way.
void tst_ClientDataSet::readRowScope()
{
    Projects p;
    p.cds.SetData(threeProjects());
    QStringList hookRows;
    // Reads a second field from inside the hook, which shows that the scope covers the whole table
    // and not just the field being asked for.
    p.cd->OnGetText
        = [&](TField *f, QString &text, bool) { text = f->AsString() + u"/"_s + p.nm->AsString(); };
    p.events.clear();
    {
        TDataSet::ReadRowScope scope(&p.cds, 2);
        QCOMPARE(p.cd->DisplayText(), QStringLiteral("P3/Gama"));
        {
            // Scopes nest: row 1 is P2, with a null cost, and when this one ends reading goes back
            // to row 2, where the cost is 99.5.
            TDataSet::ReadRowScope inner(&p.cds, 1);
            QCOMPARE(p.per->IsNull(), true);
        }
        QCOMPARE(p.per->AsFloat(), 99.5);
        // Row 7 does not exist. Fields then read as null, the same as with no current row.
        TDataSet::ReadRowScope outside(&p.cds, 7);
        QVERIFY(p.cd->IsNull());
    }
    QCOMPARE(p.cds.RecNo(), 1);
    QCOMPARE(p.cd->DisplayText(), QStringLiteral("P1/Alfa"));
    QCOMPARE(p.events, QStringList());
    // A view painting the row being edited sees the edit buffer.
    p.cds.Edit();
    p.nm->setAsString(u"Alfa editado"_s);
    // Row 0 is the one being edited, so the unposted name must be seen. The scope is declared
    // after p and so ends before the data set is destroyed.
    TDataSet::ReadRowScope scope(&p.cds, 0);
    QCOMPARE(p.nm->AsString(), QStringLiteral("Alfa editado"));
}

// The guiless main creates only a QCoreApplication, so the tests run without a display. The moc
// file is included below because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(tst_ClientDataSet)
#include "tst_clientdataset.moc"
