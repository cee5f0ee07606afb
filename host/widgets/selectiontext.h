#pragma once

#include "hostwidgets_global.h"

#include <QString>
#include <QStringList>

// The text a multiple lookup hands on: each key in single quotes with an
// embedded quote doubled, separated by commas ('001','O''Brien'); no keys is
// the empty text. Only code that binds each key as its own parameter reads it.
HOSTWIDGETS_EXPORT QString formatSelection(const QStringList &keys);
// Strict reading of that text; anything else throws EConvertError with a
// Portuguese message that says where the text is wrong.
HOSTWIDGETS_EXPORT QStringList parseSelection(const QString &text);
