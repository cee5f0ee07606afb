#include "pgbinary.h"

#include <QtEndian>

#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace PgBinary {

namespace {

    // pg_type's OIDs, fixed since the catalog's first releases.
    enum Oid : unsigned {
        Int8Oid = 20,
        Int2Oid = 21,
        Int4Oid = 23,
        TextOid = 25,
        Float8Oid = 701,
        BpcharOid = 1042,
        VarcharOid = 1043,
        DateOid = 1082,
        TimestampOid = 1114,
        NumericOid = 1700,
    };

    // Julian days of 2000-01-01, 0001-01-01 and 9999-12-31 (proleptic
    // Gregorian, as QDate counts).
    constexpr qint64 epochDay = 2451545;
    constexpr qint64 firstDay = 1721426;
    constexpr qint64 lastDay = 5373484;
    constexpr qint64 usecsPerDay = 86400LL * 1000000;

    constexpr double powers[]
        = { 1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
            1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22 };

    quint16 u16(const char *p)
    {
        return qFromBigEndian<quint16>(p);
    }

    // Longer digits or far from 1: as decimal text, which the library parses
    // correctly rounded too.
    std::optional<double> viaText(const char *digits, int count, int exponent)
    {
        std::string text;
        text.reserve(size_t(4 * count + 8));
        for (int i = 0; i < count; ++i) {
            const int g = u16(digits + 2 * i);
            if (g > 9999)
                return std::nullopt;
            text += char('0' + g / 1000);
            text += char('0' + g / 100 % 10);
            text += char('0' + g / 10 % 10);
            text += char('0' + g % 10);
        }
        text += 'e';
        text += std::to_string(exponent);
        double d = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
        if (ec != std::errc() || end != text.data() + text.size())
            return std::nullopt;
        return d;
    }

    // NUMERIC: digit count, weight of the first digit (in powers of 10000),
    // sign, display scale, then the base-10000 digits.
    std::optional<double> numeric(const char *v, int length)
    {
        if (length < 8)
            return std::nullopt;
        const int count = u16(v);
        const int weight = qint16(u16(v + 2));
        const quint16 sign = u16(v + 4);
        if (sign != 0x0000 && sign != 0x4000) // NaN, +Infinity, -Infinity
            return std::nullopt;
        if (length < 8 + 2 * count)
            return std::nullopt;
        const char *digits = v + 8;
        // The value is m * 10^exponent, m the digits as one integer. When m
        // and the power are exact doubles, one IEEE operation rounds the
        // exact value correctly: the double the text form parses to.
        const int exponent = 4 * (weight - count + 1);
        quint64 m = 0;
        for (int i = 0; i < count && i < 4; ++i) {
            const quint16 g = u16(digits + 2 * i);
            if (g > 9999)
                return std::nullopt;
            m = m * 10000 + g;
        }
        std::optional<double> d;
        if (count <= 4 && m <= (quint64(1) << 53) && exponent >= -22 && exponent <= 22)
            d = exponent >= 0 ? double(m) * powers[exponent] : double(m) / powers[-exponent];
        else
            d = viaText(digits, count, exponent);
        if (!d)
            return std::nullopt;
        return sign == 0x4000 ? -*d : *d;
    }

    std::optional<DayTime> inRange(qint64 days, int secs)
    {
        const qint64 julian = epochDay + days;
        if (julian < firstDay || julian > lastDay)
            return std::nullopt;
        return DayTime { julian, secs };
    }

} // namespace

Kind kindOf(unsigned typeOid)
{
    switch (typeOid) {
    case TextOid:
    case VarcharOid:
    case BpcharOid:
        return Kind::Text;
    case Float8Oid:
        return Kind::Float8;
    case Int2Oid:
        return Kind::Int2;
    case Int4Oid:
        return Kind::Int4;
    case Int8Oid:
        return Kind::Int8;
    case NumericOid:
        return Kind::Numeric;
    case TimestampOid:
        return Kind::Timestamp;
    case DateOid:
        return Kind::Date;
    default:
        return Kind::Unsupported;
    }
}

std::optional<double> otherNumber(Kind kind, const char *v, int length)
{
    double d = 0;
    switch (kind) {
    case Kind::Float8:
        if (length != 8)
            return std::nullopt;
        d = std::bit_cast<double>(qFromBigEndian<quint64>(v));
        break;
    case Kind::Int2:
        if (length != 2)
            return std::nullopt;
        return double(qint16(u16(v)));
    case Kind::Int4:
        if (length != 4)
            return std::nullopt;
        return double(qFromBigEndian<qint32>(v));
    case Kind::Int8:
        if (length != 8)
            return std::nullopt;
        return double(qFromBigEndian<qint64>(v));
    case Kind::Numeric:
        return numeric(v, length);
    default:
        return std::nullopt;
    }
    return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
}

std::optional<DayTime> dayTime(Kind kind, const char *v, int length)
{
    if (kind == Kind::Timestamp && length == 8) {
        const qint64 t = qFromBigEndian<qint64>(v);
        if (t == std::numeric_limits<qint64>::max() || t == std::numeric_limits<qint64>::min())
            return std::nullopt;
        // Days down from 2000 for earlier times; the fraction of a second is
        // dropped, as the text form's reader does.
        qint64 days = t / usecsPerDay;
        qint64 rest = t % usecsPerDay;
        if (rest < 0) {
            rest += usecsPerDay;
            --days;
        }
        return inRange(days, int(rest / 1000000));
    }
    if (kind == Kind::Date && length == 4) {
        const qint32 days = qFromBigEndian<qint32>(v);
        if (days == std::numeric_limits<qint32>::max()
            || days == std::numeric_limits<qint32>::min())
            return std::nullopt;
        return inRange(days, 0);
    }
    return std::nullopt;
}

} // namespace PgBinary
