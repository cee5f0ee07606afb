#include "database.h"

#include "bulkload.h"
#include "demodata.h"
#include "firebirdclient.h"
#include "migrations.h"
#include "sqlvalues.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <vector>

#include <libpq-fe.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

[[noreturn]] void fail(const QString &text)
{
    throw std::runtime_error(text.toUtf8().toStdString());
}

QString systemError()
{
    return QString::fromLocal8Bit(strerror(errno));
}

gid_t groupId(const QString &group)
{
    std::vector<char> buffer(16 * 1024);
    struct group entry;
    struct group *found = nullptr;
    const int error = ::getgrnam_r(QFile::encodeName(group).constData(), &entry, buffer.data(),
                                   buffer.size(), &found);
    if (error != 0 || !found)
        fail(QStringLiteral("the reader group \"%1\" (database/readerGroup) does not exist")
                 .arg(group));
    return found->gr_gid;
}

// Gives path to group with the given mode; the server's user must belong
// to the group (or be root).
void setGroupAndMode(const QString &path, const QString &group, mode_t mode)
{
    const QByteArray name = QFile::encodeName(path);
    if (!group.isEmpty() && ::chown(name.constData(), uid_t(-1), groupId(group)) != 0)
        fail(QStringLiteral("cannot give %1 to the group %2 (the server's user must belong to "
                            "it): %3")
                 .arg(path, group, systemError()));
    if (::chmod(name.constData(), mode) != 0)
        fail(QStringLiteral("cannot set the rights of %1: %2").arg(path, systemError()));
}

enum class Files { Existing, Create };

// libpq writes notices and warnings straight to stderr, unstamped; they go
// through the program's log instead, one line each.
void logNotice(void *, const char *message)
{
    QString text = QString::fromUtf8(message).trimmed();
    text.replace(u'\n', u' ');
    qWarning().noquote() << "PostgreSQL:" << text;
}

// Every folder made on the way to a database file is the owner's alone (a
// reader group may enter them to reach the file).
void createFolders(const QString &folder, const QString &readerGroup)
{
    if (QFileInfo::exists(folder))
        return;
    const QString parent = QFileInfo(folder).absolutePath();
    if (parent != folder)
        createFolders(parent, readerGroup);
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0) {
        if (errno == EEXIST)
            return;
        fail(
            QStringLiteral("Não foi possível criar a pasta \"%1\": %2").arg(folder, systemError()));
    }
    setGroupAndMode(folder, readerGroup, readerGroup.isEmpty() ? 0700 : 0710);
}

// The database files hold the operators' data and password hashes: they
// are created for their owner alone (SQLite gives its journals the same
// rights), in a folder only the owner enters. A reader group, when given,
// may also read the file and enter the folder.
void createPrivately(const QString &path, const QString &readerGroup)
{
    const QFileInfo info(path);
    createFolders(info.absolutePath(), readerGroup);
    if (info.exists())
        return;
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd >= 0) {
        ::close(fd);
        if (!readerGroup.isEmpty())
            setGroupAndMode(path, readerGroup, 0640);
    } else if (errno != EEXIST) {
        fail(
            QStringLiteral("Não foi possível criar o arquivo \"%1\": %2").arg(path, systemError()));
    }
}

// Only "init" makes a database file: a wrong path or a lost file is said
// to be one, never served as an empty database.
void requireFile(const QString &path)
{
    if (!QFileInfo(path).isFile())
        fail(QStringLiteral("O arquivo de banco de dados \"%1\" não existe. Confira "
                            "database/path e database/authPath, ou crie o banco com "
                            "\"appserver init\".")
                 .arg(path));
}

// SQLite opens any file and only its first read says what it holds.
void requireSqliteDatabase(QSqlDatabase &db, const QString &path)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM sqlite_master")) || !q.next())
        fail(QStringLiteral("O arquivo \"%1\" não é um banco de dados SQLite ou está danificado "
                            "(%2). Confira database/path e database/authPath ou restaure o banco "
                            "de uma cópia de segurança.")
                 .arg(path, q.lastError().text()));
}

