#pragma once

#include "hostdb_global.h"

#include <QString>

class QSettings;

// Where the client reads its lookup tables. The client only ever reads:
// SQLite files are opened read-only, PostgreSQL is reached as the read-only
// client role in read-only sessions, Firebird (QIBASE) as a user whose role
// may only read the lookup tables.
struct HOSTDB_EXPORT DbConnectionSettings
{
    QString driver = QStringLiteral("QSQLITE"); // a Qt SQL driver name
    QString path; // SQLite: the database file
    QString host; // server drivers
    int port = 5432; // fromSettings: 3050 for QIBASE without a Port key
    QString name; // database name
    QString user;
    QString password; // never logged, never shown
    bool readOnly = true;
    int connectTimeout = 10; // seconds

    bool isSqlite() const { return driver == QLatin1String("QSQLITE"); }
    bool isFirebird() const { return driver == QLatin1String("QIBASE"); }
    // Firebird: the SQL role the session takes (Role=); empty: none.
    QString role;

    // Keys of group "Database": Driver, Path, Host, Port, Name, User,
    // Password, Role, ConnectTimeout. Missing keys keep their defaults.
    static DbConnectionSettings fromSettings(QSettings &settings,
                                             const QString &group = QStringLiteral("Database"));
    // A PostgreSQL connection in libpq keyword form
    // ("host=127.0.0.1 port=5432 user=u password='p w' dbname=d").
    // Throws EDatabaseError for text it cannot read.
    static DbConnectionSettings fromConnectionString(const QString &conninfo);

    // Names the database for messages and logs; never the password.
    QString describe() const;
};
