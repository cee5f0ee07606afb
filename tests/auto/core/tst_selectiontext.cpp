// The one selection-text grammar: what the list lookup writes, and what the
// filter, the report service and the server read.
#include "errors.h"
#include "selectiontext.h"

#include <QTest>

using namespace Qt::StringLiterals;

// Parsing and composing are first checked apart, each against literal text. The round trip then
// ties them together: whatever compose writes, parse must accept and turn back into the same keys
// in the same order.
class tst_SelectionText : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void compose_data();
    void compose();
    void roundTrip_data();
    void roundTrip();
};

void tst_SelectionText::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("maxKeys");
    QTest::addColumn<int>("maxKeyLength");
    QTest::addColumn<QStringList>("keys");
    // This column also decides the outcome the test expects: any text here means that parse must
    // fail with an error containing it.
    QTest::addColumn<QString>("reason"); // part of the refusal; empty: accepted

    // Empty text is a valid selection of no keys. A pair of quotes with nothing between them is
    // something else, an empty key, and is refused further down.
    QTest::newRow("empty: no keys") << "" << 10 << 0 << QStringList {} << "";
    QTest::newRow("one key") << "'0001'" << 10 << 0 << QStringList { u"0001"_s } << "";
    QTest::newRow("three keys") << "'A','B','C'" << 10 << 0
                                << QStringList { u"A"_s, u"B"_s, u"C"_s } << "";
    QTest::newRow("doubled quote")
        << "'D''Ávila','X'" << 10 << 0 << QStringList { u"D'Ávila"_s, u"X"_s } << "";
    // The outer two quotes delimit the key and the inner two stand for one quote, so four quotes
    // give a key of one character.
    QTest::newRow("only a quote") << "''''" << 10 << 0 << QStringList { u"'"_s } << "";
    QTest::newRow("comma and spaces inside")
        << "'a, b ',' '" << 10 << 0 << QStringList { u"a, b "_s, u" "_s } << "";
    // Three entries pass a limit of 2 because the repeated A is not counted. The keys keep the
    // order in which they first appear.
    QTest::newRow("duplicates dropped")
        << "'A','B','A'" << 2 << 0 << QStringList { u"A"_s, u"B"_s } << "";
    // This character takes two UTF-16 units, yet it passes a key length limit of 1: the limit
    // counts whole characters, not QChars.
    QTest::newRow("surrogate pair is one character")
        << "'\U0001F600'" << 10 << 1 << QStringList { u"\U0001F600"_s } << "";
    QTest::newRow("at the key limit")
        << "'A','B'" << 2 << 0 << QStringList { u"A"_s, u"B"_s } << "";
    // Zero turns a limit off, both for the number of keys and, as in most rows here, for the key
    // length.
    QTest::newRow("no key limit") << "'A','B','C'" << 0 << 0
                                  << QStringList { u"A"_s, u"B"_s, u"C"_s } << "";

    const QStringList none;
    QTest::newRow("no quotes") << "0001" << 10 << 0 << none << "aspa simples na posição 1";
    QTest::newRow("separated, no quotes") << "A,B" << 10 << 0 << none << "aspa simples";
    QTest::newRow("unterminated") << "'0001" << 10 << 0 << none << "falta a aspa";
    // Positions in the messages count from 1. The quote at 3 closes the key, so the b at 4 stands
    // where only a comma may follow.
    QTest::newRow("odd quote inside") << "'a'b'" << 10 << 0 << none << "vírgula na posição 4";
    QTest::newRow("text after the quote") << "'A'x" << 10 << 0 << none << "vírgula na posição 4";
    QTest::newRow("empty key") << "''" << 10 << 0 << none << "código vazio";
    QTest::newRow("empty key among others") << "'A','','B'" << 10 << 0 << none << "código vazio";
    QTest::newRow("trailing comma") << "'A'," << 10 << 0 << none << "termina com uma vírgula";
    QTest::newRow("leading comma") << ",'A'" << 10 << 0 << none << "posição 1";
    QTest::newRow("double comma") << "'A',,'B'" << 10 << 0 << none << "posição 5";
    QTest::newRow("space after comma") << "'A', 'B'" << 10 << 0 << none << "posição 5";
    QTest::newRow("leading blank") << " 'A'" << 10 << 0 << none << "posição 1";
    QTest::newRow("SQL after a key") << "'A') OR ('1'='1" << 10 << 0 << none << "vírgula";
    QTest::newRow("double quotes") << "\"A\"" << 10 << 0 << none << "aspa simples";
    QTest::newRow("control character") << "'A\nB'" << 10 << 0 << none << "controle";
    QTest::newRow("NUL") << QString(u"'A"_s) + QChar(0) + u"'"_s << 10 << 0 << none << "controle";
    // 0xD800 is the first half of a surrogate pair. With a quote after it instead of the second
    // half, the text is not valid UTF-16.
    QTest::newRow("lone surrogate")
        << QString(u"'"_s) + QChar(0xD800) + u"'"_s << 10 << 0 << none << "inválidos";
    QTest::newRow("too many keys") << "'A','B','C'" << 2 << 0 << none << "mais de 2 códigos";
    QTest::newRow("key too long") << "'ABCDE'" << 10 << 4 << none << "mais de 4 caracteres";
}

