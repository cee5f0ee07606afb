/*
 * Turns stored values into derived ones: percentages rounded to two decimals, and hours as display
 * text. The functions keep no state; today is a parameter, so the caller fixes the date a delay is
 * measured at.
 */
#include "derived.h"

#include <filtercodes.h>

#include <cmath>

namespace Derived {

double round2(double v)
{
    const double r = std::round(v * 100.0) / 100.0;
    // Negative zero equals 0.0, so -0.001, which rounds to -0.0, comes back as plain 0.
    return r == 0.0 ? 0.0 : r; // no "-0"
}

bool projectOpen(QStringView situation)
{
    namespace Codigo = AnCritProj::Codigo;
    return situation == QStringView(Codigo::SitAndamento)
        || situation == QStringView(Codigo::SitPlanejamento)
        || situation == QStringView(Codigo::SitSuspenso);
}

double percentOf(std::optional<double> actual, std::optional<double> planned)
{
    const double a = actual.value_or(0.0);
    const double p = planned.value_or(0.0);
    if (p != 0.0)
        return round2(a / p * 100.0);
    // Without a plan there is no ratio: something spent counts as 100, nothing spent as 0.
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
    // A missing start or a span under one day counts as one day, which keeps the divisor positive:
    // three days late then gives 300. Finishing five days early on a ten-day plan gives -50.
    qint64 duration = plannedStart.isValid() ? plannedStart.daysTo(plannedEnd) : 0;
    if (duration < 1)
        duration = 1;
    return round2(double(plannedEnd.daysTo(end)) / double(duration) * 100.0);
}

QString hoursText(double hours)
{
    if (!std::isfinite(hours) || std::fabs(hours) > 1e12)
        return QString();
    // Rounding to whole minutes before splitting makes 1.999 hours "2:00 h", not "1:60 h".
    const double minutesTotal = std::round(std::fabs(hours) * 60.0);
    const qint64 h = qint64(minutesTotal / 60.0);
    const int m = int(minutesTotal - double(h) * 60.0);
    QString digits = QString::number(h);
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, u'.');
    const QString sign = hours < 0 && minutesTotal > 0 ? QStringLiteral("-") : QString();
    return QStringLiteral("%1%2:%3 h").arg(sign, digits).arg(m, 2, 10, QChar(u'0'));
}

} // namespace Derived