QSqlDatabase open(const QString &driver, const QString &path, const QString &readerGroup,
                  const DbSettings &settings, const QString &connectionName,
                  Files files = Files::Existing)
{
    if (QSqlDatabase::contains(connectionName)) {
        QSqlDatabase db = QSqlDatabase::database(connectionName, false);
        if (db.isOpen() || db.open())
            return db;
        const QString error = db.lastError().text();
        fail(QStringLiteral("cannot reopen database connection %1: %2").arg(connectionName, error));
    }
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(driver, connectionName);
        if (driver == u"QIBASE")
            adoptFirebirdClient();
        if (!db.isValid()) {
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(connectionName);
            fail(QStringLiteral("SQL driver %1 is not available").arg(driver));
        }
        if (driver == u"QSQLITE") {
            if (path.isEmpty()) {
                db = QSqlDatabase();
                QSqlDatabase::removeDatabase(connectionName);
                fail(QStringLiteral("no SQLite database file configured"));
            }
            if (files == Files::Create)
                createPrivately(path, readerGroup);
            else
                requireFile(path);
            db.setDatabaseName(path);
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
        } else {
            db.setHostName(settings.host);
            db.setPort(settings.port);
            db.setDatabaseName(settings.name);
            db.setUserName(settings.user);
            db.setPassword(settings.password);
            if (driver == u"QIBASE")
                db.setConnectOptions(QStringLiteral("ISC_DPB_LC_CTYPE=UTF8"));
        }
        if (db.open()) {
            if (PGconn *conn = BulkLoad::connection(db))
                PQsetNoticeProcessor(conn, &logNotice, nullptr);
            if (driver == u"QSQLITE") {
                try {
                    requireSqliteDatabase(db, path);
                } catch (...) {
                    db.close();
                    db = QSqlDatabase();
                    QSqlDatabase::removeDatabase(connectionName);
                    throw;
                }
                SqlValues::exec(db, QStringLiteral("PRAGMA foreign_keys = ON"));
            }
            return db;
        }
        const QString error = db.lastError().text();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(connectionName);
        const QString where = driver == u"QSQLITE"
            ? path
            : QStringLiteral("%1:%2/%3").arg(settings.host).arg(settings.port).arg(settings.name);
        fail(QStringLiteral("cannot open database %1: %2").arg(where, error));
    }
}

void checkDriver(const DbSettings &settings)
{
    if (settings.driver != u"QSQLITE" && settings.driver != u"QPSQL"
        && settings.driver != u"QIBASE")
        fail(QStringLiteral("unsupported database driver \"%1\" (QSQLITE, QPSQL or QIBASE)")
                 .arg(settings.driver));
}

// Role names come from the settings, the password from the operator: the
// name must be a plain identifier, the password a literal PostgreSQL cannot
// misread (DDL takes no parameters).
void setUpClientRole(QSqlDatabase &db, const DbSettings &settings, const QString &password)
{
    static const QRegularExpression identifier(QStringLiteral("^[a-z_][a-z0-9_]{0,62}$"));
    if (!identifier.match(settings.clientRole).hasMatch())
        fail(QStringLiteral("client role name \"%1\" is not a plain lower-case identifier")
                 .arg(settings.clientRole));
    if (password.contains(QChar(0)))
        fail(QStringLiteral("the client role password holds a NUL character"));
    QString literal = password;
    literal.replace(u'\'', QStringLiteral("''"));
    literal = u'\'' + literal + u'\'';
    const QString role = u'"' + settings.clientRole + u'"';

    SqlValues::exec(db, QStringLiteral("SET standard_conforming_strings = on"));
    QSqlQuery exists(db);
    SqlValues::prepare(exists, QStringLiteral("SELECT 1 FROM pg_roles WHERE rolname = ?"));
    exists.addBindValue(settings.clientRole);
    SqlValues::exec(exists);
    const QString verb = exists.next() ? QStringLiteral("ALTER") : QStringLiteral("CREATE");
    // A desktop holding this password can take only so many connections,
    // and no statement of it runs for long.
    SqlValues::exec(db,
                    QStringLiteral("%1 ROLE %2 LOGIN NOSUPERUSER NOCREATEDB NOCREATEROLE "
                                   "NOREPLICATION NOBYPASSRLS CONNECTION LIMIT %3 PASSWORD %4")
                        .arg(verb, role)
                        .arg(settings.clientConnectionLimit)
                        .arg(literal));
    SqlValues::exec(db,
                    QStringLiteral("ALTER ROLE %1 SET statement_timeout = %2")
                        .arg(role)
                        .arg(settings.clientStatementTimeoutMs));
    SqlValues::exec(db,
                    QStringLiteral("ALTER ROLE %1 SET idle_in_transaction_session_timeout = %2")
                        .arg(role)
                        .arg(settings.clientStatementTimeoutMs));
    // Those are defaults the client may lift: the server enforces them,
    // which takes the client role's privileges (to see its sessions' state
    // and cancel their statements).
    QSqlQuery member(db);
    SqlValues::prepare(member,
                       QStringLiteral("SELECT pg_has_role(current_user, ?, 'USAGE') OR rolsuper "
                                      "FROM pg_roles WHERE rolname = current_user"));
    member.addBindValue(settings.clientRole);
    SqlValues::exec(member);
    if (!member.next() || !member.value(0).toBool())
        SqlValues::exec(db, QStringLiteral("GRANT %1 TO CURRENT_USER").arg(role));
    QSqlQuery current(db);
    if (!current.exec(QStringLiteral("SELECT current_database()")) || !current.next())
        fail(QStringLiteral("cannot read the current database name"));
    QString database = current.value(0).toString();
    database.replace(u'"', QStringLiteral("\"\""));
    // What every role gets through PUBLIC goes: only the roles named here
    // connect to this database, none makes temporary tables or creates in
    // its schema. The server's own role keeps what it needs.
    SqlValues::exec(db, QStringLiteral("REVOKE ALL ON DATABASE \"%1\" FROM PUBLIC").arg(database));
    SqlValues::exec(db,
                    QStringLiteral("GRANT CONNECT, TEMPORARY ON DATABASE \"%1\" TO CURRENT_USER")
                        .arg(database));
    SqlValues::exec(db,
                    QStringLiteral("REVOKE ALL ON DATABASE \"%1\" FROM %2").arg(database, role));
    SqlValues::exec(db,
                    QStringLiteral("GRANT CONNECT ON DATABASE \"%1\" TO %2").arg(database, role));
    SqlValues::exec(db, QStringLiteral("REVOKE CREATE ON SCHEMA public FROM PUBLIC"));
    SqlValues::exec(db, QStringLiteral("REVOKE ALL ON SCHEMA public FROM %1").arg(role));
    SqlValues::exec(db, QStringLiteral("GRANT USAGE ON SCHEMA public TO %1").arg(role));

    SqlValues::exec(db,
                    QStringLiteral("REVOKE ALL ON ALL TABLES IN SCHEMA public FROM %1").arg(role));
    SqlValues::exec(
        db,
        QStringLiteral("GRANT SELECT ON FILIAL, GRUPOPROJETO, OPERADOR, CLIENTE TO %1").arg(role));
}

