/*
 * Exercises a value type that can hold null, booleans, numbers, dates, text, bytes, arrays, maps,
 * data packets or a reference to a caller's variable. Tables check the Brazilian text forms, with
 * decimal comma and day first, and the exact EConvertError message when a value does not fit the
 * target type. The other tests cover reading and writing through references, equality in both
 * directions and access to containers. Each table feeds the test of the same name, one call per
 * row, and nothing is shared between rows.
 */
#include "datapacket.h"
#include "errors.h"
#include "formats.h"
#include "variant.h"

#include <QTest>

using namespace Qt::StringLiterals;

class tst_Variant : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void toText_data();
    void toText();
    void toFloat_data();
    void toFloat();
    void conversionErrors_data();
    void conversionErrors();
    void byReference();
    void equality_data();
    void equality();
    void containers();
};

static Variant oleOf(int y, int m, int d, int h = 0, int mi = 0, int s = 0)
{
    // The parts go through DateTimeToOle, so the rows can state calendar dates while the variant
    // is built from the OLE day number.
    return Variant::fromDateTime(DateTimeToOle(QDateTime(QDate(y, m, d), QTime(h, mi, s))));
}

void tst_Variant::toText_data()
{
    QTest::addColumn<Variant>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("null") << Variant() << "";
    QTest::newRow("true") << Variant(true) << "True";
    QTest::newRow("integer") << Variant(qint64(-42)) << "-42";
    QTest::newRow("float general text") << Variant(12.5) << "12,5";
    QTest::newRow("float exponent") << Variant(1e20) << "1E20";
    // A time of exactly midnight is left out of the text, so a plain date does not gain 00:00:00.
    QTest::newRow("date at midnight") << oleOf(2024, 3, 5) << "05/03/2024";
    QTest::newRow("date with time") << oleOf(2024, 3, 5, 8, 1, 2) << "05/03/2024 08:01:02";
    QTest::newRow("text") << Variant("Olá") << "Olá";
    QTest::newRow("bytes as utf-8") << Variant(QByteArray("{\\rtf1 é}")) << "{\\rtf1 é}";
}

void tst_Variant::toText()
{
    QFETCH(Variant, value);
    QFETCH(QString, expected);
    QCOMPARE(value.toString(), expected);
}

void tst_Variant::toFloat_data()
{
    QTest::addColumn<Variant>("value");
    QTest::addColumn<double>("expected");
    QTest::newRow("null") << Variant() << 0.0;
    QTest::newRow("integer") << Variant(7) << 7.0;
    QTest::newRow("text with decimal comma") << Variant("12,5") << 12.5;
    QTest::newRow("text with blanks and sign") << Variant(" -3 ") << -3.0;
    QTest::newRow("text with exponent") << Variant("1,5E-7") << 1.5e-7;
    // The whole part counts days and the fraction is the time of day: 25569.5 is noon on 1 January
    // 1970. As a float the date gives that number unchanged.
    QTest::newRow("date is its OLE number") << Variant::fromDateTime(25569.5) << 25569.5;
    QTest::newRow("boolean") << Variant(true) << 1.0;
}

void tst_Variant::toFloat()
{
    QFETCH(Variant, value);
    QFETCH(double, expected);
    QCOMPARE(value.toFloat(), expected);
}

void tst_Variant::conversionErrors_data()
{
    QTest::addColumn<Variant>("value");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("message");
    QTest::newRow("letters as float") << Variant("abc") << "float"
                                      << "'abc' não é um número válido";
    // The point is refused outright, not skipped or read as a decimal mark, so "12.5" can't turn
    // silently into 125 or 12.5.
    QTest::newRow("decimal point is not ours") << Variant("12.5") << "float"
                                               << "'12.5' não é um número válido";
    // Empty text is an error although a null converts to 0.0: the two are different values here.
    QTest::newRow("empty text as float") << Variant("") << "float"
                                         << "'' não é um número válido";
    QTest::newRow("fraction as integer") << Variant("1,5") << "integer"
                                         << "'1,5' não é um número inteiro válido";
    // 1e300 is far beyond the 64-bit range, which ends near 9.2e18, so the conversion must check
    // the size before it casts.
    QTest::newRow("huge float as integer") << Variant(1e300) << "integer"
                                           << "O número 1E300 não cabe em um inteiro";
    QTest::newRow("bad date text") << Variant("32/01/2024") << "date"
                                   << "'32/01/2024' não é uma data válida";
    QTest::newRow("array as text") << Variant(VariantArray { 1, 2 }) << "text"
                                   << "Não é possível converter um valor do tipo lista em texto";
    QTest::newRow("float as bytes")
        << Variant(1.0) << "bytes"
        << "Não é possível converter um valor do tipo número em binário";
}

void tst_Variant::conversionErrors()
{
    QFETCH(Variant, value);
    QFETCH(QString, target);
    QFETCH(QString, message);
    try {
        if (target == QLatin1String("float"))
            value.toFloat();
        else if (target == QLatin1String("integer"))
            value.toInteger();
        else if (target == QLatin1String("date"))
            value.toDateTime();
        else if (target == QLatin1String("text"))
            value.toString();
        else
            value.toBytes();
        // Reached only when the conversion returned a result instead of throwing.
        QFAIL("no error");
    } catch (const EConvertError &e) {
        QCOMPARE(e.Message(), message);
    }
}

