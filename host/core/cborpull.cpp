/*
 * Walks CBOR bytes one item at a time with a cursor that has already read the current head:
 * parseHead decodes the head at m_pos into m_type, m_value, m_indefinite and m_headEnd, and the
 * accessors just read those. next, leaveContainer and readStringChunk move m_pos past an item and
 * end in itemDone, which counts it against the innermost entry of m_levels and parses the
 * following head. Invalid without an error marks the end of a container or of the input; the first
 * error is kept and stops further movement.
 */
#include "cborpull.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace CborCodec {

namespace {

    // As deep as a skip may go; the codec's own limit is far lower.
    constexpr size_t maxLevels = 1024;

    // Widens a half float exactly: a zero exponent field means mantissa * 2^-24, a normal one
    // (1024 + mantissa) * 2^(exponent - 25). For 0xc000 the exponent is 16 and the mantissa 0, so
    // v is 1024 * 2^-9 = 2 and the sign bit makes it -2.
    double halfToDouble(quint16 h)
    {
        const int exponent = (h >> 10) & 0x1f;
        const int mantissa = h & 0x3ff;
        double v = 0;
        if (exponent == 0)
            v = std::ldexp(double(mantissa), -24);
        else if (exponent != 31)
            v = std::ldexp(double(mantissa + 1024), exponent - 25);
        else
            v = mantissa == 0 ? std::numeric_limits<double>::infinity()
                              : std::numeric_limits<double>::quiet_NaN();
        return (h & 0x8000) ? -v : v;
    }

} // namespace

CborPullReader::CborPullReader(QByteArrayView bytes)
    : m_bytes(bytes)
{
    parseHead();
}

// The first error wins, so lastError names the cause and not a consequence. Invalid also ends
// loops that test only the type, such as the one in leaveContainer.
void CborPullReader::setError(QCborError::Code code)
{
    if (m_error == QCborError::NoError)
        m_error = code;
    m_type = Invalid;
}

void CborPullReader::parseHead()
{
    m_indefinite = false;
    m_inString = false;
    m_value = 0;
    m_headEnd = m_pos;
    m_type = Invalid;
    // An open container may end here: a definite one when no items remain, an indefinite one at
    // the break byte. Both leave Invalid with no error, and the break stays unread until
    // leaveContainer steps over it.
    if (!m_levels.empty()) {
        const Level &level = m_levels.back();
        if (!level.indefinite && level.remaining == 0)
            return;
        if (level.indefinite && m_pos < m_bytes.size() && uchar(m_bytes[m_pos]) == 0xff)
            return;
    }
    if (m_pos >= m_bytes.size()) {
        if (!m_levels.empty())
            setError(QCborError::EndOfFile);
        return;
    }
    const uchar initial = uchar(m_bytes[m_pos]);
    const int major = initial >> 5;
    const int info = initial & 0x1f;
    qsizetype at = m_pos + 1;
    if (info < 24) {
        m_value = quint64(info);
    } else if (info <= 27) {
        // Info 24 to 27 announces 1, 2, 4 or 8 big-endian bytes. For the hex bytes 19 01 f4, info
        // is 25, n is 2 and m_value becomes 0x01f4 = 500.
        const qsizetype n = qsizetype(1) << (info - 24);
        if (m_bytes.size() - at < n) {
            setError(QCborError::EndOfFile);
            return;
        }
        for (qsizetype i = 0; i < n; ++i)
            m_value = m_value << 8 | uchar(m_bytes[at + i]);
        at += n;
    } else if (info == 31) {
        // A break that ends an open indefinite container was caught above, so this one is out of
        // place.
        if (major == 7) {
            setError(QCborError::UnexpectedBreak);
            return;
        }
        if (major < 2 || major == 6) {
            setError(QCborError::IllegalNumber);
            return;
        }
        m_indefinite = true;
    } else {
        setError(QCborError::IllegalNumber);
        return;
    }
    // Set only once the head is complete. m_pos stays at the item's first byte, so currentOffset
    // points at the item being read.
    m_headEnd = at;
    switch (major) {
    case 0:
        m_type = UnsignedInteger;
        return;
    case 1:
        m_type = NegativeInteger;
        return;
    case 2:
        m_type = ByteString;
        return;
    case 3:
        m_type = TextString;
        return;
    case 4:
        m_type = Array;
        return;
    case 5:
        m_type = Map;
        return;
    case 6:
        m_type = Tag;
        return;
    default:
        break;
    }
    // Major type 7: for the float widths m_value holds the raw bits, which toFloating
    // reinterprets.
    switch (info) {
    case 20:
        m_type = False;
        return;
    case 21:
        m_type = True;
        return;
    case 22:
        m_type = Null;
        return;
    case 23:
        m_type = Undefined;
        return;
    case 24:
        // One-byte simple values below 32 have a shorter form and are invalid.
        if (m_value < 32) {
            setError(QCborError::IllegalSimpleType);
            return;
        }
        m_type = SimpleType;
        return;
    case 25:
        m_type = Float16;
        return;
    case 26:
        m_type = Float;
        return;
    case 27:
        m_type = Double;
        return;
    default:
        m_type = SimpleType;
        return;
    }
}

void CborPullReader::itemDone()
{
    // One item at the top: what follows it is the caller's to see.
    if (m_levels.empty()) {
        m_type = Invalid;
        m_headEnd = m_pos;
        return;
    }
    // A nested container counts as one item here, because leaveContainer has already popped its
    // level. A definite level that reaches 0 makes parseHead report the end.
    Level &level = m_levels.back();
    if (!level.indefinite)
        --level.remaining;
    parseHead();
}

