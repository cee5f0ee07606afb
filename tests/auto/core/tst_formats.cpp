/*
 * Table-driven tests for the functions that turn numbers and dates into text and back, using a
 * decimal comma, dots between thousands and day/month/year order. Date values travel as a double
 * counting days from 30/12/1899, with the time of day as the fraction. Each _data slot fills a
 * table and the slot of the same name runs once per row.
 */
#include "errors.h"
#include "formats.h"

#include <QTest>

#include <limits>

class tst_Formats : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void floatToStr_data();
    void floatToStr();
    void formatFloat_data();
    void formatFloat();
    void dateTimeToStr_data();
    void dateTimeToStr();
    void oleRoundTrip_data();
    void oleRoundTrip();
    void strToDateTime_data();
    void strToDateTime();
    void strToDateTimeRefuses_data();
    void strToDateTimeRefuses();
};

// The rows pin both limits of plain notation: up to 15 integer digits and down to 0.0001, with an
// exponent beyond either. Values are rounded to 15 significant digits.
void tst_Formats::floatToStr_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("decimal comma") << 12.5 << "12,5";
    QTest::newRow("whole") << 100.0 << "100";
    // The double sum is about 0.30000000000000004; the stray digit lies beyond the 15 that are
    // kept.
    QTest::newRow("binary noise dropped") << 0.1 + 0.2 << "0,3";
    QTest::newRow("large exponent") << 1e20 << "1E20";
    QTest::newRow("small exponent") << 1.5e-7 << "1,5E-7";
    QTest::newRow("zero") << 0.0 << "0";
    QTest::newRow("negative zero") << -0.0 << "0";
    QTest::newRow("negative") << -3.25 << "-3,25";
    QTest::newRow("no thousands separator") << 1234567.5 << "1234567,5";
    QTest::newRow("15 digits plain") << 123456789012345.0 << "123456789012345";
    // The sixteenth digit, 6, is rounded away, turning the trailing ...345 into ...346.
    QTest::newRow("16 digits exponent") << 1234567890123456.0 << "1,23456789012346E15";
    QTest::newRow("0.0001 plain") << 0.0001 << "0,0001";
    QTest::newRow("0.00001 exponent") << 0.00001 << "1E-5";
    QTest::newRow("rounded to 15 digits") << 2.0 / 3.0 << "0,666666666666667";
    QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << "NAN";
    QTest::newRow("-inf") << -std::numeric_limits<double>::infinity() << "-INF";
}

void tst_Formats::floatToStr()
{
    QFETCH(double, value);
    QFETCH(QString, expected);
    QCOMPARE(FloatToStr(value), expected);
}

// In a mask the comma marks grouping and the dot marks the decimals, while the output has them the
// other way round.
void tst_Formats::formatFloat_data()
{
    QTest::addColumn<QString>("mask");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("expected");
    const QString money = QStringLiteral("#,###,##0.00");
    const QString percent = QStringLiteral("#####0%");
    QTest::newRow("money grouped") << money << 1234567.891 << "1.234.567,89";
    QTest::newRow("money zero") << money << 0.0 << "0,00";
    QTest::newRow("money negative") << money << -5.5 << "-5,50";
    // The nearest double to 2.675 lies slightly below it, so rounding the binary value would give
    // 2,67. Rounding the decimal text gives 2,68.
    QTest::newRow("money half up on decimal text") << money << 2.675 << "2,68";
    // The sign is decided after rounding; otherwise this would read "-0,00".
    QTest::newRow("money tiny negative is zero") << money << -0.001 << "0,00";
    // The mask has seven integer positions and the value ten digits; the extra digits are kept and
    // grouped as well.
    QTest::newRow("money beyond the mask's groups") << money << 1234567890.0 << "1.234.567.890,00";
    QTest::newRow("money small") << money << 0.5 << "0,50";
    // The percent sign is a plain literal: the value is not multiplied by 100.
    QTest::newRow("percent rounds up") << percent << 99.5 << "100%";
    QTest::newRow("percent rounds down") << percent << 12.4 << "12%";
    QTest::newRow("percent zero") << percent << 0.0 << "0%";
    // Halves round away from zero, so -12.5 becomes -13 and not -12.
    QTest::newRow("percent negative") << percent << -12.5 << "-13%";
    QTest::newRow("optional decimals") << "0.##" << 1.5 << "1,5";
    // When optional decimals are all absent, the decimal comma goes too.
    QTest::newRow("optional decimals none") << "0.##" << 2.0 << "2";
    QTest::newRow("quoted literal") << "'R$ '0.00" << 3.0 << "R$ 3,00";
    // The second section formats the magnitude, so the parentheses stand in for the minus sign.
    QTest::newRow("negative section") << "0.00;(0.00)" << -2.0 << "(2,00)";
    QTest::newRow("zero section") << "0.00;-0.00;zero" << 0.0 << "zero";
    QTest::newRow("empty mask is general") << "" << 12.5 << "12,5";
}

void tst_Formats::formatFloat()
{
    QFETCH(QString, mask);
    QFETCH(double, value);
    QFETCH(QString, expected);
    QCOMPARE(FormatFloat(mask, value), expected);
}

