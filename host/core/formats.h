#pragma once

#include "hostcore_global.h"

#include <QDate>
#include <QDateTime>
#include <QString>

// The user's formats: pt_BR (decimal comma, thousands dot, dd/MM/yyyy).
struct HOSTCORE_EXPORT FormatSettings
{
    QChar decimalSeparator = u',';
    QChar thousandSeparator = u'.';
    QString shortDateFormat = QStringLiteral("dd/MM/yyyy");
    QString longTimeFormat = QStringLiteral("hh:mm:ss");

    static const FormatSettings &current();
};

// General float text: at most 15 significant digits, no thousands separator,
// trailing zeros dropped, exponent form only where plain digits cannot show it.
HOSTCORE_EXPORT QString FloatToStr(double v, const FormatSettings &fs = FormatSettings::current());
// Format masks of the form "#,###,##0.00" and "#####0%": '0' digit always,
// '#' digit when significant, ',' thousands grouping, '.' decimal point,
// other characters literal ('%' multiplies by nothing: the value is already a
// percentage). Rounds half away from zero.
HOSTCORE_EXPORT QString FormatFloat(const QString &mask, double v,
                                    const FormatSettings &fs = FormatSettings::current());
// Short date, then the time of day only when it is not midnight.
HOSTCORE_EXPORT QString DateTimeToStr(double oleDate,
                                      const FormatSettings &fs = FormatSettings::current());
HOSTCORE_EXPORT QString DateToStr(double oleDate,
                                  const FormatSettings &fs = FormatSettings::current());
// Parses "dd/MM/yyyy" (optionally with a time); throws EConvertError.
HOSTCORE_EXPORT double StrToDateTime(const QString &s,
                                     const FormatSettings &fs = FormatSettings::current());

// OLE Automation dates (days since 1899-12-30), exact to the millisecond.
HOSTCORE_EXPORT QDateTime OleToDateTime(double oleDate);
HOSTCORE_EXPORT double DateTimeToOle(const QDateTime &dt); // local wall-clock fields
HOSTCORE_EXPORT double DateToOle(QDate d);
