// The package unit: entry points the module runtime looks up by plain name,
// and the unit table whose initializations Initialize runs.

#include "Cli_mqa08000.h"
#include "Cli_mqa08010.h"
#include "Cli_mqa08100.h"

#include <application.h>
#include <packageinfo.h>

#include <array>

namespace {

// The host's application object must exist before any form unit acts.
void hostFormsInitialization()
{
    Application();
}

constexpr TPackageUnitEntry units[] = {
    { "hostforms", &hostFormsInitialization, nullptr },
    { "Cli_mqa08010", &Cli_mqa08010::Initialization, &Cli_mqa08010::Finalization },
    { "Cli_mqa08100", &Cli_mqa08100::Initialization, &Cli_mqa08100::Finalization },
    { "Cli_mqa08000", &Cli_mqa08000::Initialization, &Cli_mqa08000::Finalization },
};
constexpr int unitCount = int(std::size(units));
constexpr TPackageInfoTable packageInfo = { unitCount, units };

// A unit acts only on its first initialization and is finalized only when
// it was initialized, however often the host calls the entries.
std::array<bool, unitCount> initialized {};

} // namespace

extern "C" {

Q_DECL_EXPORT void Initialize() noexcept
{
    callGuarded([] {
        for (int i = 0; i < unitCount; ++i) {
            if (initialized[i])
                continue;
            if (units[i].initialization)
                units[i].initialization();
            initialized[i] = true;
        }
    });
}

Q_DECL_EXPORT void Finalize() noexcept
{
    callGuarded([] {
        for (int i = unitCount - 1; i >= 0; --i) {
            if (!initialized[i])
                continue;
            initialized[i] = false;
            if (units[i].finalization)
                units[i].finalization();
        }
    });
}

Q_DECL_EXPORT const TPackageInfoTable *GetPackageInfoTable() noexcept
{
    return &packageInfo;
}

Q_DECL_EXPORT void IniProc() noexcept
{
    callGuarded([] { Cli_mqa08000::CriaVisualizaProjeto(); });
}

} // extern "C"
