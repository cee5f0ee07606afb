/*
 * Sets up a throwaway application server for tests. start() writes secrets and an INI file into a
 * temporary folder, creates a database on PostgreSQL or Firebird or names a SQLite file, runs the
 * binary once with init to fill it with demo data, and then launches the server itself. The chosen
 * driver and connection values stay in members, from which test connections, client settings and
 * the login are later derived. stop() ends the server before the database is dropped, so start()
 * has to succeed before logIn() or database() is of use.
 */
#include "appserver.h"

#include "fbtest.h"
#include "pgtest.h"

#include <login.h>
#include <netsession.h>

#include <QFile>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

namespace {

QString randomText(int n)
{
    // The characters I, O, l, o, 0 and 1 are left out, as they are easily confused when read.
    static const char alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnpqrstuvwxyz23456789";
    QString s;
    for (int i = 0; i < n; ++i)
        s += QLatin1Char(alphabet[QRandomGenerator::system()->bounded(int(sizeof alphabet) - 1)]);
    return s;
}

QString key(const char *name)
{
    return QString::fromLatin1(name);
}

} // namespace

QString AppServer::binary()
{
    return binaryPath(QStringLiteral("appserver"));
}

bool AppServer::writeFile(const QString &name, const QByteArray &content) const
{
    // Secrets are readable by their owner only, as the server expects of them.
    QFile file(path(name));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // Permissions are narrowed while the file is still empty, so the content is written only after
    // this call.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    return file.write(content) == content.size();
}

