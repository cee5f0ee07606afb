#pragma once

#include "hostcore_global.h"

#include <QList>
#include <QString>
#include <QStringList>

// A statement with its :NAME placeholders turned into positional '?' marks,
// so that every driver binds the values the same way.
struct HOSTCORE_EXPORT SqlStatement
{
    QString text;
    QStringList params; // upper-case names in order of occurrence, repeats included
    QList<qsizetype> marks; // where each parameter's '?' is in text
};

// Placeholders inside quoted text, quoted names and comments are not
// parameters; comments are dropped, "::" (a cast) is kept. A bare '?' would
// shift the positions, so it is refused with EDatabaseError.
HOSTCORE_EXPORT SqlStatement parseSqlParams(const QString &sql);
