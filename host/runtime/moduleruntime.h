#pragma once

#include "hostruntime_global.h"
#include "packageinfo.h"

#include <QList>
#include <QString>

// A screen package loaded into the process and registered with the runtime.
struct HOSTRUNTIME_EXPORT TPackage
{
    QString name; // "Pkg_mqa08000"
    QString path;
    void *handle = nullptr;
    const TPackageInfoTable *infoTable = nullptr;
    TPackageProc initialize = nullptr;
    TPackageProc finalize = nullptr;
    TPackageProc iniProc = nullptr;
    TIniProcParamsProc iniProcParams = nullptr; // optional

    QStringList unitNames() const;
};

// Finds, loads and unloads screen packages. Everything runs on the UI thread.
// Packages are loaded with local symbol scope: a sibling that wants another
// package's unit-qualified names links against that package.
namespace ModuleRuntime {

// Where screen packages live; by default the "modules" folder beside the
// executable's "bin" folder.
HOSTRUNTIME_EXPORT void setModulesDir(const QString &dir);
HOSTRUNTIME_EXPORT QString modulesDir();

// "MQA08000" -> "Pkg_mqa08000". Throws Exception for a code that is not a
// screen code, so outside text never becomes part of a path.
HOSTRUNTIME_EXPORT QString packageNameForScreen(const QString &screenCode);
HOSTRUNTIME_EXPORT QString packageFileName(const QString &packageName); // libPkg_x.so

// Loads the package at path (once: a loaded package is returned as it is),
// registers it and runs its Initialize. Throws Exception with a Portuguese
// message when the file is missing or is not a screen package.
HOSTRUNTIME_EXPORT TPackage *LoadPackage(const QString &path);
// Runs Finalize, unregisters and unloads the package. Its forms must be
// freed first: their code goes with it.
HOSTRUNTIME_EXPORT void UnloadPackage(TPackage *package);
// At exit: Finalize of every package, latest loaded first. The code stays
// mapped until the process ends, since Qt may still hold its type data.
HOSTRUNTIME_EXPORT void FinalizeAll();

HOSTRUNTIME_EXPORT TPackage *FindPackage(const QString &name);
HOSTRUNTIME_EXPORT QList<TPackage *> LoadedPackages();

} // namespace ModuleRuntime

// Opens screen code: loads its package from the modules folder when needed,
// then runs its entry. With params, the package must export IniProcParams,
// which receives them (valid during the call) before it opens its screen;
// without, IniProcParams (with an empty array) or else IniProc runs.
HOSTRUNTIME_EXPORT void LoadBPL(const QString &code, const VariantArray &params = {});