// Firebird keeps users in the server's security database and roles and
// grants in each database, and refuses a login named as a role: the client
// logs in as the user clientRole with the role clientRole_R (Role= of the
// client's settings), which may read the lookup tables and nothing else.
void setUpFirebirdClient(QSqlDatabase &db, const DbSettings &settings, const QString &password)
{
    static const QRegularExpression identifier(QStringLiteral("^[a-z_][a-z0-9_]{0,28}$"));
    if (!identifier.match(settings.clientRole).hasMatch())
        fail(QStringLiteral("client role name \"%1\" is not a plain lower-case identifier of at "
                            "most 29 characters")
                 .arg(settings.clientRole));
    if (password.contains(QChar(0)))
        fail(QStringLiteral("the client role password holds a NUL character"));
    QString literal = password;
    literal.replace(u'\'', QStringLiteral("''"));
    const QString user = settings.clientRole.toUpper();
    const QString role = user + QStringLiteral("_R");
    SqlValues::exec(db,
                    QStringLiteral("CREATE OR ALTER USER %1 PASSWORD '%2' USING PLUGIN Srp")
                        .arg(user, literal));
    QSqlQuery exists(db);
    SqlValues::prepare(exists, QStringLiteral("SELECT 1 FROM RDB$ROLES WHERE RDB$ROLE_NAME = ?"));
    exists.addBindValue(role);
    SqlValues::exec(exists);
    if (!exists.next())
        SqlValues::exec(db, QStringLiteral("CREATE ROLE %1").arg(role));
    for (const char *table : { "FILIAL", "GRUPOPROJETO", "OPERADOR", "CLIENTE" })
        SqlValues::exec(
            db, QStringLiteral("GRANT SELECT ON %1 TO ROLE %2").arg(QLatin1String(table), role));
    SqlValues::exec(db, QStringLiteral("GRANT %1 TO USER %2").arg(role, user));
}

// Closes and unregisters its connection at the end of the scope, also when an exception is thrown.
// It must be declared before the QSqlDatabase handles that use the name, so that they are
// destroyed first and removeDatabase finds none in use.
struct ScopedConnection
{
    QString name;
    ~ScopedConnection()
    {
        if (QSqlDatabase::contains(name)) {
            QSqlDatabase::database(name, false).close();
            QSqlDatabase::removeDatabase(name);
        }
    }
};

} // namespace

QSqlDatabase openDatabase(const DbSettings &settings, const QString &connectionName)
{
    checkDriver(settings);
    return open(settings.driver, settings.path, settings.readerGroup, settings, connectionName);
}