void tst_Variant::byReference()
{
    QString text = QStringLiteral("antes");
    double date = 45000.0;
    // These variants follow the local variables rather than copy them, so text and date must
    // outlive s and d.
    const Variant s = Variant::byRef(&text);
    const Variant d = Variant::byRefDate(&date);
    QCOMPARE(s.type(), Variant::Type::StringRef);
    QVERIFY(s.isString() && s.isByRef());
    QVERIFY(d.isDateTime() && d.isByRef());

    // Reading follows the variable at that moment.
    text = QStringLiteral("depois");
    date = 45001.5;
    QCOMPARE(s.toString(), QStringLiteral("depois"));
    QCOMPARE(d.toDateTime(), 45001.5);
    // deref takes a snapshot with the plain type: the copy keeps "depois" after the variable has
    // moved on to "outro".
    const Variant copy = s.deref();
    QCOMPARE(copy.type(), Variant::Type::String);
    text = QStringLiteral("outro");
    QCOMPARE(copy.toString(), QStringLiteral("depois"));
    QCOMPARE(d.deref().type(), Variant::Type::DateTime);

    // Writing converts to the type of the variable, so 12.5 arrives in the QString as "12,5". The
    // variant itself does not change, which is why a const one can do it.
    s.assignRef(Variant(12.5));
    QCOMPARE(text, QStringLiteral("12,5"));
    d.assignRef(Variant::fromDateTime(1.25));
    QCOMPARE(date, 1.25);
    // A variant that holds its own value has nothing to write through, so assignRef throws.
    QVERIFY_THROWS_EXCEPTION(EConvertError, Variant("x").assignRef(Variant(1)));
    // Equality looks through the reference: a StringRef equals a plain String with the same text.
    QVERIFY(s == Variant("12,5"));
}

void tst_Variant::equality_data()
{
    QTest::addColumn<Variant>("a");
    QTest::addColumn<Variant>("b");
    QTest::addColumn<bool>("equal");
    // Integers and floats compare by numeric value. Text and dates do not join in: "1" differs
    // from 1, and the date 2.0 differs from the float 2.0.
    QTest::newRow("integer and float") << Variant(1) << Variant(1.0) << true;
    QTest::newRow("different numbers") << Variant(1) << Variant(1.5) << false;
    QTest::newRow("null and null") << Variant() << Variant() << true;
    QTest::newRow("null and zero") << Variant() << Variant(0) << false;
    QTest::newRow("text and number") << Variant("1") << Variant(1) << false;
    QTest::newRow("date and float") << Variant::fromDateTime(2.0) << Variant(2.0) << false;
    // Elements follow the same rule as single values, so 1 and 1.0 match inside arrays too.
    QTest::newRow("arrays") << Variant(VariantArray { 1, "a" })
                            << Variant(VariantArray { 1.0, "a" }) << true;
    QTest::newRow("arrays of other length")
        << Variant(VariantArray { 1 }) << Variant(VariantArray { 1, 2 }) << false;
}

void tst_Variant::equality()
{
    QFETCH(Variant, a);
    QFETCH(Variant, b);
    QFETCH(bool, equal);
    QCOMPARE(a == b, equal);
    // The second comparison swaps the sides, so a rule that works only for one order of types is
    // caught.
    QCOMPARE(b == a, equal);
}

void tst_Variant::containers()
{
    const Variant map(
        VariantMap { { u"ok"_s, true }, { u"data"_s, VariantArray { Variant(), 2 } } });
    QCOMPARE(map.type(), Variant::Type::Map);
    QCOMPARE(map.value(u"ok"_s), Variant(true));
    // A missing key gives null instead of an error. A caller can't tell it by isNull from a key
    // that holds null.
    QVERIFY(map.value(u"missing"_s).isNull());
    QCOMPARE(map.value(u"data"_s).toArray().size(), 2);
    QVERIFY(map.value(u"data"_s).toArray().at(0).isNull());
    // Asking a scalar for its elements is harmless.
    QVERIFY(Variant(5).toArray().isEmpty());
    QVERIFY(Variant(5).toMap().isEmpty());
    QVERIFY(!Variant(5).toPacket());

    auto p = std::make_shared<DataPacket>();
    p->fields = { { u"A"_s, FieldKind::String, 3 } };
    p->rows.push_back({ Variant("x") });
    // The packet is handed over as a shared pointer to const, so holders of the variant can read
    // its rows but not change them through it.
    const Variant packet { std::shared_ptr<const DataPacket>(p) };
    QVERIFY(packet.isPacket());
    QCOMPARE(packet.toPacket()->rows.size(), size_t(1));
    QVERIFY_THROWS_EXCEPTION(EConvertError, packet.toString());
    // Qt containers can carry the value (views read cells through QVariant).
    const QVariant qv = QVariant::fromValue(Variant(3.5));
    QCOMPARE(qv.value<Variant>().toFloat(), 3.5);
}

QTEST_GUILESS_MAIN(tst_Variant)
#include "tst_variant.moc"
