// The application server with the tests' module registered beside the real
// one; everything else is the server's own code.
#include "appmain.h"
#include "moduleregistry.h"
#include "rdmancritproj.h"
#include "testmodule.h"

int main(int argc, char **argv)
{
    ModuleRegistry::add(std::make_unique<TestModule>());
    ModuleRegistry::add(std::make_unique<RdmAnCritProj>());
    return runAppServer(argc, argv, SchemaPolicy::Unmanaged);
}
