#pragma once

#include <variant.h>

// The binary contract between the module loader and a screen package. A
// package exports, under these plain names:
//   Initialize, Finalize, IniProc   void() noexcept
//   GetPackageInfoTable             const TPackageInfoTable *() noexcept
// and, when its screen takes parameters from LoadBPL:
//   IniProcParams                   void(const VariantArray *params) noexcept
// Entry points never throw: a package reports its own errors to the
// application's error handling.
extern "C" {

typedef void (*TUnitProc)();

// One unit of the package: its initialization and finalization parts, either
// may be null. Initialize runs them in table order, Finalize in reverse.
struct TPackageUnitEntry
{
    const char *name;
    TUnitProc initialization;
    TUnitProc finalization;
};

struct TPackageInfoTable
{
    int unitCount;
    const TPackageUnitEntry *units;
};

typedef void (*TPackageProc)() noexcept;
typedef const TPackageInfoTable *(*TGetPackageInfoTableProc)() noexcept;
typedef void (*TIniProcParamsProc)(const VariantArray *params) noexcept;
}
