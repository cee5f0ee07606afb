#pragma once

#include "hostcore_global.h"
#include "variant.h"

#include <QByteArray>

// Limits for decoding outside input; every limit breached is a clear error.
struct CborLimits
{
    int maxDepth = 32; // nesting of arrays and maps
    qint64 maxItems = 50'000'000; // all items of one document
    qint64 maxStringBytes = 64 * 1024 * 1024; // one text or byte string
    qint64 maxContainerItems = 20'000'000; // one array or map
    // What the decoded value may take in memory, estimated as it is built
    // (a small input can ask for a lot: an array of a million empty arrays
    // is a megabyte); -1: no budget.
    qint64 maxMemoryBytes = -1;
    // Rows of data packets go straight into a client table's store
    // (DataPacket::columns) instead of rows of values: for replies whose
    // packets are loaded into client tables.
    bool rowsByColumn = false;
};

namespace Cbor {

// One CBOR value for a Variant. Packets and deltas are the maps of the
// packet format; DateTime is tag 1 (seconds since the epoch, float);
// by-reference values travel as their value.
HOSTCORE_EXPORT QByteArray encode(const Variant &v);

// Streaming decode of exactly one value. A map with "fields" and "rows"
// becomes a Packet, one with "fields" and "changes" a Delta (validated:
// known types, consistent row widths, values of the field's kind); any
// other map becomes a Map. Throws ECborError with a clear Portuguese
// message (position included) on malformed input, trailing bytes or a
// breached limit; never allocates more than the input can justify.
HOSTCORE_EXPORT Variant decode(const QByteArray &bytes, const CborLimits &limits = {});

} // namespace Cbor
