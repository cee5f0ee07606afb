// The texts hostdb reads: SQL placeholders and connection settings.
#include "dbsettings.h"
#include "errors.h"
#include "sqlparams.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// Checks two text readers without opening a database connection: parseSqlParams, which turns named
// placeholders into question marks and collects their names, and DbConnectionSettings, which is
// built from a connection string or an INI file. QtTest feeds the rows of a slot ending in _data
// one by one to the slot of the same name, so the column names declared there must match those in
// QFETCH and QTEST. Malformed text is expected to surface as EDatabaseError. The last slot writes
// an INI file into a temporary directory and reads it back through a second QSettings.
class tst_SqlText : public QObject
{
    Q_OBJECT
private slots:
    void placeholders_data();
    void placeholders();
    void bareQuestionMarkRefused();
    void connectionString_data();
    void connectionString();
    void badConnectionString_data();
    void badConnectionString();
    void fromSettings();
};

void tst_SqlText::placeholders_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("params");

    QTest::newRow("none") << "SELECT 1 FROM FILIAL"
                          << "SELECT 1 FROM FILIAL" << QStringList();
    QTest::newRow("one, name upper-cased")
        << "SELECT X FROM T WHERE C = :cdGrupoProj"
        << "SELECT X FROM T WHERE C = ?" << QStringList { u"CDGRUPOPROJ"_s };
    // params gets one entry per placeholder, not per distinct name, because the question marks are
    // filled by position: P1 stands twice, first and third.
    QTest::newRow("repeated, in order")
        << "WHERE A = :P1 OR B = :P2 OR C = :P1"
        << "WHERE A = ? OR B = ? OR C = ?" << QStringList { u"P1"_s, u"P2"_s, u"P1"_s };
    // The name inside each literal is copied, even behind the doubled quote in the second one, and
    // the one name outside them becomes a parameter.
    QTest::newRow("inside quotes is text")
        << "WHERE A <> ':NAO' AND B = 'it''s :NAO' AND C = :SIM"
        << "WHERE A <> ':NAO' AND B = 'it''s :NAO' AND C = ?" << QStringList { u"SIM"_s };
    QTest::newRow("quoted name") << "SELECT \"a:NAO\" FROM T"
                                 << "SELECT \"a:NAO\" FROM T" << QStringList();
    // One blank takes the place of the comment and the line break stays, hence two blanks after
    // the 1. The question mark in the comment raises no exception.
    QTest::newRow("line comment dropped")
        << "SELECT 1 -- why? :NAO\nFROM T WHERE A = :SIM"
        << "SELECT 1  \nFROM T WHERE A = ?" << QStringList { u"SIM"_s };
    // If the comment ended at the first closing mark, the rest of it would reach the output. The
    // three blanks are the one before, the one for the comment and the one after.
    QTest::newRow("nested block comment dropped") << "SELECT /* a /* :NAO? */ b */ :SIM"
                                                  << "SELECT   ?" << QStringList { u"SIM"_s };
    // The name V ends at the double colon, and neither cast is read as a parameter called text or
    // int.
    QTest::newRow("cast kept") << "SELECT :V::text, A::int"
                               << "SELECT ?::text, A::int" << QStringList { u"V"_s };
    QTest::newRow("colon before digit is not a name") << "SELECT '1:2', :1"
                                                      << "SELECT '1:2', :1" << QStringList();
    // Without a closing quote the rest counts as quoted, so :A is no parameter and nothing is
    // thrown.
    QTest::newRow("unterminated quote copied") << "SELECT ':A"
                                               << "SELECT ':A" << QStringList();
    QTest::newRow("name with digits and underscore") << "A=:P_CD2x,"
                                                     << "A=?," << QStringList { u"P_CD2X"_s };
}

void tst_SqlText::placeholders()
{
    QFETCH(QString, sql);
    QFETCH(QString, text);
    QFETCH(QStringList, params);
    const SqlStatement statement = parseSqlParams(sql);
    QCOMPARE(statement.text, text);
    QCOMPARE(statement.params, params);
}

void tst_SqlText::bareQuestionMarkRefused()
{
    // A bare question mark would look like a replaced name in the output but have no entry in
    // params, so positions and names would no longer match.
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, parseSqlParams(u"SELECT * FROM T WHERE A = ?"_s));
    // A '?' in quoted text is only text.
    QCOMPARE(parseSqlParams(u"SELECT '?'"_s).text, QStringLiteral("SELECT '?'"));
}

