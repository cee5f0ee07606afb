// The viewer end to end in a real window under Xvfb, at the default scale
// and at 150 %. notesshot types a formatted note, sees F5 and a close
// (answered Não in the real question box) keep it, confirms, reopens the
// screen and fails unless the note and its bold word came back. listshot
// sorts the list by delay, finds a project, copies a row and checks the
// clipboard, shows the timeline and the shortcuts. Their screenshots stay in
// <build>/e2e/notes-<case>/ and <build>/e2e/list-<case>/ for a person to look at.

#include <xvfbdisplay.h>

#include <QFileInfo>
#include <QtTest>

class tst_NotesE2E : public QObject
{
    Q_OBJECT

    static void scales()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<QString>("scale");
        QTest::newRow("default scale")
            << QStringLiteral("default") << QSize(1280, 800) << QString();
        QTest::newRow("150 % scale")
            << QStringLiteral("150") << QSize(1920, 1200) << QStringLiteral("1.5");
    }

    // The program on a display of the row's size and scale: every check ok,
    // the decisive one among them, and every screenshot written.
    static void runShot(const char *program, const char *prefix, const char *decisive,
                        std::initializer_list<const char *> files)
    {
        QFETCH(QString, name);
        QFETCH(QSize, screen);
        QFETCH(QString, scale);
        const XvfbDisplay::Shot shot
            = XvfbDisplay::runShot(QString::fromLatin1(program), QString::fromLatin1(prefix) + name,
                                   screen, scale, 180'000);
        QVERIFY2(shot.error.isEmpty(), qPrintable(shot.error));
        QVERIFY2(!shot.out.contains("FALHOU"), shot.out.constData());
        QVERIFY2(shot.out.contains(decisive), shot.out.constData());
        QCOMPARE(shot.exitCode, 0);
        for (const char *file : files)
            QVERIFY2(QFileInfo::exists(shot.dir + QLatin1Char('/') + QLatin1String(file)), file);
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!XvfbDisplay::available())
            QSKIP("Xvfb is needed (scripts/deps.sh --test installs it)");
    }

    void noteSurvivesReopening_data() { scales(); }
    void noteSurvivesReopening()
    {
        runShot("notesshot", "notes-", "ok: a mesma nota depois de reabrir",
                { "notes-1-before.png", "notes-2-editing.png", "notes-2-question.png",
                  "notes-3-saved.png", "notes-4-reopened.png" });
    }

    void listWorkingDay_data() { scales(); }
    void listWorkingDay()
    {
        runShot("listshot", "list-", "ok: a linha copiada com os títulos",
                { "list-1-sorted.png", "list-2-found.png", "list-3-notfound.png",
                  "list-4-timeline.png", "list-5-shortcuts.png" });
    }
};

QTEST_GUILESS_MAIN(tst_NotesE2E)
#include "tst_notese2e.moc"
