/*
 * Opens screen modules, which are shared libraries, and runs them. LoadBPL turns a screen code
 * into a package name, takes the package from the list of loaded ones or has LoadPackage open its
 * file, then calls its entry procedure. The list in RuntimeState owns the packages and keeps load
 * order, which FinalizeAll follows backwards. Nothing here locks that list.
 */
#include "moduleruntime.h"
#include "runtimelog_p.h"

#include <errors.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <dlfcn.h>

#include <memory>
#include <vector>

namespace {

struct RuntimeState
{
    QString modulesDir;
    std::vector<std::unique_ptr<TPackage>> packages; // load order
};

// A local static is built on first use, so it is ready even for calls made while other statics are
// being set up.
RuntimeState &state()
{
    static RuntimeState s;
    return s;
}

// Gives null for a name the library lacks; the caller decides which names it cannot do without.
template<typename Fn> Fn resolve(void *handle, const char *name)
{
    return reinterpret_cast<Fn>(dlsym(handle, name));
}

QString canonical(const QString &path)
{
    // Resolving links lets two paths to one file compare equal. A missing file has no canonical
    // path, so the absolute one is used and can still be named in the log.
    const QString c = QFileInfo(path).canonicalFilePath();
    return c.isEmpty() ? QFileInfo(path).absoluteFilePath() : c;
}

// The person reads the screen's code; the file and the loader's reason go
// to the log, since a path means nothing to a project manager.
QString screenOfFile(const QString &file)
{
    // libPkg_mqa081.so becomes Pkg_mqa081 and then MQA081.
    QString name = QFileInfo(file).completeBaseName();
    if (name.startsWith(QLatin1String("lib")))
        name.remove(0, 3);
    if (name.startsWith(QLatin1String("Pkg_")))
        return name.mid(4).toUpper();
    return name.toUpper();
}

[[noreturn]] void screenFault(const QString &file, const char *logged, const QString &problem)
{
    qCWarning(lcHostRuntime, "%s: %s", qPrintable(file), logged);
    throw Exception(QStringLiteral("A tela %1 %2 Verifique a instalação do sistema.")
                        .arg(screenOfFile(file), problem));
}

} // namespace

QStringList TPackage::unitNames() const
{
    QStringList names;
    if (infoTable) {
        for (int i = 0; i < infoTable->unitCount; ++i)
            names << QString::fromUtf8(infoTable->units[i].name);
    }
    return names;
}

namespace ModuleRuntime {

void setModulesDir(const QString &dir)
{
    state().modulesDir = dir;
}

QString modulesDir()
{
    if (!state().modulesDir.isEmpty())
        return state().modulesDir;
    // With the program in /opt/app/bin this gives /opt/app/modules.
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../modules"));
}

QString packageNameForScreen(const QString &screenCode)
{
    // Three letters and two to six digits. As the code becomes part of a file name, this also
    // keeps out separators and dots that would lead to another folder.
    static const QRegularExpression code(QStringLiteral("^[A-Za-z]{3}[0-9]{2,6}$"));
    const QString trimmed = screenCode.trimmed();
    if (!code.match(trimmed).hasMatch())
        throw Exception(
            QStringLiteral("Código de tela inválido: \"%1\".").arg(screenCode.left(40)));
    return QStringLiteral("Pkg_") + trimmed.toLower();
}

QString packageFileName(const QString &packageName)
{
    return QStringLiteral("lib%1.so").arg(packageName);
}

TPackage *FindPackage(const QString &name)
{
    for (const auto &p : state().packages) {
        if (p->name == name)
            return p.get();
    }
    return nullptr;
}

QList<TPackage *> LoadedPackages()
{
    QList<TPackage *> list;
    for (const auto &p : state().packages)
        list << p.get();
    return list;
}

TPackage *LoadPackage(const QString &path)
{
    const QString file = canonical(path);
    // A file already open is returned as it is, so Initialize does not run twice.
    for (const auto &p : state().packages) {
        if (p->path == file)
            return p.get();
    }
    if (!QFileInfo(file).isFile())
        screenFault(file, "no such file", QStringLiteral("não está instalada."));

    // RTLD_NOW makes an unresolved symbol fail here and not in the middle of a screen's work.
    // RTLD_LOCAL keeps a module's symbols from serving modules opened later.
    void *handle = dlopen(QFile::encodeName(file).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        screenFault(file, dlerror(),
                    QStringLiteral("não pôde ser aberta: o módulo instalado está danificado."));

    auto package = std::make_unique<TPackage>();
    package->path = file;
    package->handle = handle;
    QString name = QFileInfo(file).completeBaseName();
    if (name.startsWith(QLatin1String("lib")))
        name.remove(0, 3);
    package->name = name;
    package->initialize = resolve<TPackageProc>(handle, "Initialize");
    package->finalize = resolve<TPackageProc>(handle, "Finalize");
    package->iniProc = resolve<TPackageProc>(handle, "IniProc");
    package->iniProcParams = resolve<TIniProcParamsProc>(handle, "IniProcParams");
    auto table = resolve<TGetPackageInfoTableProc>(handle, "GetPackageInfoTable");
    // IniProcParams is not required: a screen without it simply takes no parameters, which LoadBPL
    // checks.
    if (!package->initialize || !package->finalize || !package->iniProc || !table) {
        dlclose(handle);
        screenFault(file, "no package entry points",
                    QStringLiteral("não pôde ser aberta: o módulo instalado não é um "
                                   "módulo de tela."));
    }
    package->infoTable = table();

    // The package is listed before Initialize runs, so a lookup made from there finds it. The
    // pointer stays valid when the vector grows, because only the unique_ptr moves.
    TPackage *registered = package.get();
    state().packages.push_back(std::move(package));
    registered->initialize();
    return registered;
}

void UnloadPackage(TPackage *package)
{
    auto &packages = state().packages;
    for (auto it = packages.begin(); it != packages.end(); ++it) {
        if (it->get() != package)
            continue;
        // Taken off the list first, so Finalize may change the list without harming this loop.
        // dlclose comes last because finalize is code inside the library. A pointer that is not
        // listed is ignored.
        std::unique_ptr<TPackage> owned = std::move(*it);
        packages.erase(it);
        owned->finalize();
        dlclose(owned->handle);
        return;
    }
}

void FinalizeAll()
{
    auto &packages = state().packages;
    // Last loaded goes first, so a package can still use those loaded before it. The libraries are
    // not closed here.
    while (!packages.empty()) {
        std::unique_ptr<TPackage> last = std::move(packages.back());
        packages.pop_back();
        last->finalize();
    }
}

} // namespace ModuleRuntime

void LoadBPL(const QString &code, const VariantArray &params)
{
    const QString name = ModuleRuntime::packageNameForScreen(code);
    TPackage *package = ModuleRuntime::FindPackage(name);
    if (!package) {
        const QString file
            = QDir(ModuleRuntime::modulesDir()).filePath(ModuleRuntime::packageFileName(name));
        package = ModuleRuntime::LoadPackage(file);
    }
    // A screen with IniProcParams gets the array even when it is empty. One without it refuses
    // parameters, and stays loaded after the exception.
    if (package->iniProcParams) {
        package->iniProcParams(&params);
    } else if (params.isEmpty()) {
        package->iniProc();
    } else {
        throw Exception(
            QStringLiteral("A tela %1 não recebe parâmetros.").arg(code.trimmed().toUpper()));
    }
}
