/*
 * Runs the report service's GetDadosRelatorio against demo databases and checks each layout's rows
 * against answers worked out independently, from PROJETO read in full, plain SQL or GetAnalise.
 * The databases are filled once before the tests; init() then selects the connection for the
 * current driver, and db(), call() and run() all work through that choice. Most tests build a
 * parameter set from everything(), alter a few entries with with(), send it through run() and
 * compare the packet. Other tests check refusals by message, hostile text used as values, and a
 * connection that has lost its database.
 */
#include "../rdm/rdmtestdb.h"
#include "analyses.h"
#include "datapacket.h"
#include "fbtest.h"
#include "pgtest.h"
#include "rdmancritproj.h"
#include "rdmrelatorio.h"
#include "resultenvelope.h"
#include "selectiontext.h"

#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <tuple>

using namespace Qt::StringLiterals;

using Params = QHash<QString, QString>;
// Lets QTest data tables carry a Params column. The macro specialises a Qt template, so it has to
// stay at global scope, before the unnamed namespace opens.
Q_DECLARE_METATYPE(Params)

namespace {

// The one date behind the whole run: both modules receive it as their clock and the demo history
// is built up to it. Changing it also means changing the label "30/06/2025 (hoje)" that
// branchIndicesOverLastAnalyses() expects.
const QDate today(2025, 6, 30);

// Every project of branch 0001: all situations, types, groups and managers.
Params everything()
{
    // A single space means "not selected". P_TCDGRUPOPROJ and P_TCDOPERESPRJ are switches: "T"
    // takes every group or manager and makes the matching code parameter irrelevant, so a test
    // that wants one group or manager must also blank the switch.
    return { { u"P_CDGRUPOPROJ"_s, u" "_s },  { u"P_TCDGRUPOPROJ"_s, u"T"_s },
             { u"P_CDFILIAL"_s, u"0001"_s },  { u"P_ANDAMENTO"_s, u"A"_s },
             { u"P_PENDENTE"_s, u"P"_s },     { u"P_CONCLUIDO"_s, u"C"_s },
             { u"P_SUSPENSO"_s, u"S"_s },     { u"P_CANCELADO"_s, u"E"_s },
             { u"P_TCDOPERESPRJ"_s, u"T"_s }, { u"P_CDOPERESPRJ"_s, u" "_s },
             { u"P_MANUCOR"_s, u"1"_s },      { u"P_MANUEV"_s, u"2"_s },
             { u"P_ESPEC"_s, u"3"_s },        { u"P_OPERAC"_s, u"4"_s },
             { u"P_HOMOL"_s, u"5"_s } };
}

// After the analyses, one project in progress was concluded and another
// cancelled: the analyses have them in progress.
void concludeAndCancelOne(QSqlDatabase &db)
{
    // Each pass takes the lowest code still in progress. The first pass moves its project to "C",
    // so the second finds a different one to set to "E".
    for (const char *to : { "C", "E" }) {
        QSqlQuery q(db);
        if (!q.exec(u"SELECT MIN(CDPROJETO) FROM PROJETO WHERE CDFILIAL = '0001'"
                    " AND IDSITPROJETO = 'A'"_s)
            || !q.next())
            throw std::runtime_error(q.lastError().text().toStdString());
        const QString code = q.value(0).toString();
        // Ends the SELECT before the same query object is prepared again for the UPDATE, so no
        // open result set is left on the table being changed.
        q.finish();
        if (!q.prepare(u"UPDATE PROJETO SET IDSITPROJETO = ?, DTCONCPROJ = ?"
                       " WHERE CDFILIAL = '0001' AND CDPROJETO = ?"_s))
            throw std::runtime_error(q.lastError().text().toStdString());
        q.addBindValue(QString::fromLatin1(to));
        // The concluded project gets a conclusion date, the cancelled one an SQL NULL. The null is
        // typed as a date so that the driver binds it as one.
        q.addBindValue(*to == 'C' ? QVariant(today) : QVariant(QMetaType::fromType<QDate>()));
        q.addBindValue(code);
        if (!q.exec())
            throw std::runtime_error(q.lastError().text().toStdString());
    }
}

// Works on its own copy, so the caller's set is unchanged. A key already present is replaced and a
// new one is added, which is how P_NRANALISE joins sets that everything() builds without it.
Params with(Params p, const QHash<QString, QString> &changes)
{
    for (auto it = changes.begin(); it != changes.end(); ++it)
        p.insert(it.key(), it.value());
    return p;
}

// Converts to the name and value pairs the service receives. VariantMap is filled by appending, so
// it can hold a name twice; refused_data() depends on that. The order follows the hash and carries
// no meaning.
Variant mapOf(const Params &p)
{
    VariantMap m;
    for (auto it = p.begin(); it != p.end(); ++it)
        m.push_back({ it.key(), Variant(it.value()) });
    return Variant(m);
}

// One PROJETO row as the tests need it. readAll() fills it by position, so the order of these
// fields must match the column order of its SELECT.
struct Project
{
    QString branch, code, situation, type, group, manager;
    double plannedCost = 0;
};

// What the parameters mean, applied to the table read in full: the
// reference the server's statement must agree with.
QStringList expectedCodes(const QList<Project> &all, const Params &p)
{
    // A blank parameter puts " " in the list, which equals none of the one-letter situations. With
    // P_ANDAMENTO "A" and the other four blank, only "A" rows pass; with all five blank, nothing
    // does.
    const QStringList situations { p[u"P_ANDAMENTO"_s], p[u"P_PENDENTE"_s], p[u"P_CONCLUIDO"_s],
                                   p[u"P_SUSPENSO"_s], p[u"P_CANCELADO"_s] };
    const QStringList types { p[u"P_MANUCOR"_s], p[u"P_MANUEV"_s], p[u"P_ESPEC"_s],
                              p[u"P_OPERAC"_s], p[u"P_HOMOL"_s] };
    QStringList managers;
    // A blank selection leaves the manager list empty, so without "T" in P_TCDOPERESPRJ no project
    // passes the manager test below.
    if (!p[u"P_CDOPERESPRJ"_s].trimmed().isEmpty()) {
        QString error;
        SelectionText::parse(p[u"P_CDOPERESPRJ"_s], {}, &managers, &error);
    }
    QStringList codes;
    for (const Project &r : all) {
        if (r.branch != p[u"P_CDFILIAL"_s] || !situations.contains(r.situation)
            || !types.contains(r.type))
            continue;
        // The comparison is literal: a hostile text or a blank simply has to equal the stored
        // group code, with no trimming or pattern matching.
        if (p[u"P_TCDGRUPOPROJ"_s] != u"T" && r.group != p[u"P_CDGRUPOPROJ"_s])
            continue;
        if (p[u"P_TCDOPERESPRJ"_s] != u"T" && !managers.contains(r.manager))
            continue;
        codes << r.code;
    }
    // Sorted as codesOf() sorts, so the comparison is about which projects were selected and not
    // about the order of the layout.
    std::sort(codes.begin(), codes.end());
    return codes;
}

// The packet must have a CDPROJETO column. Repeated codes are kept, so a statement that returned a
// project twice would fail the comparison with expectedCodes() instead of passing unnoticed.
QStringList codesOf(const std::shared_ptr<const DataPacket> &packet)
{
    QStringList codes;
    const int i = packet->indexOf(QStringLiteral("CDPROJETO"));
    for (const PacketRow &row : packet->rows)
        codes << row[size_t(i)].toString();
    std::sort(codes.begin(), codes.end());
    return codes;
}

} // namespace

