// Dated analyses on a real database, SQLite, PostgreSQL and Firebird: what a recorded
// analysis holds (computed by hand, and the same as the forecast method
// says), that it never changes, how long it is kept, and who may read and
// record one.

#include "analyses.h"
#include "database.h"
#include "datapacket.h"
#include "fbtest.h"
#include "pgtest.h"
#include "rdmancritproj.h"
#include "rdmtestdb.h"
#include "servicefields.h"
#include "sqlread.h"
#include "sqlvalues.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QThread>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// The module gets this day as its clock, so the figures worked out by hand hold whenever the test
// runs.
const QDate today(2025, 6, 30);

// The empty time becomes midnight, which makes this the expected cell for a date without a time of
// day.
Variant date(int y, int m, int d)
{
    return Variant::fromDateTime(SqlValues::oleFromDateTime(QDateTime(QDate(y, m, d), {})));
}

// Gives -1 for a name the packet lacks; recordedFigures() checks for that before it uses the index
// on a row.
int fieldIndex(const DataPacket &p, const QString &name)
{
    for (qsizetype i = 0; i < p.fields.size(); ++i)
        if (p.fields.at(i).name == name)
            return int(i);
    return -1;
}

} // namespace

// The databases are opened once and shared by all tests, which add analyses and do not clean up.
// The order of the slots therefore matters: numberedAndListed() expects no analysis after the
// shared one in branch 0001 and none at all in 0002, so it has to run before retention() and
// takenAtOnce(), which record there.
class tst_Analyses : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase_data();
    void initTestCase();
    void init();
    void cleanupTestCase();

    void recordedFigures_data();
    void recordedFigures();
    void sameAsTheForecast();
    void numberedAndListed();
    void neverChanged_data();
    void neverChanged();
    void retention();
    void takenAtOnce();
    void refused_data();
    void refused();

private:
    QSqlDatabase &db() { return m_dbs.db(m_driver); }
    // By default the caller is GER1 of branch 0001, who manages projects there and so may record.
    // The connection follows the current driver.
    Variant call(const QString &method, const VariantArray &args, const QString &op = u"GER1"_s,
                 const QString &branch = u"0001"_s)
    {
        CallContext ctx { op, branch, db() };
        return callMethod(m_module, method, args, ctx);
    }
    // A reply carries "ok" with either "data" or "error". A refusal is logged and becomes a null
    // pointer, so callers verify the result before they read it.
    std::shared_ptr<const DataPacket> packetOf(const Variant &reply)
    {
        if (reply.value(u"ok"_s) != Variant(true)) {
            qWarning() << reply.value(u"error"_s).toString();
            return {};
        }
        return reply.value(u"data"_s).toPacket();
    }
    // The analysis of today, recorded once per driver.
    QString recorded()
    {
        // A reference into the hash, so assigning to it stores the number. It is filled only on
        // success; after a failure it stays empty and the next test tries again.
        QString &number = m_recorded[m_driver];
        if (number.isEmpty()) {
            const auto list = packetOf(call(u"SetAnalise"_s, { u"0001"_s }));
            if (list && list->rowCount() == 1)
                number = list->row(0)[0].toString();
        }
        return number;
    }

    // One module serves all drivers, since the connection arrives with each call.
    RdmAnCritProj m_module { [] { return today; } };
    ForecastDatabases m_dbs;
    QString m_driver;
    // Keyed by driver because each database numbers its own analyses.
    QHash<QString, QString> m_recorded;
};

void tst_Analyses::initTestCase_data()
{
    ForecastDatabases::addDriverRows(true);
}

void tst_Analyses::initTestCase()
{
    // The flag must agree with the one given to addDriverRows(): a Firebird row whose database was
    // never asked for would be skipped or failed without a reason.
    m_dbs.open(u"analyses"_s, true);
}

void tst_Analyses::init()
{
    // Reads the row of initTestCase_data, for which the whole set of tests is repeated. init()
    // runs before each test, so m_driver is right before any call or db().
    QFETCH_GLOBAL(QString, driver);
    m_driver = driver;
    MQA_SKIP_WITHOUT_FORECAST_DB(m_dbs, driver);
}

