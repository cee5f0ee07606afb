// The report's preview end to end in a real window under Xvfb, at the
// default scale and at 150 %: reportshot presses the preview's next-page
// button and Escape through the window system and fails unless the page
// turned, the preview took most of the screen and came back at the size it
// was left at. Its screenshots stay in <build>/e2e/report-<case>/.

#include <xvfbdisplay.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QtTest>

class tst_ReportE2E : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (!XvfbDisplay::available())
            QSKIP("Xvfb is needed (scripts/deps.sh --test installs it)");
    }

    void previewTakesInput_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<QString>("scale");
        QTest::newRow("default scale")
            << QStringLiteral("default") << QSize(1280, 800) << QString();
        QTest::newRow("150 % scale")
            << QStringLiteral("150") << QSize(1920, 1200) << QStringLiteral("1.5");
    }

    void previewTakesInput()
    {
        QFETCH(QString, name);
        QFETCH(QSize, screen);
        QFETCH(QString, scale);
        XvfbDisplay x;
        const QString error = x.start(screen);
        QVERIFY2(error.isEmpty(), qPrintable(error));

        const QString build = qEnvironmentVariable("MQA_BUILD_DIR");
        const QString dir = build + QStringLiteral("/e2e/report-") + name;
        QDir(dir).removeRecursively();
        QVERIFY(QDir().mkpath(dir));
        QProcessEnvironment env = x.environment();
        if (!scale.isEmpty())
            env.insert(QStringLiteral("QT_SCALE_FACTOR"), scale);
        QProcess shot;
        shot.setProcessEnvironment(env);
        shot.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        shot.start(build + QStringLiteral("/bin/reportshot"), { dir });
        QVERIFY(shot.waitForStarted(10'000));
        QVERIFY(shot.waitForFinished(200'000));
        const QByteArray out = shot.readAllStandardOutput();
        QVERIFY2(!out.contains("FALHOU"), out.constData());
        QVERIFY2(out.contains("ok: a página seguinte com o botão"), out.constData());
        QVERIFY2(out.contains("ok: duas visualizações"), out.constData());
        QCOMPARE(shot.exitCode(), 0);
        for (const char *file : { "report-1-form.png", "report-2-designer.png",
                                  "report-3-preview.png", "report-4-page2.png" })
            QVERIFY2(QFileInfo::exists(dir + QLatin1Char('/') + QLatin1String(file)), file);
    }
};

QTEST_GUILESS_MAIN(tst_ReportE2E)
#include "tst_reporte2e.moc"
