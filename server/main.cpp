#include "appmain.h"
#include "moduleregistry.h"
#include "rdmancritproj.h"

int main(int argc, char **argv)
{
    ModuleRegistry::add(std::make_unique<RdmAnCritProj>());
    return runAppServer(argc, argv);
}