void tst_Analyses::cleanupTestCase()
{
    m_dbs.close();
}

// Each row: a project's cells in the recorded analysis, by field name; the
// same cells come from today's figures, which are not recorded.
void tst_Analyses::recordedFigures_data()
{
    QTest::addColumn<bool>("stored");
    // A position in the packet, which relies on the projects arriving as F1, F2, F3.
    QTest::addColumn<int>("row");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<VariantArray>("cells");
    const QStringList names { u"CDPROJETO"_s,  u"IDSITPROJETO"_s, u"PERDTCONC"_s, u"PERCUSTO"_s,
                              u"PERESFORCO"_s, u"PV"_s,           u"EV"_s,        u"CPI"_s,
                              u"SPI"_s,        u"EAC"_s,          u"VAC"_s,       u"DTPREVCONC"_s };
    // A default Variant is Null: the expected cell where a figure does not exist, as opposed to 0.
    const Variant n;
    // The derived cells follow from EV, PV and real cost. F1: CPI 400 / 500 = 0.8, EAC 1000 / 0.8
    // = 1250, VAC 1000 - 1250 = -250; SPI 0.8 stretches 40 days to 50, from June 10 to July 30.
    // F2: CPI 300 / 200 = 1.5, EAC 1000 / 1.5 = 666.67; SPI 0.6 makes 40 days 66.67, and the 67th
    // day is August 16.
    for (const bool stored : { true, false }) {
        const char *how = stored ? "recorded" : "today";
        // EV 600 × 50 % + 400 × 25 % = 400 of a PV of 500 (20 of 40 days);
        // not yet late; cost 50 %, effort 60 %.
        QTest::addRow("%s: requests sum up", how)
            << stored << 0 << names
            << VariantArray { u"F1"_s, u"A"_s, 0.0, 50.0,   60.0,   500.0,
                              400.0,   0.8,    0.8, 1250.0, -250.0, date(2025, 7, 30) };
        // No requests: EV is 30 % of 1000; no effort planned, none spent: 0 %.
        QTest::addRow("%s: own completion", how)
            << stored << 1 << names
            << VariantArray { u"F2"_s, u"A"_s, 0.0, 20.0,   0.0,    500.0,
                              300.0,   1.5,    0.6, 666.67, 333.33, date(2025, 8, 16) };
        // Closed 20 days after a 89-day plan: 22.47 % late; no EV.
        QTest::addRow("%s: concluded", how)
            << stored << 2 << names
            << VariantArray { u"F3"_s, u"C"_s, 22.47, 110.0, 0.0, 1000.0,
                              n,       n,      n,     n,     n,   date(2025, 4, 20) };
    }
}

void tst_Analyses::recordedFigures()
{
    QFETCH(bool, stored);
    QFETCH(int, row);
    QFETCH(QStringList, names);
    QFETCH(VariantArray, cells);
    // An empty number asks for today's figures instead of a recorded analysis.
    const QString number = stored ? recorded() : QString();
    QVERIFY(!stored || !number.isEmpty());
    const auto p = packetOf(call(u"GetAnalise"_s, { u"0001"_s, number }));
    QVERIFY(p);
    QCOMPARE(p->fields.size(), qsizetype(AnCritProj::CamposAnalise().size()));
    QCOMPARE(p->rowCount(), size_t(3)); // F4 is another branch's
    const PacketRow values = p->row(size_t(row));
    for (qsizetype i = 0; i < names.size(); ++i) {
        const int at = fieldIndex(*p, names.at(i));
        QVERIFY2(at >= 0, qPrintable(names.at(i)));
        // Names the field first, since the comparison below is the same line for every cell.
        if (values[size_t(at)] != cells.at(i))
            qWarning() << names.at(i) << values[size_t(at)].toString() << cells.at(i).toString();
        QCOMPARE(values[size_t(at)], cells.at(i));
    }
}

