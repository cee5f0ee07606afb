/*
 * Runs one server binary out of a private temporary folder and tells tests its address, password
 * and database. start() writes the secrets and the ini file, creating the PostgreSQL database
 * first when that driver is chosen, then runs the init command to its end and launches the serving
 * process, whose redirected stdout it polls for the address. Anything a test wants in the ini must
 * be set before start(); address and port count only once it has returned an empty text. stop(),
 * which the destructor also calls, ends the process before dropping the database.
 */
#pragma once

// The real appserver as a child process: a fresh database (a temporary SQLite
// pair, or a database of its own on the PostgreSQL server of MQA_TEST_PG),
// "appserver init --demo", then serving on a free loopback port.

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QTemporaryDir>
#include <QUuid>

#include <memory>

// Relative: test areas include this header without linking the support target.
#include "../../support/appserversupport.h"

class AppServerProcess
{
public:
    QString host = QStringLiteral("127.0.0.1");
    // Stays 0 until start() reads the real port from the server's output, because the ini asks for
    // port 0.
    int port = 0;
    QString demoPassword;
    QString driver;
    QString sqlitePath; // SQLite: the main file, which tests may read
    QHash<QString, QString> pg; // PostgreSQL: connection of the test's own database
    // Read once, while start() writes the ini, so later changes don't reach the running server.
    QStringList limits; // extra "key=value" lines of the [limits] group

    AppServerProcess() = default;
    AppServerProcess(const AppServerProcess &) = delete;
    AppServerProcess &operator=(const AppServerProcess &) = delete;
    // Members are destroyed after this body, so stop() still has the process, the folder and the
    // connection data.
    ~AppServerProcess() { stop(); }

    static QString binary()
    {
        // With the variable unset this gives "/bin/appserver", and start() reports that path if
        // nothing is there.
        return qEnvironmentVariable("MQA_BUILD_DIR") + QStringLiteral("/bin/appserver");
    }

