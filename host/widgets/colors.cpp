/*
 * Turns colour names and palette roles into QColor values and applies colours to widgets. System
 * colours are looked up in the application palette at each call, while the fixed ones are
 * constants; colorFromVariant accepts both kinds by name and hands other text to Qt's own parser.
 */
#include "colors.h"
#include "widgetslog_p.h"

#include <QApplication>
#include <QVariant>
#include <QWidget>

#include <map>

QColor TSystemColor::color() const
{
    // The Active group is named outright, so the result doesn't change when a window loses focus
    // or is disabled.
    return QApplication::palette().color(QPalette::Active, role);
}

void setWidgetColor(QWidget *w, const QColor &color)
{
    QPalette p = w->palette();
    // Which role a widget paints as its background depends on its kind, so both are set;
    // widgetColor then reads back the right one through backgroundRole().
    p.setColor(QPalette::Window, color);
    p.setColor(QPalette::Base, color);
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

QColor widgetColor(const QWidget *w)
{
    return w->palette().color(w->backgroundRole());
}

QColor colorFromVariant(const QVariant &v)
{
    if (v.typeId() == QMetaType::QColor)
        return v.value<QColor>();
    const QString name = v.toString().trimmed();
    // The map is built once but holds functions, so a system colour is read anew at each lookup
    // and follows a later palette change.
    static const std::map<QString, QColor (*)()> names = {
        { QStringLiteral("clHighlight"), [] { return clHighlight.color(); } },
        { QStringLiteral("clHighlightText"), [] { return clHighlightText.color(); } },
        { QStringLiteral("clInfoBk"), [] { return clInfoBk.color(); } },
        { QStringLiteral("clInfoText"), [] { return clInfoText.color(); } },
        { QStringLiteral("clWindow"), [] { return clWindow.color(); } },
        { QStringLiteral("clWindowText"), [] { return clWindowText.color(); } },
        { QStringLiteral("clBtnFace"), [] { return clBtnFace.color(); } },
        { QStringLiteral("clBtnText"), [] { return clBtnText.color(); } },
        { QStringLiteral("clGrayText"), [] { return clGrayText.color(); } },
        { QStringLiteral("clBlack"), [] { return clBlack; } },
        { QStringLiteral("clMaroon"), [] { return clMaroon; } },
        { QStringLiteral("clGreen"), [] { return clGreen; } },
        { QStringLiteral("clOlive"), [] { return clOlive; } },
        { QStringLiteral("clNavy"), [] { return clNavy; } },
        { QStringLiteral("clPurple"), [] { return clPurple; } },
        { QStringLiteral("clTeal"), [] { return clTeal; } },
        { QStringLiteral("clGray"), [] { return clGray; } },
        { QStringLiteral("clSilver"), [] { return clSilver; } },
        { QStringLiteral("clRed"), [] { return clRed; } },
        { QStringLiteral("clLime"), [] { return clLime; } },
        { QStringLiteral("clYellow"), [] { return clYellow; } },
        { QStringLiteral("clBlue"), [] { return clBlue; } },
        { QStringLiteral("clFuchsia"), [] { return clFuchsia; } },
        { QStringLiteral("clAqua"), [] { return clAqua; } },
        { QStringLiteral("clWhite"), [] { return clWhite; } },
    };
    if (auto it = names.find(name); it != names.end())
        return it->second();
    // Empty text ends up here too and gives an invalid colour, which callers have to check with
    // isValid().
    const QColor c = QColor::fromString(name);
    if (!c.isValid())
        qCWarning(lcHostWidgets, "unknown colour %s", qPrintable(name));
    return c;
}
