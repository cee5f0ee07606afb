/*
 * Keeps the modules in one process-wide map, created on first use, that owns them; a pointer from
 * find() stays valid until its name is registered again.
 */
#include "moduleregistry.h"

#include <map>

namespace {

std::map<QString, std::unique_ptr<RemoteDataModule>> &modules()
{
    static std::map<QString, std::unique_ptr<RemoteDataModule>> m;
    return m;
}

} // namespace

void ModuleRegistry::add(std::unique_ptr<RemoteDataModule> module)
{
    if (!module)
        return;
    const QString name = module->name();
    modules()[name] = std::move(module);
}

RemoteDataModule *ModuleRegistry::find(const QString &name)
{
    const auto it = modules().find(name);
    return it == modules().end() ? nullptr : it->second.get();
}
