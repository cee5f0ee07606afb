/*
 * Calls the remote data module's methods on real SQLite, PostgreSQL and Firebird databases and
 * checks the packets, messages and stored rows that result. The databases are created and filled
 * once; before each data row init selects the driver and puts the notes back to a known state. A
 * test builds its arguments, passes them through call(), unwraps the reply with data() or error(),
 * and reads cells with column() or at(). Project rows are shared by all tests, so a test that adds
 * some must remove them: expected lists and the count of 8 rely on it. The analysis date is fixed,
 * which keeps every delay computed from it constant.
 */
#include "bulkload.h"
#include "cbor.h"
#include "datapacket.h"
#include "fbtest.h"
#include "pgcursor.h"
#include "pgtest.h"
#include "rdmancritproj.h"
#include "rdmtestdb.h"
#include "resultenvelope.h"
#include "selectiontext.h"
#include "sqlcells.h"
#include "sqlvalues.h"
#include "statementcache.h"

#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QThread>

#include <bit>
#include <ctime>

#include <latch>
#include <memory>
#include <thread>

using namespace Qt::StringLiterals;

// Lets a DeltaChange travel through a test table's column, which stores its values as QVariant.
Q_DECLARE_METATYPE(DeltaChange)

namespace {

// Delays are counted up to this day, so moving it changes the expected percentages: P01, planned
// to end on 2025-03-31, is 91 days late on it.
const QDate today(2025, 6, 30);

// Midnight of a day as an OLE date, a count of days from 1899-12-30. 1899-12-31 gives 1.0, and the
// time of day would be the fraction, so the results here are whole numbers.
double ole(int y, int m, int d)
{
    return SqlValues::oleFromDateTime(QDateTime(QDate(y, m, d), QTime(0, 0)));
}

// A Null that still carries the type of bytes, so the driver binds it as a binary Null and not as
// one of text or of no type.
QVariant nullBytes()
{
    return QVariant(QMetaType(QMetaType::QByteArray));
}

// Writes the fields as "name kind size" joined by commas, for example "CDFILIAL string 4, NMFILIAL
// string 30". A single comparison then covers names, kinds, sizes and order, and a failure prints
// both lists.
QString describe(const QList<PacketField> &fields)
{
    QStringList parts;
    for (const PacketField &f : fields)
        parts << QStringLiteral("%1 %2 %3").arg(f.name, fieldKindName(f.kind)).arg(f.size);
    return parts.join(QStringLiteral(", "));
}

// Null when the reply is a failure, so callers check the packet they get before reading it.
// GetRespAtiv answers without an envelope and must not be passed through here.
Variant data(const Variant &reply)
{
    const Envelope::Parts parts = Envelope::read(reply);
    return parts.ok ? parts.data : Variant();
}

// Empty for anything but a failure, a raw answer included.
QString error(const Variant &reply)
{
    return Envelope::isFailure(reply) ? Envelope::read(reply).error : QString();
}

// One column as text, top to bottom, with marks for a missing packet and for Null so that neither
// passes for an empty text. The name must be one of the packet's fields, as its index is used
// unchecked.
QStringList column(const std::shared_ptr<const DataPacket> &p, const QString &name)
{
    QStringList values;
    if (!p)
        return { QStringLiteral("<no packet>") };
    const int i = p->indexOf(name);
    for (const PacketRow &row : p->rowValues())
        values << (row[size_t(i)].isNull() ? QStringLiteral("<null>") : row[size_t(i)].toString());
    return values;
}

// A single cell with its type kept, unlike column(), which turns everything into text. Row and
// name must both exist in the packet.
Variant at(const std::shared_ptr<const DataPacket> &p, int row, const QString &name)
{
    return p->row(size_t(row))[size_t(p->indexOf(name))];
}

// The filter of GetProjeto in its 22 wire arguments; defaults: everything.
struct Filter
{
    // Branch 0001 holds every project of the fixture but P07, so a default filter returns seven of
    // the eight.
    QString branch = QStringLiteral("0001");
    // Zero stands for a date left open: a period can have only a start or only an end. Both count
    // only when allDates is not "T".
    double from = 0, to = 0;
    QString allDates = QStringLiteral("T");
    // The list is written as quoted codes, such as 'GER1','GER2'. While the marker is "T" the list
    // is ignored; with an empty marker and an empty list nothing matches.
    QString managers, allManagers = QStringLiteral("T");
    // All five situations. Taking a code out of the set sends an empty text in its place, which
    // leaves those projects out of the answer.
    QStringList situations { QStringLiteral("A"), QStringLiteral("P"), QStringLiteral("C"),
                             QStringLiteral("S"), QStringLiteral("E") };
    QStringList types { QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                        QStringLiteral("4"), QStringLiteral("5") };
    QString group;
    // Works as the managers do: a quoted list and a marker that overrides it.
    QString clients, allClients = QStringLiteral("T");
    QStringList sizes { QStringLiteral("P"), QStringLiteral("M"), QStringLiteral("G") };

    // Lays the filter out in the order the method expects, counted from 0: branch 0, period 1 to
    // 3, managers 4 and 5, situations A, P and C at 6 to 8, types 9 to 13, situations S and E at
    // 14 and 15, group 16, clients 17 and 18, sizes 19 to 21. Other tests replace single arguments
    // by these positions, so the order here must not change without them.
    VariantArray args() const
    {
        // Each choice has its own place on the wire and carries its code or an empty text. With
        // types 3 and 5, places 9 to 13 become "", "", "3", "", "5"; the order within the set does
        // not matter.
        auto has = [](const QStringList &set, const char *code) {
            return set.contains(QLatin1String(code)) ? QString::fromLatin1(code) : QString();
        };
        return { branch,
                 Variant::fromDateTime(from),
                 Variant::fromDateTime(to),
                 allDates,
                 managers,
                 allManagers,
                 has(situations, "A"),
                 has(situations, "P"),
                 has(situations, "C"),
                 has(types, "1"),
                 has(types, "2"),
                 has(types, "3"),
                 has(types, "4"),
                 has(types, "5"),
                 has(situations, "S"),
                 has(situations, "E"),
                 group,
                 clients,
                 allClients,
                 has(sizes, "P"),
                 has(sizes, "M"),
                 has(sizes, "G") };
    }
};

// A delta with its fields and no change yet. The rows built by modify() and insert() list their
// values in this same order, the note first and then the three key fields, so the two must be
// altered together.
std::shared_ptr<DeltaPacket> noteDelta()
{
    auto d = std::make_shared<DeltaPacket>();
    d->fields = { { QStringLiteral("DSSOLUCMONIPROJ"), FieldKind::Blob, 0 },
                  { QStringLiteral("CDFILIAL"), FieldKind::String, 4 },
                  { QStringLiteral("NRTAREFA"), FieldKind::String, 10 },
                  { QStringLiteral("NRPLATIVTARE"), FieldKind::String, 5 } };
    return d;
}

// The key is the same in the old and the new row. The value in before is what the client claims to
// have loaded; the save compares it with the stored note to notice that somebody else changed it.
DeltaChange modify(const char *task, const char *activity, const Variant &before,
                   const Variant &after)
{
    return { DeltaChange::Kind::Modify,
             { before, QStringLiteral("0001"), task, activity },
             { after, QStringLiteral("0001"), task, activity } };
}

// An insert has no old row, which claims that the entry has no note yet.
DeltaChange insert(const char *task, const char *activity, const Variant &note)
{
    return { DeltaChange::Kind::Insert, {}, { note, QStringLiteral("0001"), task, activity } };
}

} // namespace

// QtTest runs the slots in the order declared here, once per driver, and a slot ending in _data
// fills the table for the one it is named after. The private members hold one database and one
// connection per driver, and db() picks among them.
class tst_RdmAnCritProj : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase_data();
    void initTestCase();
    void init();
    void cleanupTestCase();

    void packetFields_data();
    void packetFields();
    void getVdFilial_data();
    void getVdFilial();
    void projectFilter_data();
    void projectFilter();
    void projectFilterRefused_data();
    void projectFilterRefused();
    void projectDerivedColumns();
    void datesIgnoreLocalTime();
    void cellsStopOnFailure();
    void cursorReadsInBatches();
    void binaryCellsReadAsText_data();
    void binaryCellsReadAsText();
    void binaryCellsRefuseUnknownTypes();
    void streamedAnswerIsTheWholeOne();
    void cellsReadNumbers_data();
    void cellsReadNumbers();
    void keptStatements();
    void serviceRequests_data();
    void serviceRequests();
    void indicators();
    void indicatorsUnknownProject();
    void monitoring();
    void respAtiv();
    void respAtivTextOnFailure();
    void saveNote_data();
    void saveNote();
    void saveRefused_data();
    void saveRefused();
    void saveIsOneTransaction();
    void concurrentSavesConflict();
    void lastFilterStoredAndReplaced();
    void lastFilterBesideAnotherWriter_data();
    void lastFilterBesideAnotherWriter();
    void wrongArguments_data();
    void wrongArguments();
    void injection_data();
    void injection();
    void methodDescriptors();
    void unreachableDatabase_data();
    void unreachableDatabase();

private:
    Variant call(const QString &method, const VariantArray &args,
                 const QString &op = QStringLiteral("GER1"));
    // Returns the member itself, not a copy, since CallContext and the helpers take the connection
    // as it is and one test closes and opens it again.
    QSqlDatabase &db();
    void fill(QSqlDatabase &db);
    void resetNotes(QSqlDatabase &db);
    // The bytes alone cannot tell a missing row from an empty or Null note, so tests that care
    // about the difference pass exists.
    QByteArray storedNote(const char *task, const char *activity, bool *exists = nullptr);
    int projectCount();

    // The module takes the current date from a function, so the tests can hand it the fixed day
    // instead of the clock's.
    RdmAnCritProj m_module { [] { return today; } };
    TestDatabase m_sqlite, m_pg, m_fb;
    QSqlDatabase m_sqliteDb, m_pgDb, m_fbDb;
    bool m_havePg = false, m_haveFb = false;
    // Why a server is not used, kept from the start so that init can give the reason each time it
    // skips.
    QString m_pgWhy, m_fbWhy;
    QString m_driver;
};

// Rows of initTestCase_data are global in QtTest: every test runs once for each, and the driver is
// read with QFETCH_GLOBAL.
void tst_RdmAnCritProj::initTestCase_data()
{
    QTest::addColumn<QString>("driver");
    QTest::newRow("sqlite") << QStringLiteral("QSQLITE");
    QTest::newRow("postgresql") << QStringLiteral("QPSQL");
    QTest::newRow("firebird") << QStringLiteral("QIBASE");
}

// SQLite always takes part; the two servers only when wanted. A server that is wanted but cannot
// make its database fails the run here and is not skipped. The schema has to be in place before
// the connection is opened and filled.
void tst_RdmAnCritProj::initTestCase()
{
    QString error;
    QVERIFY2(m_sqlite.create(QStringLiteral("QSQLITE"), &error), qPrintable(error));
    initDatabase(m_sqlite.settings(), {});
    m_sqliteDb = openDatabase(m_sqlite.settings(), QStringLiteral("rdm-sqlite"));
    fill(m_sqliteDb);

    // The answer is remembered, not acted on here: a skip at this point would drop the other
    // drivers' tests as well.
    m_havePg = TestDatabase::postgresWanted(&m_pgWhy);
    if (m_havePg) {
        QVERIFY2(m_pg.create(QStringLiteral("QPSQL"), &error), qPrintable(error));
        initDatabase(m_pg.settings(), {});
        m_pgDb = openDatabase(m_pg.settings(), QStringLiteral("rdm-pg"));
        fill(m_pgDb);
    }
    m_haveFb = TestDatabase::firebirdWanted(&m_fbWhy);
    if (m_haveFb) {
        QVERIFY2(m_fb.create(QStringLiteral("QIBASE"), &error), qPrintable(error));
        initDatabase(m_fb.settings(), {});
        m_fbDb = openDatabase(m_fb.settings(), QStringLiteral("rdm-fb"));
        fill(m_fbDb);
    }
}

// Runs before every data row. The skips come before db() is used, because the connection of a
// server left out was never opened.
void tst_RdmAnCritProj::init()
{
    QFETCH_GLOBAL(QString, driver);
    m_driver = driver;
    if (driver == u"QPSQL" && !m_havePg)
        MQA_SKIP_WITHOUT_PG(m_pgWhy);
    if (driver == u"QIBASE" && !m_haveFb)
        MQA_SKIP_WITHOUT_FB(m_fbWhy);
    // Each test meets the same two notes, whatever the one before it saved, changed or left half
    // done.
    resetNotes(db());
}

// The order matters: close the connections, let go of the handles, remove the names, and only then
// drop the databases, as a server can refuse to drop one that is in use.
void tst_RdmAnCritProj::cleanupTestCase()
{
    m_sqliteDb.close();
    m_pgDb.close();
    m_fbDb.close();
    // Qt warns and leaves queries unusable when a connection is removed while a handle to it
    // lives, and these members are such handles.
    m_sqliteDb = m_pgDb = m_fbDb = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("rdm-sqlite"));
    QSqlDatabase::removeDatabase(QStringLiteral("rdm-pg"));
    QSqlDatabase::removeDatabase(QStringLiteral("rdm-fb"));
    m_pg.drop();
    m_fb.drop();
}

// Follows m_driver, which init sets, so it has a meaning only inside a test and not in
// initTestCase. Any name but the two servers' gives SQLite.
QSqlDatabase &tst_RdmAnCritProj::db()
{
    return m_driver == u"QPSQL" ? m_pgDb : m_driver == u"QIBASE" ? m_fbDb : m_sqliteDb;
}

// Builds a new context for each call, so no operator or stream is carried over from an earlier
// one. GER1 is the usual operator because he manages the projects whose notes are saved; refusals
// pass another.
Variant tst_RdmAnCritProj::call(const QString &method, const VariantArray &args, const QString &op)
{
    CallContext ctx { op, QStringLiteral("0001"), db() };
    return callMethod(m_module, method, args, ctx);
}

