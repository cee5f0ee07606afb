// The filter dialog in a real window under Xvfb: filtershot leaves the
// viewer's header as a person would, ticks boxes with the mouse and confirms
// the dialog with the Return key; it fails unless that confirmed the dialog
// and loaded projects. Its screenshots stay in the test's build folder.

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

class tst_FilterE2E : public QObject
{
    Q_OBJECT

private:
    QProcess m_xvfb;
    QString m_display;

private Q_SLOTS:
    void initTestCase()
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty())
            QSKIP("Xvfb is needed (scripts/deps.sh --test installs it)");
        for (int n = 140; n < 190 && m_display.isEmpty(); ++n) {
            if (!QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n))
                && !QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
                m_display = QStringLiteral(":%1").arg(n);
        }
        QVERIFY(!m_display.isEmpty());
        m_xvfb.start(xvfb,
                     { m_display, QStringLiteral("-screen"), QStringLiteral("0"),
                       QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"),
                       QStringLiteral("tcp") });
        QVERIFY(m_xvfb.waitForStarted(10'000));
        const QString socket = QStringLiteral("/tmp/.X11-unix/X") + m_display.mid(1);
        QElapsedTimer t;
        t.start();
        while (!QFileInfo::exists(socket) && t.elapsed() < 20'000)
            QTest::qWait(100);
        QVERIFY2(QFileInfo::exists(socket), "Xvfb did not come up");
    }

    void cleanupTestCase()
    {
        if (m_xvfb.state() != QProcess::NotRunning) {
            m_xvfb.terminate();
            m_xvfb.waitForFinished(10'000);
        }
    }

    void returnConfirmsTheDialog()
    {
        QProcess shot;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        shot.setProcessEnvironment(env);
        shot.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        shot.start(qEnvironmentVariable("MQA_BUILD_DIR") + QStringLiteral("/bin/filtershot"),
                   { QDir::currentPath() });
        QVERIFY(shot.waitForStarted(10'000));
        QVERIFY(shot.waitForFinished(90'000));
        const QByteArray out = shot.readAllStandardOutput();
        QVERIFY2(out.contains("confirmed: yes"), out.constData());
        QCOMPARE(shot.exitCode(), 0);
        QVERIFY(QFileInfo::exists(QStringLiteral("filter-dialog.png")));
    }
};

QTEST_GUILESS_MAIN(tst_FilterE2E)
#include "tst_filtere2e.moc"
