#pragma once

// Decimal digits of a double, for rounding and formatting on the decimal text
// people see rather than on the binary value (2.675 rounds to 2.68).

#include <charconv>
#include <cmath>
#include <string>

namespace HostCore {

// value = (negative ? -1 : 1) * 0.digits * 10^point; digits has no trailing zeros.
struct Decimal
{
    bool negative = false;
    std::string digits;
    int point = 0;

    bool isZero() const { return digits.empty(); }

    static Decimal shortest(double v) { return fromScientific(v, -1); }
    // Rounded to `significant` digits by the C library (correct rounding of the binary value).
    static Decimal significant(double v, int significant) { return fromScientific(v, significant); }

    // Half away from zero at `decimals` places after the point (may be negative).
    void roundAt(int decimals)
    {
        const int keep = point + decimals;
        if (keep >= int(digits.size()))
            return;
        if (keep < 0) {
            digits.clear();
            return;
        }
        const bool up = digits[size_t(keep)] >= '5';
        digits.resize(size_t(keep));
        if (up) {
            int i = keep - 1;
            while (i >= 0 && digits[size_t(i)] == '9') {
                digits[size_t(i)] = '0';
                --i;
            }
            if (i < 0) {
                digits.insert(digits.begin(), '1');
                ++point;
            } else {
                ++digits[size_t(i)];
            }
        }
        trim();
    }

    double toDouble() const
    {
        if (digits.empty())
            return 0.0;
        std::string s = negative ? "-0." : "0.";
        s += digits;
        s += 'e';
        s += std::to_string(point);
        double d = 0;
        std::from_chars(s.data(), s.data() + s.size(), d);
        return d;
    }

    // Digits before and after the decimal point ("" for none).
    std::string integerDigits() const
    {
        if (point <= 0)
            return std::string();
        std::string s = digits.substr(0, size_t(std::min<int>(point, int(digits.size()))));
        if (int(s.size()) < point)
            s.append(size_t(point) - s.size(), '0');
        return s;
    }
    std::string fractionDigits() const
    {
        if (point >= int(digits.size()))
            return std::string();
        if (point >= 0)
            return digits.substr(size_t(point));
        return std::string(size_t(-point), '0') + digits;
    }

private:
    void trim()
    {
        while (!digits.empty() && digits.back() == '0')
            digits.pop_back();
        size_t lead = 0;
        while (lead < digits.size() && digits[lead] == '0')
            ++lead;
        if (lead) {
            digits.erase(0, lead);
            point -= int(lead);
        }
        if (digits.empty())
            point = 0;
    }

    static Decimal fromScientific(double v, int significant)
    {
        Decimal d;
        if (!std::isfinite(v) || v == 0.0)
            return d;
        d.negative = std::signbit(v);
        char buf[64];
        const auto r = significant > 0
            ? std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific,
                            significant - 1)
            : std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific);
        const std::string s(buf, r.ptr);
        const size_t e = s.find('e');
        for (size_t i = 0; i < e; ++i) {
            if (s[i] != '.')
                d.digits += s[i];
        }
        d.point = std::stoi(s.substr(e + 1)) + 1;
        d.trim();
        return d;
    }
};

} // namespace HostCore
