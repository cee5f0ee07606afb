/*
 * Table-driven checks of three pure calculations: hours as text, actual against planned as a
 * percentage, and delay as a percentage of the planned time. Each _data() function lists named
 * rows, and the test function of the same name runs once per row.
 */
#include "derived.h"

#include <QTest>

#include <limits>
#include <optional>

using OptDouble = std::optional<double>;
// Lets QTest keep an optional number in a data column, where an empty optional stands for a
// missing value.
Q_DECLARE_METATYPE(OptDouble)

class tst_Derived : public QObject
{
    Q_OBJECT

private slots:
    void hoursText_data();
    void hoursText();
    void percentOf_data();
    void percentOf();
    void delay_data();
    void delay();
};

void tst_Derived::hoursText_data()
{
    QTest::addColumn<double>("hours");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0.0 << "0:00 h";
    QTest::newRow("quarter") << 0.25 << "0:15 h";
    // 1.9999 h is 119.994 minutes, which rounds to 120. Rounding has to come before the split into
    // hours and minutes, or this would read 1:60.
    QTest::newRow("minutes round up to the hour") << 1.9999 << "2:00 h";
    QTest::newRow("thousands") << 1250.5 << "1.250:30 h";
    QTest::newRow("millions") << 1234567.0 << "1.234.567:00 h";
    QTest::newRow("negative correction") << -1.5 << "-1:30 h";
    // -0.006 minutes rounds to zero, and the sign must go with it.
    QTest::newRow("tiny negative is zero") << -0.0001 << "0:00 h";
    QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << "";
    QTest::newRow("absurdly large") << 1e300 << "";
}

void tst_Derived::hoursText()
{
    QFETCH(double, hours);
    QFETCH(QString, text);
    QCOMPARE(Derived::hoursText(hours), text);
    QVERIFY(text.size() <= 46);
}

void tst_Derived::percentOf_data()
{
    QTest::addColumn<OptDouble>("actual");
    QTest::addColumn<OptDouble>("planned");
    QTest::addColumn<double>("percent");
    QTest::newRow("over") << OptDouble(250) << OptDouble(200) << 125.0;
    QTest::newRow("rounded") << OptDouble(1) << OptDouble(3) << 33.33;
    QTest::newRow("no actual") << OptDouble() << OptDouble(10) << 0.0;
    // Dividing by a plan of zero has no result, so any spending counts as 100 and none as 0. A
    // missing plan is treated like zero.
    QTest::newRow("no plan, spent") << OptDouble(0.004) << OptDouble(0) << 100.0;
    QTest::newRow("no plan, nothing spent") << OptDouble(0) << OptDouble() << 0.0;
    QTest::newRow("both missing") << OptDouble() << OptDouble() << 0.0;
}

void tst_Derived::percentOf()
{
    QFETCH(OptDouble, actual);
    QFETCH(OptDouble, planned);
    QFETCH(double, percent);
    QCOMPARE(Derived::percentOf(actual, planned), percent);
}

void tst_Derived::delay_data()
{
    QTest::addColumn<QDate>("start");
    QTest::addColumn<QDate>("end");
    QTest::addColumn<QDate>("finished");
    QTest::addColumn<bool>("open");
    QTest::addColumn<OptDouble>("delay");
    const QDate s(2025, 1, 1), e(2025, 1, 11);
    // The plan runs 10 days and the end came 5 days late: 5 / 10 is 50 percent. Five days early
    // gives -50 in the next row.
    QTest::newRow("finished late") << s << e << QDate(2025, 1, 16) << false << OptDouble(50);
    QTest::newRow("finished early") << s << e << QDate(2025, 1, 6) << false << OptDouble(-50);
    QTest::newRow("finished on the day") << s << e << e << false << OptDouble(0);
    // From 11 January to the fixed 30 June is 170 days; over a plan of 10 days that makes 1700
    // percent.
    QTest::newRow("open and late, against today") << s << e << QDate() << true << OptDouble(1700);
    QTest::newRow("open, not yet due")
        << s << QDate(2025, 12, 31) << QDate() << true << OptDouble(0);
    QTest::newRow("closed without an end") << s << e << QDate() << false << OptDouble();
    QTest::newRow("no planned end") << s << QDate() << QDate(2025, 1, 16) << false << OptDouble();
    // Start and end coincide, so the length is taken as one day to avoid a division by zero; one
    // day late is then 100 percent.
    QTest::newRow("zero-day plan counts one day")
        << e << e << QDate(2025, 1, 12) << false << OptDouble(100);
    QTest::newRow("no planned start counts one day")
        << QDate() << e << QDate(2025, 1, 12) << false << OptDouble(100);
}

void tst_Derived::delay()
{
    QFETCH(QDate, start);
    QFETCH(QDate, end);
    QFETCH(QDate, finished);
    QFETCH(bool, open);
    QFETCH(OptDouble, delay);
    // Today is passed in as a fixed date, so the rows for open projects do not depend on the
    // clock.
    QCOMPARE(Derived::delayPercent(start, end, finished, open, QDate(2025, 6, 30)), delay);
}

QTEST_GUILESS_MAIN(tst_Derived)
#include "tst_derived.moc"
