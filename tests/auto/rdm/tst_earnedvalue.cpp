/*
 * Checks the earned value arithmetic against tables of worked cases. figures() passes each row's
 * inputs to EarnedValue::compute() with a fixed current date and compares every figure it returns,
 * while earnedSum() checks how the requests of a project add up to its earned value. An empty
 * optional or an invalid date stands for a figure that is undefined, which the rows keep apart
 * from a figure that is 0.
 */
#include "earnedvalue.h"

#include <QTest>

#include <optional>

using OptDouble = std::optional<double>;
// Test columns are stored by meta-type, so the optional has to be declared before addColumn() and
// QFETCH can use it.
Q_DECLARE_METATYPE(OptDouble)

namespace {

// Passed to compute() in place of the system date, so the expected values hold on whatever day the
// test runs.
const QDate today(2025, 6, 30);

// A plan of 40 days of which today is the 20th.
const QDate halfStart(2025, 6, 10);
// At half the span the planned value is half the budget: 1000 * 20 / 40 = 500 in the rows that use
// these dates.
const QDate halfEnd(2025, 7, 20);

} // namespace

class tst_EarnedValue : public QObject
{
    Q_OBJECT

private slots:
    void figures_data();
    void figures();
    void earnedSum_data();
    void earnedSum();
};

// Seven input columns come first, then the six expected results; the values in each row are
// streamed in exactly this order.
void tst_EarnedValue::figures_data()
{
    QTest::addColumn<OptDouble>("budget");
    QTest::addColumn<OptDouble>("actual");
    QTest::addColumn<OptDouble>("earned");
    QTest::addColumn<QDate>("start");
    QTest::addColumn<QDate>("end");
    QTest::addColumn<QDate>("finished");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<OptDouble>("pv");
    QTest::addColumn<OptDouble>("cpi");
    QTest::addColumn<OptDouble>("spi");
    QTest::addColumn<OptDouble>("eac");
    QTest::addColumn<OptDouble>("vac");
    QTest::addColumn<QDate>("forecast");
    const OptDouble none;
    const QDate noDate;

    // PV 500; CPI 400/500, SPI 400/500; EAC 500 + 600/0.8; 40 days / 0.8.
    QTest::newRow("halfway, behind and over cost")
        << OptDouble(1000) << OptDouble(500) << OptDouble(400) << halfStart << halfEnd << noDate
        << false << OptDouble(500) << OptDouble(0.8) << OptDouble(0.8) << OptDouble(1250)
        << OptDouble(-250) << QDate(2025, 7, 30);
    // The cost index would divide by an actual cost of 0 and the schedule index by a planned value
    // of 0, so both are undefined, and with them the estimate and the forecast.
    QTest::newRow("before the start: PV 0, no indices")
        << OptDouble(1000) << OptDouble(0) << OptDouble(0) << QDate(2025, 7, 10)
        << QDate(2025, 8, 9) << noDate << false << OptDouble(0) << none << none << none << none
        << noDate;
    // PV is the whole budget; 89 days / 0.9 = 98.9, so 99 days.
    QTest::newRow("after the planned end")
        << OptDouble(1000) << OptDouble(1200) << OptDouble(900) << QDate(2025, 1, 1)
        << QDate(2025, 3, 31) << noDate << false << OptDouble(1000) << OptDouble(0.75)
        << OptDouble(0.9) << OptDouble(1333.33) << OptDouble(-333.33) << QDate(2025, 4, 10);
    // All 20 days have passed, so the planned value is the full 1000 and, with both indices at 1,
    // the forecast is the planned end itself.
    QTest::newRow("planned end is today")
        << OptDouble(1000) << OptDouble(1000) << OptDouble(1000) << halfStart << today << noDate
        << false << OptDouble(1000) << OptDouble(1) << OptDouble(1) << OptDouble(1000)
        << OptDouble(0) << today;
    // 200 / 300 gives 0.6667, rounded to four decimals; everything else needs a budget.
    QTest::newRow("no plan: only the cost index")
        << none << OptDouble(300) << OptDouble(200) << halfStart << halfEnd << noDate << false
        << none << OptDouble(0.6667) << none << none << none << noDate;
    // Without dates there is no planned value, schedule index or forecast, but the cost side still
    // works: 500 / 500 = 1.
    QTest::newRow("no planned dates")
        << OptDouble(1000) << OptDouble(500) << OptDouble(500) << noDate << noDate << noDate
        << false << none << OptDouble(1) << none << OptDouble(1000) << OptDouble(0) << noDate;
    // Gives the same results as having no dates at all, rather than a negative span.
    QTest::newRow("end before start is no span")
        << OptDouble(1000) << OptDouble(500) << OptDouble(500) << QDate(2025, 7, 1)
        << QDate(2025, 6, 1) << noDate << false << none << OptDouble(1) << none << OptDouble(1000)
        << OptDouble(0) << noDate;
    QTest::newRow("missing completion")
        << OptDouble(1000) << OptDouble(500) << none << halfStart << halfEnd << noDate << false
        << OptDouble(500) << none << none << none << none << noDate;
    // 40 days / 0.2 = 200 days.
    QTest::newRow("zero actual cost")
        << OptDouble(1000) << OptDouble(0) << OptDouble(100) << halfStart << halfEnd << noDate
        << false << OptDouble(500) << none << OptDouble(0.2) << none << none << QDate(2025, 12, 27);
    // Expects the same results as the row above: 10 June plus 200 days is 27 December.
    QTest::newRow("missing actual counts as 0")
        << OptDouble(1000) << none << OptDouble(100) << halfStart << halfEnd << noDate << false
        << OptDouble(500) << none << OptDouble(0.2) << none << none << QDate(2025, 12, 27);
    // Here the indices are 0 and not undefined, since 0 is divided by 100 and by 500. Estimate and
    // forecast would have to divide by them and stay empty.
    QTest::newRow("nothing earned yet: EAC undefined")
        << OptDouble(1000) << OptDouble(100) << OptDouble(0) << halfStart << halfEnd << noDate
        << false << OptDouble(500) << OptDouble(0) << OptDouble(0) << none << none << noDate;
    // A schedule index of 1 would forecast the planned end, 31 March; the real date of 20 April
    // takes its place. Nothing remains to be earned, so the estimate equals the 1100 spent.
    QTest::newRow("concluded: its real date")
        << OptDouble(1000) << OptDouble(1100) << OptDouble(1000) << QDate(2025, 1, 1)
        << QDate(2025, 3, 31) << QDate(2025, 4, 20) << true << OptDouble(1000) << OptDouble(0.9091)
        << OptDouble(1) << OptDouble(1100) << OptDouble(-100) << QDate(2025, 4, 20);
    // The same numbers as the case after the planned end, but closed without a finish date, so no
    // forecast of 10 April is given.
    QTest::newRow("cancelled: no date")
        << OptDouble(1000) << OptDouble(1200) << OptDouble(900) << QDate(2025, 1, 1)
        << QDate(2025, 3, 31) << noDate << true << OptDouble(1000) << OptDouble(0.75)
        << OptDouble(0.9) << OptDouble(1333.33) << OptDouble(-333.33) << noDate;
    // SPI 2e-9: 2e10 days, past what a date cell holds; both indices round
    // to 0 but EAC = 1 + (1000 - 1e-6) / 1e-6 does not divide by them.
    QTest::newRow("forecast beyond any date")
        << OptDouble(1000) << OptDouble(1) << OptDouble(1e-6) << halfStart << halfEnd << noDate
        << false << OptDouble(500) << OptDouble(0) << OptDouble(0) << OptDouble(1e9)
        << OptDouble(-999999000) << noDate;
}

