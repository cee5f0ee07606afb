#include "appmain.h"
#include "moduleregistry.h"
#include "rdmancritproj.h"
#include "rdmrelatorio.h"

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
    ModuleRegistry::add(std::make_unique<RdmAnCritProj>());
    ModuleRegistry::add(std::make_unique<RdmRelatorio>());
    return runAppServer(argc, argv);
}