// Prepares one statement and runs it for each row, so a row must list its values in the order of
// columns. Two columns of FILIAL give "INSERT INTO FILIAL (CDFILIAL,NMFILIAL) VALUES (?,?)". A
// failed check here returns from this function only: the test is marked as failed, but the caller
// goes on.
static void insertRows(QSqlDatabase &db, const QString &table, const QStringList &columns,
                       const QList<QVariantList> &rows)
{
    QSqlQuery q(db);
    const QString sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                            .arg(table, columns.join(u','),
                                 QStringList(columns.size(), QStringLiteral("?")).join(u','));
    QVERIFY2(q.prepare(sql), qPrintable(q.lastError().text()));
    for (const QVariantList &row : rows) {
        for (int i = 0; i < row.size(); ++i)
            q.bindValue(i, row.at(i));
        QVERIFY2(q.exec(), qPrintable(table + QStringLiteral(": ") + q.lastError().text()));
    }
}

// Two branches; in 0001 one project per situation and type, late, early,
// on time, without plan or dates, and a client code with a quote in it.
void tst_RdmAnCritProj::fill(QSqlDatabase &db)
{
    // Rows that name another table's code go in after that table, since the SQLite connection
    // enforces foreign keys: branches first, then groups, operators and clients, then projects,
    // and last what hangs from the projects.
    insertRows(db, QStringLiteral("FILIAL"),
               { QStringLiteral("CDFILIAL"), QStringLiteral("NMFILIAL") },
               { { QStringLiteral("0001"), QStringLiteral("Campinas") },
                 { QStringLiteral("0002"), QStringLiteral("Natal") } });
    // G1 and G2 are both in use, while the filter tests ask for G9 as a code that no row has.
    insertRows(db, QStringLiteral("GRUPOPROJETO"),
               { QStringLiteral("CDGRUPOPROJ"), QStringLiteral("NMGRUPOPROJ") },
               { { QStringLiteral("G1"), QStringLiteral("Sistemas") },
                 { QStringLiteral("G2"), QStringLiteral("Redes") } });
    // GER1 and GER2 manage projects of branch 0001 and GER3 belongs to 0002, which the refused
    // saves need. ANA1 manages nothing and is only responsible for requests.
    insertRows(db, QStringLiteral("OPERADOR"),
               { QStringLiteral("CDOPERADOR"), QStringLiteral("NMOPERADOR"),
                 QStringLiteral("IDOPERATIVO"), QStringLiteral("CDFILIAL") },
               { { QStringLiteral("GER1"), QStringLiteral("Ana Gerente"), QStringLiteral("A"),
                   QStringLiteral("0001") },
                 { QStringLiteral("GER2"), QStringLiteral("Bruno Gerente"), QStringLiteral("A"),
                   QStringLiteral("0001") },
                 { QStringLiteral("GER3"), QStringLiteral("Carla Gerente"), QStringLiteral("A"),
                   QStringLiteral("0002") },
                 { QStringLiteral("ANA1"), QStringLiteral("Davi Analista"), QStringLiteral("A"),
                   QStringLiteral("0001") } });
    // One client of each size, and a second medium one whose code holds a quote, so that a list of
    // clients has to undo the doubled quote to find P06.
    insertRows(
        db, QStringLiteral("CLIENTE"),
        { QStringLiteral("CDCLIENTE"), QStringLiteral("NMFANTCLIE"),
          QStringLiteral("IDPORTECLIE") },
        { { QStringLiteral("C1"), QStringLiteral("Padaria Pequena"), QStringLiteral("P") },
          { QStringLiteral("C2"), QStringLiteral("Loja Média"), QStringLiteral("M") },
          { QStringLiteral("C3"), QStringLiteral("Indústria Grande"), QStringLiteral("G") },
          { QStringLiteral("CLI'Q"), QStringLiteral("D'Ávila Comércio"), QStringLiteral("M") } });
    // Every project row below follows this order. The dates are opening, planned start, planned
    // end and conclusion; after them come planned and actual effort, planned and actual cost, and
    // the completion.
    const QStringList cols { QStringLiteral("CDFILIAL"),       QStringLiteral("CDPROJETO"),
                             QStringLiteral("NMPROJETO"),      QStringLiteral("IDSITPROJETO"),
                             QStringLiteral("IDTPPROJETO"),    QStringLiteral("CDGRUPOPROJ"),
                             QStringLiteral("CDCLIENTE"),      QStringLiteral("CDOPERESPRJ"),
                             QStringLiteral("DTABERPROJ"),     QStringLiteral("DTINIPLANPRJ"),
                             QStringLiteral("DTFIMPLANPRJ"),   QStringLiteral("DTCONCPROJ"),
                             QStringLiteral("QTESFPREVPRJ"),   QStringLiteral("QTESFREALPRJ"),
                             QStringLiteral("VRCUSTOPLANPRJ"), QStringLiteral("VRCUSTOREALPRJ"),
                             QStringLiteral("VRPERCONCPRJ") };
    // A Null typed as text, for P04, which has no group: it appears while the group is left open
    // and in no group's own list.
    const QVariant noGroup(QMetaType(QMetaType::QString));
    insertRows(
        db, QStringLiteral("PROJETO"), cols,
        {
            { QStringLiteral("0001"), QStringLiteral("P01"), QStringLiteral("Implantação fiscal"),
              QStringLiteral("A"), QStringLiteral("1"), QStringLiteral("G1"), QStringLiteral("C1"),
              QStringLiteral("GER1"), sqlDate("2024-12-20"), sqlDate("2025-01-01"),
              sqlDate("2025-03-31"), sqlDate(nullptr), 1250.5, 1000.25, 200.0, 250.0, 60.0 },
            { QStringLiteral("0001"), QStringLiteral("P02"), QStringLiteral("Portal de vendas"),
              QStringLiteral("P"), QStringLiteral("2"), QStringLiteral("G1"), QStringLiteral("C2"),
              QStringLiteral("GER2"), sqlDate("2025-06-01"), sqlDate("2025-07-01"),
              sqlDate("2025-12-31"), sqlDate(nullptr), 100.0, nul(), 0.0, 250.0, 0.0 },
            { QStringLiteral("0001"), QStringLiteral("P03"), QStringLiteral("Rede das lojas"),
              QStringLiteral("C"), QStringLiteral("3"), QStringLiteral("G2"), QStringLiteral("C3"),
              QStringLiteral("GER1"), sqlDate("2025-01-15"), sqlDate("2025-02-01"),
              sqlDate("2025-04-30"), sqlDate("2025-04-20"), nul(), nul(), nul(), nul(), 100.0 },
            { QStringLiteral("0001"), QStringLiteral("P04"), QStringLiteral("Folha de pagamento"),
              QStringLiteral("S"), QStringLiteral("4"), noGroup, QStringLiteral("C1"),
              QStringLiteral("GER2"), sqlDate("2024-09-01"), sqlDate("2024-10-01"),
              sqlDate("2024-12-31"), sqlDate(nullptr), 80.0, 40.0, 1000.0, 500.0, 40.0 },
            { QStringLiteral("0001"), QStringLiteral("P05"), QStringLiteral("Aplicativo de campo"),
              QStringLiteral("E"), QStringLiteral("5"), QStringLiteral("G2"), QStringLiteral("C2"),
              QStringLiteral("GER1"), sqlDate("2025-02-01"), sqlDate("2025-03-01"),
              sqlDate("2025-05-31"), sqlDate(nullptr), 10.0, 5.0, 10.0, 5.0, 10.0 },
            { QStringLiteral("0001"), QStringLiteral("P06"), QStringLiteral("Contratos"),
              QStringLiteral("A"), QStringLiteral("1"), QStringLiteral("G1"),
              QStringLiteral("CLI'Q"), QStringLiteral("GER1"), sqlDate("2025-05-01"),
              sqlDate("2025-05-15"), sqlDate("2025-08-15"), sqlDate(nullptr), 10.0, 2.0, 10.0, 2.0,
              20.0 },
            { QStringLiteral("0002"), QStringLiteral("P07"), QStringLiteral("Frota de Natal"),
              QStringLiteral("A"), QStringLiteral("1"), QStringLiteral("G1"), QStringLiteral("C1"),
              QStringLiteral("GER3"), sqlDate("2024-12-01"), sqlDate("2025-01-01"),
              sqlDate("2025-02-01"), sqlDate(nullptr), 10.0, 2.0, 10.0, 2.0, 20.0 },
            { QStringLiteral("0001"), QStringLiteral("P08"), QStringLiteral("Sem datas"),
              QStringLiteral("A"), QStringLiteral("2"), QStringLiteral("G1"), QStringLiteral("C1"),
              QStringLiteral("GER1"), sqlDate(nullptr), sqlDate(nullptr), sqlDate(nullptr),
              sqlDate(nullptr), nul(), nul(), nul(), nul(), nul() },
        });
    // Two requests of P01 with plain ratios: the first spent 15 of 10 hours and 150 of 100 in
    // cost, the second 4 of 8 hours and nothing of a zero cost. The second is planned to end on
    // 2025-07-31, after the analysis date, so it is not late.
    insertRows(db, QStringLiteral("SOLICITACAO"),
               { QStringLiteral("CDFILIAL"), QStringLiteral("CDPROJETO"),
                 QStringLiteral("NRSOLICITACAO"), QStringLiteral("DSSOLICITACAO"),
                 QStringLiteral("IDTPSOLICITACAO"), QStringLiteral("CDOPERESPSOL"),
                 QStringLiteral("VRPERCONCSOL"), QStringLiteral("QTESFPREVSOL"),
                 QStringLiteral("QTESFREALSOL"), QStringLiteral("VRCUSTOPLANSOL"),
                 QStringLiteral("VRCUSTOREALSOL"), QStringLiteral("DTINIPLANSOL"),
                 QStringLiteral("DTFINITCRPRJ"), QStringLiteral("DTENCESOLI") },
               { { QStringLiteral("0001"), QStringLiteral("P01"), QStringLiteral("001"),
                   QStringLiteral("Ajuste fiscal"), QStringLiteral("1"), QStringLiteral("ANA1"),
                   100.0, 10.0, 15.0, 100.0, 150.0, sqlDate("2025-01-10"), sqlDate("2025-01-20"),
                   sqlDate("2025-01-23") },
                 { QStringLiteral("0001"), QStringLiteral("P01"), QStringLiteral("002"),
                   QStringLiteral("Relatório de vendas"), QStringLiteral("2"),
                   QStringLiteral("ANA1"), 50.0, 8.0, 4.0, 0.0, 0.0, sqlDate("2025-07-01"),
                   sqlDate("2025-07-31"), sqlDate(nullptr) } });
    // Only P01 has baselines, so that P03 can show what the indicators return without any.
    insertRows(db, QStringLiteral("BASELINEPR"),
               { QStringLiteral("CDFILIAL"), QStringLiteral("CDPROJETO"),
                 QStringLiteral("NRBASELINEPR"), QStringLiteral("VRQUALIDADE"),
                 QStringLiteral("VRVARESCOPO"), QStringLiteral("QTSOLENTR"),
                 QStringLiteral("IDSTATUS") },
               { { QStringLiteral("0001"), QStringLiteral("P01"), QStringLiteral("001"), 95.5, 3.0,
                   12.0, QStringLiteral("N") },
                 { QStringLiteral("0001"), QStringLiteral("P01"), QStringLiteral("002"), 88.0, -2.5,
                   4.0, QStringLiteral("U") } });
    insertRows(db, QStringLiteral("QUALIFPROC"),
               { QStringLiteral("CDQUALIFPROC"), QStringLiteral("NMQUALIFPROC") },
               { { QStringLiteral("Q1"), QStringLiteral("Desenvolvimento") } });
    // T1 belongs to P01 and T2 to P03. Both projects are managed by GER1, so he may save the notes
    // of either task.
    insertRows(db, QStringLiteral("TAREFA"),
               { QStringLiteral("CDFILIAL"), QStringLiteral("NRTAREFA"),
                 QStringLiteral("CDPROJETO"), QStringLiteral("NMTAREFA") },
               { { QStringLiteral("0001"), QStringLiteral("T1"), QStringLiteral("P01"),
                   QStringLiteral("Cálculo") },
                 { QStringLiteral("0001"), QStringLiteral("T2"), QStringLiteral("P03"),
                   QStringLiteral("Cabeamento") } });
    // The later activity 00002 goes in before 00001, so the test of the monitoring list passes
    // only if the answer is sorted and not given in the order stored. 00002 has neither time nor
    // justification, to show the Nulls.
    insertRows(db, QStringLiteral("PLATIVTARE"),
               { QStringLiteral("CDFILIAL"), QStringLiteral("NRTAREFA"),
                 QStringLiteral("NRPLATIVTARE"), QStringLiteral("CDQUALIFPROC"),
                 QStringLiteral("DTACOMPANHA"), QStringLiteral("QTTEMPO"),
                 QStringLiteral("NRBASELINEPR"), QStringLiteral("TXREATIVTARE") },
               { { QStringLiteral("0001"), QStringLiteral("T1"), QStringLiteral("00002"),
                   QStringLiteral("Q1"), sqlDate("2025-02-10"), nul(), QStringLiteral("002"),
                   nullBytes() },
                 { QStringLiteral("0001"), QStringLiteral("T1"), QStringLiteral("00001"),
                   QStringLiteral("Q1"), sqlDate("2025-02-01"), 1.5, QStringLiteral("001"),
                   QByteArray("<p>atraso</p>") },
                 { QStringLiteral("0001"), QStringLiteral("T2"), QStringLiteral("00001"),
                   QStringLiteral("Q1"), sqlDate("2025-03-01"), 2.25, QStringLiteral("001"),
                   nullBytes() } });
}

// Leaves exactly two rows: T1/00001 with a text and T2/00001 with a Null note. T1/00002 exists as
// an activity but has no row here, which makes it the place for a first note and for checks that
// nothing was inserted.
void tst_RdmAnCritProj::resetNotes(QSqlDatabase &db)
{
    QSqlQuery q(db);
    QVERIFY2(q.exec(QStringLiteral("DELETE FROM SOLUMONIPROJ")), qPrintable(q.lastError().text()));
    insertRows(
        db, QStringLiteral("SOLUMONIPROJ"),
        { QStringLiteral("CDFILIAL"), QStringLiteral("NRTAREFA"), QStringLiteral("NRPLATIVTARE"),
          QStringLiteral("DSSOLUCMONIPROJ") },
        { { QStringLiteral("0001"), QStringLiteral("T1"), QStringLiteral("00001"),
            QByteArray("<p>nota</p>") },
          { QStringLiteral("0001"), QStringLiteral("T2"), QStringLiteral("00001"), nullBytes() } });
}

