/*
 * Runs the server's whole life for a test. start() writes random secrets and an INI into a
 * temporary folder, prepares m_client for the chosen driver, lets "appserver init" fill the
 * database, picks an operator from it, then launches the server and reads its port from standard
 * output. The accessors describe that server once start() has returned an empty string. stop()
 * ends the process and drops the PostgreSQL database, and the destructor calls it as well.
 */
#pragma once

// A real application server for the shell's tests: a fresh demo database
// (a SQLite file in a temporary folder, or a database of its own on the
// PostgreSQL server of MQA_TEST_PG), the appserver binary of this build
// serving it on a free loopback port, and a demo operator who manages
// projects.

#include <dbsettings.h>
#include <errors.h>

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include "../../support/appserversupport.h"

class AppServerFixture
{
public:
    ~AppServerFixture() { stop(); }

    // Empty on success, else what went wrong. driver: "QSQLITE" or "QPSQL",
    // with pgText the libpq-style connection of the server to use.
    QString start(const QString &driver = QStringLiteral("QSQLITE"), const QString &pgText = {})
    {
        if (!m_dir.isValid())
            return QStringLiteral("no temporary folder");
        // With MQA_BUILD_DIR unset this becomes "/bin/appserver", which the check below normally
        // reports as not built.
        const QString bin
            = qEnvironmentVariable("MQA_BUILD_DIR") + QStringLiteral("/bin/appserver");
        if (!QFile::exists(bin))
            return QStringLiteral("appserver not built: ") + bin;

        m_password = randomText(16);
        if (!writeFile(QStringLiteral("demo.password"), m_password.toUtf8())
            || !writeFile(QStringLiteral("token.secret"), randomText(40).toUtf8()))
            return QStringLiteral("cannot write the secrets");
        // Port 0 lets the system choose a free port, which is why the real one has to be read from
        // the output later. The pattern there expects this same listen address.
        QByteArray ini = "[server]\nlisten=127.0.0.1\nport=0\nsecretFile=token.secret\n"
                         "[database]\n";
        if (driver == u"QPSQL") {
            // This must come before the INI is composed: it fills m_client, from which the
            // password file and the connection keys below are taken.
            const QString error = createPgDatabase(pgText);
            if (!error.isEmpty())
                return error;
            if (!writeFile(QStringLiteral("db.password"), m_client.password.toUtf8()))
                return QStringLiteral("cannot write the database password");
            ini += "driver=QPSQL\nhost=" + m_client.host.toUtf8()
                + "\nport=" + QByteArray::number(m_client.port) + "\nname=" + m_client.name.toUtf8()
                + "\nuser=" + m_client.user.toUtf8() + "\npasswordFile=db.password\n";
        } else {
            m_client.driver = QStringLiteral("QSQLITE");
            // The absolute form of the path=mqa.db written below; the two must go on naming the
            // same file, or the fixture would read another database than the server.
            m_client.path = databasePath();
            ini += "driver=QSQLITE\npath=mqa.db\nauthPath=mqa-senhas.db\n";
        }
        if (!writeFile(QStringLiteral("appserver.ini"), ini))
            return QStringLiteral("cannot write the settings");
        m_config = path(QStringLiteral("appserver.ini"));

        // init runs to its end before the server starts, so the server finds a filled database.
        // Both output channels are merged so that a failure can be reported with all that was
        // printed.
        QProcess init;
        init.setProcessChannelMode(QProcess::MergedChannels);
        init.start(bin,
                   { QStringLiteral("init"), QStringLiteral("--config"), m_config,
                     QStringLiteral("--demo"), QStringLiteral("--projects"), QStringLiteral("40"),
                     QStringLiteral("--demo-password-file"),
                     path(QStringLiteral("demo.password")) });
        // waitForFinished() is also false when the program could not start. After a timeout, the
        // QProcess destructor kills the child on return.
        if (!init.waitForFinished(180'000) || init.exitCode() != 0)
            return QStringLiteral("appserver init failed: ")
                + QString::fromLocal8Bit(init.readAll());

        m_operator = pickOperator();
        if (m_operator.isEmpty())
            return QStringLiteral("no demo operator who manages projects");

        m_server.setProgram(bin);
        m_server.setArguments({ QStringLiteral("--config"), m_config });
        // Errors go to a log in the temporary folder, so the text searched for the port is
        // standard output alone.
        m_server.setStandardErrorFile(path(QStringLiteral("appserver.log")));
        m_server.start();
        if (!m_server.waitForStarted(10'000))
            return QStringLiteral("appserver did not start");
        static const QRegularExpression listening(
            QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
        // Output is gathered over the reads, so an announcement that arrives as "listening on
        // 127." and then the rest still matches.
        QByteArray out;
        QElapsedTimer timer;
        timer.start();
        // Waits in slices of 200 ms for up to 30 s, and gives up early if the process ends. What
        // was printed so far goes into the error.
        while (timer.elapsed() < 30'000 && m_server.state() == QProcess::Running) {
            m_server.waitForReadyRead(200);
            out += m_server.readAllStandardOutput();
            const auto match = listening.match(QString::fromUtf8(out));
            if (match.hasMatch()) {
                m_port = match.captured(1).toInt();
                return QString();
            }
        }
        return QStringLiteral("appserver did not say where it listens: ") + QString::fromUtf8(out);
    }

    void stop()
    {
        // The server goes first, because PostgreSQL normally refuses to drop a database that still
        // has connections.
        testsupport::stopServer(m_server);
        dropPgDatabase();
    }

    // Where the shell reads its lookups (read-only).
    DbConnectionSettings clientDatabase() const
    {
        // Works on a copy, so m_client stays as it is for the fixture's own connections.
        DbConnectionSettings db = m_client;
        db.readOnly = true;
        return db;
    }

    int port() const { return m_port; }
    QString operatorCode() const { return m_operator; }
    QString password() const { return m_password; }
    QString databasePath() const { return path(QStringLiteral("mqa.db")); }
    QString path(const QString &name) const { return m_dir.filePath(name); }

    bool writeFile(const QString &name, const QByteArray &content) const
    {
        return testsupport::writePrivateFile(path(name), content);
    }

private:
    static QString randomText(int n)
    {
        static const char alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnpqrstuvwxyz23456789";
        QString s;
        // sizeof counts the closing NUL: 57 - 1 gives 56, and bounded(56) yields 0 to 55, so the
        // NUL is never picked. The alphabet leaves out I, O, l, o, 0 and 1, which are easily
        // confused.
        for (int i = 0; i < n; ++i)
            s += QLatin1Char(
                alphabet[QRandomGenerator::system()->bounded(int(sizeof alphabet) - 1)]);
        return s;
    }

    // An active operator who manages the most projects, so the screen has
    // something to show.
    QString pickOperator() const
    {
        // The inner block destroys the query and the connection handle before removeDatabase(),
        // which Qt requires to avoid a "still in use" warning. The code stays empty if the
        // database does not open, the query fails or no operator matches; start() reports these
        // alike.
        QString code;
        {
            QSqlDatabase db = openPlain(QStringLiteral("fixture-pick"), m_client.name);
            if (db.open()) {
                QSqlQuery q(db);
                // The join leaves out operators without projects, and ordering by code after the
                // count makes a tie give the same operator each time.
                if (q.exec(QStringLiteral(
                        "SELECT o.CDOPERADOR FROM OPERADOR o JOIN PROJETO p "
                        "ON p.CDOPERESPRJ = o.CDOPERADOR WHERE o.IDOPERATIVO = 'A' "
                        "GROUP BY o.CDOPERADOR ORDER BY COUNT(*) DESC, o.CDOPERADOR LIMIT 1"))
                    && q.next())
                    code = q.value(0).toString();
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("fixture-pick"));
        return code;
    }

    // A connection of the fixture's own (PostgreSQL: to database name).
    QSqlDatabase openPlain(const QString &connection, const QString &name) const
    {
        if (m_client.driver != u"QPSQL") {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
            db.setDatabaseName(databasePath());
            // SQLite creates no file in read-only mode, so a wrong path fails to open instead of
            // yielding an empty database.
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
            return db;
        }
        return testsupport::addPgConnection(serverKeys(), name, connection);
    }

    QString createPgDatabase(const QString &pgText)
    {
        try {
            m_client = DbConnectionSettings::fromConnectionString(pgText);
        } catch (const Exception &e) {
            return QStringLiteral("MQA_TEST_PG: ") + e.Message();
        }
        // Set after the parse, which replaces the whole of m_client.
        m_client.driver = QStringLiteral("QPSQL");
        // The database named in the connection text, or "postgres", serves only for creating and
        // dropping. It is remembered apart because m_client.name becomes the new database below.
        m_adminDatabase = m_client.name.isEmpty() ? QStringLiteral("postgres") : m_client.name;
        QString name;
        const QString error = testsupport::createPgDatabase(serverKeys(), m_adminDatabase,
                                                            QStringLiteral("mqa_shell_"), &name);
        if (error.isEmpty()) {
            // Set only on success, so dropPgDatabase() can never drop a database the fixture did
            // not create.
            m_pgDatabase = name;
            m_client.name = name;
        }
        return error;
    }

    void dropPgDatabase()
    {
        if (m_pgDatabase.isEmpty())
            return;
        // Connects through the administrative database, since PostgreSQL cannot drop the one a
        // session is connected to.
        testsupport::dropPgDatabase(serverKeys(), m_adminDatabase, m_pgDatabase);
        m_pgDatabase.clear();
    }

    QHash<QString, QString> serverKeys() const
    {
        return { { QStringLiteral("host"), m_client.host },
                 { QStringLiteral("port"), QString::number(m_client.port) },
                 { QStringLiteral("user"), m_client.user },
                 { QStringLiteral("password"), m_client.password } };
    }

    // Declared first and so destroyed last, after m_server: the folder outlives the process that
    // uses it.
    QTemporaryDir m_dir;
    DbConnectionSettings m_client;
    QString m_adminDatabase;
    // Empty while there is nothing to drop; cleared after the drop, so a second stop() does not
    // repeat it.
    QString m_pgDatabase;
    QString m_config;
    QString m_password;
    QString m_operator;
    QProcess m_server;
    // 0 until the server has announced its port; stop() does not reset it.
    int m_port = 0;
};
