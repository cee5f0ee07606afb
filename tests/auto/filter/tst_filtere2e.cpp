// The filter dialog in a real window under Xvfb: filtershot leaves the
// viewer's header as a person would, ticks boxes with the mouse and confirms
// the dialog with the Return key; it fails unless that confirmed the dialog
// and loaded projects. Its screenshots stay in the test's build folder.

#include <xvfbdisplay.h>

#include <QFileInfo>
#include <QProcess>
#include <QtTest>

class tst_FilterE2E : public QObject
{
    Q_OBJECT

private:
    XvfbDisplay m_x;

private Q_SLOTS:
    void initTestCase()
    {
        if (!XvfbDisplay::available())
            QSKIP("Xvfb is needed (scripts/deps.sh --test installs it)");
        const QString error = m_x.start();
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    void returnConfirmsTheDialog()
    {
        QProcess shot;
        shot.setProcessEnvironment(m_x.environment());
        shot.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        shot.start(qEnvironmentVariable("MQA_BUILD_DIR") + QStringLiteral("/bin/filtershot"),
                   { QDir::currentPath() });
        QVERIFY(shot.waitForStarted(10'000));
        QVERIFY(shot.waitForFinished(180'000));
        const QByteArray out = shot.readAllStandardOutput();
        QVERIFY2(out.contains("confirmed: yes"), out.constData());
        QCOMPARE(shot.exitCode(), 0);
        QVERIFY(QFileInfo::exists(QStringLiteral("filter-dialog.png")));
    }
};

QTEST_GUILESS_MAIN(tst_FilterE2E)
#include "tst_filtere2e.moc"
