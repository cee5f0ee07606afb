#pragma once

#include "hostnet_global.h"
#include "variant.h"

// Unwraps a remote result envelope. {"ok": true, "data": x} gives x;
// {"ok": false, "error": text} raises EServerError(text) when raise is
// true and gives Null otherwise; any other shape raises EServerError with
// a clear message. No flag is defined; pass 0.
HOSTNET_EXPORT Variant CheckResultServ(const Variant &result, bool raise, int flags);
// The same for an envelope handed over, which lets go of x: a packet given
// on to a table (SetData) is then held only there and moved in, not copied.
HOSTNET_EXPORT Variant CheckResultServ(Variant &&result, bool raise, int flags);

// True for a well-formed failure envelope ({"ok": false, ...}).
HOSTNET_EXPORT bool isFailureResult(const Variant &result);

// Results arrive as values already; converting to an OLE variant only
// drops a by-reference wrapper.
inline Variant VarToOle(const Variant &v)
{
    return v.deref();
}