// Reads the table directly, without the module, so a save is judged by what is stored and not by
// what the module says of it. The branch is fixed at 0001, where both tasks are.
QByteArray tst_RdmAnCritProj::storedNote(const char *task, const char *activity, bool *exists)
{
    QSqlQuery q(db());
    q.prepare(QStringLiteral(
        "SELECT DSSOLUCMONIPROJ FROM SOLUMONIPROJ WHERE CDFILIAL = '0001' AND NRTAREFA = ? "
        "AND NRPLATIVTARE = ?"));
    q.addBindValue(QString::fromLatin1(task));
    q.addBindValue(QString::fromLatin1(activity));
    // A query that fails counts as a missing row, like one that finds nothing.
    const bool found = q.exec() && q.next();
    if (exists)
        *exists = found;
    return found ? q.value(0).toByteArray() : QByteArray();
}

// Gives -1 when the query fails, so a table that was dropped can never match the expected 8.
int tst_RdmAnCritProj::projectCount()
{
    QSqlQuery q(db());
    return q.exec(QStringLiteral("SELECT COUNT(*) FROM PROJETO")) && q.next() ? q.value(0).toInt()
                                                                              : -1;
}

// The expected text is the shape the client's tables are built for: a field renamed, resized or
// moved has to fail here. The column element picks a packet out of an answer that is an array.
void tst_RdmAnCritProj::packetFields_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<VariantArray>("args");
    QTest::addColumn<int>("element"); // -1: the packet itself
    QTest::addColumn<QString>("fields");

    QTest::newRow("GetVdFilial") << "GetVdFilial" << VariantArray { QStringLiteral("0001") } << -1
                                 << "CDFILIAL string 4, NMFILIAL string 30";
    // The default filter is used so that the packet has rows; the test also checks the cells
    // against these fields.
    QTest::newRow("GetProjeto")
        << "GetProjeto" << Filter().args() << -1
        << "CDFILIAL string 4, CDPROJETO string 10, NMPROJETO string 100, IDSITPROJETO string 1, "
           "DTABERPROJ datetime 0, CDOPERESPRJ string 12, DTCONCPROJ datetime 0, PERDTCONC float "
           "0, "
           "NMOPERADOR string 40, DTFIMPLANPRJ datetime 0, QTTEMPREAL float 0, HRPREV string 46, "
           "HRREAL string 46, ESFPREVISTO float 0, CUSTOPLANEJADO float 0, CUSTOREAL float 0, "
           "PERCUSTO float 0, PERESFORCO float 0, VRPERCONCPRJ float 0, DTINIPLANPRJ datetime 0";
    QTest::newRow("GetSoliServ")
        << "GetSoliServ"
        << VariantArray { QStringLiteral("0001"), QStringLiteral("P01"), QStringLiteral("1"),
                          QStringLiteral("2"),    QStringLiteral("3"),   QStringLiteral("4"),
                          QStringLiteral("5") }
        << -1
        << "SOLICITACAO string 73, NMOPERADOR string 40, VRPERCONCSOL float 0, ESFPREV float 0, "
           "HRPREV string 46, HRREAL string 46, ESFREAL float 0, PERESFORCO float 0, "
           "DTENCESOLI datetime 0, DTFINITCRPRJ datetime 0, CUSTOPLANEJADO float 0, CUSTOREAL "
           "float 0, "
           "PERCUSTO float 0, ATRASO float 0";
    QTest::newRow("GetIndicadores effort")
        << "GetIndicadores" << VariantArray { QStringLiteral("0001"), QStringLiteral("P01") } << 0
        << "ESFORCOPLA float 0, ESFORCOREAL float 0, PERCENTUALESF float 0, CUSTOREAL float 0, "
           "CUSTOPLANEJADO float 0, PERCENTUALCUS float 0";
    QTest::newRow("GetIndicadores baselines")
        << "GetIndicadores" << VariantArray { QStringLiteral("0001"), QStringLiteral("P01") } << 1
        << "NRBASELINEPR string 3, QUALIDADE float 0, VARESCOPO float 0, SOLENTR float 0, STATUS "
           "string 1";
    QTest::newRow("GetAcompanhamento")
        << "GetAcompanhamento" << VariantArray { QStringLiteral("P01") } << -1
        << "CDFILIAL string 4, NRTAREFA string 10, NRPLATIVTARE string 5, NMQUALIFPROC string 30, "
           "DATA datetime 0, TEMPO float 0, TEMPOACOMPANHA string 46, PATCH string 3";
    // The two rows call GetRespAtiv with the same key and look at different packets of its answer,
    // for an entry that has both a justification and a note.
    QTest::newRow("GetRespAtiv justification")
        << "GetRespAtiv"
        << VariantArray { QStringLiteral("0001"), QStringLiteral("T1"), QStringLiteral("00001") }
        << 0 << "TXREATIVTARE blob 0";
    QTest::newRow("GetRespAtiv solution")
        << "GetRespAtiv"
        << VariantArray { QStringLiteral("0001"), QStringLiteral("T1"), QStringLiteral("00001") }
        << 1
        << "DSSOLUCMONIPROJ blob 0, CDFILIAL string 4, NRTAREFA string 10, NRPLATIVTARE string 5";
}

// Every cell is Null or of its field's kind and within its size, so the
// client's tables load each packet.
void tst_RdmAnCritProj::packetFields()
{
    QFETCH(QString, method);
    QFETCH(VariantArray, args);
    QFETCH(int, element);
    QFETCH(QString, fields);

    const Variant reply = call(method, args);
    // GetRespAtiv sends its array bare, while the other methods wrap theirs in an envelope that
    // has to be opened first.
    const Variant payload = method == u"GetRespAtiv" ? reply : data(reply);
    // On a refusal the module's own message is printed, which says more than a missing packet
    // would.
    QVERIFY2(!payload.isNull(), qPrintable(error(reply)));
    const auto packet
        = element < 0 ? payload.toPacket() : payload.toArray().value(element).toPacket();
    QVERIFY(packet);
    QCOMPARE(describe(packet->fields), fields);
    // Without rows the loop below would pass and prove nothing.
    QVERIFY(packet->rowCount() > 0);
    for (const PacketRow &row : packet->rowValues()) {
        // Compared first, as the inner loop reads one cell for each field.
        QCOMPARE(qsizetype(row.size()), packet->fields.size());
        for (int i = 0; i < packet->fields.size(); ++i) {
            // Checked on a copy, so the packet stays as it was received.
            Variant cell = row[size_t(i)];
            // The result is the reason why a cell does not fit its field, and empty when it does.
            const QString why = normalizeCell(packet->fields.at(i), cell);
            QVERIFY2(why.isEmpty(),
                     qPrintable(packet->fields.at(i).name + QStringLiteral(": ") + why));
        }
    }
}

// A code that nobody has, the empty one included, is answered with an empty packet and not with a
// failure.
void tst_RdmAnCritProj::getVdFilial_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("known") << "0002" << QStringList { QStringLiteral("Natal") };
    QTest::newRow("unknown") << "9999" << QStringList {};
    QTest::newRow("empty") << "" << QStringList {};
    QTest::newRow("padded is another code") << "0001 " << QStringList {};
}

void tst_RdmAnCritProj::getVdFilial()
{
    QFETCH(QString, code);
    QFETCH(QStringList, names);
    // Firebird compares text as the standard says: trailing blanks do not count.
    if (m_driver == u"QIBASE" && code == u"0001 ")
        names = QStringList { QStringLiteral("Campinas") };
    // Only one branch can match, so the list of names shows at once whether it was found and
    // whether it was the right one.
    const auto packet = data(call(QStringLiteral("GetVdFilial"), { code })).toPacket();
    QVERIFY(packet);
    QCOMPARE(column(packet, QStringLiteral("NMFILIAL")), names);
}

// Each row changes one part of a filter that otherwise lets everything through, so a wrong list
// points at that part. The lists are compared with their order.
void tst_RdmAnCritProj::projectFilter_data()
{
    QTest::addColumn<VariantArray>("args");
    QTest::addColumn<QStringList>("projects");

    // All of branch 0001: P07 is missing because it belongs to 0002.
    const QStringList all { QStringLiteral("P01"), QStringLiteral("P02"), QStringLiteral("P03"),
                            QStringLiteral("P04"), QStringLiteral("P05"), QStringLiteral("P06"),
                            QStringLiteral("P08") };
    QTest::newRow("everything") << Filter().args() << all;
    {
        Filter f;
        f.branch = QStringLiteral("0002");
        QTest::newRow("other branch") << f.args() << QStringList { QStringLiteral("P07") };
        // An unknown branch gives an empty list, as the method does not treat it as an error.
        f.branch = QStringLiteral("9999");
        QTest::newRow("unknown branch") << f.args() << QStringList {};
    }
    {
        // The filter is changed in steps and each row keeps the arguments as they were when it was
        // added, as args() builds a new array.
        Filter f;
        f.situations = { QStringLiteral("A") };
        QTest::newRow("in progress")
            << f.args()
            << QStringList { QStringLiteral("P01"), QStringLiteral("P06"), QStringLiteral("P08") };
        f.situations = { QStringLiteral("A"), QStringLiteral("P"), QStringLiteral("C") };
        QTest::newRow("Todas: A, P and C")
            << f.args()
            << QStringList { QStringLiteral("P01"), QStringLiteral("P02"), QStringLiteral("P03"),
                             QStringLiteral("P06"), QStringLiteral("P08") };
        f.situations = { QStringLiteral("S"), QStringLiteral("E") };
        QTest::newRow("suspended and cancelled")
            << f.args() << QStringList { QStringLiteral("P04"), QStringLiteral("P05") };
        // An empty set means none and not all: with every situation left out, no project matches.
        f.situations = {};
        QTest::newRow("no situation") << f.args() << QStringList {};
    }
    {
        // The types follow the same rule as the situations: any code present may match, and none
        // present matches nothing.
        Filter f;
        f.types = { QStringLiteral("1") };
        QTest::newRow("type 1") << f.args()
                                << QStringList { QStringLiteral("P01"), QStringLiteral("P06") };
        f.types = { QStringLiteral("3"), QStringLiteral("5") };
        QTest::newRow("types 3 and 5")
            << f.args() << QStringList { QStringLiteral("P03"), QStringLiteral("P05") };
        f.types = {};
        QTest::newRow("no type") << f.args() << QStringList {};
    }
    {
        Filter f;
        f.group = QStringLiteral("G1");
        QTest::newRow("group") << f.args()
                               << QStringList { QStringLiteral("P01"), QStringLiteral("P02"),
                                                QStringLiteral("P06"), QStringLiteral("P08") };
        // The blanks at the end are not part of the code, so this finds the projects of G2.
        // Without trimming, SQLite and PostgreSQL would find none.
        f.group = QStringLiteral("G2    ");
        QTest::newRow("group padded by the edit")
            << f.args() << QStringList { QStringLiteral("P03"), QStringLiteral("P05") };
        f.group = QStringLiteral("G9");
        QTest::newRow("unknown group") << f.args() << QStringList {};
    }
    {
        // The marker has to be cleared for the list to count. GER2 has P02 and P04, and the two
        // managers together have every project of the branch.
        Filter f;
        f.allManagers.clear();
        f.managers = QStringLiteral("'GER2'");
        QTest::newRow("one manager")
            << f.args() << QStringList { QStringLiteral("P02"), QStringLiteral("P04") };
        f.managers = QStringLiteral("'GER1','GER2'");
        QTest::newRow("two managers") << f.args() << all;
        f.managers.clear();
        // Nobody chosen and no marker is an empty choice, which must not be read as everybody.
        QTest::newRow("no manager chosen, no marker") << f.args() << QStringList {};
        f.allManagers = QStringLiteral("T");
        f.managers = QStringLiteral("'GER2'");
        QTest::newRow("marker T wins over a list") << f.args() << all;
    }
    {
        // In the list a quote within a code is doubled: 'CLI''Q' stands for CLI'Q, the client of
        // P06.
        Filter f;
        f.allClients.clear();
        f.clients = QStringLiteral("'CLI''Q'");
        QTest::newRow("client with a quote") << f.args() << QStringList { QStringLiteral("P06") };
        // The codes are listed out of order and the projects still come sorted by their own code.
        f.clients = QStringLiteral("'C3','C2'");
        QTest::newRow("two clients")
            << f.args()
            << QStringList { QStringLiteral("P02"), QStringLiteral("P03"), QStringLiteral("P05") };
    }
    {
        // The size belongs to the client and not to the project: C1 is small and has P01, P04 and
        // P08; C2 and CLI'Q are medium, and C3 is large.
        Filter f;
        f.sizes = { QStringLiteral("P") };
        QTest::newRow("small clients")
            << f.args()
            << QStringList { QStringLiteral("P01"), QStringLiteral("P04"), QStringLiteral("P08") };
        f.sizes = { QStringLiteral("G") };
        QTest::newRow("large clients") << f.args() << QStringList { QStringLiteral("P03") };
        f.sizes = { QStringLiteral("M"), QStringLiteral("G") };
        QTest::newRow("medium and large")
            << f.args()
            << QStringList { QStringLiteral("P02"), QStringLiteral("P03"), QStringLiteral("P05"),
                             QStringLiteral("P06") };
    }
    {
        // A project matches when its planned span and the period share a day. For April that is
        // P03, 1 February to 30 April, and P05, 1 March to 31 May; P01 ended on 31 March, one day
        // too early. P08 has no dates and never overlaps.
        Filter f;
        f.allDates.clear();
        f.from = ole(2025, 4, 1);
        f.to = ole(2025, 4, 30);
        QTest::newRow("period overlaps planned span")
            << f.args() << QStringList { QStringLiteral("P03"), QStringLiteral("P05") };
        // With the start left open, all that is planned to begin by 15 May matches. P06 begins on
        // that very day, so the limit itself counts.
        f.from = 0;
        f.to = ole(2025, 5, 15);
        QTest::newRow("only an end, planned start on it")
            << f.args()
            << QStringList { QStringLiteral("P01"), QStringLiteral("P03"), QStringLiteral("P04"),
                             QStringLiteral("P05"), QStringLiteral("P06") };
        // The reverse case: the end is open and P06 is planned to finish exactly on the start of
        // the period, 15 August, so it still matches.
        f.from = ole(2025, 8, 15);
        f.to = 0;
        QTest::newRow("only a start, planned end on it")
            << f.args() << QStringList { QStringLiteral("P02"), QStringLiteral("P06") };
        // As numbers the start is later than the end, three quarters of a day against one quarter,
        // but both fall on 31 March. Comparing them with the fraction would refuse the period as
        // ending before it starts.
        f.from = ole(2025, 3, 31) + 0.75;
        f.to = ole(2025, 3, 31) + 0.25;
        QTest::newRow("one day, times of day ignored")
            << f.args()
            << QStringList { QStringLiteral("P01"), QStringLiteral("P03"), QStringLiteral("P05") };
        // The dates are still set from the row above, so this shows that the marker overrides
        // them.
        f.allDates = QStringLiteral("T");
        QTest::newRow("marker T ignores the dates") << f.args() << all;
    }
    {
        // All markers and choices empty: an empty answer and no refusal, although the period, the
        // managers and the clients are all without a value.
        Filter f;
        f.branch.clear();
        f.allDates.clear();
        f.allManagers.clear();
        f.allClients.clear();
        f.situations = f.types = f.sizes = {};
        QTest::newRow("before any confirmation") << f.args() << QStringList {};
    }
}