// Both entry points: the server's, which reports, and the lookup's, which
// throws the error the person sees.
void tst_SelectionText::parse()
{
    QFETCH(QString, text);
    QFETCH(int, maxKeys);
    QFETCH(int, maxKeyLength);
    QFETCH(QStringList, keys);
    QFETCH(QString, reason);
    const SelectionText::Limits limits { maxKeys, maxKeyLength };

    // A marker value shows whether parse touched the output list. On refusal the caller's list
    // must stay as it was, not be emptied or half filled.
    QStringList got { u"untouched"_s };
    QString error;
    const bool ok = SelectionText::parse(text, limits, &got, &error);
    QCOMPARE(ok, reason.isEmpty());
    if (ok) {
        QCOMPARE(got, keys);
        QCOMPARE(SelectionText::keys(text, limits), keys);
        return;
    }
    QCOMPARE(got, QStringList { u"untouched"_s });
    QVERIFY2(error.contains(reason), qPrintable(error));
    try {
        SelectionText::keys(text, limits);
        QFAIL("malformed text was accepted");
    } catch (const EConvertError &e) {
        // The exception wraps the very text that parse reported, so the two entry points can't
        // drift apart in what they refuse or how they explain it.
        QCOMPARE(e.Message(), QStringLiteral("Seleção inválida: %1.").arg(error));
    }
}

void tst_SelectionText::compose_data()
{
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("text");
    QTest::newRow("none") << QStringList() << "";
    QTest::newRow("one") << QStringList { u"0001"_s } << "'0001'";
    QTest::newRow("several") << QStringList { u"A"_s, u"B"_s } << "'A','B'";
    QTest::newRow("embedded quote doubled") << QStringList { u"O'Brien"_s } << "'O''Brien'";
    QTest::newRow("comma and blanks inside") << QStringList { u"a, b"_s, u" "_s } << "'a, b',' '";
    // Only the quotes change. The parentheses and the equals sign stay as they are, because
    // doubling each quote is enough to keep the whole text inside one key.
    QTest::newRow("sql text stays data")
        << QStringList { u"x') OR ('1'='1"_s } << "'x'') OR (''1''=''1'";
}

void tst_SelectionText::compose()
{
    QFETCH(QStringList, keys);
    QFETCH(QString, text);
    QCOMPARE(SelectionText::compose(keys), text);
}

void tst_SelectionText::roundTrip_data()
{
    QTest::addColumn<QStringList>("keys");
    QTest::newRow("none") << QStringList {};
    QTest::newRow("plain") << QStringList { u"GER1"_s, u"GER2"_s };
    QTest::newRow("quotes") << QStringList { u"'"_s, u"O''Neil"_s, u"x'"_s };
    // The second key is the separator sequence itself. It is written as three quotes, a comma and
    // three quotes, and must come back as one key, not two.
    QTest::newRow("commas") << QStringList { u","_s, u"','"_s };
    QTest::newRow("sql text") << QStringList { u"x') OR ('1'='1"_s };
}

void tst_SelectionText::roundTrip()
{
    QFETCH(QStringList, keys);
    QStringList got { u"untouched"_s };
    QString error;
    // The default limits must let every row through, since no row expects a refusal.
    QVERIFY2(SelectionText::parse(SelectionText::compose(keys), {}, &got, &error),
             qPrintable(error));
    QCOMPARE(got, keys);
}

QTEST_GUILESS_MAIN(tst_SelectionText)
#include "tst_selectiontext.moc"
