/*
 * Checks loadServerSettings by writing INI files into a temporary directory, loading them with a
 * made-up environment and overrides, and comparing the settings that come back. initTestCase()
 * writes the shared base file before the tests that load it; tests needing other content write
 * their own through writeFile(). The refused cases go the other way: a table pairs a file with at
 * most one environment variable, and loading must throw SettingsError.
 */
#include "settings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class tst_ServerSettings : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void precedence();
    void relativePathsFollowTheFile();
    void secretFromFile();
    void sessionAndBalancers();
    void refused_data();
    void refused();

private:
    static constexpr QFile::Permissions privateFile { QFile::ReadOwner | QFile::WriteOwner };
    // Returns the full path, ready for loadServerSettings. A name used twice replaces the earlier
    // file, mode included.
    QString writeFile(const QString &name, const QByteArray &text,
                      QFile::Permissions permissions = privateFile);
    QTemporaryDir m_dir;
    // Path of base.ini, set in initTestCase() and read by precedence() and sessionAndBalancers().
    QString m_ini;
};

namespace {
// Loads without error on its own, so a refused row that adds one bad variable to it is refused for
// that variable.
const QByteArray base = "[server]\nport=9000\nworkers=2\ntokenSecret=segredo-do-arquivo-ini\n"
                        "[database]\npath=/d/main.db\nauthPath=/d/auth.db\n";
} // namespace

QString tst_ServerSettings::writeFile(const QString &name, const QByteArray &text,
                                      QFile::Permissions permissions)
{
    const QString path = m_dir.filePath(name);
    QFile f(path);
    // The old content has to go, since refused() writes the same name for each of its rows. A
    // failed write ends the process: QVERIFY returns without a value and cannot be used in a
    // function that returns a string.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(text) != text.size())
        qFatal("cannot write %s", qPrintable(path));
    // They hold secrets: the settings refuse them open to others.
    f.setPermissions(permissions);
    return path;
}

void tst_ServerSettings::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_ini = writeFile(QStringLiteral("base.ini"), base);
}

void tst_ServerSettings::precedence()
{
    // Default-constructed, so it is empty rather than a copy of the system's: MQA_ variables set
    // where the test runs do not reach it.
    QProcessEnvironment env;
    ServerSettings s = loadServerSettings(m_ini, {}, env, true);
    QCOMPARE(s.port, quint16(9000));
    QCOMPARE(s.workers, 2);
    QCOMPARE(s.listenAddress, QStringLiteral("127.0.0.1"));
    // Neither this limit nor the listen address is in base, so both show defaults. Comparing with
    // a fresh ServerLimits keeps the test valid if the default number changes.
    QCOMPARE(s.limits.maxConnections, ServerLimits().maxConnections);

    env.insert(QStringLiteral("MQA_PORT"), QStringLiteral("9001"));
    env.insert(QStringLiteral("MQA_MAX_BODY_BYTES"), QStringLiteral("4096"));
    env.insert(QStringLiteral("MQA_TOKEN_SECRET"), QStringLiteral("segredo-do-ambiente"));
    s = loadServerSettings(m_ini, {}, env, true);
    QCOMPARE(s.port, quint16(9001));
    QCOMPARE(s.limits.maxBodyBytes, 4096);
    QCOMPARE(s.tokenSecret, QByteArray("segredo-do-ambiente"));

    // An override is named section/key as in the INI file and wins over the environment, which
    // still says 9001. Port 0 must come through as a given value, not count as unset.
    s = loadServerSettings(m_ini, { { QStringLiteral("server/port"), QStringLiteral("0") } }, env,
                           true);
    QCOMPARE(s.port, quint16(0));
}

void tst_ServerSettings::sessionAndBalancers()
{
    QProcessEnvironment env;
    ServerSettings s = loadServerSettings(m_ini, {}, env, true);
    QCOMPARE(s.sessionMaxSeconds, 12 * 3600);
    QVERIFY(s.trustedProxies.isEmpty());

    env.insert(QStringLiteral("MQA_SESSION_MAX"), QStringLiteral("600"));
    // Mixes a comma with a blank and a blank alone as separators, and single addresses with IPv4
    // and IPv6 networks.
    env.insert(QStringLiteral("MQA_TRUSTED_PROXIES"),
               QStringLiteral("10.0.0.5, 192.168.8.0/22 fd00::/8"));
    s = loadServerSettings(m_ini, {}, env, true);
    QCOMPARE(s.sessionMaxSeconds, 600);
    using boost::asio::ip::make_address;
    for (const char *trusted : { "10.0.0.5", "192.168.11.250", "fd12::1", "::ffff:10.0.0.5" })
        QVERIFY2(s.trustedProxies.contains(make_address(trusted)), trusted);
    for (const char *other : { "10.0.0.6", "192.168.12.1", "fe80::1", "127.0.0.1" })
        QVERIFY2(!s.trustedProxies.contains(make_address(other)), other);
}

