#pragma once

#include "hostcore_global.h"

#include <QString>
#include <QStringList>

// The selection text the list lookup hands on and the filter, the report and
// the server read: each key in single quotes with an embedded quote doubled,
// keys separated by commas, nothing else ('001','O''Brien'). No keys is the
// empty text. Only code that binds each key as its own SQL parameter reads it.
namespace SelectionText {

struct Limits
{
    int maxKeys = 1000; // distinct keys; 0 for no limit
    int maxKeyLength = 0; // characters; 0 for no limit
};

// The keys in order, duplicates dropped (the empty text gives none); false
// and a Portuguese reason in *error for anything that is not exactly that
// form: an empty key, a control character, a lone surrogate, or more keys or
// longer keys than the limits allow. *keys is untouched on failure.
HOSTCORE_EXPORT bool parse(const QString &text, const Limits &limits, QStringList *keys,
                           QString *error);

// parse() for callers inside an event handler: throws EConvertError
// "Seleção inválida: <reason>." instead.
HOSTCORE_EXPORT QStringList keys(const QString &text, const Limits &limits = {});

// The text that parse() reads back into keys.
HOSTCORE_EXPORT QString compose(const QStringList &keys);

} // namespace SelectionText
