/*
 * Holds one program-wide pair of index limits that set replaces and current reads.
 */
#include "forecastband.h"

namespace {
TForecastBand &band()
{
    static TForecastBand b;
    return b;
}
} // namespace

void TForecastBand::set(const TForecastBand &b)
{
    band() = b;
}

const TForecastBand &TForecastBand::current()
{
    return band();
}