QSqlDatabase openAuthDatabase(const DbSettings &settings, const QString &connectionName)
{
    checkDriver(settings);
    if (settings.driver == u"QSQLITE" && settings.authPath.isEmpty())
        fail(QStringLiteral("no SQLite password-hash file configured"));
    return open(settings.driver, settings.driver == u"QSQLITE" ? settings.authPath : settings.path,
                QString(), settings, connectionName);
}

namespace {

QSqlDatabase openForSchema(const DbSettings &settings, const QString &connectionName, bool auth,
                           bool create)
{
    if (auth && settings.driver == u"QSQLITE" && settings.authPath.isEmpty())
        fail(QStringLiteral("no SQLite password-hash file configured"));
    const bool sqliteAuth = auth && settings.driver == u"QSQLITE";
    const QString path = sqliteAuth ? settings.authPath : settings.path;
    QSqlDatabase db = open(settings.driver, path, sqliteAuth ? QString() : settings.readerGroup,
                           settings, connectionName, create ? Files::Create : Files::Existing);
    // An empty database is not this system's: a wrong path, or one "init"
    // never ran on.
    if (!create && db.tables().isEmpty())
        fail(settings.driver == u"QSQLITE"
                 ? QStringLiteral("O arquivo \"%1\" está vazio: não é um banco deste sistema. "
                                  "Confira database/path e database/authPath, ou crie o banco com "
                                  "\"appserver init\".")
                       .arg(path)
                 : QStringLiteral("O banco %1 \"%2\" está vazio: crie o esquema com "
                                  "\"appserver init\".")
                       .arg(settings.driver == u"QIBASE" ? QStringLiteral("Firebird")
                                                         : QStringLiteral("PostgreSQL"),
                            settings.name));
    return db;
}

} // namespace

void initDatabase(const DbSettings &settings, const InitOptions &options)
{
    checkDriver(settings);
    if (options.demo && options.demoPassword.isEmpty())
        fail(QStringLiteral("demo data needs the password of the demo operators"));
    if (options.projects < 0 || options.projects > DemoData::maxProjects)
        fail(QStringLiteral("demo size must be between 0 and %1 projects")
                 .arg(DemoData::maxProjects));
    const QString suffix = QUuid::createUuid().toString(QUuid::WithoutBraces);
    ScopedConnection mainConnection { QStringLiteral("mqa-init-main-") + suffix };
    ScopedConnection authConnection { QStringLiteral("mqa-init-auth-") + suffix };
    QSqlDatabase db = openForSchema(settings, mainConnection.name, false, options.create);
    // A database server keeps the hashes in the main database.
    const bool pg = settings.driver != u"QSQLITE";

    const auto log = [&options](const QString &line) {
        if (options.log)
            options.log(line);
    };
    Migrations::upgrade(db, Migrations::mainSchemaOf(db), log);
    if (pg && !options.clientPassword.isEmpty()) {
        if (!db.transaction())
            fail(
                QStringLiteral("cannot start the role transaction: %1").arg(db.lastError().text()));
        try {
            if (settings.driver == u"QIBASE")
                setUpFirebirdClient(db, settings, options.clientPassword);
            else
                setUpClientRole(db, settings, options.clientPassword);
            if (!db.commit())
                fail(
                    QStringLiteral("cannot commit the client role: %1").arg(db.lastError().text()));
        } catch (...) {
            db.rollback();
            throw;
        }
    }

    QSqlDatabase auth = db;
    if (!pg) {
        auth = openForSchema(settings, authConnection.name, true, options.create);
        Migrations::upgrade(auth, Migrations::Schema::SqliteAuth, log);
        // Files of an older installation may still be open to others; the
        // reader group reads the main file only.
        setGroupAndMode(settings.path, settings.readerGroup,
                        settings.readerGroup.isEmpty() ? 0600 : 0640);
        setGroupAndMode(settings.authPath, QString(), 0600);
    }
    if (options.demo) {
        DemoData::generate(db, auth, options);
        if (options.demoExtras)
            options.demoExtras(db);
    }
}

void requireCurrentSchema(const DbSettings &settings)
{
    checkDriver(settings);
    const QString suffix = QUuid::createUuid().toString(QUuid::WithoutBraces);
    ScopedConnection mainConnection { QStringLiteral("mqa-check-main-") + suffix };
    ScopedConnection authConnection { QStringLiteral("mqa-check-auth-") + suffix };
    QSqlDatabase db = openForSchema(settings, mainConnection.name, false, false);
    if (settings.driver != u"QSQLITE") {
        Migrations::requireCurrent(db, Migrations::mainSchemaOf(db));
        return;
    }
    Migrations::requireCurrent(db, Migrations::Schema::SqliteMain);
    QSqlDatabase auth = openForSchema(settings, authConnection.name, true, false);
    Migrations::requireCurrent(auth, Migrations::Schema::SqliteAuth);
}