// QtTest runs initTestCase() once, then every test slot once per driver row from
// initTestCase_data(), calling init() before each. The databases are shared by all tests, so a
// test must leave the data as it found it.
class tst_ReportService : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase_data();
    void initTestCase();
    void init();
    void cleanupTestCase();

    void matchesDirectQuery_data();
    void matchesDirectQuery();
    void managerTotals();
    void injection_data();
    void injection();
    void comparedWithAnalysis_data();
    void comparedWithAnalysis();
    void branchIndicesOverLastAnalyses();
    void refused_data();
    void refused();
    void unreachableDatabase();

private:
    // Follows m_driver, so it is meaningful once init() has run for the current test. Any name
    // other than the two server drivers gives the SQLite connection.
    QSqlDatabase &db()
    {
        return m_driver == u"QPSQL" ? m_pgDb : m_driver == u"QIBASE" ? m_fbDb : m_sqliteDb;
    }
    // The branch here is the operator's own, held in the call context, and is separate from
    // P_CDFILIAL, the branch being asked about. Tests of access to another branch depend on the
    // two differing.
    Variant call(const VariantArray &args, const QString &branch = QStringLiteral("0001"))
    {
        CallContext ctx { QStringLiteral("GER0001-001"), branch, db() };
        return callMethod(m_module, u"GetDadosRelatorio", args, ctx);
    }
    // GetAnalise of branch 0001, as the screen's comparison reads it.
    std::shared_ptr<const DataPacket> analysis(const QString &number)
    {
        // A refused call gives a null pointer and its message is dropped, so callers must test the
        // result. A null number asks for today's figures instead of a recorded analysis.
        CallContext ctx { QStringLiteral("GER0001-001"), QStringLiteral("0001"), db() };
        const Envelope::Parts reply = Envelope::read(
            callMethod(m_analyses, u"GetAnalise", { Variant(u"0001"_s), Variant(number) }, ctx));
        return reply.ok ? reply.data.toPacket() : nullptr;
    }
    // Returns null and fills *error when the service refuses. On success *error is left untouched,
    // so the pointer and not the text tells whether the call worked.
    std::shared_ptr<const DataPacket> run(const QString &query, const Params &p, QString *error)
    {
        const Envelope::Parts reply = Envelope::read(call({ Variant(query), mapOf(p) }));
        if (!reply.ok) {
            *error = reply.error;
            return nullptr;
        }
        return reply.data.toPacket();
    }
    QList<Project> readAll();
    Project firstOf(const QString &field); // a project with a group and a manager

    // Both modules take their date from a function, here the fixed one, so results do not depend
    // on the day the tests run and the two agree on what "today" is.
    RdmRelatorio m_module { [] { return today; } };
    RdmAnCritProj m_analyses { [] { return today; } };
    TestDatabase m_sqlite, m_pg, m_fb;
    QSqlDatabase m_sqliteDb, m_pgDb, m_fbDb;
    // Set once by initTestCase(). When a server is not wanted, its flag stays false and the
    // matching text holds the reason that init() gives for skipping.
    bool m_havePg = false, m_haveFb = false;
    QString m_pgWhy, m_fbWhy, m_driver;
};

void tst_ReportService::initTestCase_data()
{
    // These are global data rows: each one repeats all the tests, including every row of their own
    // tables.
    QTest::addColumn<QString>("driver");
    QTest::newRow("sqlite") << QStringLiteral("QSQLITE");
    QTest::newRow("postgresql") << QStringLiteral("QPSQL");
    QTest::newRow("firebird") << QStringLiteral("QIBASE");
}

