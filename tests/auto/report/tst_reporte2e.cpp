// The report's preview end to end in a real window under Xvfb, at the
// default scale and at 150 %: reportshot presses the preview's next-page
// button and Escape through the window system and fails unless the page
// turned, the preview took most of the screen and came back at the size it
// was left at; then the viewer's Ctrl+Shift+P must show the list as shown
// in the preview. Its screenshots stay in <build>/e2e/report-<case>/.

#include <xvfbdisplay.h>

#include <QFileInfo>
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
        const XvfbDisplay::Shot shot = XvfbDisplay::runShot(
            QStringLiteral("reportshot"), QStringLiteral("report-") + name, screen, scale, 200'000);
        QVERIFY2(shot.error.isEmpty(), qPrintable(shot.error));
        QVERIFY2(!shot.out.contains("FALHOU"), shot.out.constData());
        QVERIFY2(shot.out.contains("ok: a página seguinte com o botão"), shot.out.constData());
        QVERIFY2(shot.out.contains("ok: duas visualizações"), shot.out.constData());
        QVERIFY2(shot.out.contains("ok: Ctrl+Shift+P mostra a lista na visualização"),
                 shot.out.constData());
        QCOMPARE(shot.exitCode, 0);
        for (const char *file :
             { "report-1-form.png", "report-2-designer.png", "report-3-preview.png",
               "report-4-page2.png", "report-5-list.png" })
            QVERIFY2(QFileInfo::exists(shot.dir + QLatin1Char('/') + QLatin1String(file)), file);
    }
};

QTEST_GUILESS_MAIN(tst_ReportE2E)
#include "tst_reporte2e.moc"
