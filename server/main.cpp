#include "analyses.h"
#include "appmain.h"
#include "moduleregistry.h"
#include "rdmancritproj.h"
#include "rdmrelatorio.h"
#include "requestlog.h"

#include <sqlite3.h>

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

int main(int argc, char **argv)
{
    // Without TZ, glibc re-reads /etc/localtime under a global lock on every
    // local-time conversion, which serialises the workers' date handling.
    if (!std::getenv("TZ")) {
        setenv("TZ", ":/etc/localtime", 0);
        tzset();
    }
    // SQLite's memory statistics take one process-wide mutex on every
    // allocation, and the driver allocates for every text cell it reads:
    // off before any connection opens, as the workers would queue on it.
    if (sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) != SQLITE_OK)
        std::fprintf(stderr, "appserver: SQLite memory statistics stay on\n");
    // A reply of a few thousand rows is a buffer of a megabyte or two. By
    // default glibc maps each such buffer afresh and gives its pages back when
    // it is freed, so every request paid the page faults again; the workers
    // keep them instead, up to these bounds.
    mallopt(M_MMAP_THRESHOLD, 8 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 32 * 1024 * 1024);
    auto analysis = std::make_unique<RdmAnCritProj>();
    ModuleHooks hooks;
    hooks.configure = [module = analysis.get()](const ServerSettings &settings) {
        module->setRetentionMonths(settings.analysisRetentionMonths);
    };
    hooks.snapshot = [](const ServerSettings &settings, const QString &branch) {
        const Analyses::Taken taken = Analyses::takeFromCommandLine(
            settings.db, branch, settings.analysisRetentionMonths);
        RequestLog::message(QStringLiteral("analysis %1 of branch %2 recorded: %3 projects, %4 "
                                           "older analyses removed")
                                .arg(taken.number)
                                .arg(branch)
                                .arg(taken.projects)
                                .arg(taken.removed));
    };
    hooks.demoExtras = [](QSqlDatabase &db) {
        Analyses::demoHistory(db, QStringLiteral("0001"), QDate::currentDate());
    };
    ModuleRegistry::add(std::move(analysis));
    ModuleRegistry::add(std::make_unique<RdmRelatorio>());
    return runAppServer(argc, argv, SchemaPolicy::Versioned, hooks);
}