void tst_ReportService::initTestCase()
{
    // The same options fill every database, so each driver is tested on an equally built set of
    // projects. The fixed seed makes runs repeatable, and matchesDirectQuery() relies on the 400
    // projects.
    InitOptions demo;
    demo.demo = true;
    demo.projects = 400;
    demo.seed = 11;
    demo.demoPassword = QStringLiteral("senha-de-teste");
    // The order matters: the history has to be recorded while the two projects are still in
    // progress. Reversed, the analyses would already hold them as concluded and cancelled, and
    // comparedWithAnalysis() would lose the departures it expects.
    demo.demoExtras = [](QSqlDatabase &db) {
        Analyses::demoHistory(db, QStringLiteral("0001"), today);
        concludeAndCancelOne(db);
    };
    QString error;
    QVERIFY2(m_sqlite.create(QStringLiteral("QSQLITE"), &error), qPrintable(error));
    initDatabase(m_sqlite.settings(), demo);
    m_sqliteDb = openDatabase(m_sqlite.settings(), QStringLiteral("report-sqlite"));
    // PostgreSQL and Firebird are optional. Without one, its database is not created and its
    // connection stays default-constructed, so init() must skip those rows before a test reaches
    // db().
    m_havePg = TestDatabase::postgresWanted(&m_pgWhy);
    if (m_havePg) {
        QVERIFY2(m_pg.create(QStringLiteral("QPSQL"), &error), qPrintable(error));
        initDatabase(m_pg.settings(), demo);
        m_pgDb = openDatabase(m_pg.settings(), QStringLiteral("report-pg"));
    }
    m_haveFb = TestDatabase::firebirdWanted(&m_fbWhy);
    if (m_haveFb) {
        QVERIFY2(m_fb.create(QStringLiteral("QIBASE"), &error), qPrintable(error));
        initDatabase(m_fb.settings(), demo);
        m_fbDb = openDatabase(m_fb.settings(), QStringLiteral("report-fb"));
    }
}

void tst_ReportService::init()
{
    // Reads the global row and must set m_driver before anything calls db(). A skip here skips the
    // test function for this driver.
    QFETCH_GLOBAL(QString, driver);
    m_driver = driver;
    if (driver == u"QPSQL" && !m_havePg)
        MQA_SKIP_WITHOUT_PG(m_pgWhy);
    if (driver == u"QIBASE" && !m_haveFb)
        MQA_SKIP_WITHOUT_FB(m_fbWhy);
}

void tst_ReportService::cleanupTestCase()
{
    m_sqliteDb.close();
    m_pgDb.close();
    m_fbDb.close();
    // The members are copies that keep the connections in use. Qt expects no copies left when
    // removeDatabase() is called, so they are replaced by empty handles first, and the server
    // databases are dropped once nothing is connected to them.
    m_sqliteDb = m_pgDb = m_fbDb = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("report-sqlite"));
    QSqlDatabase::removeDatabase(QStringLiteral("report-pg"));
    QSqlDatabase::removeDatabase(QStringLiteral("report-fb"));
    m_pg.drop();
    m_fb.drop();
}

QList<Project> tst_ReportService::readAll()
{
    // Reads every branch without a WHERE clause, so that all filtering is done by expectedCodes()
    // and shares nothing with the statement under test. A failing query only warns and gives an
    // empty list.
    QList<Project> all;
    QSqlQuery q(db());
    if (!q.exec(QStringLiteral("SELECT CDFILIAL, CDPROJETO, IDSITPROJETO, IDTPPROJETO,"
                               " CDGRUPOPROJ, CDOPERESPRJ, VRCUSTOPLANPRJ FROM PROJETO")))
        qWarning("%s", qPrintable(q.lastError().text()));
    while (q.next())
        all.push_back({ q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                        q.value(3).toString(), q.value(4).toString(), q.value(5).toString(),
                        q.value(6).toDouble() });
    return all;
}

void tst_ReportService::matchesDirectQuery_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<Params>("params");
    // The group and managers come from the data (see the test body): "@group",
    // "@manager" and "@managers" stand for them.
    const Params all = everything();
    QTest::newRow("everything") << "MQA081.projetos" << all;
    QTest::newRow("by manager, everything") << "MQA081.gerentes" << all;
    QTest::newRow("Todas: in progress, planning, concluded")
        << "MQA081.projetos"
        << with(all, { { u"P_SUSPENSO"_s, u" "_s }, { u"P_CANCELADO"_s, u" "_s } });
    QTest::newRow("only suspended") << "MQA081.projetos"
                                    << with(all,
                                            { { u"P_ANDAMENTO"_s, u" "_s },
                                              { u"P_PENDENTE"_s, u" "_s },
                                              { u"P_CONCLUIDO"_s, u" "_s },
                                              { u"P_CANCELADO"_s, u" "_s } });
    // Five blanks must give an empty packet and not an error, since the test first requires that a
    // packet came back. The same holds for the unknown branch further down.
    QTest::newRow("no situation selects nothing") << "MQA081.projetos"
                                                  << with(all,
                                                          { { u"P_ANDAMENTO"_s, u" "_s },
                                                            { u"P_PENDENTE"_s, u" "_s },
                                                            { u"P_CONCLUIDO"_s, u" "_s },
                                                            { u"P_SUSPENSO"_s, u" "_s },
                                                            { u"P_CANCELADO"_s, u" "_s } });
    QTest::newRow("types 1 and 3")
        << "MQA081.projetos"
        << with(all,
                { { u"P_MANUEV"_s, u" "_s }, { u"P_OPERAC"_s, u" "_s }, { u"P_HOMOL"_s, u" "_s } });
    // Both entries are needed: with "T" left in P_TCDGRUPOPROJ the group code would be ignored and
    // the row would repeat "everything".
    QTest::newRow("one group") << "MQA081.projetos"
                               << with(all,
                                       { { u"P_CDGRUPOPROJ"_s, u"@group"_s },
                                         { u"P_TCDGRUPOPROJ"_s, u" "_s } });
    QTest::newRow("group blank without T selects nothing")
        << "MQA081.projetos" << with(all, { { u"P_TCDGRUPOPROJ"_s, u" "_s } });
    QTest::newRow("one manager") << "MQA081.gerentes"
                                 << with(all,
                                         { { u"P_TCDOPERESPRJ"_s, u" "_s },
                                           { u"P_CDOPERESPRJ"_s, u"@manager"_s } });
    QTest::newRow("two managers and an unknown one")
        << "MQA081.projetos"
        << with(all, { { u"P_TCDOPERESPRJ"_s, u" "_s }, { u"P_CDOPERESPRJ"_s, u"@managers"_s } });
    QTest::newRow("manager selection blank without T selects nothing")
        << "MQA081.projetos" << with(all, { { u"P_TCDOPERESPRJ"_s, u" "_s } });
    // P_TCDOPERESPRJ keeps its "T" from everything(), so the selection must have no effect and the
    // expected rows are those of the whole branch.
    QTest::newRow("T wins over a selection")
        << "MQA081.projetos" << with(all, { { u"P_CDOPERESPRJ"_s, u"@managers"_s } });
    // run() calls as an operator of branch 0001, so this also shows that the plain project list
    // answers for another branch. The comparison layouts refuse the same request.
    QTest::newRow("other branch") << "MQA081.projetos"
                                  << with(all, { { u"P_CDFILIAL"_s, u"0002"_s } });
    QTest::newRow("unknown branch")
        << "MQA081.projetos" << with(all, { { u"P_CDFILIAL"_s, u"9999"_s } });
}

