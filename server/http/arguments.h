#pragma once

#include "variant.h"

#include <QByteArray>

// Turns a call's body (a CBOR array of positional arguments) into the
// argument list. Throws HttpError 400 with a Portuguese message when the
// body is not exactly one CBOR array or breaks a decoding limit, the memory
// the decoded arguments take included (a small multiple of the body).
VariantArray decodeArguments(const QByteArray &body);

// The count a definite-length top-level array declares, read before any
// element is decoded; -1 for any other body.
qint64 declaredArgumentCount(const QByteArray &body);

// What decoding the arguments of a body may take in memory.
qint64 argumentMemoryBudget(qsizetype bodyBytes);
