/*
 * Computes percentages, delays and hours as text from stored figures. Both percentage functions
 * finish in round2(), so a computed quotient has two decimals and no negative zero. Nothing is
 * kept between calls, and today's date comes from the caller.
 */
#include "derived.h"

#include <filtercodes.h>

#include <cmath>
#include <iterator>

namespace Derived {

double round2(double v)
{
    const double r = std::round(v * 100.0) / 100.0;
    return r == 0.0 ? 0.0 : r; // no "-0"
}

bool projectOpen(QAnyStringView situation)
{
    namespace Codigo = AnCritProj::Codigo;
    return situation == QAnyStringView(Codigo::SitAndamento)
        || situation == QAnyStringView(Codigo::SitPlanejamento)
        || situation == QAnyStringView(Codigo::SitSuspenso);
}

// 30 spent of 40 planned gives 75; 5 spent without a plan gives 100.
double percentOf(std::optional<double> actual, std::optional<double> planned)
{
    const double a = actual.value_or(0.0);
    const double p = planned.value_or(0.0);
    if (p != 0.0)
        return round2(a / p * 100.0);
    return a != 0.0 ? 100.0 : 0.0;
}

std::optional<double> delayPercent(const QDate &plannedStart, const QDate &plannedEnd,
                                   const QDate &finished, bool open, const QDate &today)
{
    if (!plannedEnd.isValid())
        return std::nullopt;
    QDate end = finished;
    if (!end.isValid()) {
        if (!open)
            return std::nullopt;
        if (today <= plannedEnd)
            return 0.0;
        end = today;
    }
    // A missing start, or one not before the planned end, counts as one day, which also keeps the
    // division off zero.
    qint64 duration = plannedStart.isValid() ? plannedStart.daysTo(plannedEnd) : 0;
    if (duration < 1)
        duration = 1;
    // A 10-day plan finished 2 days late gives 2 / 10 * 100 = 20; an early finish gives a negative
    // percentage.
    return round2(double(plannedEnd.daysTo(end)) / double(duration) * 100.0);
}

// Written from the right by hand: this runs twice per row of a large answer,
// and QString::arg took a quarter of the call's time.
QLatin1StringView hoursText(double hours, char (&buffer)[32])
{
    // The limit keeps the text inside the buffer: 13 digits, 4 separators, 5 fixed characters and
    // a sign make 23.
    if (!std::isfinite(hours) || std::fabs(hours) > 1e12)
        return {};
    // Rounding the total first carries into the hour: 1.9999 hours is 119.994 minutes, so 120,
    // shown as "2:00 h".
    const double minutesTotal = std::round(std::fabs(hours) * 60.0);
    qint64 h = qint64(minutesTotal / 60.0);
    const int m = int(minutesTotal - double(h) * 60.0);
    qsizetype at = std::size(buffer);
    for (const char c : { 'h', ' ', char('0' + m % 10), char('0' + m / 10), ':' })
        buffer[--at] = c;
    for (int digits = 0; digits == 0 || h > 0; ++digits, h /= 10) {
        if (digits > 0 && digits % 3 == 0)
            buffer[--at] = '.';
        buffer[--at] = char('0' + h % 10);
    }
    if (hours < 0 && minutesTotal > 0)
        buffer[--at] = '-';
    return QLatin1StringView(buffer + at, qsizetype(std::size(buffer)) - at);
}

QString hoursText(double hours)
{
    char buffer[32];
    return QString(hoursText(hours, buffer));
}

} // namespace Derived
