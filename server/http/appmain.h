#pragma once

// The appserver command line:
//   appserver [--config FILE] [--listen ADDR] [--port N] [--workers N] [--secret-file F]
//   appserver init [--config FILE] [--demo] [--projects N] [--seed S]
//                  [--demo-password-file F] [--client-password-file F]
// Register the remote data modules (ModuleRegistry::add) before calling it.
int runAppServer(int argc, char **argv);
