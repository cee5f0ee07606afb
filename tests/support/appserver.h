#pragma once

// The real application server of this build as a child process, for the
// tests and benchmarks that talk to it: a fresh demo database (a SQLite pair
// in a temporary folder, or a database of its own on the PostgreSQL server of
// MQA_TEST_PG), "appserver init --demo", then serving on a free loopback port.

#include "serverprocess.h"

#include <dbsettings.h>

#include <QByteArray>
#include <QHash>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class AppServer
{
public:
    AppServer() = default;
    AppServer(const AppServer &) = delete;
    AppServer &operator=(const AppServer &) = delete;
    ~AppServer() { stop(); }

    static QString binary(); // the appserver of this build

    // Extra "key=value" lines of the server's [limits] group; set before start.
    void setLimits(const QStringList &limits) { m_limits = limits; }
    // Serve TLS only, with this certificate and key (PEM files); set before start.
    void setTls(const QString &certificate, const QString &key)
    {
        m_tlsCertificate = certificate;
        m_tlsKey = key;
    }

    // driver "QSQLITE" or "QPSQL" (pgText: a libpq-style connection to the
    // PostgreSQL server to use); projects: the demo data's size. Returns what
    // went wrong, empty on success.
    QString start(const QString &driver = QStringLiteral("QSQLITE"), const QString &pgText = {},
                  int projects = 40);
    // Stops the server and drops a PostgreSQL or Firebird database it made.
    void stop();

    QString host() const { return m_host; }
    int port() const { return m_port; } // 0 until it serves
    qint64 processId() const { return m_server.processId(); }
    QString driver() const { return m_driver; }
    QString password() const { return m_password; } // of every demo operator
    // An active operator who manages the most projects, so that the screen
    // has something to show; empty when there is none.
    QString operatorCode() const;
    // Logs that operator in and makes it the session of this process, as the
    // shell does after its login (TNetSession). Throws the
    // login's error.
    void logIn() const;

    // The server's database as the client reads it (read-only).
    DbConnectionSettings clientDatabase() const;
    QString databasePath() const { return path(QStringLiteral("mqa.db")); } // SQLite: the main file
    // PostgreSQL or Firebird (pgText from MQA_TEST_FB): host, port, user, password, dbname
    QHash<QString, QString> pg() const { return m_pg; }
    // An open connection of that name to the server's database (SQLite read-only),
    // for reading the fixture's facts; closed before the database is dropped.
    QSqlDatabase database(const QString &connectionName) const;

    QString logPath() const { return path(QStringLiteral("appserver.log")); } // the server's stderr
    // Files of the fixture's temporary folder, readable by their owner only.
    QString path(const QString &name) const { return m_dir.filePath(name); }
    bool writeFile(const QString &name, const QByteArray &content) const;

private:
    QString createPgDatabase(const QString &pgText);
    QString createFbDatabase(const QString &fbText);
    void dropPgDatabase();

    QTemporaryDir m_dir;
    ServerProcess m_server;
    QStringList m_limits;
    QString m_tlsCertificate;
    QString m_tlsKey;
    QString m_driver;
    QString m_host = QStringLiteral("127.0.0.1");
    int m_port = 0;
    QString m_password;
    mutable QString m_operator;
    QHash<QString, QString> m_pg; // the test's own database
    QHash<QString, QString> m_pgAdmin; // the server as MQA_TEST_PG names it
    QString m_pgDatabase; // made by createPgDatabase, dropped by stop
    QString m_fbDatabase; // made by createFbDatabase, dropped by stop
    mutable QStringList m_connections;
};
