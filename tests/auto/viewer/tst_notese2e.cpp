// The manager's solution note end to end in a real window under Xvfb, at the
// default scale and at 150 %: notesshot types a formatted note, sees F5 and
// a close (answered Não in the real question box) keep it, confirms,
// reopens the screen and fails unless the note and its bold word came back.
// Its screenshots stay in <build>/e2e/notes-<case>/ for a person to look at.

#include <xvfbdisplay.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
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
        XvfbDisplay x;
        const QString error = x.start(screen);
        QVERIFY2(error.isEmpty(), qPrintable(error));

        const QString build = qEnvironmentVariable("MQA_BUILD_DIR");
        const QString dir = build + QStringLiteral("/e2e/notes-") + name;
        QDir(dir).removeRecursively();
        QVERIFY(QDir().mkpath(dir));
        QProcessEnvironment env = x.environment();
        if (!scale.isEmpty())
            env.insert(QStringLiteral("QT_SCALE_FACTOR"), scale);
        QProcess shot;
        shot.setProcessEnvironment(env);
        shot.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        shot.start(build + QStringLiteral("/bin/notesshot"), { dir });
        QVERIFY(shot.waitForStarted(10'000));
        QVERIFY(shot.waitForFinished(180'000));
        const QByteArray out = shot.readAllStandardOutput();
        QVERIFY2(!out.contains("FALHOU"), out.constData());
        QVERIFY2(out.contains("ok: a mesma nota depois de reabrir"), out.constData());
        QCOMPARE(shot.exitCode(), 0);
        for (const char *file :
             { "notes-1-before.png", "notes-2-editing.png", "notes-2-question.png",
               "notes-3-saved.png", "notes-4-reopened.png" })
            QVERIFY2(QFileInfo::exists(dir + QLatin1Char('/') + QLatin1String(file)), file);
    }
};

QTEST_GUILESS_MAIN(tst_NotesE2E)
#include "tst_notese2e.moc"