Project tst_ReportService::firstOf(const QString &)
{
    // Takes the first match in whatever order the table was read. With no match it returns an
    // empty Project, so a caller can detect that by its empty group.
    const QList<Project> all = readAll();
    for (const Project &p : all) {
        if (p.branch == u"0001" && !p.group.isEmpty())
            return p;
    }
    return {};
}

void tst_ReportService::matchesDirectQuery()
{
    QFETCH(QString, query);
    QFETCH(Params, params);
    const QList<Project> all = readAll();
    QVERIFY(all.size() >= 400);
    const Project sample = firstOf({});
    QVERIFY(!sample.group.isEmpty());
    // The loop does not stop at the first hit, so this ends as the last manager of the branch who
    // differs from the sample's. It stays empty if there is no other.
    QString other;
    for (const Project &p : all) {
        if (p.branch == u"0001" && p.manager != sample.manager)
            other = p.manager;
    }
    // Placeholders are replaced in the fetched copy before both the call and expectedCodes(), so
    // the two sides work from identical values.
    for (auto it = params.begin(); it != params.end(); ++it) {
        if (*it == u"@group")
            *it = sample.group;
        else if (*it == u"@manager")
            *it = SelectionText::compose({ sample.manager });
        else if (*it == u"@managers")
            *it = SelectionText::compose({ sample.manager, other, QStringLiteral("O'Neil") });
    }

    QString error;
    const auto packet = run(query, params, &error);
    QVERIFY2(packet, qPrintable(error));
    const QStringList expected = expectedCodes(all, params);
    QCOMPARE(codesOf(packet), expected);

    // The figures come across as stored, with the branch's name.
    if (!expected.isEmpty()) {
        const PacketRow &row = packet->rows.front();
        const QString code = row[size_t(packet->indexOf(QStringLiteral("CDPROJETO")))].toString();
        // The lookup cannot miss: the codes of the packet have just been found equal to those
        // expected, which were taken from this same list.
        const auto it = std::find_if(all.begin(), all.end(),
                                     [&](const Project &p) { return p.code == code; });
        QCOMPARE(row[size_t(packet->indexOf(QStringLiteral("VRCUSTOPLANPRJ")))].toFloat(),
                 it->plannedCost);
        QVERIFY(!row[size_t(packet->indexOf(QStringLiteral("NMFILIAL")))].toString().isEmpty());
    }
    if (query == u"MQA081.gerentes") {
        // Grouped by manager: each manager's rows come together.
        const int m = packet->indexOf(QStringLiteral("CDOPERESPRJ"));
        // Holds each manager once, in order of appearance. For rows A, A, B, A the last one
        // differs from B but is already in the list, so the check fails: A's rows were split.
        QStringList seen;
        for (const PacketRow &row : packet->rows) {
            const QString manager = row[size_t(m)].toString();
            if (seen.isEmpty() || seen.last() != manager) {
                QVERIFY2(!seen.contains(manager), qPrintable(manager));
                seen << manager;
            }
        }
    }
}

void tst_ReportService::managerTotals()
{
    QString error;
    const auto totals = run(QStringLiteral("MQA081.gerentestotais"), everything(), &error);
    QVERIFY2(totals, qPrintable(error));
    const auto rows = run(QStringLiteral("MQA081.projetos"), everything(), &error);
    QVERIFY2(rows, qPrintable(error));
    // The reference is computed directly in SQL over the same branch. It needs no filter on
    // situation or type because everything() selects them all.
    QSqlQuery q(db());
    QVERIFY(q.exec(QStringLiteral("SELECT COUNT(DISTINCT CDOPERESPRJ), SUM(VRCUSTOREALPRJ),"
                                  " SUM(QTESFPREVPRJ) FROM PROJETO WHERE CDFILIAL = '0001'")));
    QVERIFY(q.next());
    QCOMPARE(qsizetype(totals->rows.size()), qsizetype(q.value(0).toInt()));
    // Rows per manager are added up again to the branch total. Project counts must match exactly,
    // while the money and effort sums allow 0.01, as adding doubles in another order can change
    // the last digits.
    double cost = 0, effort = 0, projects = 0;
    for (const PacketRow &row : totals->rows) {
        projects += row[size_t(totals->indexOf(QStringLiteral("QTPROJETOS")))].toFloat();
        cost += row[size_t(totals->indexOf(QStringLiteral("VRCUSTOREALPRJ")))].toFloat();
        effort += row[size_t(totals->indexOf(QStringLiteral("QTESFPREVPRJ")))].toFloat();
    }
    QCOMPARE(projects, double(rows->rows.size()));
    QVERIFY(qAbs(cost - q.value(1).toDouble()) < 0.01);
    QVERIFY(qAbs(effort - q.value(2).toDouble()) < 0.01);
}