// The analysis sums the requests in SQL, the forecast in C++: both must say
// the same of every project.
void tst_Analyses::sameAsTheForecast()
{
    const auto analysis = packetOf(call(u"GetAnalise"_s, { u"0001"_s, recorded() }));
    QVERIFY(analysis);
    const int code = fieldIndex(*analysis, u"CDPROJETO"_s);
    for (size_t r = 0; r < analysis->rowCount(); ++r) {
        const PacketRow row = analysis->row(r);
        // The code comes from the analysis row, so every project listed is compared, including
        // concluded F3, whose missing figures must be missing on both sides.
        const auto forecast = packetOf(call(u"GetPrevisao"_s, { u"0001"_s, row[size_t(code)] }));
        QVERIFY(forecast);
        const PacketRow project = forecast->row(0);
        // Each packet is searched for the field by itself, because the two need not hold their
        // columns in the same order.
        for (const QString &name :
             { u"PV"_s, u"EV"_s, u"CPI"_s, u"SPI"_s, u"EAC"_s, u"VAC"_s, u"DTPREVCONC"_s })
            QCOMPARE(row[size_t(fieldIndex(*analysis, name))],
                     project[size_t(fieldIndex(*forecast, name))]);
    }
}

void tst_Analyses::numberedAndListed()
{
    // A recording that failed gives an empty string, hence 0, and stops the test at the check
    // below.
    const int first = recorded().toInt();
    QVERIFY(first > 0);
    const auto second = packetOf(call(u"SetAnalise"_s, { u"0001"_s }));
    QVERIFY(second);
    // Numbers follow on without a gap within the branch, so nothing may have been recorded for it
    // since the first.
    QCOMPARE(second->row(0)[0], Variant(QString::number(first + 1)));
    // Read as ANA1, who manages no project: working in the branch is enough to list, though not to
    // record.
    const auto list = packetOf(call(u"GetAnalises"_s, { u"0001"_s }, u"ANA1"_s));
    QVERIFY(list);
    QVERIFY(list->rowCount() >= 2);
    // The list starts with the latest analysis.
    const PacketRow newest = list->row(0);
    QCOMPARE(newest[0], Variant(QString::number(first + 1)));
    QCOMPARE(newest[1], date(2025, 6, 30));
    QCOMPARE(newest[3], Variant(u"GER1"_s));
    QCOMPARE(newest[4], Variant(3.0));
    // The branch: EV 700 of AC 700 (F1, F2) and of PV 1000.
    QCOMPARE(newest[5], Variant(1.0));
    // F3 is among the 3 projects counted but not in the ratios: with its PV of 1000 this would be
    // 700 / 2000 = 0.35.
    QCOMPARE(newest[6], Variant(0.7));
    // The other branch has none.
    const auto other = packetOf(call(u"GetAnalises"_s, { u"0002"_s }, u"GER2"_s, u"0002"_s));
    // Holds only until retention() records analyses for branch 0002.
    QVERIFY(other);
    QCOMPARE(other->rowCount(), size_t(0));
}

void tst_Analyses::neverChanged_data()
{
    QTest::addColumn<QString>("sql");
    QTest::newRow("a project's figures")
        << u"UPDATE ANALISEPROJ SET VRCPI = 9 WHERE NRANALISE = ?"_s;
    QTest::newRow("the header") << u"UPDATE ANALISE SET QTPROJETOS = 9 WHERE NRANALISE = ?"_s;
}