// Returns an empty string on success and otherwise a message saying which step failed. An early
// return does not undo earlier steps; a database already created stays recorded in its member, so
// that stop() can drop it.
QString AppServer::start(const QString &driver, const QString &pgText, int projects)
{
    m_driver = driver;
    if (!m_dir.isValid())
        return QStringLiteral("no temporary folder");
    if (!QFile::exists(binary()))
        return QStringLiteral("appserver not built: ") + binary();
    m_password = randomText(16);
    if (!writeFile(QStringLiteral("demo.password"), m_password.toUtf8())
        || !writeFile(QStringLiteral("token.secret"), randomText(40).toUtf8()))
        return QStringLiteral("cannot write the fixture's secrets");

    // Port 0 asks the system for a free port, which is why the real host and port are read back
    // from m_server once it runs.
    QStringList ini { QStringLiteral("[server]"), QStringLiteral("listen=127.0.0.1"),
                      QStringLiteral("port=0"),
                      QStringLiteral("secretFile=") + path(QStringLiteral("token.secret")),
                      QStringLiteral("[database]") };
    if (driver == QLatin1String("QPSQL") || driver == QLatin1String("QIBASE")) {
        // Has to run before the lines below, because creating the database is what fills m_pg with
        // the host, user, password and new database name.
        const QString error = driver == QLatin1String("QIBASE") ? createFbDatabase(pgText)
                                                                : createPgDatabase(pgText);
        if (!error.isEmpty())
            return error;
        // The password goes into a file of its own, and the INI carries just the path to it.
        if (!writeFile(QStringLiteral("db.password"), m_pg.value(key("password")).toUtf8()))
            return QStringLiteral("cannot write the database password");
        ini << QStringLiteral("driver=") + driver
            << QStringLiteral("host=") + m_pg.value(key("host"))
            << QStringLiteral("port=") + m_pg.value(key("port"), QStringLiteral("5432"))
            << QStringLiteral("name=") + m_pg.value(key("dbname"))
            << QStringLiteral("user=") + m_pg.value(key("user"))
            << QStringLiteral("passwordFile=") + path(QStringLiteral("db.password"));
    } else {
        ini << QStringLiteral("driver=QSQLITE") << QStringLiteral("path=") + databasePath()
            << QStringLiteral("authPath=") + path(QStringLiteral("mqa-senhas.db"));
    }
    // An INI key belongs to the last section header above it, so these optional sections may be
    // added only after the database keys are complete.
    if (!m_limits.isEmpty())
        ini << QStringLiteral("[limits]") << m_limits;
    if (!m_tlsCertificate.isEmpty())
        ini << QStringLiteral("[tls]") << QStringLiteral("certificate=") + m_tlsCertificate
            << QStringLiteral("key=") + m_tlsKey;
    if (!writeFile(QStringLiteral("appserver.ini"), ini.join(u'\n').toUtf8()))
        return QStringLiteral("cannot write the settings");
    const QString config = path(QStringLiteral("appserver.ini"));

    QProcess init;
    // Error output is merged into standard output so that readAll() below can put both into the
    // failure message.
    init.setProcessChannelMode(QProcess::MergedChannels);
    if (driver == QLatin1String("QIBASE"))
        init.setProcessEnvironment(
            testsupport::withoutLeakCheck(QProcessEnvironment::systemEnvironment()));
    init.start(binary(),
               { QStringLiteral("init"), QStringLiteral("--config"), config,
                 QStringLiteral("--demo"), QStringLiteral("--projects"), QString::number(projects),
                 QStringLiteral("--seed"), QStringLiteral("7"),
                 QStringLiteral("--demo-password-file"), path(QStringLiteral("demo.password")) });
    // Waits up to ten minutes (600,000 ms). A timeout or a failed start makes waitForFinished()
    // false; a crash and a nonzero exit code are tested separately.
    if (!init.waitForFinished(600'000) || init.exitStatus() != QProcess::NormalExit
        || init.exitCode() != 0)
        return QStringLiteral("appserver init failed: ") + QString::fromUtf8(init.readAll());

    m_server.setLogPath(logPath());
    if (!m_server.start(binary(), config))
        return QStringLiteral("appserver: ") + m_server.error();
    m_host = m_server.host();
    m_port = m_server.port();
    return QString();
}

void AppServer::stop()
{
    m_server.stop();
    // With the port at 0 and the cached operator cleared, operatorCode() returns an empty string
    // instead of querying a database that is gone.
    m_port = 0;
    m_operator.clear();
    dropPgDatabase();
}

// Finds the operator linked to the most projects among those with IDOPERATIVO 'A', and caches it
// until stop(). Ties go to the lowest code: with counts of 3, 5 and 5, the lower-coded of the two
// with 5 wins. A failed or empty query caches nothing, so the next call tries again.
QString AppServer::operatorCode() const
{
    if (!m_operator.isEmpty() || m_port == 0)
        return m_operator;
    const QString connection
        = QStringLiteral("appserver-operator-") + QUuid::createUuid().toString();
    {
        QSqlQuery q(database(connection));
        if (q.exec(QStringLiteral("SELECT o.CDOPERADOR FROM OPERADOR o JOIN PROJETO p "
                                  "ON p.CDOPERESPRJ = o.CDOPERADOR WHERE o.IDOPERATIVO = 'A' "
                                  "GROUP BY o.CDOPERADOR ORDER BY COUNT(*) DESC, o.CDOPERADOR")
                   + (m_driver == QLatin1String("QIBASE") ? QStringLiteral(" ROWS 1")
                                                          : QStringLiteral(" LIMIT 1")))
            && q.next())
            m_operator = q.value(0).toString();
    }
    // The query and its connection handle have left scope by now; removeDatabase() needs that,
    // since a connection still in use cannot be removed cleanly.
    QSqlDatabase::database(connection, false).close();
    QSqlDatabase::removeDatabase(connection);
    // database() listed this name for closing at teardown, which no longer applies.
    m_connections.removeAll(connection);
    return m_operator;
}

DbConnectionSettings AppServer::clientDatabase() const
{
    DbConnectionSettings db;
    db.driver = m_driver;
    if (m_driver == QLatin1String("QPSQL") || m_driver == QLatin1String("QIBASE")) {
        db.host = m_pg.value(key("host"));
        db.port = m_pg.value(key("port"), QStringLiteral("5432")).toInt();
        db.name = m_pg.value(key("dbname"));
        db.user = m_pg.value(key("user"));
        db.password = m_pg.value(key("password"));
    } else {
        db.path = databasePath();
    }
    db.readOnly = true;
    return db;
}

// Reuses a connection already registered under this name, or else adds one, and opens it. The
// result of open() is not reported, so callers check the returned handle.
QSqlDatabase AppServer::database(const QString &connectionName) const
{
    if (!m_connections.contains(connectionName))
        m_connections << connectionName;
    if (m_driver == QLatin1String("QPSQL") || m_driver == QLatin1String("QIBASE")) {
        QSqlDatabase db = QSqlDatabase::contains(connectionName)
            ? QSqlDatabase::database(connectionName, false)
            : m_driver == QLatin1String("QIBASE")
            ? testsupport::addFbConnection(m_pg, m_pg.value(key("dbname")), connectionName)
            : testsupport::addPgConnection(m_pg, m_pg.value(key("dbname")), connectionName);
        db.open();
        return db;
    }
    QSqlDatabase db = QSqlDatabase::contains(connectionName)
        ? QSqlDatabase::database(connectionName, false)
        : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
    db.setDatabaseName(databasePath());
    // Read-only mode keeps tests from changing the file, and makes opening fail if it is missing
    // instead of creating an empty one. Options take effect only at open(), so they are set first.
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    db.open();
    return db;
}

QString AppServer::createPgDatabase(const QString &pgText)
{
    m_pgAdmin = testsupport::parsePgConnInfo(pgText);
    if (m_pgAdmin.value(key("dbname")).isEmpty())
        m_pgAdmin.insert(key("dbname"), QStringLiteral("postgres"));
    // The name is a fixed prefix plus a random 64-bit number in lowercase hex, for example
    // mqa_test_ff for 255. It therefore needs no quoting in CREATE DATABASE, which accepts no
    // bound parameters.
    const QString name = QStringLiteral("mqa_test_")
        + QString::number(QRandomGenerator::system()->generate64(), 16);
    const QString connection = QStringLiteral("pg-admin-") + QUuid::createUuid().toString();
    QString error;
    {
        QSqlDatabase admin
            = testsupport::addPgConnection(m_pgAdmin, m_pgAdmin.value(key("dbname")), connection);
        if (!admin.open())
            error = QStringLiteral("cannot reach PostgreSQL: ") + admin.lastError().text();
        else if (QSqlQuery q(admin); !q.exec(QStringLiteral("CREATE DATABASE ") + name))
            error = QStringLiteral("cannot create the test database: ") + q.lastError().text();
    }
    QSqlDatabase::removeDatabase(connection);
    if (!error.isEmpty())
        return error;
    // Recorded only once creation has succeeded, so teardown never tries to drop a database that
    // was not made here. m_pgAdmin keeps the original database name, because PostgreSQL cannot
    // drop the database a session is connected to.
    m_pgDatabase = name;
    m_pg = m_pgAdmin;
    m_pg.insert(key("dbname"), name);
    return QString();
}

QString AppServer::createFbDatabase(const QString &fbText)
{
    const QHash<QString, QString> server = testsupport::parsePgConnInfo(fbText);
    const QString name = testsupport::fbDatabaseName(QStringLiteral("mqa_test"));
    QString error;
    if (!testsupport::createFbDatabase(server, name, &error))
        return QStringLiteral("cannot create the Firebird test database: ") + error;
    m_fbDatabase = name;
    // The same two members serve Firebird, so the code that reads m_pg works alike for both
    // servers.
    m_pgAdmin = server;
    m_pg = server;
    m_pg.insert(key("dbname"), name);
    return QString();
}

// Handles both server kinds, and does nothing more than close connections when neither name is
// set, as with SQLite. Each name is cleared after its drop, so a repeated call does not drop
// twice.
void AppServer::dropPgDatabase()
{
    for (const QString &name : std::as_const(m_connections)) {
        if (QSqlDatabase::contains(name))
            QSqlDatabase::database(name, false).close();
    }
    if (!m_fbDatabase.isEmpty()) {
        QString error;
        testsupport::dropFbDatabase(m_pgAdmin, m_fbDatabase, &error);
        m_fbDatabase.clear();
    }
    if (m_pgDatabase.isEmpty())
        return;
    // Dropped even while clients are still connected.
    const QString connection = QStringLiteral("pg-admin-") + QUuid::createUuid().toString();
    {
        QSqlDatabase admin
            = testsupport::addPgConnection(m_pgAdmin, m_pgAdmin.value(key("dbname")), connection);
        if (admin.open())
            QSqlQuery(admin).exec(
                QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_pgDatabase));
    }
    QSqlDatabase::removeDatabase(connection);
    m_pgDatabase.clear();
}

void AppServer::logIn() const
{
    // The password is the one start() generated and handed to init through demo.password.
    const TLoginResult login = Login(m_host, m_port, operatorCode(), m_password);
    TNetSession::setLogin(login.token, login.operatorCode, login.branch);
    TNetSession::setServer(m_host, m_port);
}
