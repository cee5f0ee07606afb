#pragma once

// The migration files of server/schema, compiled in, in version order.
namespace SchemaSql {

struct Migration
{
    int version;
    const char *name;
    const char *sql;
};

extern const Migration sqlite[];
extern const int sqliteCount;
extern const Migration sqliteAuth[];
extern const int sqliteAuthCount;
extern const Migration postgresql[];
extern const int postgresqlCount;
extern const Migration firebird[];
extern const int firebirdCount;

} // namespace SchemaSql
