#pragma once

#include <QDate>

#include <optional>
#include <span>

// Earned-value figures of a project or a service request at the analysis
// date, in money or in hours alike (docs/computed-columns.md, Forecasts).
// Every figure that would divide by zero or lacks an input is nullopt, so
// no inf or NaN ever reaches a packet.
namespace EarnedValue {

struct Plan
{
    std::optional<double> budget; // BAC: planned cost or effort
    std::optional<double> actual; // AC; missing counts as 0
    std::optional<double> earned; // EV, from earned() or the caller's own completion
    QDate start; // planned span
    QDate end;
    QDate finished; // real conclusion; valid: the forecast date is this one
    bool closed = false; // closed without a date (cancelled): no forecast date
};

struct Figures
{
    std::optional<double> bac, ac, pv, ev, cpi, spi, eac, vac;
    QDate forecastEnd; // invalid: unknown
};

// The elapsed share of the planned span on today, 0 before the start, 1 from
// the planned end on; nullopt without both dates or with an end before the
// start.
std::optional<double> elapsedShare(const QDate &start, const QDate &end, const QDate &today);

Figures compute(const Plan &plan, const QDate &today);

// One piece of work's part in a sum of earned value.
struct Part
{
    std::optional<double> planned; // missing counts as 0: nothing budgeted
    std::optional<double> completion; // percent, 0 to 100
};
// planned × completion / 100, nullopt when the completion is missing.
std::optional<double> earned(const Part &part);
// The sum over the parts; nullopt for no parts or when any completion is
// missing, since the unknown share could be anything.
std::optional<double> earned(std::span<const Part> parts);

} // namespace EarnedValue
