#pragma once

#include "hostwidgets_global.h"

// Screen readers (Qt's accessibility, AT-SPI on Linux) see the host's
// controls as what they are: a TDBGrid as a table of its visible columns,
// titled as painted, each cell named by its whole text as painted before any
// eliding (a delay with its "%"), an icon by its bitmap's name; a
// TSpeedButton as a button, a toggle one when it has a GroupIndex, whose
// press does exactly what a person's click does. The controls install this
// once themselves.
HOSTWIDGETS_EXPORT void ensureHostAccessibility();
