#pragma once

// The schema files of server/schema, compiled in.
namespace SchemaSql {
extern const char *const sqlite;
extern const char *const sqliteAuth;
extern const char *const postgresql;
} // namespace SchemaSql
