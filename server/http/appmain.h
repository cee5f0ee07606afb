#pragma once

#include "settings.h"

#include <QSqlDatabase>
#include <QString>

#include <functional>

// The appserver command line:
//   appserver [--config FILE] [--listen ADDR] [--port N] [--workers N] [--secret-file F]
//   appserver init [--config FILE] [--demo] [--projects N] [--seed S]
//                  [--demo-password-file F] [--client-password-file F]
//   appserver upgrade [--config FILE]
//   appserver snapshot --branch FILIAL [--config FILE]
// Register the remote data modules (ModuleRegistry::add) before calling it.
// Versioned: serving needs the database at this program's schema version
// (upgraded at start only with database/autoUpgrade); Unmanaged: the tables
// are the caller's business (the HTTP layer's own test host).
enum class SchemaPolicy { Versioned, Unmanaged };

// What the registered modules add to the server's commands; any may be empty.
struct ModuleHooks
{
    // The loaded settings, before the server serves.
    std::function<void(const ServerSettings &)> configure;
    // "appserver snapshot": records the branch's analysis of today; throws
    // std::runtime_error with the message for the log.
    std::function<void(const ServerSettings &, const QString &branch)> snapshot;
    // "init --demo": more demo data on the filled database.
    std::function<void(QSqlDatabase &db)> demoExtras;
};

int runAppServer(int argc, char **argv, SchemaPolicy schema = SchemaPolicy::Versioned,
                 const ModuleHooks &hooks = {});
