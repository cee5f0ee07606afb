#include "routines.h"

#include "decimal_p.h"

#include <algorithm>
#include <cmath>

bool EmptyString(const QString &s)
{
    for (QChar c : s) {
        if (!c.isSpace())
            return false;
    }
    return true;
}

QString Ajusta(const QString &s, int n)
{
    if (s.size() >= n)
        return s;
    return QString(n - s.size(), u'0') + s;
}

double RoundDec(double x, int d)
{
    if (!std::isfinite(x))
        return x;
    HostCore::Decimal dec = HostCore::Decimal::shortest(x);
    // Beyond a double's 17 digits and 308 exponent nothing changes.
    dec.roundAt(std::clamp(d, -400, 400));
    return dec.toDouble(); // a zero result is +0, never -0
}