void tst_ReportService::injection_data()
{
    QTest::addColumn<QString>("parameter");
    QTest::addColumn<QString>("value");
    const QStringList attacks {
        u"' OR '1'='1"_s,    u"0001' OR 'x'='x"_s, u"'; DELETE FROM PROJETO; --"_s,
        u"A') OR ('1'='1"_s, u"T' OR 'T'='T"_s,    u"%"_s,
        u"\\'; --"_s
    };
    const Params all = everything();
    // Pairs each parameter but one with each of the seven texts: 14 times 7, or 98 rows, for every
    // driver.
    for (auto it = all.begin(); it != all.end(); ++it) {
        if (it.key() == u"P_CDOPERESPRJ")
            continue; // a selection text: refused when malformed, below
        for (const QString &attack : attacks)
            QTest::addRow("%s %s", qPrintable(it.key()), qPrintable(attack)) << it.key() << attack;
    }
}

// A hostile value is only ever a value: the rows are what it means taken
// literally, never more than without it, and the tables stay.
void tst_ReportService::injection()
{
    QFETCH(QString, parameter);
    QFETCH(QString, value);
    const QList<Project> before = readAll();
    const Project sample = firstOf({});
    // The baseline is narrowed to one group and one manager, which leaves many rows of the branch
    // outside it. If a value widened the condition, some of those would appear; starting from
    // everything() there would be little left to reveal it.
    Params params
        = with(everything(), { { u"P_TCDGRUPOPROJ"_s, u" "_s }, { u"P_TCDOPERESPRJ"_s, u" "_s } });
    params.insert(QStringLiteral("P_CDGRUPOPROJ"), sample.group);
    params.insert(QStringLiteral("P_CDOPERESPRJ"), SelectionText::compose({ sample.manager }));
    QString error;
    const auto baseline = run(QStringLiteral("MQA081.projetos"), params, &error);
    QVERIFY2(baseline, qPrintable(error));
    // An empty baseline would let the checks below pass without testing anything, so it has to
    // contain at least one row.
    QVERIFY(!baseline->rows.empty());
    params.insert(parameter, value);
    const auto packet = run(QStringLiteral("MQA081.projetos"), params, &error);
    QVERIFY2(packet, qPrintable(error));
    const QStringList codes = codesOf(packet);
    QCOMPARE(codes, expectedCodes(before, params));
    // Replacing one parameter by a text that matches nothing can only take rows away. A text in
    // P_ANDAMENTO, for instance, drops the projects in progress and keeps the rest of the
    // baseline.
    for (const QString &code : codes)
        QVERIFY2(codesOf(baseline).contains(code), qPrintable(code));
    // Shows that no DELETE hidden in a value was executed: the whole table is counted again, not
    // just the selected branch.
    QCOMPARE(readAll().size(), before.size());

    // All text parameters hostile at once select nothing either.
    Params hostile;
    // P_CDOPERESPRJ is blanked because a malformed selection is refused outright, and this step
    // needs a call that is answered, with no rows.
    for (auto it = params.begin(); it != params.end(); ++it)
        hostile.insert(it.key(), it.key() == u"P_CDOPERESPRJ" ? QStringLiteral(" ") : value);
    const auto none = run(QStringLiteral("MQA081.gerentes"), hostile, &error);
    QVERIFY2(none, qPrintable(error));
    QCOMPARE(none->rows.size(), size_t(0));
}

void tst_ReportService::comparedWithAnalysis_data()
{
    QTest::addColumn<QString>("number"); // blank: the latest
    QTest::addColumn<Params>("params");
    const Params all = everything();
    // "Todas" on the filter: the cancelled one leaves the list.
    // The filter's situations: the codes listed ("APC": "Todas").
    const auto listing = [&all](QStringView codes) {
        // For "APC" the first three parameters become A, P and C, while P_SUSPENSO and P_CANCELADO
        // become a space. All other parameters stay as in everything().
        Params p = all;
        const std::pair<const char16_t *, char16_t> names[] = { { u"P_ANDAMENTO", u'A' },
                                                                { u"P_PENDENTE", u'P' },
                                                                { u"P_CONCLUIDO", u'C' },
                                                                { u"P_SUSPENSO", u'S' },
                                                                { u"P_CANCELADO", u'E' } };
        for (const auto &[name, code] : names)
            p.insert(QString::fromUtf16(name),
                     codes.contains(code) ? QString(QChar(code)) : u" "_s);
        return p;
    };
    // "Todas" on the filter: the cancelled one leaves the list.
    QTest::newRow("latest, Todas") << " " << listing(u"APC");
    QTest::newRow("the third, Todas") << "3" << listing(u"APC");
    // Projects in progress then and finished or stopped since leave the list.
    QTest::newRow("the oldest, in progress only") << "1" << listing(u"A");
    QTest::newRow("one manager") << "6"
                                 << with(all,
                                         { { u"P_TCDOPERESPRJ"_s, u" "_s },
                                           { u"P_CDOPERESPRJ"_s, u"@manager"_s } });
}

