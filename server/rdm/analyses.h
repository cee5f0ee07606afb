#pragma once

#include "database.h"

#include <QDate>
#include <QSqlDatabase>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

// Dated analyses of a branch (docs/computed-columns.md, Dated analyses): the
// figures of every project on one day, recorded once and never changed.
namespace Analyses {

// One project on the analysis date, as an analysis keeps it.
struct ProjectFigures
{
    QString project;
    QString name;
    QString situation;
    QDate opened; // not kept: the demo history reads it
    QDate plannedStart, plannedEnd, finished, forecastEnd;
    std::optional<double> delay; // percent, as the project list's
    std::optional<double> plannedEffort, actualEffort, plannedCost, actualCost;
    std::optional<double> costRatio, effortRatio; // percent
    std::optional<double> pv, ev, cpi, spi, eac, vac; // in money
};

// Every project of the branch on today, in code order; throws Rdm::DbFailure.
std::vector<ProjectFigures> compute(QSqlDatabase &db, const QString &branch, const QDate &today);

// The branch's own indices: the sums of EV over the sums of AC and of PV of
// the projects whose EV is known.
struct BranchIndices
{
    std::optional<double> cpi, spi;
};
BranchIndices branchIndices(const std::vector<ProjectFigures> &projects);

struct Taken
{
    int number = 0; // NRANALISE of the new analysis
    int projects = 0;
    int removed = 0; // analyses past the retention period, deleted
};

// Records the branch's analysis of today, numbered after its last one, and
// deletes its analyses dated more than retentionMonths before today (0 keeps
// every one), all in one transaction. operatorCode is empty for the command
// line. adjust, when given, changes each project's figures before they are
// stored, or leaves the project out by returning false (the demo data's
// history). Throws Rdm::DbFailure or Rdm::Refusal.
Taken take(QSqlDatabase &db, const QString &branch, const QDate &today,
           const QString &operatorCode, int retentionMonths,
           const std::function<bool(ProjectFigures &)> &adjust = {});

// A year of monthly analyses of the demo branch before today, in which some
// projects get worse, some better and the newer ones are not there yet.
// Throws std::runtime_error for the log.
void demoHistory(QSqlDatabase &db, const QString &branch, const QDate &today);

// "appserver snapshot": take() on a connection of its own, as of today;
// throws std::runtime_error with the message for the log.
Taken takeFromCommandLine(const DbSettings &settings, const QString &branch, int retentionMonths);

// Whether the operator manages a project of the branch: the one who may
// record its analysis.
bool managesBranch(QSqlDatabase &db, const QString &operatorCode, const QString &branch);

} // namespace Analyses
