/*
 * Computes earned-value figures from a plan, its actual and earned amounts, and a date. The
 * earned() functions supply the earned amount from completion percentages; compute() then derives
 * the planned value, the indices and the forecasts from it. Missing or non-finite inputs pass
 * through as nullopt, except the actual amount, which counts as 0.
 */
#include "earnedvalue.h"

#include <cmath>

namespace EarnedValue {

namespace {

    std::optional<double> finite(std::optional<double> v)
    {
        return v && std::isfinite(*v) ? v : std::nullopt;
    }

    std::optional<double> ratio(std::optional<double> a, std::optional<double> b)
    {
        if (!a || !b || *b == 0.0)
            return std::nullopt;
        return finite(*a / *b);
    }

    std::optional<double> rounded(std::optional<double> v, double scale)
    {
        if (!v)
            return std::nullopt;
        const double r = std::round(*v * scale) / scale;
        return finite(r == 0.0 ? 0.0 : r);
    }

    std::optional<double> money(std::optional<double> v)
    {
        return rounded(v, 100.0);
    }

    // Indices keep four decimals, so a 0.9499 stays below a 0.95 threshold.
    std::optional<double> index(std::optional<double> v)
    {
        return rounded(v, 10000.0);
    }

    QDate forecastEnd(const Plan &plan, std::optional<double> spi)
    {
        if (plan.finished.isValid())
            return plan.finished;
        // An index of zero would put the end infinitely far away, so it gives no forecast.
        if (plan.closed || !spi || *spi <= 0.0 || !plan.start.isValid() || !plan.end.isValid()
            || plan.end < plan.start)
            return {};
        // The planned span is stretched by the schedule index: 100 days at 0.8 become 125 days
        // from the start.
        const double days = std::round(double(plan.start.daysTo(plan.end)) / *spi);
        // Beyond what a date cell can hold the forecast says nothing useful.
        static const qint64 last = QDate(9999, 12, 31).toJulianDay();
        // The limit is tested while days is still a double, because a tiny index can give a value
        // too large for qint64.
        if (!std::isfinite(days) || days > double(last - plan.start.toJulianDay()))
            return {};
        return plan.start.addDays(qint64(days));
    }

} // namespace

std::optional<double> elapsedShare(const QDate &start, const QDate &end, const QDate &today)
{
    if (!start.isValid() || !end.isValid() || end < start)
        return std::nullopt;
    if (today < start)
        return 0.0;
    // This also catches a start equal to the end, so the division below never has a zero span.
    if (today >= end)
        return 1.0;
    return double(start.daysTo(today)) / double(start.daysTo(end));
}

Figures compute(const Plan &plan, const QDate &today)
{
    Figures f;
    const std::optional<double> bac = finite(plan.budget);
    const double ac = finite(plan.actual).value_or(0.0);
    const std::optional<double> ev = finite(plan.earned);
    std::optional<double> pv;
    if (const auto share = elapsedShare(plan.start, plan.end, today); share && bac)
        pv = *bac * *share;
    const std::optional<double> cpi = ratio(ev, ac);
    const std::optional<double> spi = ratio(ev, pv);
    std::optional<double> eac;
    // The remaining work is priced at the cost efficiency so far. With a budget of 1000, 500 spent
    // and 400 earned, the index is 0.8, the rest costs 600 / 0.8 = 750, the estimate is 1250 and
    // the variance -250. With nothing spent or nothing earned there is no estimate.
    if (bac && ev)
        if (const auto rest = ratio(*bac - *ev, cpi))
            eac = ac + *rest;
    // Rounding waits until here, so the estimate and the forecast date come from the unrounded
    // indices.
    f.bac = money(bac);
    f.ac = money(ac);
    f.pv = money(pv);
    f.ev = money(ev);
    f.cpi = index(cpi);
    f.spi = index(spi);
    f.eac = money(eac);
    f.vac = bac && eac ? money(*bac - *eac) : std::nullopt;
    f.forecastEnd = forecastEnd(plan, spi);
    return f;
}

std::optional<double> earned(const Part &part)
{
    if (!part.completion)
        return std::nullopt;
    return finite(part.planned.value_or(0.0) * *part.completion / 100.0);
}

std::optional<double> earned(std::span<const Part> parts)
{
    if (parts.empty())
        return std::nullopt;
    double sum = 0.0;
    for (const Part &p : parts) {
        const auto e = earned(p);
        if (!e)
            return std::nullopt;
        sum += *e;
    }
    return finite(sum);
}

} // namespace EarnedValue
