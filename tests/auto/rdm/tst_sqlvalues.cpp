/*
 * Checks that SqlValues::oleFromSqlText turns SQL date text into an OLE day number and a QDate.
 * One data-driven test pins chosen dates, times and refused texts to exact results; the other
 * walks the calendar day by day with QDate as the reference. Both read the date through the out
 * parameter, which a refused text must leave invalid.
 */
#include "sqlvalues.h"

#include <QTest>

#include <cstdio>

using namespace Qt::StringLiterals;

class tst_SqlValues : public QObject
{
    Q_OBJECT

private slots:
    void dateText_data();
    void dateText();
    void everyDayAsQDate();
};

void tst_SqlValues::dateText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDate>("date");
    QTest::addColumn<double>("ole");
    QTest::newRow("the OLE epoch") << u"1899-12-30"_s << QDate(1899, 12, 30) << 0.0;
    QTest::newRow("with a time") << u"2026-12-18 18:00:00"_s << QDate(2026, 12, 18) << 46374.75;
    // The day part is -1 and 06:00 adds a quarter of a day, so the expected number is -1 + 0.25 =
    // -0.75.
    QTest::newRow("before the epoch") << u"1899-12-29 06:00:00"_s << QDate(1899, 12, 29) << -0.75;
    QTest::newRow("leap day of 2000") << u"2000-02-29"_s << QDate(2000, 2, 29) << 36585.0;
    QTest::newRow("year 1") << u"0001-01-01"_s << QDate(1, 1, 1) << -693593.0;
    QTest::newRow("year 9999") << u"9999-12-31"_s << QDate(9999, 12, 31) << 2958465.0;
    QTest::newRow("no leap day in 1900") << u"1900-02-29"_s << QDate() << 0.0;
    QTest::newRow("no leap day in 2100") << u"2100-02-29"_s << QDate() << 0.0;
    QTest::newRow("April has 30 days") << u"2026-04-31"_s << QDate() << 0.0;
    QTest::newRow("month 13") << u"2026-13-01"_s << QDate() << 0.0;
    QTest::newRow("day 0") << u"2026-01-00"_s << QDate() << 0.0;
    QTest::newRow("year 0") << u"0000-01-01"_s << QDate() << 0.0;
    QTest::newRow("not digits") << u"2026-0a-01"_s << QDate() << 0.0;
    QTest::newRow("hour 24") << u"2026-01-01 24:00:00"_s << QDate() << 0.0;
}

void tst_SqlValues::dateText()
{
    QFETCH(QString, text);
    QFETCH(QDate, date);
    QFETCH(double, ole);
    // The view passed below holds no copy, so these bytes need a name that outlives the call.
    const QByteArray latin1 = text.toLatin1();
    QDate read;
    const Variant v = SqlValues::oleFromSqlText(QLatin1StringView(latin1), &read);
    QCOMPARE(read, date);
    QCOMPARE(v.isNull(), !date.isValid());
    if (date.isValid())
        QCOMPARE(v.toDateTime(), ole);
}

// The calendar is read by hand: every day of the years 1 to 9999, and the
// day after each month's last, as QDate has them.
void tst_SqlValues::everyDayAsQDate()
{
    // Room for any three ints: the compiler cannot see that these are dates.
    char text[3 * 12];
    // The day after 9999-12-31 has year 10000, which ends the loop before a five-digit year is
    // written.
    for (QDate d(1, 1, 1); d.isValid() && d.year() <= 9999; d = d.addDays(1)) {
        std::snprintf(text, sizeof text, "%04d-%02d-%02d", d.year(), d.month(), d.day());
        QDate read;
        SqlValues::oleFromSqlText(QLatin1StringView(text), &read);
        if (read != d)
            QFAIL(text);
        if (d.day() == d.daysInMonth()) {
            std::snprintf(text, sizeof text, "%04d-%02d-%02d", d.year(), d.month(), d.day() + 1);
            // read still holds the valid d here, so the call has to clear it when it refuses a
            // text such as 2026-01-32.
            SqlValues::oleFromSqlText(QLatin1StringView(text), &read);
            if (read.isValid())
                QFAIL(text);
        }
    }
}

QTEST_APPLESS_MAIN(tst_SqlValues)
#include "tst_sqlvalues.moc"
