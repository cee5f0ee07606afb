#pragma once

#include "hostwidgets_global.h"

#include <QColor>
#include <QPalette>

// A system colour: read from the application's palette at the moment of use,
// so it follows the desktop scheme like the platform's system colours do.
struct HOSTWIDGETS_EXPORT TSystemColor
{
    QPalette::ColorRole role;
    QColor color() const;
    operator QColor() const { return color(); }
};

inline constexpr TSystemColor clHighlight { QPalette::Highlight };
inline constexpr TSystemColor clHighlightText { QPalette::HighlightedText };
inline constexpr TSystemColor clInfoBk { QPalette::ToolTipBase };
inline constexpr TSystemColor clInfoText { QPalette::ToolTipText };
inline constexpr TSystemColor clWindow { QPalette::Base };
inline constexpr TSystemColor clWindowText { QPalette::WindowText };
inline constexpr TSystemColor clBtnFace { QPalette::Button };
inline constexpr TSystemColor clBtnText { QPalette::ButtonText };
inline constexpr TSystemColor clGrayText { QPalette::PlaceholderText };

inline const QColor clBlack { 0, 0, 0 };
inline const QColor clMaroon { 128, 0, 0 };
inline const QColor clGreen { 0, 128, 0 };
inline const QColor clOlive { 128, 128, 0 };
inline const QColor clNavy { 0, 0, 128 };
inline const QColor clPurple { 128, 0, 128 };
inline const QColor clTeal { 0, 128, 128 };
inline const QColor clGray { 128, 128, 128 };
inline const QColor clSilver { 192, 192, 192 };
inline const QColor clRed { 255, 0, 0 };
inline const QColor clLime { 0, 255, 0 };
inline const QColor clYellow { 255, 255, 0 };
inline const QColor clBlue { 0, 0, 255 };
inline const QColor clFuchsia { 255, 0, 255 };
inline const QColor clAqua { 0, 255, 255 };
inline const QColor clWhite { 255, 255, 255 };

// Sets a widget's background the way a Color property does.
HOSTWIDGETS_EXPORT void setWidgetColor(class QWidget *w, const QColor &color);
HOSTWIDGETS_EXPORT QColor widgetColor(const class QWidget *w);

// A colour from a layout: a QColor, one of the names above ("clInfoBk") or a
// Qt colour text ("#ffffe1"); invalid (with a warning) for anything else.
HOSTWIDGETS_EXPORT QColor colorFromVariant(const QVariant &v);
