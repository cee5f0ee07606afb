// The whole client end to end in a real X server: the shell binary logs in
// at a real application server over SQLite demo data, opens screen
// MQA08000, and a screenshot of the screen is taken and checked.

#include <appserver.h>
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
    AppServer m_server;
    XvfbDisplay m_x;

    static void waitMs(int ms)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms)
            QTest::qWait(50);
    }

private Q_SLOTS:
    void initTestCase()
    {
        const QString import = QStandardPaths::findExecutable(QStringLiteral("import"));
        if (!XvfbDisplay::available() || import.isEmpty())
            QSKIP("Xvfb and imagemagick are needed (scripts/deps.sh --test installs them)");
        if (const QString error = m_x.start(); !error.isEmpty())
            QFAIL(qPrintable(error));

        const QString error = m_server.start();
        if (!error.isEmpty())
            QFAIL(qPrintable(error));
    }

    void cleanupTestCase()
    {
        m_server.stop();
        m_x.stop();
    }

    void logInOpenScreenAndScreenshot()
    {
        const QString build = qEnvironmentVariable("MQA_BUILD_DIR");
        const QByteArray ini
            = "[Server]\nWebURL=127.0.0.1\nWebPort=" + QByteArray::number(m_server.port())
            + "\n[Database]\nDriver=QSQLITE\nPath=mqa.db\n[Login]\nOperator="
            + m_server.operatorCode().toUtf8() + "\nPasswordFile=demo.password\n";
        QVERIFY(m_server.writeFile(QStringLiteral("mqashell.ini"), ini));

        QProcess shell;
        QProcessEnvironment env = m_x.environment();
        env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        shell.setProcessEnvironment(env);
        shell.start(build + QStringLiteral("/bin/mqashell"),
                    { QStringLiteral("--config"), m_server.path(QStringLiteral("mqashell.ini")),
                      QStringLiteral("--modules"), build + QStringLiteral("/modules"),
                      QStringLiteral("--open"), QStringLiteral("MQA08000") });
        QVERIFY(shell.waitForStarted(10'000));

        QByteArray log;
        QElapsedTimer t;
        t.start();
        while (!log.contains("tela MQA08000 aberta") && t.elapsed() < 60'000
               && shell.state() == QProcess::Running) {
            shell.waitForReadyRead(200);
            log += shell.readAllStandardError();
        }
        QVERIFY2(log.contains("tela MQA08000 aberta"), log.constData());
        // Let the maximised screen paint.
        waitMs(2000);

        const QString shotDir = build + QStringLiteral("/e2e");
        QDir().mkpath(shotDir);
        const QString shot = shotDir + QStringLiteral("/shell-mqa08000.png");
        QFile::remove(shot);
        QProcess import;
        import.start(QStringLiteral("import"),
                     { QStringLiteral("-display"), m_x.display(), QStringLiteral("-window"),
                       QStringLiteral("root"), shot });
        QVERIFY(import.waitForFinished(30'000));
        QCOMPARE(import.exitCode(), 0);

        QImage image(shot);
        QVERIFY2(!image.isNull(), qPrintable(shot));
        QCOMPARE(image.size(), QSize(1280, 800));
        // A drawn window, not an empty screen: many colours over the area.
        QSet<QRgb> colours;
        for (int y = 0; y < image.height(); y += 4) {
            for (int x = 0; x < image.width(); x += 4)
                colours.insert(image.pixel(x, y));
        }
        QVERIFY2(colours.size() > 20, qPrintable(QString::number(colours.size())));
        // The main window fills the screen: no bare (black) root in the corners.
        for (const QPoint corner :
             { QPoint(2, 2), QPoint(1277, 2), QPoint(2, 797), QPoint(1277, 797) })
            QVERIFY2(image.pixel(corner) != qRgb(0, 0, 0),
                     qPrintable(QStringLiteral("black at %1,%2").arg(corner.x()).arg(corner.y())));

        // Stopping the shell frees the screens and finalizes the packages.
        shell.terminate();
        QVERIFY(shell.waitForFinished(20'000));
        log += shell.readAllStandardError();
        QCOMPARE(shell.exitStatus(), QProcess::NormalExit);
        QVERIFY2(shell.exitCode() == 0, log.constData());
    }
};

QTEST_GUILESS_MAIN(tst_ShellE2E)
#include "tst_shelle2e.moc"
