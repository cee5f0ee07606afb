// The manager's solution note end to end in a real window under Xvfb, at the
// default scale and at 150 %: notesshot types a formatted note, sees F5 and
// a close (answered Não in the real question box) keep it, confirms,
// reopens the screen and fails unless the note and its bold word came back.
// Its screenshots stay in <build>/e2e/notes-<case>/ for a person to look at.

#include <xvfbdisplay.h>

#include <QFileInfo>
#include <QtTest>

class tst_NotesE2E : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (!XvfbDisplay::available())
            QSKIP("Xvfb is needed (scripts/deps.sh --test installs it)");
    }

    void noteSurvivesReopening_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<QString>("scale");
        QTest::newRow("default scale")
            << QStringLiteral("default") << QSize(1280, 800) << QString();
        QTest::newRow("150 % scale")
            << QStringLiteral("150") << QSize(1920, 1200) << QStringLiteral("1.5");
    }

    void noteSurvivesReopening()
    {
        QFETCH(QString, name);
        QFETCH(QSize, screen);
        QFETCH(QString, scale);
        const XvfbDisplay::Shot shot = XvfbDisplay::runShot(
            QStringLiteral("notesshot"), QStringLiteral("notes-") + name, screen, scale, 180'000);
        QVERIFY2(shot.error.isEmpty(), qPrintable(shot.error));
        QVERIFY2(!shot.out.contains("FALHOU"), shot.out.constData());
        QVERIFY2(shot.out.contains("ok: a mesma nota depois de reabrir"), shot.out.constData());
        QCOMPARE(shot.exitCode, 0);
        for (const char *file :
             { "notes-1-before.png", "notes-2-editing.png", "notes-2-question.png",
               "notes-3-saved.png", "notes-4-reopened.png" })
            QVERIFY2(QFileInfo::exists(shot.dir + QLatin1Char('/') + QLatin1String(file)), file);
    }
};

QTEST_GUILESS_MAIN(tst_NotesE2E)
#include "tst_notese2e.moc"
