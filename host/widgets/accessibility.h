#pragma once

#include "hostwidgets_global.h"

// Screen readers (Qt's accessibility, AT-SPI on Linux) see the host's
// controls as what they are: a TDBGrid as a table of its visible columns,
// titled as painted, each cell's text as painted (a delay with its "%"); a
// TSpeedButton as a button, a toggle one when it has a GroupIndex, whose
// press does exactly what a person's click does. The controls install this
// once themselves.
HOSTWIDGETS_EXPORT void ensureHostAccessibility();
