#pragma once

#include "database.h"

#include <QSqlDatabase>

// Deterministic demo data: the same seed and size give the same rows.
namespace DemoData {

constexpr int maxProjects = 1000000;
constexpr int branchCount = 8;
// The first manager of branch 0001; the first project is his.
inline constexpr const char *firstManager = "GER0001-001";

// How the project tables are written: COPY into tables whose keys and
// indexes are built after the rows where the driver allows it (PostgreSQL),
// or multi-row INSERTs everywhere (the slower reference path). Both end in
// the same rows and the same catalog.
enum class Load { Bulk, Insert };

// Fills an empty database in one transaction per connection; refuses one that
// already holds branches. Throws std::runtime_error with a message for the log.
void generate(QSqlDatabase &db, QSqlDatabase &auth, const InitOptions &options,
              Load load = Load::Bulk);

} // namespace DemoData
