#pragma once

#include <QtEndian>
#include <QtGlobal>

#include <bit>
#include <cmath>
#include <optional>

// Cells of PostgreSQL's binary result format. A number comes as its IEEE or
// base-10000 form and a date as a day count from 2000-01-01, so neither end
// formats or parses decimal text; each is read to the value the text form of
// the same cell gives.
namespace PgBinary {

enum class Kind : quint8 {
    Unsupported,
    Text, // text, varchar, char(n): the bytes of the text form
    Float8,
    Int2,
    Int4,
    Int8,
    Numeric,
    Timestamp, // without time zone; with one, the text depends on the session's zone
    Date,
};

Kind kindOf(unsigned typeOid);

// A number cell; nullopt for NaN, the infinities and a kind that is no number.
std::optional<double> otherNumber(Kind kind, const char *v, int length);
inline std::optional<double> number(Kind kind, const char *v, int length)
{
    // double precision, the usual column, inline: a large answer has millions.
    if (kind != Kind::Float8 || length != 8)
        return otherNumber(kind, v, length);
    const double d = std::bit_cast<double>(qFromBigEndian<quint64>(v));
    return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
}

// A calendar day and the whole seconds into it.
struct DayTime
{
    qint64 julianDay = 0;
    int secs = 0;
};
// A timestamp or date cell; nullopt for the infinities, years outside 1 to
// 9999 (the range the packets' dates hold) or a kind that is no date.
std::optional<DayTime> dayTime(Kind kind, const char *v, int length);

} // namespace PgBinary
