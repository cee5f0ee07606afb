/*
 * Checks a blank-text test, zero padding, decimal rounding and a message lookup by key against
 * tables of inputs and expected results. Each method ending in _data fills a table, and Qt Test
 * calls the method named without that ending once per row, where QFETCH reads the columns by the
 * names given to addColumn. The rows share no state, so their order is free. The guiless main
 * gives the tests a QCoreApplication, so they need no display.
 */
#include "messages.h"
#include "routines.h"

#include <QTest>

#include <limits>

using namespace Qt::StringLiterals;

class tst_Routines : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void emptyString_data();
    void emptyString();
    void ajusta_data();
    void ajusta();
    void roundDec_data();
    void roundDec();
    void msg_data();
    void msg();
};

void tst_Routines::emptyString_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("empty");
    QTest::newRow("empty") << QString() << true;
    QTest::newRow("blanks") << QStringLiteral("   ") << true;
    QTest::newRow("tab and newline") << QStringLiteral("\t\n") << true;
    QTest::newRow("text") << QStringLiteral("a") << false;
    QTest::newRow("text between blanks") << QStringLiteral("  0 ") << false;
}

void tst_Routines::emptyString()
{
    QFETCH(QString, text);
    QFETCH(bool, empty);
    QCOMPARE(EmptyString(text), empty);
}

void tst_Routines::ajusta_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("expected");
    QTest::newRow("one digit") << "7" << 4 << "0007";
    QTest::newRow("already full") << "1234" << 4 << "1234";
    // The width is a minimum: longer text comes back whole, not cut to four characters.
    QTest::newRow("longer is kept") << "12345" << 4 << "12345";
    QTest::newRow("empty") << "" << 3 << "000";
    QTest::newRow("zero width") << "12" << 0 << "12";
}

void tst_Routines::ajusta()
{
    QFETCH(QString, text);
    QFETCH(int, width);
    QFETCH(QString, expected);
    QCOMPARE(Ajusta(text, width), expected);
}

void tst_Routines::roundDec_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("places");
    QTest::addColumn<double>("expected");
    QTest::newRow("0.005 up") << 0.005 << 2 << 0.01;
    // The double nearest to 1.005 lies just below it, so multiplying by 100 and rounding would
    // give 1.00. The decimal digits as written must decide, hence 1.01.
    QTest::newRow("1.005 up, binary below") << 1.005 << 2 << 1.01;
    QTest::newRow("0.004 down") << 0.004 << 2 << 0.0;
    QTest::newRow("2.675 up, binary below") << 2.675 << 2 << 2.68;
    QTest::newRow("negative half away") << -0.005 << 2 << -0.01;
    QTest::newRow("carry through nines") << 9.995 << 2 << 10.0;
    QTest::newRow("whole places") << 2.5 << 0 << 3.0;
    QTest::newRow("negative whole") << -2.5 << 0 << -3.0;
    QTest::newRow("already short") << 1.5 << 3 << 1.5;
    // Negative places count to the left of the decimal separator: -2 rounds to hundreds, so 1234
    // becomes 1200.
    QTest::newRow("tens") << 1234.0 << -2 << 1200.0;
    QTest::newRow("large") << 123456789.125 << 2 << 123456789.13;
    QTest::newRow("tiny to zero") << 1e-20 << 2 << 0.0;
    QTest::newRow("absurd places keep the value")
        << 1.25 << std::numeric_limits<int>::max() << 1.25;
    // The smallest int has no positive counterpart, so the places can't simply be negated. Every
    // digit is rounded away, which leaves 0.
    QTest::newRow("absurd negative places") << 1.25 << std::numeric_limits<int>::min() << 0.0;
}

void tst_Routines::roundDec()
{
    QFETCH(double, value);
    QFETCH(int, places);
    QFETCH(double, expected);
    const double r = RoundDec(value, places);
    QCOMPARE(r, expected);
    // QCOMPARE takes -0.0 and 0.0 as equal, so the sign is checked apart: a zero result must not
    // carry a minus.
    QVERIFY(!std::signbit(r) || r != 0.0);
}

void tst_Routines::msg_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");
    QTest::newRow("first line") << "A"
                                << "Em Andamento";
    QTest::newRow("text with a bar") << "X"
                                     << "a|b";
    QTest::newRow("key is exact, not a prefix") << "FIL"
                                                << "Filial";
    QTest::newRow("empty text") << "V"
                                << "";
}

void tst_Routines::msg()
{
    QFETCH(QString, key);
    QFETCH(QString, expected);
    TMessages m;
    // The first bar splits key from text, so X gives "a|b". FILNCAD stands before FIL to expose
    // prefix matching, the line with no bar must do no harm, and of the two A lines the first
    // wins.
    m.setLines({ u"A|Em Andamento"_s, u"FILNCAD|Filial não cadastrada"_s, u"FIL|Filial"_s,
                 u"X|a|b"_s, u"sem barra"_s, u"V|"_s, u"A|segunda"_s });
    QCOMPARE(m.Msg(key), expected);
}

QTEST_GUILESS_MAIN(tst_Routines)
#include "tst_routines.moc"
