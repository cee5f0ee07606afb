#pragma once

#include "variant.h"

#include <QString>

// The answer of a method the client checks with CheckResultServ:
// {"ok": true, "data": payload} or {"ok": false, "error": text}.
namespace Envelope {

inline Variant ok(const Variant &data)
{
    return Variant(
        VariantMap { { QStringLiteral("ok"), Variant(true) }, { QStringLiteral("data"), data } });
}

inline Variant failure(const QString &text)
{
    return Variant(VariantMap { { QStringLiteral("ok"), Variant(false) },
                                { QStringLiteral("error"), Variant(text) } });
}

} // namespace Envelope
