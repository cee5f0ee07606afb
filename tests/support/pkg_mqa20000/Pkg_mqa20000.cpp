// Stands in for the sibling screen package MQA20000, which is not part of
// this system: it records what the module runtime asks of it.

#include "testmodulelog.h"

#include <packageinfo.h>

namespace {

void unitInitialization()
{
    Pkg_mqa20000_Log().events << QStringLiteral("unit init");
}

void unitFinalization()
{
    Pkg_mqa20000_Log().events << QStringLiteral("unit fini");
}

constexpr TPackageUnitEntry units[] = {
    { "Cli_mqa20000", &unitInitialization, &unitFinalization },
};
constexpr TPackageInfoTable packageInfo = { 1, units };

} // namespace

TestModuleLog &Pkg_mqa20000_Log()
{
    static TestModuleLog log;
    return log;
}

extern "C" {

Q_DECL_EXPORT void Initialize() noexcept
{
    Pkg_mqa20000_Log().events << QStringLiteral("Initialize");
    unitInitialization();
}

Q_DECL_EXPORT void Finalize() noexcept
{
    unitFinalization();
    Pkg_mqa20000_Log().events << QStringLiteral("Finalize");
}

Q_DECL_EXPORT const TPackageInfoTable *GetPackageInfoTable() noexcept
{
    return &packageInfo;
}

Q_DECL_EXPORT void IniProc() noexcept
{
    Pkg_mqa20000_Log().events << QStringLiteral("IniProc");
}

Q_DECL_EXPORT void IniProcParams(const VariantArray *params) noexcept
{
    Pkg_mqa20000_Log().events << QStringLiteral("IniProcParams");
    VariantArray copy;
    for (const Variant &p : *params)
        copy << p.deref();
    Pkg_mqa20000_Log().lastParams = copy;
}

} // extern "C"
