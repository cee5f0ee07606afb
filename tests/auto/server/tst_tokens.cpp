#include "tokens.h"

#include <QTest>

using namespace Qt::StringLiterals;

class tst_Tokens : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip();
    void expiry();
    void everyAlteredCharacterIsRefused();
    void malformed_data();
    void malformed();
    void renewalChainEndsAtSessionMaximum();
    void passwordFingerprint();
};

namespace {
const QByteArray secret = "um segredo qualquer de teste 123";
const QByteArray hash = "$argon2id$v=19$m=65536,t=2,p=1$c2FsdA$aGFzaA";
constexpr qint64 now = 1'800'000'000'000;
} // namespace

void tst_Tokens::roundTrip()
{
    const TokenSigner signer(secret, 60, 3600);
    const QByteArray token
        = signer.issueAt(QStringLiteral("JOSÉ"), QStringLiteral("0001"), hash, now);
    const auto claims = signer.verifyAt(token, now + 1);
    QVERIFY(claims);
    QCOMPARE(claims->operatorCode, QStringLiteral("JOSÉ"));
    QCOMPARE(claims->branch, QStringLiteral("0001"));
    QCOMPARE(claims->expiresAtMs, now + 60'000);
    QCOMPARE(claims->loginAtMs, now);
    // Another instance with the same secret accepts it; one with another does not.
    QVERIFY(TokenSigner(secret, 1, 3600).verifyAt(token, now + 1));
    QVERIFY(!TokenSigner(secret + "x", 60, 3600).verifyAt(token, now + 1));
    // Two logins never share a token.
    QVERIFY(token != signer.issueAt(QStringLiteral("JOSÉ"), QStringLiteral("0001"), hash, now));
}

void tst_Tokens::expiry()
{
    const TokenSigner signer(secret, 60, 3600);
    const QByteArray token = signer.issueAt(QStringLiteral("A"), QStringLiteral("0001"), hash, now);
    QVERIFY(signer.verifyAt(token, now + 59'999));
    QVERIFY(!signer.verifyAt(token, now + 60'000));
}

void tst_Tokens::everyAlteredCharacterIsRefused()
{
    const TokenSigner signer(secret, 60, 3600);
    const QByteArray token
        = signer.issueAt(QStringLiteral("GERENTE1"), QStringLiteral("0001"), hash, now);
    for (qsizetype i = 0; i < token.size(); ++i) {
        QByteArray t = token;
        t[i] = t[i] == 'A' ? 'B' : 'A';
        QVERIFY2(!signer.verifyAt(t, now + 1), qPrintable(QStringLiteral("position %1").arg(i)));
    }
}

void tst_Tokens::malformed_data()
{
    QTest::addColumn<QByteArray>("token");
    const QByteArray good = TokenSigner(secret, 60, 3600)
                                .issueAt(QStringLiteral("A"), QStringLiteral("B"), hash, now);
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("no dot") << QByteArray(good).replace('.', 'x');
    QTest::newRow("only the payload") << good.left(good.indexOf('.') + 1);
    QTest::newRow("only the signature") << good.mid(good.indexOf('.'));
    QTest::newRow("not base64") << QByteArray("@@@@.####");
    QTest::newRow("two dots") << good + ".AAAA";
    QTest::newRow("oversized") << QByteArray(TokenSigner::maxTokenBytes + 1, 'A');
}

void tst_Tokens::malformed()
{
    QFETCH(QByteArray, token);
    QVERIFY(!TokenSigner(secret, 60, 3600).verifyAt(token, now + 1));
}

void tst_Tokens::renewalChainEndsAtSessionMaximum()
{
    // Lifetime 60 s, session maximum 150 s: renewed from half life on.
    const TokenSigner signer(secret, 60, 150);
    QByteArray token = signer.issueAt(QStringLiteral("A"), QStringLiteral("0001"), hash, now);
    QList<qint64> expiries;
    qint64 t = now;
    for (;;) {
        const auto claims = signer.verifyAt(token, t);
        if (!claims)
            break;
        expiries << claims->expiresAtMs;
        if (signer.wantsRenewalAt(*claims, t)) {
            const QByteArray next = signer.successor(*claims);
            // Asked again (another call, another instance): the same token.
            QCOMPARE(signer.successor(*signer.verifyAt(token, t + 1)), next);
            QCOMPARE(TokenSigner(secret, 60, 150).successor(*claims), next);
            QVERIFY(next != token);
            token = next;
        }
        t += 10'000; // a call every 10 s, each with the newest token
    }
    QCOMPARE(expiries.first(), now + 60'000);
    QCOMPARE(expiries.last(), now + 150'000);
    QVERIFY2(t <= now + 160'000, qPrintable(QString::number(t - now)));
    // The last token is not renewed: nothing would outlive the maximum.
    const auto last = signer.verifyAt(token, now + 149'000);
    QVERIFY(last);
    QVERIFY(!signer.wantsRenewalAt(*last, now + 149'000));
    QVERIFY(!signer.verifyAt(token, now + 150'000));
    // A maximum lowered since the login ends the session at once.
    const QByteArray fresh = signer.issueAt(QStringLiteral("A"), QStringLiteral("0001"), hash, now);
    QVERIFY(!TokenSigner(secret, 60, 10).verifyAt(fresh, now + 10'000));
    QVERIFY(TokenSigner(secret, 60, 10).verifyAt(fresh, now + 9'999));
    // A maximum below the lifetime caps the first token too.
    QCOMPARE(TokenSigner(secret, 60, 20)
                 .verifyAt(TokenSigner(secret, 60, 20).issueAt(u"A"_s, u"B"_s, hash, now), now)
                 ->expiresAtMs,
             now + 20'000);
}

void tst_Tokens::passwordFingerprint()
{
    const TokenSigner signer(secret, 60, 3600);
    const auto claims = signer.verifyAt(signer.issueAt(u"A"_s, u"B"_s, hash, now), now);
    QVERIFY(claims);
    QCOMPARE(claims->passwordFingerprint, signer.fingerprint(hash));
    QCOMPARE(claims->passwordFingerprint.size(), TokenSigner::fingerprintBytes);
    // Another hash (a new password, or the same one salted afresh) differs,
    // and the fingerprint is keyed: under another secret it is another.
    QVERIFY(signer.fingerprint(hash + "x") != signer.fingerprint(hash));
    QVERIFY(TokenSigner(secret + "x", 60, 3600).fingerprint(hash) != signer.fingerprint(hash));
}

QTEST_GUILESS_MAIN(tst_Tokens)
#include "tst_tokens.moc"
