#pragma once

#include "hostcore_global.h"
#include "variant.h"

#include <QString>

// The answer of a method that reports success or failure in its value:
// {"ok": true, "data": payload} or {"ok": false, "error": text}. The server's
// modules write it, the client's CheckResultServ reads it and its connection
// asks whether it failed.
namespace Envelope {

HOSTCORE_EXPORT Variant ok(const Variant &data);
HOSTCORE_EXPORT Variant failure(const QString &text);

struct Parts
{
    bool ok = false;
    Variant data; // when ok
    QString error; // when not, as the server wrote it
};

// Throws EServerError naming what is wrong for any other shape.
HOSTCORE_EXPORT Parts read(const Variant &result);

// True for a well-formed failure ({"ok": false, ...}); never throws.
HOSTCORE_EXPORT bool isFailure(const Variant &result);

} // namespace Envelope