// Each project the other layouts list, beside the analysis as the screen's
// comparison reads it (GetAnalise of today and of that number), then the
// projects of the analysis that left the list.
void tst_ReportService::comparedWithAnalysis()
{
    QFETCH(QString, number);
    QFETCH(Params, params);
    // The manager is known only from the filled database, so the table carries a placeholder that
    // is replaced here.
    if (params.value(u"P_CDOPERESPRJ"_s) == u"@manager")
        params.insert(u"P_CDOPERESPRJ"_s, SelectionText::compose({ firstOf({}).manager }));
    // everything() leaves this parameter out because only the comparison needs it. The plain
    // project list below is sent the same set and must accept the extra name.
    params.insert(u"P_NRANALISE"_s, number);
    QString error;
    const auto report = run(QStringLiteral("MQA081.comparada"), params, &error);
    QVERIFY2(report, qPrintable(error));
    const auto listed = run(QStringLiteral("MQA081.projetos"), params, &error);
    QVERIFY2(listed, qPrintable(error));
    // Same branch, types, group and managers, but all five situations. It serves to tell a project
    // that left because its situation changed from one that the other criteria exclude.
    const auto anySituation = run(QStringLiteral("MQA081.projetos"),
                                  with(params,
                                       { { u"P_ANDAMENTO"_s, u"A"_s },
                                         { u"P_PENDENTE"_s, u"P"_s },
                                         { u"P_CONCLUIDO"_s, u"C"_s },
                                         { u"P_SUSPENSO"_s, u"S"_s },
                                         { u"P_CANCELADO"_s, u"E"_s } }),
                                  &error);
    QVERIFY2(anySituation, qPrintable(error));
    QSqlQuery q(db());
    QVERIFY(q.exec(u"SELECT MAX(NRANALISE) FROM ANALISE WHERE CDFILIAL = '0001'"_s));
    QVERIFY(q.next());
    // A blank number asks for the latest analysis, so its real number is looked up here: the
    // headings quote it and GetAnalise needs it.
    const QString chosen = number.trimmed().isEmpty() ? q.value(0).toString() : number;
    QVERIFY(chosen.toInt() >= 1);
    const auto now = analysis(QString());
    const auto then = analysis(chosen);
    QVERIFY(now && then);

    // A row together with the packet that knows its column positions. The row is a copy but the
    // packet is only pointed to, so the packet must outlive it; here the shared pointers of this
    // test keep it alive.
    struct Figures
    {
        PacketRow row;
        const DataPacket *p;
        Variant at(const char *f) const { return row[size_t(p->indexOf(QLatin1String(f)))]; }
    };
    const auto byCode = [](const DataPacket &p) {
        QHash<QString, Figures> rows;
        for (size_t r = 0; r < p.rowCount(); ++r)
            rows.insert(p.row(r)[size_t(p.indexOf(u"CDPROJETO"_s))].toString(), { p.row(r), &p });
        return rows;
    };
    // Inside this test, "today" is this table of current figures by project code and hides the
    // date constant of the same name.
    const QHash<QString, Figures> today = byCode(*now), before = byCode(*then);
    // No difference exists when either side is null. Otherwise it is rounded to four decimals, as
    // the report must give it. A difference of -0.00001 rounds to negative zero, which the last
    // step turns into plain 0.
    const auto change = [](const Variant &a, const Variant &b) {
        if (a.isNull() || b.isNull())
            return Variant();
        const double r = std::round((a.toFloat() - b.toFloat()) * 10000.0) / 10000.0;
        return Variant(r == 0.0 ? 0.0 : r);
    };
    const QStringList situations { params[u"P_ANDAMENTO"_s], params[u"P_PENDENTE"_s],
                                   params[u"P_CONCLUIDO"_s], params[u"P_SUSPENSO"_s],
                                   params[u"P_CANCELADO"_s] };
    QStringList inList, gone, expectedGone;
    int worse = 0, better = 0, added = 0, concluded = 0;
    for (size_t r = 0; r < report->rowCount(); ++r) {
        const Figures row { report->row(r), report.get() };
        const QString code = row.at("CDPROJETO").toString();
        const QString heading = row.at("DSGRUPO").toString();
        QVERIFY2(heading.contains(u"análise nº "_s + chosen + u", de "_s), qPrintable(heading));
        // "S" marks a project of the analysis that is no longer listed. Only its earlier figures
        // are checked, and it must not reach the comparison with today's.
        if (row.at("IDCOMPARA").toString() == u"S") {
            gone << code;
            QVERIFY2(heading.startsWith(u"Saíram da lista desde"_s), qPrintable(heading));
            QVERIFY(before.contains(code));
            QCOMPARE(row.at("PERCUSTOANT"), before[code].at("PERCUSTO"));
            continue;
        }
        inList << code;
        // The heading may call the analysis the latest one recorded only when no number was asked
        // for, even if the number given happens to be the latest.
        QCOMPARE(heading.contains(u"a última registrada"_s), number.trimmed().isEmpty());
        QVERIFY2(today.contains(code), qPrintable(code));
        const Figures &t = today[code];
        QCOMPARE(row.at("PERDTCONC"), t.at("PERDTCONC"));
        QCOMPARE(row.at("CPI"), t.at("CPI"));
        QCOMPARE(row.at("SPI"), t.at("SPI"));
        // A project the analysis did not have is marked "N", and its earlier figures and changes
        // must be null, not zero, since there is nothing to compare with.
        if (!before.contains(code)) {
            QCOMPARE(row.at("IDCOMPARA"), Variant(u"N"_s));
            QVERIFY(row.at("VARATRASO").isNull() && row.at("PERCUSTOANT").isNull());
            ++added;
            continue;
        }
        const Figures &b = before[code];
        // The "C" mark is for projects concluded since the analysis. One that was already
        // concluded then keeps a null mark.
        const bool finished
            = t.at("IDSITPROJETO").toString() == u"C" && b.at("IDSITPROJETO").toString() != u"C";
        QCOMPARE(row.at("IDCOMPARA"), finished ? Variant(u"C"_s) : Variant());
        concluded += finished;
        QCOMPARE(row.at("PERDTCONCANT"), b.at("PERDTCONC"));
        // All four changes are signed so that positive means worse. Delay and cost are now minus
        // then, while CPI and SPI, where higher is better, are then minus now: a CPI falling from
        // 1.05 to 0.95 gives 0.10.
        QCOMPARE(row.at("VARATRASO"), change(t.at("PERDTCONC"), b.at("PERDTCONC")));
        QCOMPARE(row.at("VARCUSTO"), change(t.at("PERCUSTO"), b.at("PERCUSTO")));
        QCOMPARE(row.at("VARCPI"), change(b.at("CPI"), t.at("CPI")));
        QCOMPARE(row.at("VARSPI"), change(b.at("SPI"), t.at("SPI")));
        for (const char *f : { "VARATRASO", "VARCUSTO", "VARCPI", "VARSPI" }) {
            // A null change counts as zero, and so as neither worse nor better.
            const double d = row.at(f).isNull() ? 0 : row.at(f).toFloat();
            worse += d > 0;
            better += d < 0;
        }
    }
    // inList is in the report's own order while codesOf() sorts, so this also requires the listed
    // rows to come in code order. The comparison of "gone" below requires the same of the
    // departures.
    QCOMPARE(inList, codesOf(listed));
    // Left by its situation (or gone from the branch), not by the criteria
    // the analysis does not keep.
    const QStringList eligible = codesOf(anySituation);
    // A project counts as gone if its situation at the time was among those asked for and it is
    // now either absent from the branch or still within the other criteria. When one manager is
    // selected, another manager's project is in today's figures but not in "eligible", so it is
    // not expected.
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        if (!inList.contains(it.key()) && situations.contains(it->at("IDSITPROJETO").toString())
            && (!today.contains(it.key()) || eligible.contains(it.key())))
            expectedGone << it.key();
    }
    std::sort(expectedGone.begin(), expectedGone.end());
    QCOMPARE(gone, expectedGone);
    // The demo history and the two changes since have every kind of change.
    if (params[u"P_TCDOPERESPRJ"_s] == u"T") {
        QVERIFY(worse > 0 && better > 0);
        QVERIFY(!gone.isEmpty());
        // If concluded projects are not listed, one concluded since the analysis shows up as a
        // departure, so the "concluded" count stays at zero and two departures are expected
        // instead.
        if (params[u"P_CONCLUIDO"_s] == u"C")
            QVERIFY(added > 0 && concluded > 0);
        else
            QCOMPARE(gone.size(), 2);
    }
}

