#pragma once

#include "hostforms_global.h"

#include <QString>

class QMetaObject;
class TForm;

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