// The time is printed only when it is not midnight; a single second is enough to bring it back.
void tst_Formats::dateTimeToStr_data()
{
    QTest::addColumn<QDateTime>("when");
    QTest::addColumn<QString>("expected");
    QTest::newRow("midnight shows date only")
        << QDateTime(QDate(2024, 3, 5), QTime(0, 0)) << "05/03/2024";
    QTest::newRow("time shown") << QDateTime(QDate(2024, 12, 31), QTime(13, 7, 9))
                                << "31/12/2024 13:07:09";
    QTest::newRow("one second after midnight")
        << QDateTime(QDate(2000, 1, 1), QTime(0, 0, 1)) << "01/01/2000 00:00:01";
    QTest::newRow("epoch") << QDateTime(QDate(1899, 12, 30), QTime(0, 0)) << "30/12/1899";
    QTest::newRow("before the epoch")
        << QDateTime(QDate(1899, 12, 29), QTime(6, 0)) << "29/12/1899 06:00:00";
}

void tst_Formats::dateTimeToStr()
{
    QFETCH(QDateTime, when);
    QFETCH(QString, expected);
    // The date passes through DateTimeToOle first, so a failure here can come from either
    // function.
    QCOMPARE(DateTimeToStr(DateTimeToOle(when)), expected);
}

// An ole value of -1.0 means that no exact number is checked, only the round trip. The date whose
// real value is -1.0, midnight on 29/12/1899, therefore cannot have its number checked in this
// table.
void tst_Formats::oleRoundTrip_data()
{
    QTest::addColumn<QDateTime>("when");
    QTest::addColumn<double>("ole");
    QTest::newRow("epoch") << QDateTime(QDate(1899, 12, 30), QTime(0, 0)) << 0.0;
    QTest::newRow("unix epoch") << QDateTime(QDate(1970, 1, 1), QTime(0, 0)) << 25569.0;
    QTest::newRow("noon") << QDateTime(QDate(1900, 1, 1), QTime(12, 0)) << 2.5;
    // Before the epoch the fraction still counts forward from midnight: day -1 and a quarter of a
    // day make -1.25, not -0.75.
    QTest::newRow("before epoch, time positive")
        << QDateTime(QDate(1899, 12, 29), QTime(6, 0)) << -1.25;
    // A millisecond is about 0.0000000116 of a day, so the way back has to round to the nearest
    // one to return the same time.
    QTest::newRow("milliseconds") << QDateTime(QDate(2026, 12, 18), QTime(23, 59, 59, 999)) << -1.0;
    QTest::newRow("one millisecond") << QDateTime(QDate(2026, 1, 1), QTime(0, 0, 0, 1)) << -1.0;
}

void tst_Formats::oleRoundTrip()
{
    QFETCH(QDateTime, when);
    QFETCH(double, ole);
    const double converted = DateTimeToOle(when);
    if (ole != -1.0)
        QCOMPARE(converted, ole);
    QCOMPARE(OleToDateTime(converted), when);
    // Truncation, not floor, extracts the day: -1.25 gives -1, which is 29/12/1899, whereas floor
    // would give -2.
    QCOMPARE(DateToOle(when.date()), std::trunc(converted));
}

void tst_Formats::strToDateTime_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDateTime>("expected");
    QTest::newRow("date") << "05/03/2024" << QDateTime(QDate(2024, 3, 5), QTime(0, 0));
    QTest::newRow("short day and month") << "5/3/2024" << QDateTime(QDate(2024, 3, 5), QTime(0, 0));
    QTest::newRow("with time") << "31/12/2024 13:07:09"
                               << QDateTime(QDate(2024, 12, 31), QTime(13, 7, 9));
    // Seconds may be left out, and spaces around the text are ignored.
    QTest::newRow("hours and minutes")
        << " 01/01/2000 08:30 " << QDateTime(QDate(2000, 1, 1), QTime(8, 30));
}

void tst_Formats::strToDateTime()
{
    QFETCH(QString, text);
    QFETCH(QDateTime, expected);
    QCOMPARE(OleToDateTime(StrToDateTime(text)), expected);
}

void tst_Formats::strToDateTimeRefuses_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << "";
    QTest::newRow("month 13") << "01/13/2024";
    // Well formed but not in the calendar, so checking the shape of the text alone is not enough.
    QTest::newRow("31 of February") << "31/02/2024";
    QTest::newRow("iso order") << "2024-03-05";
    QTest::newRow("hour 25") << "01/01/2024 25:00";
    QTest::newRow("trailing text") << "01/01/2024 x";
}

void tst_Formats::strToDateTimeRefuses()
{
    QFETCH(QString, text);
    // Only EConvertError counts as a refusal; another exception type would not be caught here.
    try {
        StrToDateTime(text);
        QFAIL("accepted");
    } catch (const EConvertError &e) {
        // The message quotes the input unchanged, for example '31/02/2024' não é uma data válida.
        QCOMPARE(e.Message(), QStringLiteral("'%1' não é uma data válida").arg(text));
    }
}

// Runs with a core application only, so no display is needed.
QTEST_GUILESS_MAIN(tst_Formats)
#include "tst_formats.moc"