void tst_SqlText::connectionString_data()
{
    QTest::addColumn<QString>("conninfo");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("name");

    QTest::newRow("plain") << "host=127.0.0.1 port=5433 user=mqa_admin password=abc dbname=postgres"
                           << "127.0.0.1" << 5433 << "mqa_admin"
                           << "abc"
                           << "postgres";
    QTest::newRow("quoted with blanks and escapes") << "  password = 'a b\\'c\\\\' user='ú'  "
                                                    << "" << 5432 << "ú"
                                                    << "a b'c\\"
                                                    << "";
    // The empty value must not swallow the next keyword: dbname still arrives as x.
    QTest::newRow("empty quoted value") << "password='' dbname=x"
                                        << "" << 5432 << ""
                                        << ""
                                        << "x";
    QTest::newRow("unknown keywords ignored") << "sslmode=disable dbname=d"
                                              << "" << 5432 << ""
                                              << ""
                                              << "d";
}

void tst_SqlText::connectionString()
{
    QFETCH(QString, conninfo);
    const DbConnectionSettings s = DbConnectionSettings::fromConnectionString(conninfo);
    QCOMPARE(s.driver, QStringLiteral("QPSQL"));
    // QTEST compares with the column of that name in the current row, so these columns need no
    // QFETCH.
    QTEST(s.host, "host");
    QTEST(s.port, "port");
    QTEST(s.user, "user");
    QTEST(s.password, "password");
    QTEST(s.name, "name");
    // Every string contains the empty string, so rows without a password would fail without the
    // second half of the condition.
    QVERIFY(!s.describe().contains(s.password) || s.password.isEmpty());
}

void tst_SqlText::badConnectionString_data()
{
    QTest::addColumn<QString>("conninfo");
    QTest::newRow("no equals") << "host";
    QTest::newRow("no key") << "=x";
    QTest::newRow("open quote") << "password='abc";
    QTest::newRow("bad port") << "port=abc";
    // 70000 is a readable number but lies above 65535, the highest port, so reading it as an
    // integer is not enough.
    QTest::newRow("port out of range") << "port=70000";
}

void tst_SqlText::badConnectionString()
{
    QFETCH(QString, conninfo);
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, DbConnectionSettings::fromConnectionString(conninfo));
}

void tst_SqlText::fromSettings()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString ini = dir.filePath(u"client.ini"_s);
    {
        // The inner block ends the writer's life, and its destructor flushes the values to the
        // file before the second QSettings reads them.
        QSettings settings(ini, QSettings::IniFormat);
        // Written in lower case, expected back as QPSQL: the driver name is normalised on reading.
        settings.setValue(u"Database/Driver"_s, u"qpsql"_s);
        settings.setValue(u"Database/Host"_s, u"db.local"_s);
        settings.setValue("Database/Port", 6543);
        settings.setValue(u"Database/Name"_s, u"mqa"_s);
        settings.setValue(u"Database/User"_s, u"mqa_cliente"_s);
        settings.setValue(u"Database/Password"_s, u"s3gr3d0"_s);
        settings.setValue(u"Database/ConnectTimeout"_s, u"x"_s);
    }
    QSettings settings(ini, QSettings::IniFormat);
    const DbConnectionSettings s = DbConnectionSettings::fromSettings(settings);
    QCOMPARE(s.driver, QStringLiteral("QPSQL"));
    QCOMPARE(s.host, QStringLiteral("db.local"));
    QCOMPARE(s.port, 6543);
    QCOMPARE(s.name, QStringLiteral("mqa"));
    QCOMPARE(s.user, QStringLiteral("mqa_cliente"));
    QCOMPARE(s.password, QStringLiteral("s3gr3d0"));
    QCOMPARE(s.connectTimeout, 10); // unreadable value keeps the default
    QVERIFY(s.readOnly);
    QVERIFY(!s.describe().contains(u"s3gr3d0"_s));

    // This file was never written, so no key is found and the defaults must appear: SQLite,
    // read-only.
    QSettings empty(dir.filePath(u"empty.ini"_s), QSettings::IniFormat);
    const DbConnectionSettings d = DbConnectionSettings::fromSettings(empty);
    QVERIFY(d.isSqlite());
    QVERIFY(d.readOnly);
}

// This main creates a QCoreApplication, which is enough because no window or font is used here.
QTEST_GUILESS_MAIN(tst_SqlText)
#include "tst_sqltext.moc"