double CborPullReader::toFloating() const
{
    switch (m_type) {
    case Float16:
        return halfToDouble(quint16(m_value));
    case Float: {
        const quint32 bits = quint32(m_value);
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return double(f);
    }
    case Double: {
        double d;
        std::memcpy(&d, &m_value, sizeof d);
        return d;
    }
    default:
        return 0;
    }
}

bool CborPullReader::hasNext() const
{
    return m_error == QCborError::NoError && m_type != Invalid;
}

bool CborPullReader::next()
{
    if (m_error != QCborError::NoError || m_type == Invalid)
        return false;
    switch (m_type) {
    case Tag:
        // A tag is a prefix: its item comes next and counts as the one item.
        m_pos = m_headEnd;
        parseHead();
        break;
    case ByteString:
    case TextString:
        return skipString();
    case Array:
    case Map:
        // Skipping recurses through leaveContainer and next, one round per level, so maxLevels
        // also bounds the call stack.
        if (!enterContainer())
            return false;
        return leaveContainer();
    default:
        m_pos = m_headEnd;
        itemDone();
        break;
    }
    return m_error == QCborError::NoError;
}

bool CborPullReader::skipString()
{
    for (;;) {
        const Chunk c = readStringChunk();
        if (c.status == EndOfString)
            return m_error == QCborError::NoError;
        if (c.status == Error)
            return false;
    }
}

bool CborPullReader::enterContainer()
{
    if (m_error != QCborError::NoError || (m_type != Array && m_type != Map))
        return false;
    if (m_levels.size() >= maxLevels) {
        setError(QCborError::NestingTooDeep);
        return false;
    }
    Level level { 0, m_indefinite };
    if (!m_indefinite) {
        // The stream reader's bounds: under 2^32 - 1 items, a map's pairs
        // under 2^31.
        constexpr quint64 maxItems = std::numeric_limits<quint32>::max();
        if (m_value >= maxItems || (m_type == Map && m_value > maxItems / 2)) {
            setError(QCborError::DataTooLarge);
            return false;
        }
        // Keys and values are counted separately; the bound above keeps 2 * m_value under 2^32.
        level.remaining = m_type == Map ? 2 * m_value : m_value;
    }
    m_levels.push_back(level);
    m_pos = m_headEnd;
    parseHead();
    return m_error == QCborError::NoError;
}

bool CborPullReader::leaveContainer()
{
    if (m_levels.empty() || m_error != QCborError::NoError)
        return false;
    while (m_type != Invalid) {
        if (!next())
            break;
    }
    if (m_error != QCborError::NoError)
        return false;
    if (m_levels.back().indefinite)
        ++m_pos; // the break
    // Popped before itemDone, so the finished container is counted in its parent and not in
    // itself.
    m_levels.pop_back();
    itemDone();
    return m_error == QCborError::NoError;
}

CborPullReader::Chunk CborPullReader::readStringChunk()
{
    if (m_error != QCborError::NoError || (m_type != ByteString && m_type != TextString))
        return { Error, {} };
    if (!m_indefinite) {
        // A definite string takes two calls: the first hands out its bytes, the second moves past
        // it. An empty one still gives an Ok chunk of no bytes first.
        if (m_inString) {
            m_inString = false;
            m_pos = m_headEnd + qsizetype(m_value);
            itemDone();
            return { EndOfString, {} };
        }
        // Compared unsigned, before the narrowing casts: a length near 2^64 would otherwise turn
        // negative.
        if (quint64(m_bytes.size() - m_headEnd) < m_value) {
            setError(QCborError::EndOfFile);
            return { Error, {} };
        }
        m_inString = true;
        return { Ok, m_bytes.sliced(m_headEnd, qsizetype(m_value)) };
    }
    // Chunks of an indefinite string: definite strings of the same kind up
    // to a break. m_headEnd walks from chunk to chunk.
    qsizetype at = m_headEnd;
    if (at >= m_bytes.size()) {
        setError(QCborError::EndOfFile);
        return { Error, {} };
    }
    const uchar initial = uchar(m_bytes[at]);
    if (initial == 0xff) {
        m_pos = at + 1;
        itemDone();
        return { EndOfString, {} };
    }
    const int kind = m_type == ByteString ? 2 : 3;
    const int info = initial & 0x1f;
    if ((initial >> 5) != kind || info == 31) {
        setError(QCborError::IllegalType);
        return { Error, {} };
    }
    if (info >= 28) {
        setError(QCborError::IllegalNumber);
        return { Error, {} };
    }
    ++at;
    quint64 length = quint64(info);
    if (info >= 24) {
        const qsizetype n = qsizetype(1) << (info - 24);
        if (m_bytes.size() - at < n) {
            setError(QCborError::EndOfFile);
            return { Error, {} };
        }
        length = 0;
        for (qsizetype i = 0; i < n; ++i)
            length = length << 8 | uchar(m_bytes[at + i]);
        at += n;
    }
    if (quint64(m_bytes.size() - at) < length) {
        setError(QCborError::EndOfFile);
        return { Error, {} };
    }
    // m_pos and m_type stay on the string, so the next call continues at the following chunk or
    // the break.
    m_headEnd = at + qsizetype(length);
    return { Ok, m_bytes.sliced(at, qsizetype(length)) };
}

} // namespace CborCodec
