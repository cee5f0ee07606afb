// The project list's working aids end to end in a real window under Xvfb,
// at the default scale and at 150 %: listshot sorts by delay, finds a
// project, copies a row and checks the clipboard, shows the timeline and
// the shortcuts. Its screenshots stay in <build>/e2e/list-<case>/.

#include <xvfbdisplay.h>

#include <QFileInfo>
#include <QtTest>

class tst_ListE2E : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (!XvfbDisplay::available())
            QSKIP("Xvfb is needed (scripts/deps.sh --test installs it)");
    }

    void workingDay_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<QString>("scale");
        QTest::newRow("default scale")
            << QStringLiteral("default") << QSize(1280, 800) << QString();
        QTest::newRow("150 % scale")
            << QStringLiteral("150") << QSize(1920, 1200) << QStringLiteral("1.5");
    }

    void workingDay()
    {
        QFETCH(QString, name);
        QFETCH(QSize, screen);
        QFETCH(QString, scale);
        const XvfbDisplay::Shot shot = XvfbDisplay::runShot(
            QStringLiteral("listshot"), QStringLiteral("list-") + name, screen, scale, 180'000);
        QVERIFY2(shot.error.isEmpty(), qPrintable(shot.error));
        QVERIFY2(!shot.out.contains("FALHOU"), shot.out.constData());
        QVERIFY2(shot.out.contains("ok: a linha copiada com os títulos"), shot.out.constData());
        QCOMPARE(shot.exitCode, 0);
        for (const char *file : { "list-1-sorted.png", "list-2-found.png", "list-3-notfound.png",
                                  "list-4-timeline.png", "list-5-shortcuts.png" })
            QVERIFY2(QFileInfo::exists(shot.dir + QLatin1Char('/') + QLatin1String(file)), file);
    }
};

QTEST_GUILESS_MAIN(tst_ListE2E)
#include "tst_liste2e.moc"
