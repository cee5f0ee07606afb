#include "appmain.h"
#include "moduleregistry.h"
#include "rdmancritproj.h"
#include "rdmrelatorio.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

int main(int argc, char **argv)
{
    // Without TZ, glibc re-reads /etc/localtime under a global lock on every
    // local-time conversion, which serialises the workers' date handling.
    if (!std::getenv("TZ")) {
        setenv("TZ", ":/etc/localtime", 0);
        tzset();
    }
    // SQLite's memory statistics take one process-wide mutex on every
    // allocation, and the driver allocates for every text cell it reads:
    // off before any connection opens, as the workers would queue on it.
    if (sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) != SQLITE_OK)
        std::fprintf(stderr, "appserver: SQLite memory statistics stay on\n");
    ModuleRegistry::add(std::make_unique<RdmAnCritProj>());
    ModuleRegistry::add(std::make_unique<RdmRelatorio>());
    return runAppServer(argc, argv);
}
