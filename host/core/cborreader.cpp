/*
 * Reads CBOR values one by one from a byte array and holds them to limits on item count, nesting,
 * container size, string length and memory. A caller looks at the current item with itemType, then
 * calls the matching reading method, which counts the item, takes its value and moves the stream
 * on. A container is walked with enter, then hasNext before each child, then leave. Item count and
 * memory charge add up across calls, while leave lowers the depth again. A broken limit or a
 * stream error throws ECborError with the stream's position.
 */
#include "cbor_p.h"

#include "errors.h"

#include <algorithm>
#include <limits>

namespace CborCodec {

CborItemReader::CborItemReader(const QByteArray &bytes, const CborLimits &limits)
    : m_bytes(bytes)
    , m_r(bytes)
    , m_limits(limits)
{ }

// Always throws, so code after a call to it runs only when the check before it passed.
void CborItemReader::fail(const QString &what) const
{
    throw ECborError(QStringLiteral("Dados recebidos inválidos (posição %1): %2.")
                         .arg(m_r.currentOffset())
                         .arg(what));
}

void CborItemReader::checkReader() const
{
    const QCborError e = m_r.lastError();
    if (e.c == QCborError::NoError)
        return;
    // The cases need no break because fail does not return.
    switch (e.c) {
    case QCborError::EndOfFile:
        fail(QStringLiteral("os dados terminam no meio de um valor"));
    case QCborError::InvalidUtf8String:
        fail(QStringLiteral("texto com codificação UTF-8 inválida"));
    case QCborError::DataTooLarge:
        fail(QStringLiteral("valor grande demais"));
    case QCborError::NestingTooDeep:
        fail(QStringLiteral("aninhamento profundo demais"));
    case QCborError::UnexpectedBreak:
        fail(QStringLiteral("marca de fim inesperada"));
    default:
        fail(QStringLiteral("estrutura CBOR malformada (código %1)").arg(int(e.c)));
    }
}

void CborItemReader::countItem()
{
    // Counted before the test: exactly maxItems items pass and the next one throws.
    if (++m_items > m_limits.maxItems)
        fail(QStringLiteral("mais de %1 itens").arg(m_limits.maxItems));
    charge(itemBytes);
}

void CborItemReader::charge(qint64 bytes)
{
    m_memory += bytes;
    // A negative maxMemoryBytes turns the limit off. The message rounds up to whole MiB: a limit
    // of 1.5 MiB is shown as 2.
    if (m_limits.maxMemoryBytes >= 0 && m_memory > m_limits.maxMemoryBytes)
        fail(QStringLiteral("os dados pedem memória demais para serem lidos (limite de %1 MiB "
                            "para esta requisição)")
                 .arg((m_limits.maxMemoryBytes + (1 << 20) - 1) >> 20));
}

// Capacity to reserve for a container of declared length: never more than
// the remaining bytes can hold (each item takes at least one byte).
qsizetype CborItemReader::capacityFor(qint64 declared) const
{
    // With 1000 items declared and 10 bytes left this gives 10, so a false length cannot cause a
    // huge reservation.
    return qsizetype(std::max<qint64>(0, std::min(declared, remaining())));
}

void CborItemReader::enter()
{
    if (++m_depth > m_limits.maxDepth)
        fail(QStringLiteral("aninhamento maior que %1 níveis").arg(m_limits.maxDepth));
    // The length has to be read before enterContainer, which moves the stream to the first child.
    // Containers of unknown length skip these checks and are limited by hasNext and leave.
    const bool known = m_r.isLengthKnown();
    if (known) {
        const quint64 n = m_r.length();
        const quint64 factor = m_r.isMap() ? 2 : 1;
        if (n > quint64(m_limits.maxContainerItems))
            fail(QStringLiteral("coleção com mais de %1 itens").arg(m_limits.maxContainerItems));
        // A map's length counts pairs, and each pair is two items of at least one byte. With 10
        // bytes left, an array of 6 passes but a map of 6 needs 12 and fails. The limit test above
        // keeps the product from overflowing.
        if (n * factor > quint64(std::max<qint64>(remaining(), 0)))
            fail(QStringLiteral("coleção declara %1 itens, mais do que os dados contêm").arg(n));
    }
    if (!m_r.enterContainer())
        checkReader();
    checkReader();
}

// Count is the number of children the caller has read. The container must be read to its end
// first, or the stream cannot leave it.
void CborItemReader::leave(qint64 count)
{
    checkReader();
    if (count > m_limits.maxContainerItems)
        fail(QStringLiteral("coleção com mais de %1 itens").arg(m_limits.maxContainerItems));
    if (!m_r.leaveContainer())
        checkReader();
    checkReader();
    --m_depth;
}

bool CborItemReader::hasNext(qint64 count)
{
    const bool more = m_r.hasNext();
    checkReader();
    // Count is what was already read, so with a limit of 3 a fourth child is refused before it is
    // read.
    if (more && count >= m_limits.maxContainerItems)
        fail(QStringLiteral("coleção com mais de %1 itens").arg(m_limits.maxContainerItems));
    return more;
}

void CborItemReader::checkStringLength()
{
    // A string sent in chunks has no total length here; the reading loops check it as it grows.
    if (!m_r.isLengthKnown())
        return;
    const quint64 n = m_r.length();
    if (n > quint64(m_limits.maxStringBytes))
        fail(QStringLiteral("texto ou binário com mais de %1 bytes").arg(m_limits.maxStringBytes));
    // Stops a false length before any buffer of that size is allocated.
    if (n > quint64(std::max<qint64>(remaining(), 0)))
        fail(QStringLiteral("os dados terminam no meio de um valor"));
}

// A string may come in chunks; the limit holds for all of them together.
template<typename Read> auto CborItemReader::joinedChunks(Read read, const char *kind)
{
    countItem();
    checkStringLength();
    auto chunk = read();
    // QString or QByteArray, depending on what read returns.
    decltype(chunk.data) out;
    while (chunk.status == QCborStreamReader::Ok) {
        if (out.size() + chunk.data.size() > m_limits.maxStringBytes)
            fail(QStringLiteral("%1 com mais de %2 bytes")
                     .arg(QString::fromUtf8(kind))
                     .arg(m_limits.maxStringBytes));
        // Charges the decoded size: a text chunk of 10 UTF-16 units costs 20 bytes, a binary one
        // of 10 bytes costs 10.
        charge(qint64(chunk.data.size()) * qint64(sizeof(chunk.data[0])));
        // The first chunk is moved, so a string in one piece is not copied. The moved chunk is not
        // used again before the next read replaces it.
        if (out.isEmpty())
            out = std::move(chunk.data);
        else
            out += chunk.data;
        chunk = read();
    }
    if (chunk.status == QCborStreamReader::Error)
        checkReader();
    return out;
}

// Gives the encoded bytes without building a QString. The view points into m_scratch, so it holds
// only until the next call, which overwrites or reallocates that buffer.
QByteArrayView CborItemReader::rawString(bool isText)
{
    countItem();
    checkStringLength();
    qsizetype size = 0;
    while (true) {
        // The size is negative when the stream has an error; as 0 it lets readStringChunk report
        // the status.
        const qsizetype n = std::max<qsizetype>(0, m_r.currentStringChunkSize());
        if (size + n > m_limits.maxStringBytes)
            fail(QStringLiteral("%1 com mais de %2 bytes")
                     .arg(isText ? QStringLiteral("texto") : QStringLiteral("binário"))
                     .arg(m_limits.maxStringBytes));
        // At least doubles, so many small chunks cause few reallocations: a buffer of 100 that
        // needs 120 grows to 200. It is kept for later strings.
        if (m_scratch.size() < size + n)
            m_scratch.resize(std::max(size + n, 2 * m_scratch.size()));
        const auto chunk = m_r.readStringChunk(m_scratch.data() + size, n);
        if (chunk.status == QCborStreamReader::EndOfString)
            break;
        if (chunk.status == QCborStreamReader::Error) {
            // If the stream has no error recorded this returns, and the fail after it still ends
            // the loop.
            checkReader();
            fail(QStringLiteral("os dados terminam no meio de um valor"));
        }
        size += chunk.data;
        // What the text takes once decoded, at most.
        charge(qint64(chunk.data) * (isText ? qint64(sizeof(QChar)) : 1));
    }
    return QByteArrayView(m_scratch.constData(), size);
}

QString CborItemReader::text()
{
    return joinedChunks([this] { return m_r.readString(); }, "texto");
}

QByteArray CborItemReader::byteString()
{
    return joinedChunks([this] { return m_r.readByteArray(); }, "binário");
}

// The reader must be at an integer. With checked false, an error from moving on is left for a
// later checkReader.
qint64 CborItemReader::integer(bool checked)
{
    countItem();
    qint64 v = 0;
    if (m_r.isUnsignedInteger()) {
        const quint64 u = m_r.toUnsignedInteger();
        if (u > quint64(std::numeric_limits<qint64>::max()))
            fail(QStringLiteral("inteiro grande demais"));
        v = qint64(u);
    } else {
        // Holds -v; 0 stands for 2^64 after wrapping.
        const quint64 abs = quint64(m_r.toNegativeInteger());
        if (abs == 0 || abs > quint64(1) << 63)
            fail(QStringLiteral("inteiro negativo grande demais"));
        // 2^63 has no positive qint64, so the minimum is given directly; a magnitude of 5 simply
        // becomes -5.
        v = abs == quint64(1) << 63 ? std::numeric_limits<qint64>::min() : -qint64(abs);
    }
    m_r.next();
    if (checked)
        checkReader();
    return v;
}

double CborItemReader::floating(bool checked)
{
    countItem();
    double d = 0;
    // Anything neither double nor float is read as a half float, so the caller must know the item
    // is a float. Widening to double is exact.
    if (m_r.isDouble())
        d = m_r.toDouble();
    else if (m_r.isFloat())
        d = double(m_r.toFloat());
    else
        d = double(float(m_r.toFloat16()));
    m_r.next();
    if (checked)
        checkReader();
    return d;
}

bool CborItemReader::boolean(bool checked)
{
    countItem();
    // Read before next, which moves the stream past the value.
    const bool b = m_r.toBool();
    m_r.next();
    if (checked)
        checkReader();
    return b;
}

void CborItemReader::null(bool checked)
{
    countItem();
    m_r.next();
    if (checked)
        checkReader();
}

QString CborItemReader::key()
{
    // Checked first because text may only be called on a text item.
    if (!m_r.isString())
        fail(QStringLiteral("chave de mapa que não é texto"));
    return text();
}

// The item the reader is at as the type of a cell; Array for anything
// no field holds (containers, tags, other simple values).
Variant::Type CborItemReader::itemType() const
{
    // Only looks: the item is neither counted nor consumed, so a reading method can follow.
    if (m_r.isNull())
        return Variant::Type::Null;
    if (m_r.isBool())
        return Variant::Type::Boolean;
    if (m_r.isInteger())
        return Variant::Type::Integer;
    if (isFloatItem())
        return Variant::Type::Float;
    if (m_r.isString())
        return Variant::Type::String;
    if (m_r.isByteArray())
        return Variant::Type::Bytes;
    return Variant::Type::Array;
}

} // namespace CborCodec
