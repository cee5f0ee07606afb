#pragma once

#include "hostcore_global.h"

// Firebird's client library takes SIGINT and SIGTERM for itself: on either it
// breaks every connection from a thread of its own while the program goes
// on, and a program that stops on that signal exits with that thread still
// running (the leak checker of a sanitizer build can crash on it). Called
// before a Firebird connection is opened, this leaves both signals to the
// program, and has the library stop its threads at exit, before the exit
// handlers registered earlier run. Later calls do nothing; without the
// library installed nothing happens.
HOSTCORE_EXPORT void adoptFirebirdClient();
