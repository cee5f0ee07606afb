/*
 * Turns numbers into text, and OLE dates into and out of text and Qt date types. FormatFloat()
 * picks a mask section by the sign of the value, parses it into a MaskSection and has
 * formatSection() round and place the decimal digits; FloatToStr() takes over for an empty mask or
 * a non-finite value. Dates are taken apart by oleSplit(), which reports a value out of range by
 * returning false, and put together with their time by oleFrom().
 */
#include "formats.h"

#include "decimal_p.h"
#include "errors.h"

#include <QRegularExpression>

#include <cmath>

using HostCore::Decimal;

namespace {

constexpr qint64 MsecsPerDay = 86'400'000;
const QDate OleEpoch(1899, 12, 30);
// Years 100 to 9999, the range the date types can show.
constexpr double MinOleDate = -657434.0;
// Exclusive bound: the last day accepted is 2958465, 31/12/9999.
constexpr double MaxOleDate = 2958466.0;

bool oleSplit(double ole, QDate &date, QTime &time)
{
    if (!std::isfinite(ole) || ole < MinOleDate || ole >= MaxOleDate)
        return false;
    // The day is the integer part; the fraction is the time of day even for
    // dates before the epoch (-1.25 is 29/12/1899 06:00).
    double days = std::trunc(ole);
    qint64 ms = std::llround(std::fabs(ole - days) * MsecsPerDay);
    // Rounding can yield a full day, which QTime cannot hold: 1.9999999999 gives 86400000 ms and
    // becomes day 2 at 00:00.
    if (ms >= MsecsPerDay) {
        ms -= MsecsPerDay;
        days += ole < 0 ? -1 : 1;
    }
    date = OleEpoch.addDays(qint64(days));
    time = QTime::fromMSecsSinceStartOfDay(int(ms));
    return date.isValid();
}

// Before the epoch the time is subtracted, since the fraction counts away from zero: 28/12/1899
// 18:00 is day -2 with 0.75, giving -2.75. An invalid time counts as midnight.
double oleFrom(QDate date, QTime time)
{
    const qint64 days = OleEpoch.daysTo(date);
    const double fraction = double(time.isValid() ? time.msecsSinceStartOfDay() : 0) / MsecsPerDay;
    return days >= 0 ? double(days) + fraction : double(days) - fraction;
}

QString fromAscii(const std::string &s)
{
    return QString::fromLatin1(s.data(), qsizetype(s.size()));
}

QString nonFinite(double v)
{
    if (std::isnan(v))
        return QStringLiteral("NAN");
    return v < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
}

QString groupThousands(const QString &digits, QChar sep)
{
    QString out;
    out.reserve(digits.size() + digits.size() / 3);
    const qsizetype n = digits.size();
    for (qsizetype i = 0; i < n; ++i) {
        // A separator goes in wherever the digits left are a multiple of three: 1234567 has 6 left
        // at index 1 and 3 left at index 4, giving 1.234.567.
        if (i > 0 && (n - i) % 3 == 0)
            out.append(sep);
        out.append(digits.at(i));
    }
    return out;
}

// A parsed mask section. With neither a digit place nor a decimal point, prefix holds all the
// literal text and is printed without the number.
struct MaskSection
{
    QString prefix;
    QString suffix;
    int integerZeros = 0; // minimum integer digits
    int fractionZeros = 0; // minimum decimals
    int fractionMax = 0; // maximum decimals
    bool thousands = false;
    bool hasDigits = false;
};

// For "#,###,##0.00" this gives one integer zero, two fraction zeros, at most two decimals and
// thousands grouping.
MaskSection parseSection(const QString &mask)
{
    MaskSection s;
    bool afterPoint = false;
    bool seenZero = false;
    QString literal;
    for (qsizetype i = 0; i < mask.size(); ++i) {
        const QChar c = mask.at(i);
        if (c == u'\'' || c == u'"') {
            const qsizetype end = mask.indexOf(c, i + 1);
            // An unclosed quote takes the rest of the mask as literal text.
            const qsizetype stop = end < 0 ? mask.size() : end;
            literal += mask.mid(i + 1, stop - i - 1);
            i = stop;
            continue;
        }
        if (c == u'0' || c == u'#') {
            if (!s.hasDigits) {
                s.prefix = literal;
                s.hasDigits = true;
            }
            // Literals between digit places are dropped; only text after the last one can become
            // the suffix.
            literal.clear();
            if (afterPoint) {
                ++s.fractionMax;
                // A '0' makes the decimals before it compulsory too: ".0#0" requires three.
                if (c == u'0')
                    s.fractionZeros = s.fractionMax;
            } else if (c == u'0' || seenZero) {
                // After the first '0', each later '#' also counts as a required digit, so "0##"
                // pads to three.
                seenZero = true;
                ++s.integerZeros;
            }
            continue;
        }
        if (c == u'.' && !afterPoint) {
            afterPoint = true;
            // A mask may start with the point: ".00" requires no integer digit, so 0.5 prints as
            // ",50".
            if (!s.hasDigits) {
                s.prefix = literal;
                s.hasDigits = true;
                literal.clear();
            }
            continue;
        }
        if (c == u',') {
            s.thousands = true;
            continue;
        }
        literal += c;
    }
    if (s.hasDigits)
        s.suffix = literal;
    else
        s.prefix = literal;
    return s;
}

// Semicolons inside quotes do not split. The quotes are kept because parseSection() interprets
// them again. There is at least one section in the result, which FormatFloat() relies on.
QStringList splitSections(const QString &mask)
{
    QStringList sections;
    QString current;
    QChar quote;
    for (QChar c : mask) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == u'\'' || c == u'"') {
            quote = c;
        } else if (c == u';') {
            sections.append(current);
            current.clear();
            continue;
        }
        current.append(c);
    }
    sections.append(current);
    return sections;
}