void tst_Analyses::neverChanged()
{
    QFETCH(QString, sql);
    const int number = recorded().toInt();
    QVERIFY(number > 0);
    // One value that moves if a CPI changes or a row comes or goes: 0.8 + 1.5 for F1 and F2, F3
    // having none, plus 3 rows.
    const QString before = testsupport::firstValue(
        db(), u"SELECT SUM(VRCPI) + COUNT(*) FROM ANALISEPROJ WHERE NRANALISE = ?"_s, { number });
    // The update goes straight to the database and not through the module, so it is the database
    // itself that has to refuse it.
    QSqlQuery q(db());
    QVERIFY(q.prepare(sql));
    q.addBindValue(number);
    QVERIFY(!q.exec());
    // Checks the message too, as a misspelt column or a lost connection would also make exec()
    // fail.
    QVERIFY2(q.lastError().text().contains(u"não pode ser alterada"_s),
             qPrintable(q.lastError().text()));
    QCOMPARE(testsupport::firstValue(
                 db(), u"SELECT SUM(VRCPI) + COUNT(*) FROM ANALISEPROJ WHERE NRANALISE = ?"_s,
                 { number }),
             before);
    QCOMPARE(testsupport::firstValue(db(), u"SELECT QTPROJETOS FROM ANALISE WHERE NRANALISE = ?"_s,
                                     { number }),
             u"3"_s);
}

// Analyses older than the months kept go with their rows when the next one
// is taken; the rest stay as they were.
void tst_Analyses::retention()
{
    // Works in branch 0002, whose only project is F4, and calls take() directly to choose the day
    // and the months kept.
    QSqlDatabase &d = db();
    const auto count = [&d](const QString &table) {
        return testsupport::firstValue(
                   d, u"SELECT COUNT(*) FROM %1 WHERE CDFILIAL = '0002'"_s.arg(table))
            .toInt();
    };
    // With 0 months nothing is removed: the analysis of 2023 is still there after the one of July
    // 2024.
    Analyses::take(d, u"0002"_s, QDate(2023, 1, 31), QString(), 0);
    Analyses::take(d, u"0002"_s, QDate(2024, 7, 1), QString(), 0);
    QCOMPARE(count(u"ANALISE"_s), 2);
    // Twelve months before 2025-06-30 is 2024-06-30, so 2023-01-31 goes and 2024-07-01 stays by
    // one day.
    const Analyses::Taken taken = Analyses::take(d, u"0002"_s, QDate(2025, 6, 30), QString(), 12);
    QCOMPARE(taken.removed, 1);
    QCOMPARE(count(u"ANALISE"_s), 2);
    // One row per analysis left, F4's, which shows that the removed header took its row along.
    QCOMPARE(count(u"ANALISEPROJ"_s), 2);
    // The date is read as text and cut to its first ten characters, so that a time part the driver
    // adds does not matter.
    QCOMPARE(
        testsupport::firstValue(
            d, u"SELECT MIN(CAST(DTANALISE AS VARCHAR(24))) FROM ANALISE WHERE CDFILIAL = '0002'"_s)
            .left(10),
        u"2024-07-01"_s);
    // Cut at twelve months before the day: one taken on that day stays.
    QCOMPARE(Analyses::take(d, u"0002"_s, QDate(2025, 7, 1), QString(), 12).removed, 0);
}

