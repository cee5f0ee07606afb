#pragma once

#include <QSqlDatabase>
#include <QString>

#include <functional>

// Where the server's data lives. SQLite keeps password hashes in a file of
// their own (authPath) that only the server opens; PostgreSQL and Firebird
// keep them in a table the read-only client role cannot read.
struct DbSettings
{
    QString driver = QStringLiteral("QSQLITE"); // "QSQLITE", "QPSQL" or "QIBASE" (Firebird)
    QString path; // SQLite: main database file
    QString authPath; // SQLite: password-hash file
    // SQLite: group whose members may read the main file (the desktops of a
    // one-machine install); empty: the owner alone. Never the hash file.
    QString readerGroup;
    QString host; // PostgreSQL, Firebird
    int port = 5432; // Firebird's is 3050
    QString name;
    QString user;
    QString password; // never logged
    QString clientRole = QStringLiteral("mqa_cliente"); // PostgreSQL read-only role for clients
    int clientConnectionLimit = 50; // connections the client role may hold at once
    int clientStatementTimeoutMs = 30'000; // longest statement of the client role
};

struct InitOptions
{
    // Makes the SQLite files (and their folders) that do not exist; false
    // (upgrade): the database must be there and be one of this system.
    bool create = true;
    bool demo = false; // fill with demo data
    int projects = 200; // demo size
    quint32 seed = 1;
    QString demoPassword; // password of every demo operator; required with demo
    QString
        clientPassword; // PostgreSQL: password of the read-only client role (empty: none created)
    std::function<void(const QString &)> log; // what the schema upgrade did
    // With demo: run on the filled database, for what the modules add to it
    // (the demo branch's dated analyses).
    std::function<void(QSqlDatabase &db)> demoExtras;
};

// This thread's connection under connectionName, opened on first use; a
// SQLite file must exist and be a database. Throws std::runtime_error with a
// message for the log when it cannot open.
QSqlDatabase openDatabase(const DbSettings &settings, const QString &connectionName);
// The connection that holds the password hashes (the main one on PostgreSQL).
QSqlDatabase openAuthDatabase(const DbSettings &settings, const QString &connectionName);
// Brings the schema to this program's version (creating it in an empty
// database, upgrading an older one; idempotent) and, with demo, adds the demo
// data. Throws on a database newer than this program.
void initDatabase(const DbSettings &settings, const InitOptions &options);
// Throws std::runtime_error unless the schema is at this program's version.
void requireCurrentSchema(const DbSettings &settings);
