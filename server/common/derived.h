#pragma once

#include <QAnyStringView>
#include <QDate>
#include <QLatin1StringView>
#include <QString>
#include <QStringView>

#include <optional>

// Columns the server computes from the stored figures (docs/computed-columns.md).
namespace Derived {

double round2(double v);

// actual / planned * 100, to two decimals. Without a plan (0 or missing):
// 100 when something was spent, else 0. A missing actual counts as 0.
double percentOf(std::optional<double> actual, std::optional<double> planned);

// Whether a project of that situation is open: in progress, planned or
// suspended. Its delay runs on to today.
bool projectOpen(QAnyStringView situation);

// Delay as a share of the planned duration, in percent to two decimals:
// (finish - planned end) / (planned end - planned start) * 100, the duration
// at least one day. The finish is the actual end; while the work is open
// and past its planned end it is today, and an open piece of work not yet
// past its planned end is on time (0). Nothing (nullopt) without a planned
// end, or for work that closed without an end date (cancelled).
std::optional<double> delayPercent(const QDate &plannedStart, const QDate &plannedEnd,
                                   const QDate &finished, bool open, const QDate &today);

// Hours as the grids show them: "1.250:30 h" (hours with the thousands
// separator, minutes rounded).
QString hoursText(double hours);
// The same in buffer, which the text is a view of; empty for no number.
QLatin1StringView hoursText(double hours, char (&buffer)[32]);

} // namespace Derived