void tst_ServerSettings::relativePathsFollowTheFile()
{
    // Opening a file for writing does not create its directory.
    QDir(m_dir.path()).mkdir(QStringLiteral("conf"));
    const QString ini = writeFile(QStringLiteral("conf/rel.ini"),
                                  "[server]\ntokenSecret=0123456789abcdef\n[database]\n"
                                  "path=dados/main.db\nauthPath=../auth.db\n");
    const ServerSettings s = loadServerSettings(ini, {}, {}, true);
    // The base is the INI file's own directory, conf, not the working directory. Paths are
    // compared as text, so "../auth.db" must come back already folded to auth.db beside conf.
    QCOMPARE(s.db.path, QDir::cleanPath(m_dir.filePath(QStringLiteral("conf/dados/main.db"))));
    QCOMPARE(s.db.authPath, QDir::cleanPath(m_dir.filePath(QStringLiteral("auth.db"))));
}

void tst_ServerSettings::secretFromFile()
{
    // The final newline, which editors usually add, must not become part of the secret.
    writeFile(QStringLiteral("secret.txt"), "segredo-guardado-em-arquivo\n");
    const QString ini
        = writeFile(QStringLiteral("sf.ini"),
                    "[server]\nsecretFile=secret.txt\n[database]\npath=a\nauthPath=b\n");
    QCOMPARE(loadServerSettings(ini, {}, {}, true).tokenSecret,
             QByteArray("segredo-guardado-em-arquivo"));
}

void tst_ServerSettings::refused_data()
{
    QTest::addColumn<QByteArray>("ini");
    // An empty name means the row sets no variable and the file alone must cause the refusal.
    QTest::addColumn<QString>("envName");
    QTest::addColumn<QString>("envValue");
    QTest::addColumn<bool>("othersRead"); // the INI file is readable by all

    QTest::newRow("port not a number") << base << "MQA_PORT"
                                       << "oitenta" << false;
    // Cut to 16 bits, 70000 would turn into port 4464, so the range has to be checked on the wider
    // number.
    QTest::newRow("port out of range") << base << "MQA_PORT"
                                       << "70000" << false;
    QTest::newRow("no workers") << base << "MQA_WORKERS"
                                << "0" << false;
    QTest::newRow("negative limit") << base << "MQA_MAX_CONNECTIONS"
                                    << "-1" << false;
    QTest::newRow("unknown driver") << base << "MQA_DB_DRIVER"
                                    << "QMYSQL" << false;
    QTest::newRow("session maximum of zero") << base << "MQA_SESSION_MAX"
                                             << "0" << false;
    QTest::newRow("balancer not an address") << base << "MQA_TRUSTED_PROXIES"
                                             << "10.0.0.5, balanceador" << false;
    QTest::newRow("balancer network too wide") << base << "MQA_TRUSTED_PROXIES"
                                               << "10.0.0.0/33" << false;
    // Five characters; the sixteen of 0123456789abcdef are accepted in
    // relativePathsFollowTheFile().
    QTest::newRow("secret too short") << base << "MQA_TOKEN_SECRET"
                                      << "curto" << false;
    QTest::newRow("secret file missing") << QByteArray("[server]\nsecretFile=nao-existe.txt\n"
                                                       "[database]\npath=a\nauthPath=b\n")
                                         << ""
                                         << "" << false;
    QTest::newRow("no secret at all") << QByteArray("[database]\npath=a\nauthPath=b\n") << ""
                                      << "" << false;
    QTest::newRow("SQLite without the hash file")
        << QByteArray("[server]\ntokenSecret=0123456789abcdef\n[database]\npath=a\n") << ""
        << "" << false;
    QTest::newRow("PostgreSQL without a database name")
        << QByteArray("[server]\ntokenSecret=0123456789abcdef\n[database]\ndriver=QPSQL\n") << ""
        << "" << false;
    QTest::newRow("secret in an INI file others can read") << base << ""
                                                           << "" << true;
    // The token secret is kept in a separate file here, so the password is what makes the INI
    // file's mode matter. secret.txt is left by secretFromFile(), which is declared earlier and so
    // runs first.
    QTest::newRow("database password in an INI file others can read")
        << QByteArray("[server]\nsecretFile=secret.txt\n[database]\ndriver=QPSQL\nname=x\n"
                      "password=senha\n")
        << ""
        << "" << true;
}

void tst_ServerSettings::refused()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, envName);
    QFETCH(QString, envValue);
    QFETCH(bool, othersRead);
    QProcessEnvironment env;
    if (!envName.isEmpty())
        env.insert(envName, envValue);
    const QString path
        = writeFile(QStringLiteral("refused.ini"), ini,
                    othersRead ? privateFile | QFile::ReadGroup | QFile::ReadOther : privateFile);
    // QFAIL returns from the test when nothing is thrown. Another exception type is not caught
    // here and also fails the test.
    try {
        loadServerSettings(path, {}, env, true);
        QFAIL("accepted");
    } catch (const SettingsError &e) {
        // The message must say something: an empty or one-word text such as "invalid" is too
        // short.
        QVERIFY(qstrlen(e.what()) > 10);
    }
}

QTEST_GUILESS_MAIN(tst_ServerSettings)
#include "tst_serversettings.moc"