// The branch's own indices of its last twelve analyses, oldest first, then
// today's; another branch's operator reads none of them.
void tst_ReportService::branchIndicesOverLastAnalyses()
{
    QString error;
    const auto chart = run(QStringLiteral("MQA081.comparadaindices"), everything(), &error);
    QVERIFY2(chart, qPrintable(error));
    QSqlQuery q(db());
    // The date is read as text so that one conversion serves every driver. Its first ten
    // characters, such as 2025-05-31, become 31/05/2025, the form of the chart's labels.
    QVERIFY(q.exec(u"SELECT NRANALISE, VRCPI, VRSPI, CAST(DTANALISE AS VARCHAR(24)) FROM ANALISE"
                   " WHERE CDFILIAL = '0001' ORDER BY NRANALISE DESC"_s));
    QList<std::tuple<int, double, double, QString>> stored;
    // The query returns the newest first; prepending each row turns the list into oldest first,
    // the order of the chart.
    while (q.next())
        stored.prepend({ q.value(0).toInt(), q.value(1).toDouble(), q.value(2).toDouble(),
                         QDate::fromString(q.value(3).toString().left(10), u"yyyy-MM-dd"_s)
                             .toString(u"dd/MM/yyyy"_s) });
    QVERIFY(stored.size() >= 12);
    // Keeps the newest twelve: with 15 stored, the first 3 are dropped. The chart must then have
    // 13 rows, the extra one being today's.
    stored = stored.mid(stored.size() - 12);
    QCOMPARE(qsizetype(chart->rowCount()), stored.size() + 1);
    const int label = chart->indexOf(u"DSANALISE"_s), number = chart->indexOf(u"NRANALISE"_s),
              cpi = chart->indexOf(u"VRCPI"_s), spi = chart->indexOf(u"VRSPI"_s);
    for (qsizetype i = 0; i < stored.size(); ++i) {
        const PacketRow row = chart->row(size_t(i));
        QCOMPARE(row[size_t(number)].toFloat(), double(std::get<0>(stored.at(i))));
        QCOMPARE(row[size_t(label)].toString(), std::get<3>(stored.at(i)));
        QVERIFY(qAbs(row[size_t(cpi)].toFloat() - std::get<1>(stored.at(i))) < 1e-9);
        QVERIFY(qAbs(row[size_t(spi)].toFloat() - std::get<2>(stored.at(i))) < 1e-9);
    }
    // Today's figures have no stored analysis to be compared with, so only the label and the
    // presence of positive indices are checked.
    const PacketRow last = chart->row(chart->rowCount() - 1);
    QCOMPARE(last[size_t(label)].toString(), u"30/06/2025 (hoje)"_s);
    QVERIFY(last[size_t(cpi)].toFloat() > 0 && last[size_t(spi)].toFloat() > 0);

    // A branch with no analysis yet is told how to get one.
    const Envelope::Parts none = Envelope::read(
        call({ Variant(u"MQA081.comparada"_s),
               mapOf(with(everything(),
                          { { u"P_CDFILIAL"_s, u"0002"_s }, { u"P_NRANALISE"_s, u" "_s } })) },
             QStringLiteral("0002")));
    // The call was made as an operator of branch 0002. With the default operator it would be
    // refused for asking about another branch, and this message would not be reached.
    QVERIFY(!none.ok);
    QCOMPARE(none.error,
             u"A filial 0002 ainda não tem análise registrada com que comparar. "
             "Registre uma em Operação → Registrar análise."_s);
}