// The message is checked first, so a filter refused by mistake prints its reason and not just a
// missing list.
void tst_RdmAnCritProj::projectFilter()
{
    QFETCH(VariantArray, args);
    QFETCH(QStringList, projects);
    const Variant reply = call(QStringLiteral("GetProjeto"), args);
    QVERIFY2(error(reply).isEmpty(), qPrintable(error(reply)));
    QCOMPARE(column(data(reply).toPacket(), QStringLiteral("CDPROJETO")), projects);
}

// A value the filter does not know is refused and not ignored, since dropping it in silence would
// show the wrong projects. Each row spoils one argument of a filter that is otherwise good.
void tst_RdmAnCritProj::projectFilterRefused_data()
{
    QTest::addColumn<VariantArray>("args");
    QTest::addColumn<QString>("expected"); // a part of the message

    VariantArray args = Filter().args();
    // Place 14 takes only "S" or an empty text; places 9 and 21 below take only "1" and "G".
    args[14] = QStringLiteral("X");
    QTest::newRow("unknown situation") << args << "Situação inválido(a) no filtro: \"X\"";
    args = Filter().args();
    args[9] = QStringLiteral("A");
    QTest::newRow("unknown type") << args << "Tipo de projeto";
    args = Filter().args();
    args[21] = QStringLiteral("GG");
    QTest::newRow("unknown client size") << args << "Porte de cliente";
    // The marker has just two forms, "T" and empty, so any other text is refused and not read as
    // one of them.
    Filter f;
    f.allDates = QStringLiteral("S");
    QTest::newRow("period marker") << f.args() << "\"T\" ou vazio";
    f = Filter();
    f.allDates.clear();
    f.from = ole(2025, 5, 2);
    f.to = ole(2025, 5, 1);
    QTest::newRow("end before start") << f.args() << "anterior à data inicial";
    // The end date set above is still there and lies before this start. The message expected is
    // the one about the range, so the range is looked at before the order of the two dates.
    f.from = 1e12;
    QTest::newRow("date out of range") << f.args() << "data inicial do período é inválida";
    f = Filter();
    // With the marker "T" the list would not count, so it is cleared for the form of the list to
    // matter. The list must be quoted codes with commas only between them.
    f.allManagers.clear();
    f.managers = QStringLiteral("GER1");
    QTest::newRow("managers without quotes") << f.args() << "seleção de gerentes é inválida";
    f.managers = QStringLiteral("'GER1',");
    QTest::newRow("managers trailing comma") << f.args() << "termina com uma vírgula";
    // Fourteen characters, where an operator's code has at most 12.
    f.managers = QStringLiteral("'GERENTE-LONGO1'");
    QTest::newRow("manager code too long") << f.args() << "mais de 12 caracteres";
    f = Filter();
    f.allClients.clear();
    f.clients = QStringLiteral("'C1' OR 1=1");
    QTest::newRow("clients with SQL") << f.args() << "seleção de clientes é inválida";
}

// A call that succeeds gives an empty text from error(), so it fails this check just as a wrong
// message does.
void tst_RdmAnCritProj::projectFilterRefused()
{
    QFETCH(VariantArray, args);
    QFETCH(QString, expected);
    const QString text = error(call(QStringLiteral("GetProjeto"), args));
    QVERIFY2(text.contains(expected), qPrintable(text));
}

void tst_RdmAnCritProj::projectDerivedColumns()
{
    // The default filter gives P01 to P06 and P08 in that order, so a row index below is the place
    // in this list: 0 is P01, 1 is P02 and 2 is P03.
    const auto p = data(call(QStringLiteral("GetProjeto"), Filter().args())).toPacket();
    QVERIFY(p);
    // P01 late and open: 91 days past a plan of 89; P02 not yet due; P03
    // 10 days early on 88; P04 suspended, 181 days past 91; P05 cancelled.
    QCOMPARE(column(p, QStringLiteral("PERDTCONC")),
             QStringList({ QStringLiteral("102,25"), QStringLiteral("0"), QStringLiteral("-11,36"),
                           QStringLiteral("198,9"), QStringLiteral("<null>"), QStringLiteral("0"),
                           QStringLiteral("<null>") }));
    // Hours are written with a dot for the thousands and the fraction as minutes: 1250.5 gives
    // "1.250:30 h", and the 1000.25 below ends in 15 minutes.
    QCOMPARE(column(p, QStringLiteral("HRPREV")).first(), QStringLiteral("1.250:30 h"));
    QCOMPARE(column(p, QStringLiteral("HRREAL")).first(), QStringLiteral("1.000:15 h"));
    // Null and not a text of zero hours, so the client shows an empty cell.
    QCOMPARE(at(p, 1, QStringLiteral("HRREAL")), Variant()); // no actual effort yet
    // Actual over plan; nothing planned but something spent is 100.
    QCOMPARE(column(p, QStringLiteral("PERESFORCO")),
             QStringList({ QStringLiteral("79,99"), QStringLiteral("0"), QStringLiteral("0"),
                           QStringLiteral("50"), QStringLiteral("50"), QStringLiteral("20"),
                           QStringLiteral("0") }));
    // P01 spent 250 of 200, which gives 125. P02 spent 250 with a plan of zero, where a division
    // is impossible, and gets 100. P03 and P08 have neither value and get 0.
    QCOMPARE(column(p, QStringLiteral("PERCUSTO")),
             QStringList({ QStringLiteral("125"), QStringLiteral("100"), QStringLiteral("0"),
                           QStringLiteral("50"), QStringLiteral("50"), QStringLiteral("20"),
                           QStringLiteral("0") }));
    // The name comes from the operator's table, found by the code in CDOPERESPRJ.
    QCOMPARE(at(p, 0, QStringLiteral("NMOPERADOR")), Variant(QStringLiteral("Ana Gerente")));
    // Dates are compared as typed values and not as text, so a text that only looks like the date
    // would fail.
    QCOMPARE(at(p, 0, QStringLiteral("DTINIPLANPRJ")), Variant::fromDateTime(ole(2025, 1, 1)));
    QCOMPARE(at(p, 2, QStringLiteral("DTCONCPROJ")), Variant::fromDateTime(ole(2025, 4, 20)));
    QCOMPARE(at(p, 0, QStringLiteral("QTTEMPREAL")), Variant(1000.25));
    QCOMPARE(at(p, 0, QStringLiteral("ESFPREVISTO")), Variant(1250.5));
}

// A result read as it is stepped can fail on a later row: the rows before it
// are no answer. PostgreSQL computes the whole result first and fails there.
void tst_RdmAnCritProj::cellsStopOnFailure()
{
    const bool pg = m_driver == u"QPSQL";
    const bool fb = m_driver == u"QIBASE";
    // Each driver needs its own way to fail at x = 3. SQLite gives Null for a division by zero, so
    // there abs() is asked for the positive of the smallest 64-bit integer, which does not exist,
    // and it reports an overflow.
    const QString failing = pg || fb
        ? QStringLiteral("1 / (x - 3)")
        : QStringLiteral("abs(CASE WHEN x = 3 THEN -9223372036854775807 - 1"
                         " ELSE x END)");
    // Firebird, like SQLite, computes each row as it is fetched.
    const QString rows = fb ? QStringLiteral("SELECT 1 AS x FROM RDB$DATABASE UNION ALL SELECT 2 "
                                             "FROM RDB$DATABASE UNION ALL SELECT 3 FROM "
                                             "RDB$DATABASE UNION ALL SELECT 4 FROM RDB$DATABASE")
                            : QStringLiteral("VALUES (1), (2), (3), (4)");
    // The failing value is the second column and is never read: the failure has to show when the
    // row is fetched.
    const QString sql = QStringLiteral("WITH t(x) AS (%1) SELECT x, %2 FROM t").arg(rows, failing);
    // Held for the whole test. The cache owns the statement and q only points to it, so nothing
    // here deletes it.
    StatementCache::Release release(db());
    QString error;
    QSqlQuery *q = StatementCache::prepared(db(), sql, &error);
    QVERIFY2(q, qPrintable(error));
    // The failure comes from exec itself, so there are no rows to step through and the rest does
    // not apply.
    if (pg) {
        QVERIFY(!q->exec());
        return;
    }
    QVERIFY2(q->exec(), qPrintable(q->lastError().text()));
    SqlCells cells(*q);
    QList<double> read;
    // A Null would appear as -1 in the list, apart from the values 1 to 4.
    while (cells.next())
        read << cells.number(0).value_or(-1);
    QCOMPARE(read, QList<double>({ 1, 2 }));
    // The loop ends in the same way after the last row and on a failure, so a reader has to ask
    // for the error afterwards. Firebird's text for a division by zero also speaks of an overflow.
    QVERIFY(cells.error().contains(QStringLiteral("overflow")));
}

