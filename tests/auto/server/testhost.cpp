// The application server with the tests' module registered in place of the
// real one; everything else is the server's own code.
#include "appmain.h"
#include "moduleregistry.h"
#include "testmodule.h"

int main(int argc, char **argv)
{
    ModuleRegistry::add(std::make_unique<TestModule>());
    return runAppServer(argc, argv, SchemaPolicy::Unmanaged);
}
