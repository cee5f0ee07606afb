#pragma once

#include "hostcore_global.h"

#include <QString>

// True for empty or blank text.
HOSTCORE_EXPORT bool EmptyString(const QString &s);
// s filled on the left with "0" to n characters (longer text is kept whole).
HOSTCORE_EXPORT QString Ajusta(const QString &s, int n);
// x rounded half away from zero to d decimal places, on the shortest decimal
// text of x, so 0.005 -> 0.01, 1.005 -> 1.01 and 0.004 -> 0.00.
HOSTCORE_EXPORT double RoundDec(double x, int d);