// A cursor binds its values, reads every batch and ends its transaction;
// a batch that fails ends the read with the server's text.
void tst_RdmAnCritProj::cursorReadsInBatches()
{
    if (m_driver != u"QPSQL")
        QSKIP("a PostgreSQL cursor");
    // The first value bound is the one that makes the division fail and the second limits the
    // rows, so the same statement serves both the good and the bad read.
    const QString sql = QStringLiteral("SELECT x, 1 / (x - ?) FROM generate_series(1, 5000) AS t(x)"
                                       " WHERE x <= ?");
    // Reads to the end in batches of 1000. The cursor is local, so it is gone when the call
    // returns, and the checks for an open transaction after it see what the cursor left behind.
    const auto readAll = [&](const QVariantList &binds, QString *error) {
        PgCursor cursor;
        QList<double> read;
        // A cursor that does not open reports through its own error, before there are any cells to
        // ask.
        if (!cursor.open(BulkLoad::connection(db()), sql, binds, 1000)) {
            *error = cursor.error();
            return read;
        }
        SqlCells cells(cursor);
        while (cells.next())
            read << cells.number(0).value_or(-1);
        *error = cells.error();
        return read;
    };
    QString error;
    // No x reaches 6000, so nothing divides by zero, and 5000 rows make five full batches. The
    // limit is bound as a text, to show that the server gives it its type.
    const QList<double> all = readAll({ 6000, QStringLiteral("5000") }, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(all.size(), 5000);
    QCOMPARE(all.first(), 1.0);
    QCOMPARE(all.last(), 5000.0);
    QVERIFY(!SqlValues::transactionOpen(db()));
    // The batch of rows 4001 to 5000 divides by zero: the rows before it came.
    const QList<double> cut = readAll({ 4500, 5000 }, &error);
    // x = 4500 lies in the fifth batch. That batch fails as a whole, so its first 499 rows are
    // lost too and exactly four batches of 1000 remain.
    QCOMPARE(cut.size(), 4000);
    QVERIFY2(error.contains(QStringLiteral("division by zero")), qPrintable(error));
    // After a failure too the connection must be left without a transaction, or the next call on
    // it would run inside a broken one.
    QVERIFY(!SqlValues::transactionOpen(db()));
}

// Each row is one SQL expression, read once as text and once as binary. The names tell what is
// special about the value; isNull marks those that a cell has to give as Null in both forms.
void tst_RdmAnCritProj::binaryCellsReadAsText_data()
{
    QTest::addColumn<QString>("value"); // a SQL expression
    QTest::addColumn<bool>("isDate");
    QTest::addColumn<bool>("isNull"); // the binary cell's expected Null
    const auto number = [](const char *name, const char *sql, bool null = false) {
        QTest::newRow(name) << QString::fromLatin1(sql) << false << null;
    };
    const auto date = [](const char *name, const char *sql, bool null = false) {
        QTest::newRow(name) << QString::fromLatin1(sql) << true << null;
    };
    number("numeric zero", "CAST(0 AS NUMERIC(12,2))");
    number("numeric negative with scale", "CAST(-1250.50 AS NUMERIC(12,2))");
    number("numeric a tenth", "CAST(0.1 AS NUMERIC)");
    number("numeric small scale", "CAST(0.000123 AS NUMERIC(10,6))");
    number("numeric whole thousands", "CAST(120000 AS NUMERIC)");
    number("numeric fifteen digits", "CAST(1234567890.12345 AS NUMERIC)");
    // This is 2^53 + 1, the first whole number that a double cannot hold. Both ways of reading
    // must round it to the same neighbour.
    number("numeric past 2^53", "CAST(9007199254740993 AS NUMERIC)");
    number("numeric thirty digits", "CAST(-12345678901234.5678901234567891 AS NUMERIC)");
    number("numeric tiny", "CAST('1e-30' AS NUMERIC)");
    number("numeric huge", "CAST('1e300' AS NUMERIC)");
    // Larger than the largest double, about 1.8e308, so the cell is Null and not infinity. NaN and
    // the infinities below are treated in the same way.
    number("numeric beyond double", "CAST('1e400' AS NUMERIC)", true);
    number("numeric NaN", "CAST('NaN' AS NUMERIC)", true);
    number("numeric NULL", "CAST(NULL AS NUMERIC)", true);
    number("double cents", "CAST(1999.99 AS DOUBLE PRECISION)");
    number("double seventeen digits", "CAST('33.333333333333336' AS DOUBLE PRECISION)");
    // Equal to zero in a normal comparison; only the comparison of bits in the test can see a lost
    // sign.
    number("double negative zero", "CAST('-0' AS DOUBLE PRECISION)");
    number("double infinity", "CAST('Infinity' AS DOUBLE PRECISION)", true);
    number("integer", "CAST(-42 AS INTEGER)");
    number("bigint", "CAST(9007199254740993 AS BIGINT)");
    number("smallint", "CAST(-32768 AS SMALLINT)");
    date("timestamp", "CAST('2025-03-14 15:09:26' AS TIMESTAMP(0))");
    // PostgreSQL's binary timestamps count microseconds from this moment, so it is sent as zero,
    // and the second before it in the next row as a negative number.
    date("timestamp at 2000-01-01", "CAST('2000-01-01 00:00:00' AS TIMESTAMP(0))");
    date("timestamp a second before 2000", "CAST('1999-12-31 23:59:59' AS TIMESTAMP(0))");
    // Half a day after the start of the OLE count, so the value is 0.5. The other dates before
    // 1899-12-30 below give negative numbers.
    date("timestamp at the OLE epoch", "CAST('1899-12-30 12:00:00' AS TIMESTAMP(0))");
    // The reader keeps whole seconds: .75 must be cut off and not rounded up to the next second.
    date("timestamp fraction dropped", "CAST('1970-06-01 08:00:01.75' AS TIMESTAMP)");
    date("timestamp first day", "CAST('0001-01-01 00:00:00' AS TIMESTAMP(0))");
    date("timestamp last second", "CAST('9999-12-31 23:59:59' AS TIMESTAMP(0))");
    // The first day that no longer fits the calendar of the years 1 to 9999, so it becomes Null;
    // the row above is the last second that does fit.
    date("timestamp past 9999", "CAST('10000-01-01' AS TIMESTAMP(0))", true);
    date("timestamp infinity", "CAST('infinity' AS TIMESTAMP)", true);
    date("timestamp NULL", "CAST(NULL AS TIMESTAMP)", true);
    date("date before 2000", "CAST('1987-07-09' AS DATE)");
    date("date far future", "CAST('2999-02-28' AS DATE)");
    date("date -infinity", "CAST('-infinity' AS DATE)", true);
}

// A cursor's binary rows read to the very values its text rows give: the
// same double to the bit, the same OLE date and calendar day.
void tst_RdmAnCritProj::binaryCellsReadAsText()
{
    if (m_driver != u"QPSQL")
        QSKIP("a PostgreSQL cursor");
    QFETCH(QString, value);
    QFETCH(bool, isDate);
    QFETCH(bool, isNull);
    struct Cell
    {
        std::optional<double> value;
        QDate day;
    };
    // Opens a cursor of its own in the given format and expects exactly one row. No value at all
    // means that the read failed, which is not the same as a Cell whose value is Null.
    const auto read = [&](PgCursor::Format format) -> std::optional<Cell> {
        PgCursor cursor;
        if (!cursor.open(BulkLoad::connection(db()), u"SELECT "_s + value, {}, 10, format)) {
            qWarning() << cursor.error();
            return std::nullopt;
        }
        SqlCells cells(cursor);
        if (!cells.next())
            return std::nullopt;
        Cell c;
        // oleDate also fills in the calendar day, which is compared on its own further down.
        c.value = isDate ? cells.oleDate(0, &c.day) : cells.number(0);
        if (cells.next())
            return std::nullopt;
        return c;
    };
    const auto text = read(PgCursor::Format::Text);
    const auto binary = read(PgCursor::Format::Binary);
    // Both reads must have worked before their cells are compared; otherwise two failures would
    // look alike.
    QVERIFY(text && binary);
    QCOMPARE(binary->value.has_value(), !isNull);
    QCOMPARE(text->value.has_value(), binary->value.has_value());
    // Bits are compared because a comparison of doubles would take 0 and -0 as the same and
    // forgive a difference in the last digits.
    if (binary->value)
        QCOMPARE(std::bit_cast<quint64>(*binary->value), std::bit_cast<quint64>(*text->value));
    QCOMPARE(binary->day, text->day);
    // A day exists only for a date that is not Null: numbers leave it invalid, and so do the
    // infinities and the date past 9999.
    QCOMPARE(binary->day.isValid(), isDate && !isNull);
}

// Binary rows hold no text of a number or a date: a type the reader does not
// know ends the read with a reason rather than a wrong value.
void tst_RdmAnCritProj::binaryCellsRefuseUnknownTypes()
{
    if (m_driver != u"QPSQL")
        QSKIP("a PostgreSQL cursor");
    PgCursor cursor;
    // The statement itself is good and the cursor opens, so the refusal can only come from the
    // reader of the rows.
    QVERIFY2(cursor.open(BulkLoad::connection(db()), u"SELECT 'a', CAST(1.5 AS REAL), now()"_s, {},
                         10, PgCursor::Format::Binary),
             qPrintable(cursor.error()));
    SqlCells cells(cursor);
    // The refusal comes with the first row, before any cell is asked for, so no caller can use a
    // wrong value first.
    QVERIFY(!cells.next());
    QVERIFY2(cells.error().contains(u"column 1"_s), qPrintable(cells.error()));
}

// Streamed, the answer is the same as whole, over several chunks and
// several of the cursor's batches; a client gone stops the read.
void tst_RdmAnCritProj::streamedAnswerIsTheWholeOne()
{
    Filter f;
    f.branch = QStringLiteral("0002");
    // Counted and not assumed, so the test holds whatever else branch 0002 contains.
    const size_t before = data(call(QStringLiteral("GetProjeto"), f.args())).toPacket()->rowCount();
    QList<QVariantList> rows;
    // Codes S00000 to S05999. The letter sets them apart from the fixture's projects, which all
    // start with P, and the guard below deletes by it.
    for (int i = 0; i < 6000; ++i)
        rows.append({ QStringLiteral("0002"), QStringLiteral("S%1").arg(i, 5, 10, QLatin1Char('0')),
                      QStringLiteral("Projeto em fluxo número %1").arg(i), QStringLiteral("A"),
                      QStringLiteral("1"), QStringLiteral("C1"), QStringLiteral("GER3"),
                      sqlDate("2025-01-01"), sqlDate("2025-02-01"), sqlDate("2025-12-31"),
                      sqlDate(nullptr) });
    // One transaction for all the rows, so the database does not commit 6000 times.
    QVERIFY(db().transaction());
    insertRows(db(), QStringLiteral("PROJETO"),
               { QStringLiteral("CDFILIAL"), QStringLiteral("CDPROJETO"),
                 QStringLiteral("NMPROJETO"), QStringLiteral("IDSITPROJETO"),
                 QStringLiteral("IDTPPROJETO"), QStringLiteral("CDCLIENTE"),
                 QStringLiteral("CDOPERESPRJ"), QStringLiteral("DTABERPROJ"),
                 QStringLiteral("DTINIPLANPRJ"), QStringLiteral("DTFIMPLANPRJ"),
                 QStringLiteral("DTCONCPROJ") },
               rows);
    QVERIFY(db().commit());
    // Also runs when a check below fails and leaves the test early; otherwise the rows would
    // disturb the tests that count projects.
    const auto dropRows = qScopeGuard([this] {
        QSqlQuery(db()).exec(QStringLiteral("DELETE FROM PROJETO WHERE CDPROJETO LIKE 'S%'"));
    });
    // Without a stream in the context the answer comes back in one piece; this is the reference
    // for the streamed one.
    const Variant whole = call(QStringLiteral("GetProjeto"), f.args());
    QCOMPARE(data(whole).toPacket()->rowCount(), before + 6000);

    QByteArray streamed;
    int chunks = 0;
    // Receives each chunk as it is ready and returns whether to go on. It writes to the two
    // variables above, so they must live as long as the stream.
    ReplyStream stream([&](QByteArray &&chunk) {
        streamed += chunk;
        ++chunks;
        return true;
    });
    // The same call as before, with the stream as the only difference.
    CallContext ctx { QStringLiteral("GER1"), QStringLiteral("0001"), db(), &stream };
    // The data went out through the stream, so the returned value is only asked whether the call
    // failed.
    QVERIFY(
        !Envelope::isFailure(callMethod(m_module, QStringLiteral("GetProjeto"), f.args(), ctx)));
    QVERIFY(stream.finished());
    // A single chunk would mean that the answer was collected first and not streamed.
    QVERIFY2(chunks >= 2, QByteArray::number(chunks).constData());
    // The last part is not sent on its own: the caller takes it and adds it, and without it the
    // encoded answer would be cut short.
    streamed += stream.takeRest();
    // Decoded and encoded again, so the values are compared and not the way each side wrote or cut
    // its bytes.
    QCOMPARE(Cbor::encode(Cbor::decode(streamed)), Cbor::encode(whole));
    // Firebird's driver does not say whether a transaction is open.
    QVERIFY(m_driver == u"QIBASE" || !SqlValues::transactionOpen(db()));

    // Refuses the very first chunk, as a client that has closed its connection would.
    ReplyStream gone([](QByteArray &&) { return false; });
    ctx.stream = &gone;
    // Leaves as an exception and not as an answer, since nobody is left to receive one.
    QVERIFY_THROWS_EXCEPTION(ReplyStream::ClientGone,
                             callMethod(m_module, QStringLiteral("GetProjeto"), f.args(), ctx));
    // The read was cut off in the middle, so its transaction must have been ended on the way out
    // of the exception.
    QVERIFY(m_driver == u"QIBASE" || !SqlValues::transactionOpen(db()));
    // The connection still answers in full after the broken read, so nothing of it is left in the
    // way.
    QCOMPARE(data(call(QStringLiteral("GetProjeto"), f.args())).toPacket()->rowCount(),
             before + 6000);
}

// The texts range from values that divide exactly to those that need every digit of a double, on
// both sides of the fifteen digits that a double can always hold.
void tst_RdmAnCritProj::cellsReadNumbers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("expected");
    QTest::newRow("a tenth") << u"0.1"_s << 0.1;
    QTest::newRow("three tenths") << u"0.3"_s << 0.3;
    QTest::newRow("cents") << u"1999.99"_s << 1999.99;
    QTest::newRow("negative with decimals") << u"-1250.5"_s << -1250.5;
    QTest::newRow("fifteen digits") << u"123456789012345"_s << 123456789012345.0;
    QTest::newRow("fifteen decimals") << u"0.000000000000001"_s << 0.000000000000001;
    // Not a value that a double can hold: the text and the literal beside it both have to round to
    // 9007199254740992.
    QTest::newRow("sixteen digits") << u"9007199254740993"_s << 9007199254740993.0;
    // Seventeen digits are what it takes to name every double without doubt, so reading one digit
    // less would give another number.
    QTest::newRow("seventeen significant digits") << u"33.333333333333336"_s << 33.333333333333336;
    QTest::newRow("exponent") << u"1e-7"_s << 1e-7;
    QTest::newRow("large") << u"1.5e300"_s << 1.5e300;
}

// Every number a cell holds, read to the very same double.
void tst_RdmAnCritProj::cellsReadNumbers()
{
    QFETCH(QString, text);
    QFETCH(double, expected);
    StatementCache::Release release(db());
    QString error;
    // Firebird has no SELECT without a table; RDB$DATABASE is its system table with a single row.
    const QString from = m_driver == u"QIBASE" ? u" FROM RDB$DATABASE"_s : QString();
    QSqlQuery *q
        = StatementCache::prepared(db(), u"SELECT CAST(? AS DOUBLE PRECISION)"_s + from, &error);
    QVERIFY2(q, qPrintable(error));
    // Bound as text so that the database does the conversion, and the driver does not pass on a
    // double that is already right.
    q->bindValue(0, text);
    QVERIFY2(q->exec(), qPrintable(q->lastError().text()));
    SqlCells cells(*q);
    QVERIFY(cells.next());
    const std::optional<double> d = cells.number(0);
    QVERIFY(d);
    // To the bit: QCOMPARE of doubles forgives the last digits.
    QCOMPARE(std::bit_cast<quint64>(*d), std::bit_cast<quint64>(expected));
    // One row and no more; this also steps the shared statement to its end.
    QVERIFY(!cells.next());
}

