/*
 * Checks TokenSigner by issuing tokens at a fixed instant and verifying them at chosen later ones,
 * so no test waits or depends on the clock. A good token must give back its claims until its
 * lifetime ends; an altered, malformed or differently signed one must give none.
 */
#include "tokens.h"

#include <QTest>

class tst_Tokens : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip();
    void expiry();
    void everyAlteredCharacterIsRefused();
    void malformed_data();
    void malformed();
};

namespace {
const QByteArray secret = "um segredo qualquer de teste 123";
constexpr qint64 now = 1'800'000'000'000;
} // namespace

void tst_Tokens::roundTrip()
{
    const TokenSigner signer(secret, 60);
    const QByteArray token = signer.issueAt(QStringLiteral("JOSÉ"), QStringLiteral("0001"), now);
    // Lifetimes are given in seconds and instants in milliseconds, so now + 1 is well inside even
    // the 1 s signer below and only the secret decides.
    const auto claims = signer.verifyAt(token, now + 1);
    QVERIFY(claims);
    QCOMPARE(claims->operatorCode, QStringLiteral("JOSÉ"));
    QCOMPARE(claims->branch, QStringLiteral("0001"));
    QCOMPARE(claims->expiresAtMs, now + 60'000);
    // Another instance with the same secret accepts it; one with another does not.
    QVERIFY(TokenSigner(secret, 1).verifyAt(token, now + 1));
    QVERIFY(!TokenSigner(secret + "x", 60).verifyAt(token, now + 1));
    // Two logins never share a token.
    QVERIFY(token != signer.issueAt(QStringLiteral("JOSÉ"), QStringLiteral("0001"), now));
}

void tst_Tokens::expiry()
{
    const TokenSigner signer(secret, 60);
    const QByteArray token = signer.issueAt(QStringLiteral("A"), QStringLiteral("0001"), now);
    QVERIFY(signer.verifyAt(token, now + 59'999));
    // The end is exclusive: with 60 s the token still holds at 59'999 ms and is refused at exactly
    // 60'000.
    QVERIFY(!signer.verifyAt(token, now + 60'000));
}

void tst_Tokens::everyAlteredCharacterIsRefused()
{
    const TokenSigner signer(secret, 60);
    const QByteArray token
        = signer.issueAt(QStringLiteral("GERENTE1"), QStringLiteral("0001"), now);
    for (qsizetype i = 0; i < token.size(); ++i) {
        QByteArray t = token;
        // The replacement always differs from the original, even where that is already an 'A'. The
        // loop also hits the dot and the last character.
        t[i] = t[i] == 'A' ? 'B' : 'A';
        QVERIFY2(!signer.verifyAt(t, now + 1), qPrintable(QStringLiteral("position %1").arg(i)));
    }
}

void tst_Tokens::malformed_data()
{
    QTest::addColumn<QByteArray>("token");
    const QByteArray good
        = TokenSigner(secret, 60).issueAt(QStringLiteral("A"), QStringLiteral("B"), now);
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("no dot") << QByteArray(good).replace('.', 'x');
    // The dot is kept, leaving an empty signature; the next row leaves an empty payload.
    QTest::newRow("only the payload") << good.left(good.indexOf('.') + 1);
    QTest::newRow("only the signature") << good.mid(good.indexOf('.'));
    QTest::newRow("not base64") << QByteArray("@@@@.####");
    // Everything before the second dot is a valid token, so the verifier must not ignore what
    // follows.
    QTest::newRow("two dots") << good + ".AAAA";
    QTest::newRow("oversized") << QByteArray(TokenSigner::maxTokenBytes + 1, 'A');
}

void tst_Tokens::malformed()
{
    QFETCH(QByteArray, token);
    QVERIFY(!TokenSigner(secret, 60).verifyAt(token, now + 1));
}

QTEST_GUILESS_MAIN(tst_Tokens)
#include "tst_tokens.moc"