    // driver "QSQLITE" or "QPSQL" (pgText: MQA_TEST_PG). Returns an error
    // text, empty on success.
    QString start(const QString &driverName, int projects, const QString &pgText = {})
    {
        driver = driverName;
        // QTemporaryDir creates its folder in the constructor, so a failure can only be reported
        // here.
        if (!m_dir.isValid())
            return QStringLiteral("no temporary folder");
        if (!QFile::exists(binary()))
            return QStringLiteral("appserver not built: ") + binary();
        demoPassword = QUuid::createUuid().toString(QUuid::WithoutBraces);
        // Each Id128 form has 32 hex digits, so the secret is 64 characters long.
        const QString secret = QUuid::createUuid().toString(QUuid::Id128)
            + QUuid::createUuid().toString(QUuid::Id128);
        if (!writeFile(QStringLiteral("demo-password"), demoPassword.toUtf8())
            || !writeFile(QStringLiteral("token-secret"), secret.toUtf8()))
            return QStringLiteral("cannot write the fixture's files");

        QStringList ini { QStringLiteral("[server]"), QStringLiteral("listen=127.0.0.1"),
                          QStringLiteral("port=0"),
                          QStringLiteral("secretFile=") + m_dir.filePath("token-secret"),
                          QStringLiteral("[database]") };
        if (driver == QLatin1String("QPSQL")) {
            // Must come before the ini is written: the name of the new database is known only
            // afterwards.
            const QString error = createPgDatabase(pgText);
            if (!error.isEmpty())
                return error;
            // The ini carries the path of this file, not the password itself.
            if (!writeFile(QStringLiteral("db-password"), pg.value("password").toUtf8()))
                return QStringLiteral("cannot write the fixture's files");
            ini << QStringLiteral("driver=QPSQL") << QStringLiteral("host=") + pg.value("host")
                << QStringLiteral("port=") + pg.value("port")
                << QStringLiteral("name=") + pg.value("dbname")
                << QStringLiteral("user=") + pg.value("user")
                << QStringLiteral("passwordFile=") + m_dir.filePath("db-password");
        } else {
            sqlitePath = m_dir.filePath("main.db");
            ini << QStringLiteral("driver=QSQLITE") << QStringLiteral("path=") + sqlitePath
                << QStringLiteral("authPath=") + m_dir.filePath("auth.db");
        }
        // The group goes last, so that every entry of limits falls under its header: two entries
        // add three lines to the ini.
        if (!limits.isEmpty())
            ini << QStringLiteral("[limits]") << limits;
        if (!writeFile(QStringLiteral("appserver.ini"), ini.join(QLatin1Char('\n')).toUtf8()))
            return QStringLiteral("cannot write the fixture's files");
        const QString config = m_dir.filePath("appserver.ini");

        QProcess init;
        // Merged, so the error text below also holds what init wrote to stderr.
        init.setProcessChannelMode(QProcess::MergedChannels);
        init.start(binary(),
                   { QStringLiteral("init"), QStringLiteral("--config"), config,
                     QStringLiteral("--demo"), QStringLiteral("--projects"),
                     QString::number(projects), QStringLiteral("--seed"), QStringLiteral("7"),
                     QStringLiteral("--demo-password-file"), m_dir.filePath("demo-password") });
        // Waits up to ten minutes. A false result also covers a binary that could not be started;
        // the exit status is tested apart because an exit code means nothing after a crash.
        if (!init.waitForFinished(600'000) || init.exitStatus() != QProcess::NormalExit
            || init.exitCode() != 0)
            return QStringLiteral("appserver init failed: ") + QString::fromUtf8(init.readAll());

        // Files, not pipes: nobody may be draining a pipe while the clients
        // wait (a benchmark's main thread), and a full pipe stalls the server.
        m_server = std::make_unique<QProcess>();
        // Redirection takes effect only if set before QProcess::start().
        m_server->setStandardOutputFile(m_dir.filePath("stdout.txt"));
        m_server->setStandardErrorFile(logPath());
        m_server->start(binary(), { QStringLiteral("--config"), config });
        if (!m_server->waitForStarted(10'000))
            return QStringLiteral("appserver did not start");
        // Its first line on stdout says where it listens.
        static const QRegularExpression listening(
            QStringLiteral("listening on ([0-9.]+):([0-9]+)"));
        QElapsedTimer clock;
        clock.start();
        // Ends early when the process exits, so a server that fails at startup doesn't cost the
        // full 30 seconds.
        while (clock.elapsed() < 30'000 && m_server->state() == QProcess::Running) {
            QFile out(m_dir.filePath("stdout.txt"));
            if (out.open(QIODevice::ReadOnly)) {
                const auto match = listening.match(QString::fromUtf8(out.readAll()));
                if (match.hasMatch()) {
                    host = match.captured(1);
                    port = match.captured(2).toInt();
                    return QString();
                }
            }
            // Serves as the 20 ms pause between polls and also lets QProcess notice an exit, since
            // no event loop runs here to update state().
            m_server->waitForFinished(20);
        }
        QFile log(logPath());
        log.open(QIODevice::ReadOnly);
        // The last 2000 bytes of stderr usually hold the cause. m_server keeps the process, so
        // stop() still ends it after this failure.
        return QStringLiteral("appserver did not say where it listens: ")
            + QString::fromUtf8(log.readAll().right(2000));
    }

    // The server's request log (stderr).
    QString logPath() const { return m_dir.filePath("server.log"); }

    // Can be called repeatedly: the first call resets m_server and clears the database name,
    // leaving nothing for the next.
    void stop()
    {
        if (m_server) {
            // Before the drop, as PostgreSQL by default refuses to drop a database that still has
            // connections.
            testsupport::stopServer(*m_server);
            m_server.reset();
        }
        dropPgDatabase();
    }

    // A connection to the server's database, for reading the fixture's facts.
    QSqlDatabase database(const QString &connectionName) const
    {
        // addDatabase() with a name already in use would replace that connection, so an existing
        // one is reused; false keeps it from opening before its settings are filled in. Needs
        // start() first, which sets the driver.
        QSqlDatabase db = QSqlDatabase::contains(connectionName)
            ? QSqlDatabase::database(connectionName, false)
            : QSqlDatabase::addDatabase(driver, connectionName);
        if (driver == QLatin1String("QPSQL")) {
            db.setHostName(pg.value("host"));
            db.setPort(pg.value("port").toInt());
            db.setUserName(pg.value("user"));
            db.setPassword(pg.value("password"));
            db.setDatabaseName(pg.value("dbname"));
        } else {
            db.setDatabaseName(sqlitePath);
            // Read-only, so a test can't alter the server's data, and a missing file is an error
            // instead of a new empty database.
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        }
        db.open();
        return db;
    }

private:
    bool writeFile(const QString &name, const QByteArray &bytes)
    {
        return testsupport::writePrivateFile(m_dir.filePath(name), bytes);
    }

    QString createPgDatabase(const QString &pgText)
    {
        // m_pgBase keeps the database named by the caller, from which the new one is created and
        // later dropped; pg is the copy redirected to the new one.
        m_pgBase = testsupport::parsePgConnInfo(pgText);
        pg = m_pgBase;
        QString name;
        const QString error = testsupport::createPgDatabase(m_pgBase, m_pgBase.value("dbname"),
                                                            QStringLiteral("mqa_wire_"), &name);
        if (!error.isEmpty())
            return error;
        // Set only on success, so dropPgDatabase() has nothing to do after a failed creation.
        m_pgDatabase = name;
        pg.insert(QStringLiteral("dbname"), name);
        return QString();
    }

    void dropPgDatabase()
    {
        if (m_pgDatabase.isEmpty())
            return;
        // The test process's own connections would block the drop too. Only names starting with
        // "wire-" are closed: "wire-facts" is, "facts" is not, so tests must follow that prefix.
        for (const QString &name : QSqlDatabase::connectionNames()) {
            if (name.startsWith(QLatin1String("wire-")))
                QSqlDatabase::database(name, false).close();
        }
        testsupport::dropPgDatabase(m_pgBase, m_pgBase.value("dbname"), m_pgDatabase);
        m_pgDatabase.clear();
    }

    // Declared first and so destroyed last, after the process that has its files open.
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_server;
    QString m_pgDatabase;
    QHash<QString, QString> m_pgBase;
};