// Dates are calendar values: the server's time zone plays no part, not even
// at a local time that did not exist (São Paulo skipped 2018-11-04 00:00 to
// 01:00) or happened twice (2019-02-16 23:00 to 24:00).
void tst_RdmAnCritProj::datesIgnoreLocalTime()
{
    // Kept so that it can be put back. A variable that was not set gives a null array, which the
    // guard tells apart from one that was set to an empty text.
    const QByteArray zone = qgetenv("TZ");
    qputenv("TZ", "America/Sao_Paulo");
    // The C library reads TZ again only when told to, so each change of the variable is followed
    // by this call.
    tzset();
    // Restores the zone on every way out of the test, as all later tests share the process.
    const auto restoreZone = qScopeGuard([&zone] {
        if (zone.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", zone);
        tzset();
    });
    // Written as plain text, so no QDateTime of the driver takes part in storing them. The opening
    // time lies in the hour that was skipped, the planned start in the one that came twice, and
    // the planned end on the midnight after it.
    insertRows(
        db(), QStringLiteral("PROJETO"),
        { QStringLiteral("CDFILIAL"), QStringLiteral("CDPROJETO"), QStringLiteral("NMPROJETO"),
          QStringLiteral("IDSITPROJETO"), QStringLiteral("IDTPPROJETO"),
          QStringLiteral("CDCLIENTE"), QStringLiteral("CDOPERESPRJ"), QStringLiteral("DTABERPROJ"),
          QStringLiteral("DTINIPLANPRJ"), QStringLiteral("DTFIMPLANPRJ"),
          QStringLiteral("DTCONCPROJ") },
        { { QStringLiteral("0002"), QStringLiteral("PDST"), QStringLiteral("Horário"),
            QStringLiteral("A"), QStringLiteral("1"), QStringLiteral("C1"), QStringLiteral("GER3"),
            QStringLiteral("2018-11-04 00:30:00"), QStringLiteral("2019-02-16 23:30:00"),
            QStringLiteral("2019-02-17 00:00:00"), sqlDate(nullptr) } });
    const auto dropRow = qScopeGuard([this] {
        QSqlQuery(db()).exec(QStringLiteral("DELETE FROM PROJETO WHERE CDPROJETO = 'PDST'"));
    });
    Filter f;
    f.branch = QStringLiteral("0002");
    const auto p = data(call(QStringLiteral("GetProjeto"), f.args())).toPacket();
    QVERIFY(p);
    // Branch 0002 has P07 too, so the row is looked up by its code and not taken by position.
    const int row = int(column(p, QStringLiteral("CDPROJETO")).indexOf(QStringLiteral("PDST")));
    QVERIFY(row >= 0);
    auto stamp = [](int y, int m, int d, int h, int min) {
        return Variant::fromDateTime(
            SqlValues::oleFromDateTime(QDateTime(QDate(y, m, d), QTime(h, min))));
    };
    // An hour gained or lost in a conversion through local time would show here as 1:30 or as
    // 23:30 of the day before.
    QCOMPARE(at(p, row, QStringLiteral("DTABERPROJ")), stamp(2018, 11, 4, 0, 30));
    QCOMPARE(at(p, row, QStringLiteral("DTINIPLANPRJ")), stamp(2019, 2, 16, 23, 30));
    QCOMPARE(at(p, row, QStringLiteral("DTFIMPLANPRJ")), stamp(2019, 2, 17, 0, 0));
    // A missing date must stay Null in this zone as well, and not become the first day of some
    // count.
    QCOMPARE(at(p, row, QStringLiteral("DTCONCPROJ")), Variant());
}

// A call run again uses the statement its connection kept, and still answers
// once that connection was closed and opened again.
void tst_RdmAnCritProj::keptStatements()
{
    const VariantArray args { QStringLiteral("0002") };
    auto names = [&] {
        return column(data(call(QStringLiteral("GetVdFilial"), args)).toPacket(),
                      QStringLiteral("NMFILIAL"));
    };
    // Asks PostgreSQL how many prepared statements this session holds for the branch query. The
    // view shows only the session that asks, so it has to run on the same connection; -1 means
    // that the question itself failed.
    auto kept = [this] {
        QSqlQuery q(db());
        return q.exec(QStringLiteral("SELECT COUNT(*) FROM pg_prepared_statements"
                                     " WHERE statement LIKE '%FROM FILIAL WHERE%'"))
                && q.next()
            ? q.value(0).toInt()
            : -1;
    };
    const QStringList natal { QStringLiteral("Natal") };
    // The first call prepares the statement and the second must find it: the count stays at 1,
    // where preparing again would make it 2.
    QCOMPARE(names(), natal);
    const bool postgres = m_driver == u"QPSQL";
    if (postgres)
        QCOMPARE(kept(), 1);
    QCOMPARE(names(), natal);
    if (postgres)
        QCOMPARE(kept(), 1);

    // Closing ends the server's session and its prepared statements with it, so a statement the
    // cache still kept under its old handle would be of no use.
    db().close();
    QVERIFY2(db().open(), qPrintable(db().lastError().text()));
    // SQLite forgets this setting with the connection, and later tests share the one opened here.
    if (m_driver == u"QSQLITE") // as the fixture opened it
        QVERIFY(QSqlQuery(db()).exec(QStringLiteral("PRAGMA foreign_keys = ON")));
    // Called twice: the first has to prepare anew on the reopened connection, and the second has
    // to use that statement. On PostgreSQL the count of 1 below shows both.
    QCOMPARE(names(), natal);
    QCOMPARE(names(), natal);
    if (postgres)
        QCOMPARE(kept(), 1);
    // The statements of the closed connection go here, not in a later test.
    StatementCache::clear(db());
}

// Five of the seven arguments are types, each a code or an empty text, as in the project filter.
// With none chosen no request matches.
void tst_RdmAnCritProj::serviceRequests_data()
{
    QTest::addColumn<VariantArray>("args");
    QTest::addColumn<QStringList>("requests");
    QTest::newRow("all types") << VariantArray { QStringLiteral("0001"), QStringLiteral("P01"),
                                                 QStringLiteral("1"),    QStringLiteral("2"),
                                                 QStringLiteral("3"),    QStringLiteral("4"),
                                                 QStringLiteral("5") }
                               << QStringList { QStringLiteral("001 - Ajuste fiscal"),
                                                QStringLiteral("002 - Relatório de vendas") };
    QTest::newRow("type 2 only") << VariantArray {
        QStringLiteral("0001"), QStringLiteral("P01"), QStringLiteral(""), QStringLiteral("2"),
        QStringLiteral(""),     QStringLiteral(""),    QStringLiteral("")
    } << QStringList { QStringLiteral("002 - Relatório de vendas") };
    QTest::newRow("no type") << VariantArray {
        QStringLiteral("0001"), QStringLiteral("P01"), QStringLiteral(""), QStringLiteral(""),
        QStringLiteral(""),     QStringLiteral(""),    QStringLiteral("")
    } << QStringList {};
    // P01 belongs to 0001, so the same project code under another branch finds nothing.
    QTest::newRow("other branch") << VariantArray {
        QStringLiteral("0002"), QStringLiteral("P01"), QStringLiteral("1"), QStringLiteral("2"),
        QStringLiteral("3"),    QStringLiteral("4"),   QStringLiteral("5")
    } << QStringList {};
}

void tst_RdmAnCritProj::serviceRequests()
{
    QFETCH(VariantArray, args);
    QFETCH(QStringList, requests);
    const auto p = data(call(QStringLiteral("GetSoliServ"), args)).toPacket();
    QVERIFY(p);
    QCOMPARE(column(p, QStringLiteral("SOLICITACAO")), requests);
    // Only the row with all types returns both requests; there the computed columns are checked,
    // in the order 001, 002.
    if (requests.size() == 2) {
        // Closed 3 days after a 10-day plan; the open one is not due yet.
        QCOMPARE(column(p, QStringLiteral("ATRASO")),
                 QStringList({ QStringLiteral("30"), QStringLiteral("0") }));
        // 15 of 10 hours is 150 and 4 of 8 is 50. Effort above the plan is not cut off at 100.
        QCOMPARE(column(p, QStringLiteral("PERESFORCO")),
                 QStringList({ QStringLiteral("150"), QStringLiteral("50") }));
        // 150 spent of 100 planned gives 150. The second request has zero planned and zero spent,
        // which is 0 and not the 100 given for a cost without a plan.
        QCOMPARE(column(p, QStringLiteral("PERCUSTO")),
                 QStringList({ QStringLiteral("150"), QStringLiteral("0") }));
        QCOMPARE(column(p, QStringLiteral("HRREAL")),
                 QStringList({ QStringLiteral("15:00 h"), QStringLiteral("4:00 h") }));
        QCOMPARE(column(p, QStringLiteral("NMOPERADOR")),
                 QStringList({ QStringLiteral("Davi Analista"), QStringLiteral("Davi Analista") }));
    }
}

void tst_RdmAnCritProj::indicators()
{
    const VariantArray reply = data(call(QStringLiteral("GetIndicadores"),
                                         { QStringLiteral("0001"), QStringLiteral("P01") }))
                                   .toArray();
    // Checked before the elements are read by index below.
    QCOMPARE(reply.size(), 2);
    const auto effort = reply.at(0).toPacket();
    QVERIFY(effort);
    QCOMPARE(effort->rowCount(), size_t(1));
    QCOMPARE(at(effort, 0, QStringLiteral("ESFORCOPLA")), Variant(1250.5));
    // 1000.25 of 1250.5 is 79.988 percent, rounded to two places. The cell is compared as a number
    // here, while the project list's test sees it as a text with a comma.
    QCOMPARE(at(effort, 0, QStringLiteral("PERCENTUALESF")), Variant(79.99));
    QCOMPARE(at(effort, 0, QStringLiteral("PERCENTUALCUS")), Variant(125.0));
    // Baselines come in the order of their number.
    QCOMPARE(column(reply.at(1).toPacket(), QStringLiteral("NRBASELINEPR")),
             QStringList({ QStringLiteral("001"), QStringLiteral("002") }));
    QCOMPARE(column(reply.at(1).toPacket(), QStringLiteral("STATUS")),
             QStringList({ QStringLiteral("N"), QStringLiteral("U") }));

    // Without baselines the second element is an empty packet, not Null,
    // so the client does not keep another project's rows.
    const VariantArray none = data(call(QStringLiteral("GetIndicadores"),
                                        { QStringLiteral("0001"), QStringLiteral("P03") }))
                                  .toArray();
    // The array keeps both elements, whatever the project has.
    QCOMPARE(none.size(), 2);
    QVERIFY(none.at(0).toPacket());
    // The project is there but has no figures, so the packet has one row with Null in it. An
    // unknown project is refused instead, as the next test shows.
    QCOMPARE(column(none.at(0).toPacket(), QStringLiteral("ESFORCOPLA")),
             QStringList({ QStringLiteral("<null>") }));
    QVERIFY(none.at(1).toPacket());
    QCOMPARE(none.at(1).toPacket()->rowCount(), size_t(0));
}

// The branch is part of the key: a project's code alone must not open the figures of another
// branch.
void tst_RdmAnCritProj::indicatorsUnknownProject()
{
    // P07 exists, but in branch 0002.
    const QString text = error(
        call(QStringLiteral("GetIndicadores"), { QStringLiteral("0001"), QStringLiteral("P07") }));
    QVERIFY2(text.contains(QStringLiteral("não foi encontrado")), qPrintable(text));
}

void tst_RdmAnCritProj::monitoring()
{
    // Takes the project alone, without a branch; the rows carry their own in CDFILIAL.
    const auto p
        = data(call(QStringLiteral("GetAcompanhamento"), { QStringLiteral("P01") })).toPacket();
    QVERIFY(p);
    QCOMPARE(column(p, QStringLiteral("NRPLATIVTARE")),
             QStringList({ QStringLiteral("00001"), QStringLiteral("00002") })); // by date
    // 1.5 hours gives "1:30 h". An entry without a time stays Null in this column and in TEMPO,
    // and is not shown as zero.
    QCOMPARE(column(p, QStringLiteral("TEMPOACOMPANHA")),
             QStringList({ QStringLiteral("1:30 h"), QStringLiteral("<null>") }));
    QCOMPARE(column(p, QStringLiteral("TEMPO")),
             QStringList({ QStringLiteral("1,5"), QStringLiteral("<null>") }));
    QCOMPARE(column(p, QStringLiteral("NMQUALIFPROC")),
             QStringList({ QStringLiteral("Desenvolvimento"), QStringLiteral("Desenvolvimento") }));
    // PATCH holds the number of the activity's baseline, 001 and 002 in the fixture.
    QCOMPARE(column(p, QStringLiteral("PATCH")),
             QStringList({ QStringLiteral("001"), QStringLiteral("002") }));
    QCOMPARE(at(p, 0, QStringLiteral("DATA")), Variant::fromDateTime(ole(2025, 2, 1)));
    const auto empty
        = data(call(QStringLiteral("GetAcompanhamento"), { QStringLiteral("P02") })).toPacket();
    // P02 has no task: the answer is a packet without rows, so the client clears its list.
    QVERIFY(empty);
    QCOMPARE(empty->rowCount(), size_t(0));
}

void tst_RdmAnCritProj::respAtiv()
{
    // Read straight from the reply, as this method has no envelope around its array.
    const VariantArray reply
        = call(QStringLiteral("GetRespAtiv"),
               { QStringLiteral("0001"), QStringLiteral("T1"), QStringLiteral("00001") })
              .toArray();
    QCOMPARE(reply.size(), 2);
    // The two texts come from different tables: the justification from the activity itself and the
    // solution from the notes, where the manager's text is kept.
    QCOMPARE(at(reply.at(0).toPacket(), 0, QStringLiteral("TXREATIVTARE")),
             Variant(QByteArray("<p>atraso</p>")));
    QCOMPARE(at(reply.at(1).toPacket(), 0, QStringLiteral("DSSOLUCMONIPROJ")),
             Variant(QByteArray("<p>nota</p>")));
    QCOMPARE(column(reply.at(1).toPacket(), QStringLiteral("NRTAREFA")),
             QStringList({ QStringLiteral("T1") }));

    // An entry without a note, and the three empty keys of an empty list:
    // empty packets the client can still load and edit.
    for (const VariantArray &key :
         { VariantArray { QStringLiteral("0001"), QStringLiteral("T1"), QStringLiteral("00002") },
           VariantArray { QStringLiteral(""), QStringLiteral(""), QStringLiteral("") } }) {
        const VariantArray none = call(QStringLiteral("GetRespAtiv"), key).toArray();
        QCOMPARE(none.size(), 2);
        QVERIFY(none.at(0).toPacket() && none.at(1).toPacket());
        // The entry without a note and the empty key look the same here. Only the packet of the
        // notes is counted, as the entry does have an activity row.
        QCOMPARE(none.at(1).toPacket()->rowCount(), size_t(0));
    }
}

void tst_RdmAnCritProj::respAtivTextOnFailure()
{
    const Variant reply
        = call(QStringLiteral("GetRespAtiv"), { QStringLiteral("0001"), QStringLiteral("T1") });
    // Without an envelope the type of the reply is all that tells a failure from an answer: a text
    // against an array.
    QCOMPARE(reply.type(), Variant::Type::String);
    QCOMPARE(reply.toString(),
             QStringLiteral("O método GetRespAtiv espera 3 argumento(s) e recebeu 2."));
}

// Each row is one change that must be accepted, and what the table has to hold afterwards. All are
// made by GER1, who manages the projects of both tasks.
void tst_RdmAnCritProj::saveNote_data()
{
    QTest::addColumn<DeltaChange>("change");
    QTest::addColumn<QByteArray>("task");
    QTest::addColumn<QByteArray>("activity");
    QTest::addColumn<QByteArray>("stored");

    // The old text is exactly the one resetNotes stores; with any other the save would be refused
    // as a conflict.
    QTest::newRow("change a note")
        << modify("T1", "00001", QByteArray("<p>nota</p>"), QByteArray("<p>nova</p>"))
        << QByteArray("T1") << QByteArray("00001") << QByteArray("<p>nova</p>");
    QTest::newRow("first note of an entry")
        << insert("T1", "00002", QByteArray("<p>primeira</p>")) << QByteArray("T1")
        << QByteArray("00002") << QByteArray("<p>primeira</p>");
    // The stored row has a Null note, so Null is the right old value and has to match it. A plain
    // SQL comparison with = never finds Null equal to Null.
    QTest::newRow("fill a null note")
        << modify("T2", "00001", Variant(), QByteArray("<p>x</p>")) << QByteArray("T2")
        << QByteArray("00001") << QByteArray("<p>x</p>");
    // Emptying keeps the row with an empty note: the test asks for the row as well as for the
    // bytes.
    QTest::newRow("empty a note") << modify("T1", "00001", QByteArray("<p>nota</p>"), QByteArray())
                                  << QByteArray("T1") << QByteArray("00001") << QByteArray();
}

void tst_RdmAnCritProj::saveNote()
{
    QFETCH(DeltaChange, change);
    QFETCH(QByteArray, task);
    QFETCH(QByteArray, activity);
    QFETCH(QByteArray, stored);
    // A new delta for each row, so no change is carried from one to the next.
    auto delta = noteDelta();
    delta->changes.push_back(change);
    const Variant reply = call(QStringLiteral("SetSoluPlativ"),
                               { Variant(std::shared_ptr<const DeltaPacket>(delta)) });
    QCOMPARE(reply.value(QStringLiteral("ok")), Variant(true));
    // Starts as false so that only a row really found can pass the check after the bytes, which an
    // absent row would satisfy in the case of the emptied note.
    bool exists = false;
    QCOMPARE(storedNote(task, activity, &exists), stored);
    QVERIFY(exists);
    // What the next load shows.
    const VariantArray loaded
        = call(QStringLiteral("GetRespAtiv"),
               { QStringLiteral("0001"), QString::fromLatin1(task), QString::fromLatin1(activity) })
              .toArray();
    QCOMPARE(column(loaded.value(1).toPacket(), QStringLiteral("NRPLATIVTARE")),
             QStringList { QString::fromLatin1(activity) });
}

// One row for each reason to refuse: a conflict with the stored note, an operator without the
// right, an entry that is not there, and a change of the wrong form. Nothing may be written in any
// of them.
void tst_RdmAnCritProj::saveRefused_data()
{
    QTest::addColumn<DeltaChange>("change");
    QTest::addColumn<QString>("op");
    QTest::addColumn<QString>("expected");
    const QString conflict = QStringLiteral("alterada por outra pessoa");

    QTest::newRow("stale old value")
        << modify("T1", "00001", QByteArray("<p>antiga</p>"), QByteArray("<p>x</p>")) << "GER1"
        << conflict;
    // The client saw no text where one is stored now: Null counts as an old value to compare and
    // does not mean that anything is accepted.
    QTest::newRow("old null, stored not")
        << modify("T1", "00001", Variant(), QByteArray("<p>x</p>")) << "GER1" << conflict;
    // An insert says that there was no note. Finding one means that somebody wrote it in the
    // meantime, so it is reported as a conflict and not as a duplicate key.
    QTest::newRow("insert over an existing note")
        << insert("T1", "00001", QByteArray("<p>x</p>")) << "GER1" << conflict;
    // T1/00002 is an activity without a note row, so there is nothing left of what the client
    // claims to have changed.
    QTest::newRow("modify of a note no longer there")
        << modify("T1", "00002", QByteArray("<p>x</p>"), QByteArray("<p>y</p>")) << "GER1"
        << conflict;
    // GER2 is a manager in the same branch, but P01 belongs to GER1: being a manager is not
    // enough.
    QTest::newRow("not the manager")
        << modify("T1", "00001", QByteArray("<p>nota</p>"), QByteArray("<p>x</p>")) << "GER2"
        << "Somente o gerente";
    QTest::newRow("manager of another branch")
        << insert("T1", "00002", QByteArray("<p>x</p>")) << "GER3"
        << "Somente o gerente";
    QTest::newRow("no operator") << insert("T1", "00002", QByteArray("<p>x</p>")) << ""
                                 << "Somente o gerente";
    QTest::newRow("unknown activity") << insert("T1", "99999", QByteArray("<p>x</p>")) << "GER1"
                                      << "não foi encontrada";
    QTest::newRow("delete") << DeltaChange { DeltaChange::Kind::Delete,
                                             { QByteArray("<p>nota</p>"), QStringLiteral("0001"),
                                               QStringLiteral("T1"), QStringLiteral("00001") },
                                             {} }
                            << "GER1"
                            << "não pode ser excluída";
    // The old and the new row differ in the activity. Accepting this would move the note, so the
    // key must stay the same within one change.
    QTest::newRow("moved to another entry")
        << DeltaChange { DeltaChange::Kind::Modify,
                         { QByteArray("<p>nota</p>"), QStringLiteral("0001"), QStringLiteral("T1"),
                           QStringLiteral("00001") },
                         { QByteArray("<p>x</p>"), QStringLiteral("0001"), QStringLiteral("T1"),
                           QStringLiteral("00002") } }
        << "GER1"
        << "mudar de atividade";
    // The field is a blob, so a text in it is refused, even though it would look the same once
    // stored.
    QTest::newRow("note as text, not bytes")
        << modify("T1", "00001", QByteArray("<p>nota</p>"), Variant(QStringLiteral("<p>x</p>")))
        << "GER1"
        << "malformado";
    QTest::newRow("no key") << DeltaChange { DeltaChange::Kind::Insert,
                                             {},
                                             { QByteArray("x"), QStringLiteral(""),
                                               QStringLiteral(""), QStringLiteral("") } }
                            << "GER1"
                            << "não indica a atividade";
    // Two values for four fields: the length of a row has to be checked before the key is read
    // from it.
    QTest::newRow("short row") << DeltaChange { DeltaChange::Kind::Insert,
                                                {},
                                                { QByteArray("x"), QStringLiteral("0001") } }
                               << "GER1"
                               << "malformado";
}

// A refused change leaves the stored notes exactly as they were.
void tst_RdmAnCritProj::saveRefused()
{
    QFETCH(DeltaChange, change);
    QFETCH(QString, op);
    QFETCH(QString, expected);
    auto delta = noteDelta();
    delta->changes.push_back(change);
    // The operator comes from the test row here, in place of the usual GER1.
    const QString text = error(call(QStringLiteral("SetSoluPlativ"),
                                    { Variant(std::shared_ptr<const DeltaPacket>(delta)) }, op));
    QVERIFY2(text.contains(expected), qPrintable(text));
    bool exists = true;
    // Both entries that the refused changes aim at are looked at: the note of 00001 is still the
    // first text and 00002 still has no row.
    QCOMPARE(storedNote("T1", "00001"), QByteArray("<p>nota</p>"));
    storedNote("T1", "00002", &exists);
    QVERIFY(!exists);
}

void tst_RdmAnCritProj::saveIsOneTransaction()
{
    // The good insert stands before the stale change on purpose. It is carried out first, so only
    // a rollback of the whole delta can explain that its row is missing afterwards.
    auto delta = noteDelta();
    delta->changes.push_back(insert("T1", "00002", QByteArray("<p>nova</p>")));
    delta->changes.push_back(
        modify("T1", "00001", QByteArray("<p>antiga</p>"), QByteArray("<p>x</p>")));
    QVERIFY(error(call(QStringLiteral("SetSoluPlativ"),
                       { Variant(std::shared_ptr<const DeltaPacket>(delta)) }))
                .contains(QStringLiteral("alterada por outra pessoa")));
    bool exists = true;
    storedNote("T1", "00002", &exists);
    QVERIFY(!exists);

    // This delta lacks two of the key fields. Its row fits the fields it does have, so the refusal
    // concerns the fields themselves.
    auto missing = std::make_shared<DeltaPacket>();
    missing->fields = { { QStringLiteral("DSSOLUCMONIPROJ"), FieldKind::Blob, 0 },
                        { QStringLiteral("CDFILIAL"), FieldKind::String, 4 } };
    missing->changes.push_back(
        { DeltaChange::Kind::Insert, {}, { QByteArray("x"), QStringLiteral("0001") } });
    QVERIFY(error(call(QStringLiteral("SetSoluPlativ"),
                       { Variant(std::shared_ptr<const DeltaPacket>(missing)) }))
                .contains(QStringLiteral("não traz os campos")));

    // Nothing pending is a success that changes nothing.
    QCOMPARE(call(QStringLiteral("SetSoluPlativ"),
                  { Variant(std::shared_ptr<const DeltaPacket>(noteDelta())) })
                 .value(QStringLiteral("ok")),
             Variant(true));
}

// Two managers' sessions saving over the same loaded note at the same
// moment: one wins, the other is told of the conflict, never a lock error.
void tst_RdmAnCritProj::concurrentSavesConflict()
{
    // The settings and not db(): each thread below opens a connection of its own, as Qt allows a
    // connection to be used only in the thread that made it.
    const DbSettings settings = m_driver == u"QPSQL" ? m_pg.settings()
        : m_driver == u"QIBASE"                      ? m_fb.settings()
                                                     : m_sqlite.settings();
    // Repeated because the exact meeting of the two saves is left to chance; a single round could
    // miss it.
    for (int round = 0; round < 8; ++round) {
        // A different text in each round, so an old value from an earlier round can never match by
        // accident.
        const QByteArray loaded
            = QByteArray("<p>rodada ") + QByteArray::number(round) + QByteArray("</p>");
        {
            QSqlQuery q(db());
            q.prepare(QStringLiteral(
                "UPDATE SOLUMONIPROJ SET DSSOLUCMONIPROJ = ? WHERE NRTAREFA = 'T1' AND "
                "NRPLATIVTARE = '00001'"));
            q.addBindValue(loaded);
            QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
        }
        // Holds each thread until both have opened their connection and built their change, so the
        // two calls start together.
        std::latch start(2);
        QString replies[2];
        // Runs in a thread, so it makes no checks of its own and only leaves its result in
        // replies, at its own index. The test reads them after both threads have been joined.
        auto save = [&](int who) {
            const QString name = QStringLiteral("rdm-concurrent-%1").arg(who);
            {
                QSqlDatabase own = openDatabase(settings, name);
                auto delta = noteDelta();
                // Both threads claim the same loaded text, so the second to be carried out finds a
                // note that is no longer the one it read.
                delta->changes.push_back(
                    modify("T1", "00001", loaded, QByteArray(who ? "<p>B</p>" : "<p>A</p>")));
                CallContext ctx { QStringLiteral("GER1"), QStringLiteral("0001"), own };
                start.arrive_and_wait();
                const Variant reply
                    = callMethod(m_module, u"SetSoluPlativ",
                                 { Variant(std::shared_ptr<const DeltaPacket>(delta)) }, ctx);
                // Keeps "ok" or the message of the refusal, whatever it is, so that a lock error
                // would be seen in the check below.
                replies[who] = reply.value(QStringLiteral("ok")) == Variant(true)
                    ? QStringLiteral("ok")
                    : error(reply);
                own.close();
            }
            // Outside the block above, as the handle to the connection must be gone before its
            // name is removed.
            QSqlDatabase::removeDatabase(name);
        };
        std::thread a(save, 0), b(save, 1);
        a.join();
        b.join();
        QStringList got { replies[0], replies[1] };
        QCOMPARE(got.count(QStringLiteral("ok")), 1);
        // The reply that is not "ok": there is exactly one, as the line above has counted.
        const QString other = got.at(got.at(0) == u"ok" ? 1 : 0);
        QVERIFY2(other.contains(QStringLiteral("alterada por outra pessoa")), qPrintable(other));
        const QByteArray stored = storedNote("T1", "00001");
        // The stored note must be the winner's, so a save that was told of a conflict has not
        // written over it.
        QCOMPARE(stored, QByteArray(replies[0] == u"ok" ? "<p>A</p>" : "<p>B</p>"));
    }
}

// The operator's own last filter: kept, read back, replaced by the next.
void tst_RdmAnCritProj::lastFilterStoredAndReplaced()
{
    // Cleared first, because init restores the notes only and an earlier run of this test may have
    // left a filter.
    QSqlQuery(db()).exec(QStringLiteral("DELETE FROM FILTROOPERADOR"));
    // Nothing stored is an empty text in a successful answer and not a failure.
    QCOMPARE(data(call(u"GetUltimoFiltro"_s, {})), Variant(QString()));
    // The first text is stored where there was none and the second over it, so both ways to write
    // are used.
    for (const QString &text : { u"{\"filial\":\"0001\"}"_s, u"{\"filial\":\"0002\"}"_s }) {
        const Variant reply = call(u"SetUltimoFiltro"_s, { text });
        QVERIFY2(error(reply).isEmpty(), qPrintable(error(reply)));
        QCOMPARE(data(call(u"GetUltimoFiltro"_s, {})), Variant(text));
    }
    // The filters are kept by operator: GER2 still has none after GER1 has stored two.
    QCOMPARE(data(call(u"GetUltimoFiltro"_s, {}, u"GER2"_s)), Variant(QString()));
}

void tst_RdmAnCritProj::lastFilterBesideAnotherWriter_data()
{
    QTest::addColumn<bool>("kept"); // whether the operator has a filter stored already
    QTest::newRow("over a kept filter") << true;
    QTest::newRow("the first filter") << false;
}

// Two sessions of one operator confirm at the same moment: the second
// store waits for the first one's transaction and then still succeeds.
void tst_RdmAnCritProj::lastFilterBesideAnotherWriter()
{
    // The two rows make the store wait in different ways: on a row that the other session has
    // changed, or on the key of one it has just inserted.
    QFETCH(bool, kept);
    if (m_driver == u"QSQLITE")
        QSKIP("SQLite lets one writer in at a time: nothing can overlap");
    const bool fb = m_driver == u"QIBASE";
    const DbSettings settings = fb ? m_fb.settings() : m_pg.settings();
    QSqlQuery(db()).exec(QStringLiteral("DELETE FROM FILTROOPERADOR"));
    // Puts a filter there through the module, so the other session has a row to change.
    if (kept)
        QVERIFY(error(call(u"SetUltimoFiltro"_s, { u"antigo"_s })).isEmpty());

    const QString blockerName = QStringLiteral("rdm-filter-blocker");
    QString reply;
    {
        QSqlDatabase blocker = openDatabase(settings, blockerName);
        // Left open until the store is seen waiting; as long as it is, the other session's change
        // can be neither seen nor passed over.
        QVERIFY(blocker.transaction());
        QSqlQuery other(blocker);
        QVERIFY2(other.exec(kept ? QStringLiteral("UPDATE FILTROOPERADOR SET TXFILTRO = 'outro' "
                                                  "WHERE CDOPERADOR = 'GER1'")
                                 : QStringLiteral("INSERT INTO FILTROOPERADOR (CDOPERADOR, "
                                                  "TXFILTRO) VALUES ('GER1', 'outro')")),
                 qPrintable(other.lastError().text()));
        // The store must run in a thread of its own, since it blocks until this thread commits.
        // Its connection is opened there too.
        std::thread store([&] {
            const QString name = QStringLiteral("rdm-filter-store");
            {
                QSqlDatabase own = openDatabase(settings, name);
                CallContext ctx { QStringLiteral("GER1"), QStringLiteral("0001"), own };
                const Variant r = callMethod(m_module, u"SetUltimoFiltro", { u"meu"_s }, ctx);
                // Written by the thread and read only after join, so no lock is needed.
                reply = r.value(QStringLiteral("ok")) == Variant(true) ? u"ok"_s : error(r);
                own.close();
            }
            QSqlDatabase::removeDatabase(name);
        });
        // Until the store waits on the other session's row.
        const QString waiting = fb
            ? QStringLiteral("SELECT COUNT(*) FROM MON$STATEMENTS WHERE MON$STATE = 1 AND "
                             "MON$SQL_TEXT CONTAINING 'FILTROOPERADOR' AND "
                             "MON$ATTACHMENT_ID <> CURRENT_CONNECTION")
            : QStringLiteral("SELECT COUNT(*) FROM pg_stat_activity WHERE wait_event_type = "
                             "'Lock' AND datname = current_database()");
        bool seen = false;
        // Asks up to 200 times, 25 ms apart, so it waits about five seconds at most. A fixed pause
        // could commit before the store had begun to wait, and the test would then prove nothing.
        for (int i = 0; i < 200 && !seen; ++i) {
            QSqlQuery q(db());
            seen = q.exec(waiting) && q.next() && q.value(0).toInt() > 0;
            if (!seen)
                QThread::msleep(25);
        }
        // The commit has to come before the join, or the store would wait for a transaction that
        // never ends. The results are only kept here and checked after the join, because a check
        // that left the test with the thread still running would end the program.
        const bool committed = blocker.commit();
        store.join();
        blocker.close();
        // If the store was never seen waiting, the two did not overlap and the success below would
        // be no proof.
        QVERIFY2(seen, "the store never waited for the other session");
        QVERIFY(committed);
    }
    QSqlDatabase::removeDatabase(blockerName);
    QCOMPARE(reply, u"ok"_s);
    // The store came last, so its text replaces 'outro', which the other session had committed
    // before it.
    QCOMPARE(data(call(u"GetUltimoFiltro"_s, {})), Variant(u"meu"_s));
}

// The messages count the arguments from 1 and the array from 0, so args[1] appears as argument 2.
// Each row breaks either the count or the type of one argument.
void tst_RdmAnCritProj::wrongArguments_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<VariantArray>("args");
    QTest::addColumn<QString>("expected");

    QTest::newRow("GetVdFilial none")
        << "GetVdFilial" << VariantArray {} << "espera 1 argumento(s) e recebeu 0";
    QTest::newRow("GetVdFilial integer") << "GetVdFilial" << VariantArray { 1 }
                                         << "argumento 1 do método GetVdFilial deve ser um texto";
    // Null is no text, while an empty text is accepted, as the tests of the branch show.
    QTest::newRow("GetVdFilial null")
        << "GetVdFilial" << VariantArray { Variant() } << "deve ser um texto";
    // A text made of the single character NUL: the type is right, so it is the content that is
    // refused.
    QTest::newRow("GetVdFilial NUL")
        << "GetVdFilial" << VariantArray { QString(QChar(0)) } << "caracteres inválidos";
    VariantArray short21 = Filter().args();
    short21.removeLast();
    QTest::newRow("GetProjeto 21")
        << "GetProjeto" << short21 << "espera 22 argumento(s) e recebeu 21";
    VariantArray floatDate = Filter().args();
    // A plain number is not taken for a date, although a date is also sent as a number of days:
    // its type must say so.
    floatDate[1] = Variant(45000.0);
    QTest::newRow("GetProjeto float date")
        << "GetProjeto" << floatDate << "argumento 2 do método GetProjeto deve ser uma data";
    VariantArray textDate = Filter().args();
    textDate[2] = Variant(QStringLiteral("01/01/2025"));
    QTest::newRow("GetProjeto text date")
        << "GetProjeto" << textDate << "argumento 3 do método GetProjeto deve ser uma data";
    VariantArray dateText = Filter().args();
    // The reverse case: a date where the group's text belongs, at place 16 and so argument 17.
    dateText[16] = Variant::fromDateTime(1.0);
    QTest::newRow("GetProjeto date as group")
        << "GetProjeto" << dateText << "argumento 17 do método GetProjeto deve ser um texto";
    QTest::newRow("GetSoliServ 8")
        << "GetSoliServ"
        << VariantArray { QStringLiteral("0001"), QStringLiteral("P01"), QStringLiteral("1"),
                          QStringLiteral("2"),    QStringLiteral("3"),   QStringLiteral("4"),
                          QStringLiteral("5"),    QStringLiteral("6") }
        << "espera 7 argumento(s) e recebeu 8";
    // Text is the right type here, but 9 is not one of the codes 1 to 5.
    QTest::newRow("GetSoliServ bad type")
        << "GetSoliServ"
        << VariantArray { QStringLiteral("0001"), QStringLiteral("P01"), QStringLiteral("9"),
                          QStringLiteral(""),     QStringLiteral(""),    QStringLiteral(""),
                          QStringLiteral("") }
        << "Tipo de projeto inválido";
    // An array around the right text is refused and not unpacked.
    QTest::newRow("GetIndicadores array")
        << "GetIndicadores"
        << VariantArray { QStringLiteral("0001"), VariantArray { QStringLiteral("P01") } }
        << "argumento 2 do método GetIndicadores deve ser um texto";
    // Bytes are not read as text, even when they would spell a valid code.
    QTest::newRow("GetAcompanhamento bytes")
        << "GetAcompanhamento" << VariantArray { QByteArray("P01") } << "deve ser um texto";
    QTest::newRow("SetSoluPlativ text") << "SetSoluPlativ" << VariantArray { QStringLiteral("x") }
                                        << "deve ser um pacote de alterações";
    QTest::newRow("SetSoluPlativ none")
        << "SetSoluPlativ" << VariantArray {} << "espera 1 argumento(s) e recebeu 0";
}

