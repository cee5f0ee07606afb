#pragma once

// The appserver command line:
//   appserver [--config FILE] [--listen ADDR] [--port N] [--workers N] [--secret-file F]
//   appserver init [--config FILE] [--demo] [--projects N] [--seed S]
//                  [--demo-password-file F] [--client-password-file F]
//   appserver upgrade [--config FILE]
// Register the remote data modules (ModuleRegistry::add) before calling it.
// Versioned: serving needs the database at this program's schema version
// (upgraded at start only with database/autoUpgrade); Unmanaged: the tables
// are the caller's business (the HTTP layer's own test host).
enum class SchemaPolicy { Versioned, Unmanaged };
int runAppServer(int argc, char **argv, SchemaPolicy schema = SchemaPolicy::Versioned);