void tst_ReportService::refused_data()
{
    QTest::addColumn<VariantArray>("args");
    QTest::addColumn<QString>("message");
    // Starts from a complete set and takes out one name, so the missing parameter is the only
    // possible reason for the refusal.
    auto without = [](const char *name) {
        Params p = everything();
        p.remove(QString::fromLatin1(name));
        return mapOf(p);
    };
    const QString query = QStringLiteral("MQA081.projetos");
    QTest::newRow("missing parameter") << VariantArray { Variant(query), without("P_HOMOL") }
                                       << "O parâmetro P_HOMOL do relatório não foi informado.";
    QTest::newRow("missing half of a pair")
        << VariantArray { Variant(query), without("P_TCDGRUPOPROJ") }
        << "O parâmetro P_TCDGRUPOPROJ do relatório não foi informado.";
    VariantMap notText;
    // Keeps every pair but replaces the branch text with the number 1, to show that a value of
    // another type is refused and not converted.
    for (auto &[name, v] : VariantMap(mapOf(everything()).toMap()))
        notText.push_back({ name, name == u"P_CDFILIAL" ? Variant(1) : v });
    QTest::newRow("parameter not a text")
        << VariantArray { Variant(query), Variant(notText) }
        << "O parâmetro P_CDFILIAL do relatório deve ser um texto.";
    QTest::newRow("malformed selection") << VariantArray {
        Variant(query),
        mapOf(with(everything(),
                   { { u"P_TCDOPERESPRJ"_s, u" "_s }, { u"P_CDOPERESPRJ"_s, u"' OR '1'='1"_s } }))
    } << "O parâmetro P_CDOPERESPRJ do relatório não é uma seleção válida";
    // The explicit length of 5 is what carries the NUL into the string; without it the conversion
    // would stop at "00".
    QTest::newRow("NUL in a value") << VariantArray {
        Variant(query),
        mapOf(with(everything(), { { u"P_CDFILIAL"_s, QString::fromUtf8("00\0 1", 5) } }))
    } << "O parâmetro P_CDFILIAL do relatório contém caracteres inválidos.";
    VariantMap twice = mapOf(everything()).toMap();
    // The set already holds P_CDFILIAL with 0001. Adding it in lower case must be refused as a
    // repetition, so names are matched without regard to case and neither value silently wins. The
    // message quotes the name as it was sent.
    twice.push_back({ u"p_cdfilial"_s, Variant(u"0002"_s) });
    QTest::newRow("a name twice, in another case")
        << VariantArray { Variant(query), Variant(twice) }
        << "O parâmetro p_cdfilial do relatório foi enviado mais de uma vez";
    // The first argument names a query the server knows; SQL text sent in its place is just an
    // unknown name.
    QTest::newRow("unknown query")
        << VariantArray { Variant(QStringLiteral("SELECT * FROM PROJETO")), mapOf(everything()) }
        << "A consulta de relatório \"SELECT * FROM PROJETO\" não existe neste servidor.";
    QTest::newRow("parameters not a map")
        << VariantArray { Variant(query), Variant(QStringLiteral("P_CDFILIAL=0001")) }
        << "Os parâmetros do relatório devem vir como pares nome e valor.";
    const QString compared = QStringLiteral("MQA081.comparada");
    // The analysis number is present but blank, so the cases built on this set are not stopped by
    // the missing-number refusal that has its own row below.
    const Params latest = with(everything(), { { u"P_NRANALISE"_s, u" "_s } });
    QTest::newRow("compared: another branch's analyses")
        << VariantArray { Variant(compared),
                          mapOf(with(latest, { { u"P_CDFILIAL"_s, u"0002"_s } })) }
        << "Somente operadores da filial 0002 consultam e registram as análises dela.";
    QTest::newRow("compared: another branch's indices")
        << VariantArray { Variant(u"MQA081.comparadaindices"_s),
                          mapOf(with(latest, { { u"P_CDFILIAL"_s, u"0002"_s } })) }
        << "Somente operadores da filial 0002 consultam e registram as análises dela.";
    QTest::newRow("compared: an analysis that is not there")
        << VariantArray { Variant(compared),
                          mapOf(with(latest, { { u"P_NRANALISE"_s, u"999"_s } })) }
        << "A análise 999 da filial 0001 não existe";
    QTest::newRow("compared: no analysis number")
        << VariantArray { Variant(compared), mapOf(everything()) }
        << "O parâmetro P_NRANALISE do relatório não foi informado.";
    QTest::newRow("wrong argument count")
        << VariantArray { Variant(query) }
        << "O método GetDadosRelatorio espera 2 argumento(s) e recebeu 1.";
}

void tst_ReportService::refused()
{
    QFETCH(VariantArray, args);
    QFETCH(QString, message);
    const Envelope::Parts reply = Envelope::read(call(args));
    QCOMPARE(reply.ok, false);
    // Only the beginning is compared, because some expected texts in the table are the opening of
    // a longer message.
    QVERIFY2(reply.error.startsWith(message), qPrintable(reply.error));
}

// The service's one method is known by its exact name only, and a call on
// a connection that lost its database says so instead of answering a failure.
void tst_ReportService::unreachableDatabase()
{
    // Method names are case-sensitive, unlike the parameter names of the report.
    QVERIFY(!m_module.method(u"getdadosrelatorio"));
    const MethodDescriptor *method = m_module.method(u"GetDadosRelatorio");
    QVERIFY(method);
    QCOMPARE(method->arity, 2);
    QCOMPARE(method->writes, false);

    const QString name = QStringLiteral("report-lost");
    // Declared before the inner block so that it runs after "own" and the call context, which hold
    // the connection, are destroyed. It also runs when a failing check returns early.
    const auto remove = qScopeGuard([&] { QSqlDatabase::removeDatabase(name); });
    {
        QString why;
        QSqlDatabase own = lostConnection(
            m_driver == u"QPSQL" ? m_pg.settings() : m_sqlite.settings(), name, db(), &why);
        QVERIFY2(own.isValid(), qPrintable(why));
        CallContext ctx { QStringLiteral("GER0001-001"), QStringLiteral("0001"), own };
        // Calls the module directly instead of through callMethod(), because the outcome has to be
        // inspected as a CallResult and not as a reply envelope.
        const CallResult lost
            = m_module.call(*method, { Variant(u"MQA081.projetos"_s), mapOf(everything()) }, ctx);
        QCOMPARE(lost.outcome, CallResult::Outcome::DatabaseUnreachable);
        QVERIFY(!lost.detail.isEmpty());
        own.close();
    }
}

// The main function creates a QCoreApplication, so no display is needed. The generated moc code is
// included below because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(tst_ReportService)
#include "tst_reportservice.moc"