void tst_RdmAnCritProj::wrongArguments()
{
    QFETCH(QString, method);
    QFETCH(VariantArray, args);
    QFETCH(QString, expected);
    const Variant reply = call(method, args);
    // The refusal has to come as an envelope with ok set to false. GetRespAtiv answers without
    // one, so its case has a test of its own.
    QCOMPARE(reply.value(QStringLiteral("ok")), Variant(false));
    QVERIFY2(error(reply).contains(expected), qPrintable(error(reply)));
}

// What the server learns of each method before the call comes from the
// contract's table; unknown names (case counts) are the server's 404.
void tst_RdmAnCritProj::methodDescriptors()
{
    // Goes through the whole table, so a method added to the contract but not to the module fails
    // here without a new test row.
    for (const AnCritProj::MethodDef &def : AnCritProj::Methods()) {
        const MethodDescriptor *m = m_module.method(QString::fromLatin1(def.name));
        QVERIFY2(m, def.name);
        QCOMPARE(m->name, QLatin1String(def.name));
        QCOMPARE(m->arity, def.arity());
        // A method counts as writing only when the table says so; the comparison covers both
        // directions.
        QCOMPARE(m->writes, def.effect == AnCritProj::Effect::Write);
        QCOMPARE(m->result,
                 def.result == AnCritProj::ResultKind::Raw ? MethodDescriptor::Result::Raw
                                                           : MethodDescriptor::Result::Envelope);
    }
    QVERIFY(!m_module.method(u"GetTudo"));
    // Names are matched with their case, so this is as unknown as a name that does not exist.
    QVERIFY(!m_module.method(u"getprojeto"));
    QVERIFY(!m_module.method(u""));
}

