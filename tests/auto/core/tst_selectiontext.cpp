// The one selection-text grammar: what the list lookup writes, and what the
// filter, the report service and the server read.
#include "errors.h"
#include "selectiontext.h"

#include <QTest>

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
    QTest::addColumn<QString>("reason"); // part of the refusal; empty: accepted

    QTest::newRow("empty: no keys") << "" << 10 << 0 << QStringList {} << "";
    QTest::newRow("one key") << "'0001'" << 10 << 0 << QStringList { "0001" } << "";
    QTest::newRow("three keys") << "'A','B','C'" << 10 << 0 << QStringList { "A", "B", "C" } << "";
    QTest::newRow("doubled quote")
        << "'D''Ávila','X'" << 10 << 0 << QStringList { "D'Ávila", "X" } << "";
    QTest::newRow("only a quote") << "''''" << 10 << 0 << QStringList { "'" } << "";
    QTest::newRow("comma and spaces inside")
        << "'a, b ',' '" << 10 << 0 << QStringList { "a, b ", " " } << "";
    QTest::newRow("duplicates dropped")
        << "'A','B','A'" << 2 << 0 << QStringList { "A", "B" } << "";
    QTest::newRow("surrogate pair is one character")
        << "'\U0001F600'" << 10 << 1 << QStringList { "\U0001F600" } << "";
    QTest::newRow("at the key limit") << "'A','B'" << 2 << 0 << QStringList { "A", "B" } << "";
    QTest::newRow("no key limit") << "'A','B','C'" << 0 << 0 << QStringList { "A", "B", "C" } << "";

    const QStringList none;
    QTest::newRow("no quotes") << "0001" << 10 << 0 << none << "aspa simples na posição 1";
    QTest::newRow("separated, no quotes") << "A,B" << 10 << 0 << none << "aspa simples";
    QTest::newRow("unterminated") << "'0001" << 10 << 0 << none << "falta a aspa";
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
    QTest::newRow("NUL") << QString("'A") + QChar(0) + "'" << 10 << 0 << none << "controle";
    QTest::newRow("lone surrogate")
        << QString("'") + QChar(0xD800) + "'" << 10 << 0 << none << "inválidos";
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

    QStringList got { "untouched" };
    QString error;
    const bool ok = SelectionText::parse(text, limits, &got, &error);
    QCOMPARE(ok, reason.isEmpty());
    if (ok) {
        QCOMPARE(got, keys);
        QCOMPARE(SelectionText::keys(text, limits), keys);
        return;
    }
    QCOMPARE(got, QStringList { "untouched" });
    QVERIFY2(error.contains(reason), qPrintable(error));
    try {
        SelectionText::keys(text, limits);
        QFAIL("malformed text was accepted");
    } catch (const EConvertError &e) {
        QCOMPARE(e.Message(), QStringLiteral("Seleção inválida: %1.").arg(error));
    }
}

void tst_SelectionText::compose_data()
{
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("text");
    QTest::newRow("none") << QStringList() << "";
    QTest::newRow("one") << QStringList { "0001" } << "'0001'";
    QTest::newRow("several") << QStringList { "A", "B" } << "'A','B'";
    QTest::newRow("embedded quote doubled") << QStringList { "O'Brien" } << "'O''Brien'";
    QTest::newRow("comma and blanks inside") << QStringList { "a, b", " " } << "'a, b',' '";
    QTest::newRow("sql text stays data")
        << QStringList { "x') OR ('1'='1" } << "'x'') OR (''1''=''1'";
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
    QTest::newRow("plain") << QStringList { "GER1", "GER2" };
    QTest::newRow("quotes") << QStringList { "'", "O''Neil", "x'" };
    QTest::newRow("commas") << QStringList { ",", "','" };
    QTest::newRow("sql text") << QStringList { "x') OR ('1'='1" };
}

void tst_SelectionText::roundTrip()
{
    QFETCH(QStringList, keys);
    QStringList got { "untouched" };
    QString error;
    QVERIFY2(SelectionText::parse(SelectionText::compose(keys), {}, &got, &error),
             qPrintable(error));
    QCOMPARE(got, keys);
}

QTEST_GUILESS_MAIN(tst_SelectionText)
#include "tst_selectiontext.moc"