// Takers on connections of their own, all at once: each analysis gets a
// number of its own, the numbers follow on, and each holds all its rows.
void tst_Analyses::takenAtOnce()
{
    // The highest number so far, from which the new ones are counted whatever earlier tests
    // recorded.
    const int before = testsupport::firstValue(
                           db(), u"SELECT MAX(NRANALISE) FROM ANALISE WHERE CDFILIAL = '0001'"_s)
                           .toInt();
    constexpr int takers = 3;
    // Sized before the threads start, and each thread writes only its own slot, so no lock is
    // needed. The slots are read after wait().
    std::vector<int> numbers(takers, 0);
    std::vector<QString> errors(takers);
    std::vector<std::unique_ptr<QThread>> threads;
    const DbSettings settings = m_dbs.settings(m_driver);
    for (int i = 0; i < takers; ++i)
        threads.emplace_back(QThread::create([&, i] {
            // A Qt SQL connection may be used only in the thread that opened it, so each taker
            // opens one under its own name.
            const QString name = u"analyses-taker-%1"_s.arg(i);
            {
                // An exception that left the thread's function would end the program. It is kept
                // as text and checked in the main thread, where QVERIFY2 can leave the test.
                try {
                    QSqlDatabase d = openDatabase(settings, name);
                    numbers[size_t(i)] = Analyses::take(d, u"0001"_s, today, u"GER1"_s, 0).number;
                } catch (const Rdm::Refusal &r) {
                    errors[size_t(i)] = r.text;
                } catch (const Rdm::DbFailure &f) {
                    errors[size_t(i)] = f.text + u' ' + f.detail;
                } catch (const std::exception &e) {
                    errors[size_t(i)] = QString::fromUtf8(e.what());
                }
            }
            // Comes after the block above, where the handle has gone out of scope.
            QSqlDatabase::removeDatabase(name);
        }));
    // Started only when all have been created, to bring the takers as close together as possible.
    for (const auto &t : threads)
        t->start();
    for (const auto &t : threads)
        QVERIFY(t->wait(120000));
    for (const QString &e : errors)
        QVERIFY2(e.isEmpty(), qPrintable(e));
    // Which taker gets which number is left to chance; only the set must be before + 1 to before +
    // 3.
    std::sort(numbers.begin(), numbers.end());
    for (int i = 0; i < takers; ++i)
        QCOMPARE(numbers[size_t(i)], before + 1 + i);
    // Three projects in each of three analyses: 9 rows.
    QCOMPARE(testsupport::firstValue(
                 db(),
                 u"SELECT COUNT(*) FROM ANALISEPROJ WHERE CDFILIAL = '0001' AND NRANALISE > ?"_s,
                 { before }),
             QString::number(3 * takers));
}

void tst_Analyses::refused_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<VariantArray>("args");
    QTest::addColumn<QString>("op");
    QTest::addColumn<QString>("text");
    // The texts are compared whole, so a changed wording in the module has to be changed here as
    // well.
    const QString otherBranch
        = u"Somente operadores da filial 0002 consultam e registram as análises dela."_s;
    // GER1 manages projects, but in branch 0001, so these three rows are refused for the branch
    // alone.
    QTest::newRow("list of another branch")
        << u"GetAnalises"_s << VariantArray { u"0002"_s } << u"GER1"_s << otherBranch;
    QTest::newRow("analysis of another branch")
        << u"GetAnalise"_s << VariantArray { u"0002"_s, u"1"_s } << u"GER1"_s << otherBranch;
    QTest::newRow("record for another branch")
        << u"SetAnalise"_s << VariantArray { u"0002"_s } << u"GER1"_s << otherBranch;
    QTest::newRow("record by a non-manager")
        << u"SetAnalise"_s << VariantArray { u"0001"_s } << u"ANA1"_s
        << u"Somente um gerente de projeto da filial 0001 registra a análise dela."_s;
    // 999 is far above the few analyses these tests record.
    QTest::newRow("unknown analysis")
        << u"GetAnalise"_s << VariantArray { u"0001"_s, u"999"_s } << u"ANA1"_s
        << u"A análise 999 da filial 0001 não existe (pode ter passado do prazo de guarda). "
           u"Atualize a lista de análises."_s;
    // Text that is no number is answered like an unknown analysis, not as an error of its own
    // kind.
    QTest::newRow("not a number")
        << u"GetAnalise"_s << VariantArray { u"0001"_s, u"x"_s } << u"ANA1"_s
        << u"A análise x da filial 0001 não existe (pode ter passado do prazo de guarda). "
           u"Atualize a lista de análises."_s;
}

void tst_Analyses::refused()
{
    QFETCH(QString, method);
    QFETCH(VariantArray, args);
    QFETCH(QString, op);
    QFETCH(QString, text);
    // Counted over all branches, so a refused SetAnalise that still left a header behind would
    // show.
    const QString before = testsupport::firstValue(db(), u"SELECT COUNT(*) FROM ANALISE"_s);
    const Variant reply = call(method, args, op);
    QCOMPARE(reply.value(u"ok"_s), Variant(false));
    QCOMPARE(reply.value(u"error"_s).toString(), text);
    QCOMPARE(testsupport::firstValue(db(), u"SELECT COUNT(*) FROM ANALISE"_s), before);
}

QTEST_GUILESS_MAIN(tst_Analyses)
#include "tst_analyses.moc"