// One method of each kind: the loss of the database has to look the same, whether the method
// answers with an envelope or bare, and whether it reads or writes.
void tst_RdmAnCritProj::unreachableDatabase_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<VariantArray>("args");
    QTest::newRow("read, envelope") << "GetVdFilial" << VariantArray { QStringLiteral("0001") };
    QTest::newRow("read, raw") << "GetRespAtiv"
                               << VariantArray { QStringLiteral("0001"), QStringLiteral("T1"),
                                                 QStringLiteral("00001") };
    QTest::newRow("write") << "SetSoluPlativ"
                           << VariantArray { Variant(std::shared_ptr<const DeltaPacket>([] {
                                  // Built in place by a function called at once, so the table can
                                  // hold the finished delta as a pointer to const.
                                  auto d = noteDelta();
                                  d->changes.push_back(modify("T1", "00001",
                                                              QByteArray("<p>nota</p>"),
                                                              QByteArray("<p>nova</p>")));
                                  return d;
                              }())) };
}

// A call on a connection that lost its database says so, whatever the
// method's answer would be, so that the server reconnects (or gives its 503)
// instead of passing a failure on as the module's word.
void tst_RdmAnCritProj::unreachableDatabase()
{
    QFETCH(QString, method);
    QFETCH(VariantArray, args);
    const QString name = QStringLiteral("rdm-lost");
    // Declared outside the block, so it runs after the handle inside is gone, also when a check
    // leaves the test early.
    const auto remove = qScopeGuard([&] { QSqlDatabase::removeDatabase(name); });
    {
        QString why;
        // A connection of its own is broken here, so the shared one in db() still works for the
        // tests that follow.
        QSqlDatabase own = lostConnection(
            m_driver == u"QPSQL" ? m_pg.settings() : m_sqlite.settings(), name, db(), &why);
        QVERIFY2(own.isValid(), qPrintable(why));
        const MethodDescriptor *descriptor = m_module.method(method);
        QVERIFY(descriptor);
        CallContext ctx { QStringLiteral("GER1"), QStringLiteral("0001"), own };
        // Calls the module directly, as the outcome and the detail are part of CallResult and not
        // of the value that the other tests read.
        const CallResult lost = m_module.call(*descriptor, args, ctx);
        QCOMPARE(lost.outcome, CallResult::Outcome::DatabaseUnreachable);
        QVERIFY(!lost.detail.isEmpty());
        // No value goes with this outcome, so the server cannot pass on an answer by mistake.
        QVERIFY(lost.value.isNull());

        // Arguments refused before any query are the module's answer still.
        const CallResult refused = m_module.call(*descriptor, {}, ctx);
        // The number of arguments is checked before the database is touched, so even on a lost
        // connection this is a normal refusal.
        QCOMPARE(refused.outcome, CallResult::Outcome::Answered);
        // The same refusal is a bare text in one kind of method and the error of an envelope in
        // the other.
        const QString text = descriptor->result == MethodDescriptor::Result::Raw
            ? refused.value.toString()
            : error(refused.value);
        QVERIFY2(text.contains(u"argumento(s) e recebeu 0"), qPrintable(text));
        own.close();
    }
}

void tst_RdmAnCritProj::injection_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<int>("index");

    // Each method with its number of arguments; the loops make one row for each argument that is a
    // text. Places 1 and 2 of GetProjeto are dates and are left out, which gives 34 rows.
    const QList<std::pair<QString, int>> methods {
        { QStringLiteral("GetVdFilial"), 1 },       { QStringLiteral("GetProjeto"), 22 },
        { QStringLiteral("GetSoliServ"), 7 },       { QStringLiteral("GetIndicadores"), 2 },
        { QStringLiteral("GetAcompanhamento"), 1 }, { QStringLiteral("GetRespAtiv"), 3 }
    };
    for (const auto &[method, count] : methods)
        for (int i = 0; i < count; ++i)
            if (method != u"GetProjeto" || (i != 1 && i != 2))
                QTest::addRow("%s arg %d", qPrintable(method), i + 1) << method << i;
}

// Quotes and statements in any text argument are data: the call answers
// normally or refuses, the tables stay, and nothing matches more rows.
void tst_RdmAnCritProj::injection()
{
    QFETCH(QString, method);
    QFETCH(int, index);
    // They close a text early, add a statement, and close a list. The last one is a valid list: it
    // holds the single code x' OR '1'='1, whose 12 characters are within the limit for a manager,
    // so it gets past the checks of form and reaches the query.
    const QStringList attacks { QStringLiteral("0001' OR '1'='1"),
                                QStringLiteral("'); DROP TABLE PROJETO; --"),
                                QStringLiteral("'GER1') OR ('1'='1"),
                                QStringLiteral("'x'' OR ''1''=''1'") };
    for (const QString &attack : attacks) {
        // Starts from arguments that would find rows and then replaces one, so an attack that
        // changed the meaning of the query would bring rows back.
        VariantArray args;
        if (method == u"GetProjeto")
            args = Filter().args();
        else if (method == u"GetSoliServ")
            args = { QStringLiteral("0001"), QStringLiteral("P01"), QStringLiteral("1"),
                     QStringLiteral("2"),    QStringLiteral("3"),   QStringLiteral("4"),
                     QStringLiteral("5") };
        else if (method == u"GetIndicadores")
            args = { QStringLiteral("0001"), QStringLiteral("P01") };
        else if (method == u"GetRespAtiv")
            args = { QStringLiteral("0001"), QStringLiteral("T1"), QStringLiteral("00001") };
        else if (method == u"GetVdFilial")
            args = { QStringLiteral("0001") };
        else
            args = { QStringLiteral("P01") };
        // Places 4 and 17 are the lists of managers and clients, each followed by its marker. With
        // the marker at "T" the list would be ignored and the attack never used.
        if (method == u"GetProjeto" && (index == 4 || index == 17))
            args[index + 1] = QString(); // a list takes effect without its marker
        args[index] = attack;
        const Variant reply = call(method, args);
        // The fixture's eight projects, asked for after every attack: -1 would mean that the table
        // is gone.
        QCOMPARE(projectCount(), 8);
        if (method == u"GetRespAtiv") {
            // Either the bare text of a refusal or the usual pair of packets, and in the second
            // case neither may hold a row.
            QVERIFY(reply.isString() || reply.toArray().size() == 2);
            if (!reply.isString()) {
                QCOMPARE(reply.toArray().at(0).toPacket()->rowCount(), size_t(0));
                QCOMPARE(reply.toArray().at(1).toPacket()->rowCount(), size_t(0));
            }
            continue;
        }
        const Variant payload = data(reply);
        // No payload means a refusal, which must give a reason and must not show the text of a
        // query to the user.
        if (payload.isNull()) {
            QVERIFY2(!error(reply).isEmpty(), qPrintable(attack));
            QVERIFY(!error(reply).contains(QStringLiteral("SELECT")));
            continue;
        }
        // Both arguments name the project, so with either replaced there is none to show. An
        // answer of any kind would mean that the text had been read as part of the query.
        if (method == u"GetIndicadores")
            QFAIL("an unknown project must be refused");
        const auto packet = payload.toPacket();
        QVERIFY(packet);
        // Even an accepted argument may match nothing, because no row of the fixture has such a
        // value.
        QVERIFY2(packet->rowCount() == 0, qPrintable(attack));
    }
}

QTEST_GUILESS_MAIN(tst_RdmAnCritProj)
#include "tst_rdmancritproj.moc"
