#pragma once

#include "variant.h"

#include <QByteArray>

// Turns a call's body (a CBOR array of positional arguments) into the
// argument list. Throws HttpError 400 with a Portuguese message when the
// body is not exactly one CBOR array or breaks a decoding limit.
VariantArray decodeArguments(const QByteArray &body);
