/*
 * Checks the conversion between a list of keys and its text form, in which each key stands in
 * single quotes, commas separate the keys and a quote inside a key is doubled. Parsing runs over a
 * table of accepted and refused texts with their limits. A second table composes lists and parses
 * the result, so the two directions have to agree on the quoting.
 */
#include "selectiontext.h"

#include <QTest>

class tst_SelectionText : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void roundTrip_data();
    void roundTrip();
};

void tst_SelectionText::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("maxKeys");
    // A value of 0 sets no length limit: the four characters of '0001' are accepted with it.
    QTest::addColumn<int>("maxKeyLength");
    QTest::addColumn<QStringList>("keys"); // empty: refused
    QTest::addColumn<QString>("reason"); // part of the refusal

    QTest::newRow("one key") << "'0001'" << 10 << 0 << QStringList { "0001" } << "";
    QTest::newRow("three keys") << "'A','B','C'" << 10 << 0 << QStringList { "A", "B", "C" } << "";
    QTest::newRow("doubled quote")
        << "'D''Ávila','X'" << 10 << 0 << QStringList { "D'Ávila", "X" } << "";
    QTest::newRow("only a quote") << "''''" << 10 << 0 << QStringList { "'" } << "";
    QTest::newRow("comma and spaces inside")
        << "'a, b '" << 10 << 0 << QStringList { "a, b " } << "";
    // The limit counts distinct keys: three entries pass a maximum of 2 because the second 'A' is
    // not added.
    QTest::newRow("duplicates dropped")
        << "'A','B','A'" << 2 << 0 << QStringList { "A", "B" } << "";
    // The emoji takes two UTF-16 units yet fits a maximum of 1, so length is counted in code
    // points.
    QTest::newRow("surrogate pair is one character")
        << "'\U0001F600'" << 10 << 1 << QStringList { "\U0001F600" } << "";
    QTest::newRow("at the key limit") << "'A','B'" << 2 << 0 << QStringList { "A", "B" } << "";

    QTest::newRow("empty") << "" << 10 << 0 << QStringList {} << "vazia";
    QTest::newRow("no quotes") << "0001" << 10 << 0 << QStringList {}
                               << "aspa simples na posição 1";
    QTest::newRow("unterminated") << "'0001" << 10 << 0 << QStringList {} << "falta a aspa";
    // Positions in the messages count from 1. In 'a'b' the quote at 3 closes the key, so a comma
    // is expected at 4, where b stands.
    QTest::newRow("odd quote inside")
        << "'a'b'" << 10 << 0 << QStringList {} << "vírgula na posição 4";
    QTest::newRow("empty key") << "''" << 10 << 0 << QStringList {} << "código vazio";
    QTest::newRow("trailing comma")
        << "'A'," << 10 << 0 << QStringList {} << "termina com uma vírgula";
    QTest::newRow("leading comma") << ",'A'" << 10 << 0 << QStringList {} << "posição 1";
    QTest::newRow("double comma") << "'A',,'B'" << 10 << 0 << QStringList {} << "posição 5";
    QTest::newRow("space after comma") << "'A', 'B'" << 10 << 0 << QStringList {} << "posição 5";
    QTest::newRow("SQL after a key") << "'A') OR ('1'='1" << 10 << 0 << QStringList {} << "vírgula";
    QTest::newRow("double quotes") << "\"A\"" << 10 << 0 << QStringList {} << "aspa simples";
    QTest::newRow("control character") << "'A\nB'" << 10 << 0 << QStringList {} << "controle";
    // The NUL is appended as a QChar because a C string literal would end at it.
    QTest::newRow("NUL") << QString("'A") + QChar(0) + "'" << 10 << 0 << QStringList {}
                         << "controle";
    QTest::newRow("lone surrogate")
        << QString("'") + QChar(0xD800) + "'" << 10 << 0 << QStringList {} << "inválidos";
    QTest::newRow("too many keys")
        << "'A','B','C'" << 2 << 0 << QStringList {} << "mais de 2 códigos";
    QTest::newRow("key too long") << "'ABCDE'" << 10 << 4 << QStringList {}
                                  << "mais de 4 caracteres";
}

void tst_SelectionText::parse()
{
    QFETCH(QString, text);
    QFETCH(int, maxKeys);
    QFETCH(int, maxKeyLength);
    QFETCH(QStringList, keys);
    QFETCH(QString, reason);

    // The preset value shows that a refused text leaves the output list as it was.
    QStringList got { "untouched" };
    QString error;
    const bool ok = SelectionText::parse(text, { maxKeys, maxKeyLength }, &got, &error);
    QCOMPARE(ok, !keys.isEmpty());
    if (ok) {
        QCOMPARE(got, keys);
    } else {
        QCOMPARE(got, QStringList { "untouched" });
        QVERIFY2(error.contains(reason), qPrintable(error));
    }
}

void tst_SelectionText::roundTrip_data()
{
    QTest::addColumn<QStringList>("keys");
    QTest::newRow("plain") << QStringList { "GER1", "GER2" };
    // Quotes already doubled in a key are doubled again, so O''Neil travels as 'O''''Neil' and
    // comes back with its two quotes.
    QTest::newRow("quotes") << QStringList { "'", "O''Neil", "x'" };
    QTest::newRow("commas") << QStringList { ",", "','" };
}

void tst_SelectionText::roundTrip()
{
    QFETCH(QStringList, keys);
    QStringList got;
    QString error;
    QVERIFY2(SelectionText::parse(SelectionText::compose(keys), {}, &got, &error),
             qPrintable(error));
    QCOMPARE(got, keys);
}

QTEST_GUILESS_MAIN(tst_SelectionText)
#include "tst_selectiontext.moc"
