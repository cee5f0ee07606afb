#pragma once

#include "hostwidgets_global.h"

#include <QIcon>
#include <QString>

// The glyphs of the host's screens, by their freedesktop name
// ("document-print"). They come through QIcon::fromTheme from the theme
// "hosticons" bundled in this library (a copy of Adwaita's glyphs, see
// icons/LICENSE), so a screen looks the same on every desktop; the bundled
// 24 and 48 pixel files are the fallback should the lookup fail. The first
// call makes "hosticons" the application's theme, with the desktop's theme as
// the fallback for every other name.
HOSTWIDGETS_EXPORT QIcon themeIcon(const QString &name);