void tst_EarnedValue::figures()
{
    QFETCH(OptDouble, budget);
    QFETCH(OptDouble, actual);
    QFETCH(OptDouble, earned);
    QFETCH(QDate, start);
    QFETCH(QDate, end);
    QFETCH(QDate, finished);
    QFETCH(bool, closed);
    const EarnedValue::Figures f
        = EarnedValue::compute({ budget, actual, earned, start, end, finished, closed }, today);
    QCOMPARE(f.bac, budget);
    // A missing actual cost is reported as 0, not as undefined.
    QCOMPARE(f.ac, OptDouble(actual.value_or(0)));
    // Reported in cents, so an earned value of 1e-6 shows as 0 although the other figures are
    // still worked out from the exact one.
    QCOMPARE(f.ev, earned ? OptDouble(std::round(*earned * 100) / 100) : OptDouble());
    // QTEST compares with the named column of the current row. Optionals are compared by plain
    // equality, without the tolerance QCOMPARE has for doubles, so the table must hold the rounded
    // results.
    QTEST(f.pv, "pv");
    QTEST(f.cpi, "cpi");
    QTEST(f.spi, "spi");
    QTEST(f.eac, "eac");
    QTEST(f.vac, "vac");
    QTEST(f.forecastEnd, "forecast");
}

void tst_EarnedValue::earnedSum_data()
{
    using Parts = QList<EarnedValue::Part>;
    QTest::addColumn<Parts>("parts");
    QTest::addColumn<OptDouble>("earned");
    // No requests leave the earned value undefined, not 0.
    QTest::newRow("no requests") << Parts() << OptDouble();
    // 200 * 50 % + 300 * 100 % = 100 + 300.
    QTest::newRow("two requests") << Parts { { 200, 50 }, { 300, 100 } } << OptDouble(400);
    // The first part adds 0 and the second 300 * 10 % = 30.
    QTest::newRow("missing planned cost earns nothing")
        << Parts { { std::nullopt, 80 }, { 300, 10 } } << OptDouble(30);
    // A single unknown completion makes the whole sum undefined; the 100 from the first part is
    // not reported alone.
    QTest::newRow("one completion missing")
        << Parts { { 200, 50 }, { 300, std::nullopt } } << OptDouble();
}

void tst_EarnedValue::earnedSum()
{
    using Parts = QList<EarnedValue::Part>;
    QFETCH(Parts, parts);
    // The span only views the list, which lives until the end of the function.
    QTEST(EarnedValue::earned(std::span<const EarnedValue::Part>(parts)), "earned");
}

QTEST_GUILESS_MAIN(tst_EarnedValue)
#include "tst_earnedvalue.moc"
