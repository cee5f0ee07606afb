#pragma once

// Internal to hostcore: CBOR items of a byte array one at a time, straight
// off the bytes. It reads as QCborStreamReader does, in the part of it the
// codec uses, and was written for the rows of large packets: the stream
// reader's general string reading and its checks on every call cost more
// than the cells themselves.

#include "hostcore_global.h"

#include <QByteArrayView>
#include <QCborError>

#include <vector>

namespace CborCodec {

// Exported for its tests.
class HOSTCORE_EXPORT CborPullReader
{
public:
    enum Type {
        UnsignedInteger,
        NegativeInteger,
        ByteString,
        TextString,
        Array,
        Map,
        Tag,
        SimpleType, // any simple value but false, true, null and undefined
        False,
        True,
        Null,
        Undefined,
        Float16,
        Float,
        Double,
        Invalid, // at the end of a container or of the input, or after an error
    };
    enum ChunkStatus { Ok, EndOfString, Error };
    struct Chunk
    {
        ChunkStatus status;
        QByteArrayView data;
    };

    explicit CborPullReader(QByteArrayView bytes);

    QCborError lastError() const { return { m_error }; }
    qsizetype currentOffset() const { return m_pos; }
    Type type() const { return m_type; }

    bool isUnsignedInteger() const { return m_type == UnsignedInteger; }
    bool isInteger() const { return m_type == UnsignedInteger || m_type == NegativeInteger; }
    bool isByteArray() const { return m_type == ByteString; }
    bool isString() const { return m_type == TextString; }
    bool isArray() const { return m_type == Array; }
    bool isMap() const { return m_type == Map; }
    bool isTag() const { return m_type == Tag; }
    bool isBool() const { return m_type == False || m_type == True; }
    bool isNull() const { return m_type == Null; }
    bool isUndefined() const { return m_type == Undefined; }
    bool isFloating() const { return m_type == Float16 || m_type == Float || m_type == Double; }

    // Containers and strings: whether the head gave the length, and that
    // length (a map's in pairs).
    bool isLengthKnown() const { return !m_indefinite; }
    quint64 length() const { return m_value; }

    quint64 toUnsignedInteger() const { return m_value; }
    // The magnitude of a negative integer, as QCborNegativeInteger: 0 stands
    // for 2^64.
    quint64 toNegativeInteger() const { return m_value + 1; }
    quint64 toTag() const { return m_value; }
    quint64 toSimpleType() const { return m_value; }
    bool toBool() const { return m_type == True; }
    double toFloating() const; // of any of the three widths

    // Past the current item: a whole container or string, a tag's head only.
    bool next();
    bool hasNext() const;
    bool enterContainer();
    // Out of the container, past what of it was not read.
    bool leaveContainer();

    // The current string a chunk at a time (the bytes as they stand: a
    // text's UTF-8 is not checked here); EndOfString moves past it.
    Chunk readStringChunk();

private:
    struct Level
    {
        quint64 remaining; // items left; unused when indefinite
        bool indefinite;
    };

    void setError(QCborError::Code code);
    // At m_pos: reads the next item's head, or finds the container's end.
    void parseHead();
    // The current item is done and m_pos is past it.
    void itemDone();
    bool skipString();

    QByteArrayView m_bytes;
    std::vector<Level> m_levels;
    qsizetype m_pos = 0;
    qsizetype m_headEnd = 0; // past the current item's head
    quint64 m_value = 0;
    Type m_type = Invalid;
    bool m_indefinite = false;
    bool m_inString = false; // chunks of an indefinite string being read
    QCborError::Code m_error = QCborError::NoError;
};

} // namespace CborCodec
