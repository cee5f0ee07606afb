// The whole client end to end in a real X server: the shell binary logs in
// at a real application server over SQLite demo data, opens screen
// MQA08000, and a screenshot of the screen is taken and checked. Once over
// plain HTTP on loopback, once over TLS with a certificate of an authority
// the shell is told to trust, and once with an authority that did not sign
// the server's certificate: then the shell refuses to log in.

#include <appserver.h>
#include <testcertificates.h>
#include <xvfbdisplay.h>

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QSet>
#include <QStandardPaths>
#include <QtTest>

class tst_ShellE2E : public QObject
{
    Q_OBJECT

private:
    TestCertificates m_certificates;
    AppServer m_plain;
    AppServer m_tls;
    XvfbDisplay m_x;

    static void waitMs(int ms)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms)
            QTest::qWait(50);
    }

    QImage screenshot(const QString &name)
    {
        const QString shotDir = qEnvironmentVariable("MQA_BUILD_DIR") + QStringLiteral("/e2e");
        QDir().mkpath(shotDir);
        const QString shot = shotDir + u'/' + name + QStringLiteral(".png");
        QFile::remove(shot);
        QProcess import;
        import.start(QStringLiteral("import"),
                     { QStringLiteral("-display"), m_x.display(), QStringLiteral("-window"),
                       QStringLiteral("root"), shot });
        if (!import.waitForFinished(30'000) || import.exitCode() != 0)
            return QImage();
        return QImage(shot);
    }

    static QByteArray logSince(const AppServer &server, qint64 offset)
    {
        QFile log(server.logPath());
        if (!log.open(QIODevice::ReadOnly) || !log.seek(offset))
            return QByteArray();
        return log.readAll();
    }

private Q_SLOTS:
    void initTestCase()
    {
        const QString import = QStandardPaths::findExecutable(QStringLiteral("import"));
        if (!XvfbDisplay::available() || import.isEmpty())
            QSKIP("Xvfb and imagemagick are needed (scripts/deps.sh --test installs them)");
        if (const QString error = m_x.start(); !error.isEmpty())
            QFAIL(qPrintable(error));

        QString error = m_plain.start();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        error = m_certificates.makeCaAndOther();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        m_tls.setTls(m_certificates.serverCertificate(), m_certificates.serverKey());
        error = m_tls.start();
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    void cleanupTestCase()
    {
        m_plain.stop();
        m_tls.stop();
        m_x.stop();
    }

    void logInOpenScreenAndScreenshot_data()
    {
        QTest::addColumn<bool>("tls");
        QTest::addColumn<QString>("authority"); // the shell's CaFile
        QTest::addColumn<QString>("refusal"); // how the login is refused; empty: it is not
        QTest::addColumn<QString>("shot");
        QTest::newRow("plain loopback") << false << QString() << QString() << "shell-mqa08000";
        QTest::newRow("TLS verified") << true << "ca" << QString() << "shell-mqa08000-tls";
        QTest::newRow("TLS, another authority")
            << true << "other"
            << QStringLiteral("Não foi possível conectar com segurança ao servidor de aplicação "
                              "em 127.0.0.1:%1: o certificado do servidor não foi emitido por "
                              "uma autoridade confiável.")
            << "shell-tls-refused";
    }

    void logInOpenScreenAndScreenshot()
    {
        QFETCH(bool, tls);
        QFETCH(QString, authority);
        QFETCH(QString, refusal);
        QFETCH(QString, shot);
        const AppServer &server = tls ? m_tls : m_plain;
        if (!refusal.isEmpty())
            refusal = refusal.arg(server.port());
        const qint64 serverLogStart = QFileInfo(server.logPath()).size();

        const QString build = qEnvironmentVariable("MQA_BUILD_DIR");
        QByteArray ini = "[Server]\nWebURL=127.0.0.1\nWebPort=" + QByteArray::number(server.port())
            + "\nTls=" + (tls ? "true" : "false") + '\n';
        if (!authority.isEmpty())
            ini += "CaFile=" + m_certificates.authority(authority).toUtf8() + '\n';
        ini += "[Database]\nDriver=QSQLITE\nPath=mqa.db\n[Login]\nOperator="
            + server.operatorCode().toUtf8() + "\nPasswordFile=demo.password\n";
        QVERIFY(server.writeFile(QStringLiteral("mqashell.ini"), ini));

        QProcess shell;
        QProcessEnvironment env = m_x.environment();
        env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        shell.setProcessEnvironment(env);
        shell.start(build + QStringLiteral("/bin/mqashell"),
                    { QStringLiteral("--config"), server.path(QStringLiteral("mqashell.ini")),
                      QStringLiteral("--modules"), build + QStringLiteral("/modules"),
                      QStringLiteral("--open"), QStringLiteral("MQA08000") });
        QVERIFY(shell.waitForStarted(10'000));

        const QByteArray opened = "tela MQA08000 aberta";
        const QByteArray refused = "entrada automática recusada: ";
        QByteArray log;
        QElapsedTimer t;
        t.start();
        while (!log.contains(opened) && !log.contains(refused) && t.elapsed() < 60'000
               && shell.state() == QProcess::Running) {
            shell.waitForReadyRead(200);
            log += shell.readAllStandardError();
        }
        // Let the maximised screen (or the login dialog) paint.
        waitMs(2000);
        log += shell.readAllStandardError();
        const QImage image = screenshot(shot);
        QVERIFY2(!image.isNull(), qPrintable(shot));
        QCOMPARE(image.size(), QSize(1280, 800));
        const QList<QPoint> corners
            = { QPoint(2, 2), QPoint(1277, 2), QPoint(2, 797), QPoint(1277, 797) };

        if (refusal.isEmpty()) {
            QVERIFY2(log.contains(opened), log.constData());
            QVERIFY2(!log.contains(refused), log.constData());
            // A drawn window, not an empty screen: many colours over the area.
            QSet<QRgb> colours;
            for (int y = 0; y < image.height(); y += 4) {
                for (int x = 0; x < image.width(); x += 4)
                    colours.insert(image.pixel(x, y));
            }
            QVERIFY2(colours.size() > 20, qPrintable(QString::number(colours.size())));
            // The main window fills the screen: no bare (black) root in the corners.
            for (const QPoint corner : corners)
                QVERIFY2(
                    image.pixel(corner) != qRgb(0, 0, 0),
                    qPrintable(QStringLiteral("black at %1,%2").arg(corner.x()).arg(corner.y())));
            // The screen's first call reached this server, so over TLS when it speaks only TLS.
            const QByteArray served = logSince(server, serverLogStart);
            QVERIFY2(served.contains("POST /MQA08000.rdmAnCritProj/GetVdFilial 200"),
                     served.constData());
        } else {
            QVERIFY2(log.contains(refused + refusal.toUtf8()), log.constData());
            QVERIFY2(!log.contains(opened), log.constData());
            // Only the login dialog, with its error in red, over the bare root.
            for (const QPoint corner : corners)
                QCOMPARE(image.pixel(corner), qRgb(0, 0, 0));
            bool red = false;
            for (int y = 0; y < image.height() && !red; ++y) {
                for (int x = 0; x < image.width() && !red; ++x) {
                    const QColor c = image.pixelColor(x, y);
                    red = c.red() > 140 && c.green() < 60 && c.blue() < 60;
                }
            }
            QVERIFY2(red, "no error shown in the login dialog");
            // Refused in the handshake: no request of any kind reached the server.
            const QByteArray served = logSince(server, serverLogStart);
            QVERIFY2(!served.contains("POST ") && !served.contains("GET "), served.constData());
        }

        // Stopping the shell frees the screens and finalizes the packages
        // (or ends the login dialog).
        shell.terminate();
        QVERIFY(shell.waitForFinished(20'000));
        log += shell.readAllStandardError();
        QCOMPARE(shell.exitStatus(), QProcess::NormalExit);
        QVERIFY2(shell.exitCode() == 0, log.constData());
    }
};

QTEST_GUILESS_MAIN(tst_ShellE2E)
#include "tst_shelle2e.moc"
