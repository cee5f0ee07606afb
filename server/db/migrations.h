#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>

// Versioned schema: each database records the migrations applied to it in
// VERSAOESQUEMA. Migrations run in order, each in one transaction, and a
// database newer than this program is never touched.
namespace Migrations {

// The schemas a database file can hold: the main one of each dialect and
// SQLite's separate password-hash file.
enum class Schema { SqliteMain, SqliteAuth, Postgres, Firebird };

// The main schema of a connection's driver.
Schema mainSchemaOf(const QSqlDatabase &db);

// The statements of a schema file (';'-separated, "--" comment lines
// dropped); a ';' inside a $$-quoted body or a trigger's BEGIN ... END stays
// inside its statement.
QStringList statements(const QString &script);

// Highest version this program knows for the schema.
int latestVersion(Schema schema);
// Version recorded in the database; 0 for an empty database or one made
// before versioning (the first migration recognises such a database).
int currentVersion(QSqlDatabase &db);

// Applies every pending migration and returns how many ran; each applied
// one is reported through log. Throws std::runtime_error (for the log) on a
// database newer than this program or a failing migration, which is rolled
// back whole.
int upgrade(QSqlDatabase &db, Schema schema, const std::function<void(const QString &)> &log = {});

// Throws std::runtime_error unless the database is exactly at this
// program's version, saying whether to upgrade or to update the program.
void requireCurrent(QSqlDatabase &db, Schema schema);

} // namespace Migrations
