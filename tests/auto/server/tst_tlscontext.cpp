// The server's certificate: when it expires, read from a real one, and the
// warning for one near its end or past it.
#include "tlscontext.h"

#include <testcertificates.h>

#include <QTest>

class tst_TlsContext : public QObject
{
    Q_OBJECT

private slots:
    void warning_data();
    void warning();
    void expiryOfARealCertificate();
};

void tst_TlsContext::warning_data()
{
    QTest::addColumn<qint64>("expiresInSeconds");
    QTest::addColumn<QString>("warning"); // how it starts; empty: none

    // A qint64, so the products below have the type of their column; QTest rejects a row whose
    // values differ in type from the declared columns.
    const qint64 day = 24 * 3600;
    QTest::newRow("a year left") << 365 * day << QString();
    // The limit is 30 days, 2,592,000 s: 2,592,060 s left gives no warning, 2,591,940 s does.
    QTest::newRow("a minute over 30 days left") << 30 * day + 60 << QString();
    QTest::newRow("a minute under 30 days left")
        << 30 * day - 60 << QStringLiteral("TLS certificate expires on ");
    QTest::newRow("an hour left") << qint64(3600) << QStringLiteral("TLS certificate expires on ");
    QTest::newRow("expired a second ago")
        << qint64(-1) << QStringLiteral("TLS certificate expired on ");
    QTest::newRow("expired a year ago")
        << -365 * day << QStringLiteral("TLS certificate expired on ");
}

void tst_TlsContext::warning()
{
    QFETCH(qint64, expiresInSeconds);
    QFETCH(QString, warning);
    // A fixed time handed to certificateWarning, so the result does not depend on the clock.
    const QDateTime now(QDate(2027, 1, 2), QTime(12, 0), Qt::UTC);
    const QDateTime expiry = now.addSecs(expiresInSeconds);
    const QString text = certificateWarning(expiry, now);
    // Needs its own check: startsWith() with an empty string is true for whatever text comes back.
    if (warning.isEmpty()) {
        QVERIFY2(text.isEmpty(), qPrintable(text));
        return;
    }
    QVERIFY2(text.startsWith(warning), qPrintable(text));
    QVERIFY2(text.endsWith(expiry.toString(Qt::ISODate)), qPrintable(text));
}

void tst_TlsContext::expiryOfARealCertificate()
{
    TestCertificates certificates;
    const QString error = certificates.makeCaAndOther();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    auto context = makeTlsContext(certificates.serverCertificate(), certificates.serverKey());
    const QDateTime expiry = certificateExpiry(*context);
    // The test certificate lives two days from its making.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Allows ten minutes either way, 172,200 to 173,400 s from now, because the certificate was
    // made a little before this clock reading.
    QVERIFY2(expiry > now.addSecs(2 * 24 * 3600 - 600) && expiry < now.addSecs(2 * 24 * 3600 + 600),
             qPrintable(expiry.toString(Qt::ISODate)));
    // Two days are well inside the 30-day limit, so a real certificate gives the warning for one
    // that has not yet expired.
    QVERIFY(certificateWarning(expiry, now).startsWith(u"TLS certificate expires on "));
}

QTEST_GUILESS_MAIN(tst_TlsContext)
#include "tst_tlscontext.moc"
