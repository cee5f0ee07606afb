#pragma once

#include "remotedatamodule.h"

#include <QString>

#include <memory>

// The remote data modules the server hosts, by registered name. Filled
// before serving starts and only read afterwards, from every worker thread.
class ModuleRegistry
{
public:
    // Replaces a module registered under the same name.
    static void add(std::unique_ptr<RemoteDataModule> module);
    static RemoteDataModule *find(const QString &name);
};
