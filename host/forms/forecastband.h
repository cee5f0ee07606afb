#pragma once

#include "hostforms_global.h"

// Where an earned-value index turns red (below red) and green (from green);
// the shell sets them from its settings. User-interface thread only.
struct TForecastBand
{
    double red = 0.95;
    double green = 1.0;

    HOSTFORMS_EXPORT static void set(const TForecastBand &band);
    HOSTFORMS_EXPORT static const TForecastBand &current();
};