QString formatSection(const MaskSection &s, double v, bool showSign, const FormatSettings &fs)
{
    if (!s.hasDigits)
        return s.prefix;
    // Rounding works on the shortest decimal digits: 1.005 is "1005" with point 1, so two decimals
    // keep three digits, the dropped '5' rounds up and the result is 1.01.
    Decimal d = Decimal::shortest(v);
    d.roundAt(s.fractionMax);
    QString integer = fromAscii(d.integerDigits());
    if (integer.size() < s.integerZeros)
        integer.prepend(QString(s.integerZeros - integer.size(), u'0'));
    // Grouping follows the zero padding, so padded zeros are grouped as well.
    if (s.thousands)
        integer = groupThousands(integer, fs.thousandSeparator);
    QString fraction = fromAscii(d.fractionDigits());
    if (fraction.size() < s.fractionZeros)
        fraction.append(QString(s.fractionZeros - fraction.size(), u'0'));
    QString out;
    // Tested after rounding, so -0.004 at two decimals prints without a minus. The sign goes
    // before the prefix.
    if (showSign && d.negative && !d.isZero())
        out += u'-';
    out += s.prefix;
    out += integer;
    if (!fraction.isEmpty()) {
        out += fs.decimalSeparator;
        out += fraction;
    }
    out += s.suffix;
    return out;
}

} // namespace

const FormatSettings &FormatSettings::current()
{
    // Built on first use and shared by all callers that pass no settings.
    static const FormatSettings settings;
    return settings;
}

QString FloatToStr(double v, const FormatSettings &fs)
{
    if (!std::isfinite(v))
        return nonFinite(v);
    // Fifteen digits hide binary noise, so 0.1 + 0.2 prints as 0,3.
    const Decimal d = Decimal::significant(v, 15);
    if (d.isZero())
        return QStringLiteral("0");
    QString out;
    if (d.negative)
        out += u'-';
    // The value is 0.digits times ten to the point, so 0.0001 has point -3 and stays plain, while
    // 0.00001 has -4 and prints as 1E-5. At the other end 1e15 has point 16 and prints as 1E15.
    if (d.point > 15 || d.point < -3) {
        out += QLatin1Char(d.digits.front());
        if (d.digits.size() > 1) {
            out += fs.decimalSeparator;
            out += fromAscii(d.digits.substr(1));
        }
        out += u'E';
        out += QString::number(d.point - 1);
        return out;
    }
    const std::string integer = d.integerDigits();
    out += integer.empty() ? QStringLiteral("0") : fromAscii(integer);
    const std::string fraction = d.fractionDigits();
    if (!fraction.empty()) {
        out += fs.decimalSeparator;
        out += fromAscii(fraction);
    }
    return out;
}

QString FormatFloat(const QString &mask, double v, const FormatSettings &fs)
{
    if (mask.isEmpty() || !std::isfinite(v))
        return FloatToStr(v, fs);
    const QStringList sections = splitSections(mask);
    // The negative section gets the absolute value and no automatic sign, so "0.00;(0.00)" turns
    // -5 into "(5,00)". The choice is made before rounding, and an empty section falls back to the
    // first one.
    if (v < 0 && sections.size() > 1 && !sections.at(1).isEmpty())
        return formatSection(parseSection(sections.at(1)), -v, false, fs);
    if (v == 0 && sections.size() > 2 && !sections.at(2).isEmpty())
        return formatSection(parseSection(sections.at(2)), v, false, fs);
    return formatSection(parseSection(sections.at(0)), v, true, fs);
}

QString DateTimeToStr(double oleDate, const FormatSettings &fs)
{
    QDate date;
    QTime time;
    if (!oleSplit(oleDate, date, time))
        return QString();
    QString out = date.toString(fs.shortDateFormat);
    if (time.msecsSinceStartOfDay() != 0) {
        out += u' ';
        out += time.toString(fs.longTimeFormat);
    }
    return out;
}

QString DateToStr(double oleDate, const FormatSettings &fs)
{
    QDate date;
    QTime time;
    if (!oleSplit(oleDate, date, time))
        return QString();
    return date.toString(fs.shortDateFormat);
}

double StrToDateTime(const QString &s, const FormatSettings &fs)
{
    Q_UNUSED(fs);
    // Day, month and a four-digit year are fixed in that order whatever the settings say; the
    // time, and its seconds, may be left out.
    static const QRegularExpression re(QStringLiteral(
        R"(^\s*(\d{1,2})/(\d{1,2})/(\d{4})(?:\s+(\d{1,2}):(\d{2})(?::(\d{2}))?)?\s*$)"));
    const QRegularExpressionMatch m = re.match(s);
    if (m.hasMatch()) {
        const QDate date(m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt());
        QTime time(0, 0);
        if (m.hasCaptured(4))
            time = QTime(m.captured(4).toInt(), m.captured(5).toInt(),
                         m.hasCaptured(6) ? m.captured(6).toInt() : 0);
        // QDate rejects days such as 31/02, and the year limit matches the lower bound in
        // oleSplit().
        if (date.isValid() && time.isValid() && date.year() >= 100)
            return oleFrom(date, time);
    }
    throw EConvertError(QStringLiteral("'%1' não é uma data válida").arg(s));
}

QDateTime OleToDateTime(double oleDate)
{
    QDate date;
    QTime time;
    // Out of range gives an invalid QDateTime, which callers can test with isValid().
    if (!oleSplit(oleDate, date, time))
        return QDateTime();
    return QDateTime(date, time);
}

double DateTimeToOle(const QDateTime &dt)
{
    return oleFrom(dt.date(), dt.time());
}

double DateToOle(QDate d)
{
    return double(OleEpoch.daysTo(d));
}
