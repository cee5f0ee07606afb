#pragma once

#include "datapacket.h"
#include "hostcore_global.h"
#include "variant.h"

#include <QByteArray>
#include <QList>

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

// A successful answer whose packet is written as it is read: the head up to
// an array of rows of unknown length (each row's item follows, then
// streamEnd()), and the marker that takes the place of the next row when the
// answer fails after some of it went out. The decoder turns the marker into
// EAnswerBrokenOff with the text.
HOSTCORE_EXPORT QByteArray streamHead(const QList<PacketField> &fields);
HOSTCORE_EXPORT QByteArray streamEnd();
HOSTCORE_EXPORT QByteArray brokenOff(const QString &text);
inline constexpr quint64 brokenOffTag = 0x4d51;

// True for a well-formed failure ({"ok": false, ...}); never throws.
HOSTCORE_EXPORT bool isFailure(const Variant &result);

} // namespace Envelope
