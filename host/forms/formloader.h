#pragma once

#include "hostforms_global.h"

#include <QFont>
#include <QRect>
#include <QString>

class QMetaObject;
class QWidget;
class TForm;

// Layouts keep the pixels they were drawn in, for an 8-point "MS Sans Serif"
// at 96 dpi (an average letter 6 pixels wide, a line 13 high). Like the
// platform, the loader scales them by the ratio between that font and the
// one the form runs with, so text fits the controls drawn for it.
struct HOSTFORMS_EXPORT TDesignScale
{
    double x = 1;
    double y = 1;
    // Edges are scaled, so controls that touch keep touching.
    int sx(int v) const;
    int sy(int v) const;
    QRect rect(const QRect &r) const;
};
HOSTFORMS_EXPORT TDesignScale designScale(const QFont &running);
// The family the layouts name for their design font; widgets given it run
// with the form's font instead, in the same style and relative size.
inline constexpr char designFontFamily[] = "MS Sans Serif";

// A form's layout is the Qt Designer file compiled in as the resource
// ":/forms/<CLASS NAME IN CAPITALS>" (an alias in the .qrc) or the same with
// ".ui". A class without one of its own uses the nearest base class's.
// Returns the empty text when no class in the chain has one.
HOSTFORMS_EXPORT QString layoutResourceFor(const QMetaObject *formClass);

// Loads form's layout into form itself (the layout's root is the form),
// creating the host's controls through createHostWidget and its menu items as
// TMenuItem, then binds every event property. Throws Exception naming the
// form and what is wrong when the layout is missing, malformed, names an
// unknown host control, or binds an event to a missing or mismatching handler.
HOSTFORMS_EXPORT void loadFormLayout(TForm *form);
