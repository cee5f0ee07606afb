/*
 * Puts limits and exceptions around CborPullReader. The value methods count the item, take its
 * value from the current head and then advance; enter, hasNext and leave bracket a container, with
 * the caller keeping the count of its items. The pull reader only records its errors, so
 * checkReader turns them into an ECborError through fail. Item and memory totals run over the
 * whole input, while the depth falls again in leave.
 */
#include "cbor_p.h"

#include "errors.h"

#include <QStringDecoder>

#include <algorithm>
#include <limits>

namespace CborCodec {

CborItemReader::CborItemReader(const QByteArray &bytes, const CborLimits &limits)
    : m_bytes(bytes)
    , m_r(bytes)
    , m_limits(limits)
{ }

// Does not return, which is why the cases in checkReader need no break. The position is the start
// of the current item, not the byte at fault inside it.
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
    if (++m_items > m_limits.maxItems)
        fail(QStringLiteral("mais de %1 itens").arg(m_limits.maxItems));
    charge(itemBytes);
}

void CborItemReader::charge(qint64 bytes)
{
    m_memory += bytes;
    // A negative limit turns the check off. The message rounds up to whole MiB: 1.5 MiB is shown
    // as 2.
    if (m_limits.maxMemoryBytes >= 0 && m_memory > m_limits.maxMemoryBytes)
        fail(QStringLiteral("os dados pedem memória demais para serem lidos (limite de %1 MiB "
                            "para esta requisição)")
                 .arg((m_limits.maxMemoryBytes + (1 << 20) - 1) >> 20));
}

// Capacity to reserve for a container of declared length: never more than
// the remaining bytes can hold (each item takes at least one byte).
qsizetype CborItemReader::capacityFor(qint64 declared) const
{
    // With 40 bytes left, a declared length of 1000000 reserves 40, and a negative one reserves 0.
    return qsizetype(std::max<qint64>(0, std::min(declared, remaining())));
}

void CborItemReader::enter()
{
    if (++m_depth > m_limits.maxDepth)
        fail(QStringLiteral("aninhamento maior que %1 níveis").arg(m_limits.maxDepth));
    const bool known = m_r.isLengthKnown();
    if (known) {
        const quint64 n = m_r.length();
        const quint64 factor = m_r.isMap() ? 2 : 1;
        // Checked before the multiplication below, so that n * factor does not wrap for a huge n.
        if (n > quint64(m_limits.maxContainerItems))
            fail(QStringLiteral("coleção com mais de %1 itens").arg(m_limits.maxContainerItems));
        // A map of 5 pairs holds 10 items, so it is refused here when fewer than 10 bytes remain,
        // before the container is entered.
        if (n * factor > quint64(std::max<qint64>(remaining(), 0)))
            fail(QStringLiteral("coleção declara %1 itens, mais do que os dados contêm").arg(n));
    }
    if (!m_r.enterContainer())
        checkReader();
    checkReader();
}

void CborItemReader::leave(qint64 count)
{
    checkReader();
    // A count equal to the limit passes here. hasNext uses >= because one more item is waiting
    // there: with a limit of 10, the eleventh is refused before it is read.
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
    // The pull reader's hasNext is false both at the end and after an error; only this check tells
    // them apart.
    checkReader();
    if (more && count >= m_limits.maxContainerItems)
        fail(QStringLiteral("coleção com mais de %1 itens").arg(m_limits.maxContainerItems));
    return more;
}

void CborItemReader::checkStringLength()
{
    if (!m_r.isLengthKnown())
        return;
    const quint64 n = m_r.length();
    if (n > quint64(m_limits.maxStringBytes))
        fail(QStringLiteral("texto ou binário com mais de %1 bytes").arg(m_limits.maxStringBytes));
    if (n > quint64(std::max<qint64>(remaining(), 0)))
        fail(QStringLiteral("os dados terminam no meio de um valor"));
}

// A string may come in chunks; the limit holds for all of them together.
QByteArrayView CborItemReader::rawString(bool isText)
{
    countItem();
    checkStringLength();
    // Most strings are one chunk, read where it lies in the input.
    QByteArrayView whole;
    qsizetype chunks = 0, size = 0;
    while (true) {
        const CborPullReader::Chunk chunk = m_r.readStringChunk();
        if (chunk.status == CborPullReader::EndOfString)
            break;
        if (chunk.status == CborPullReader::Error) {
            checkReader();
            fail(QStringLiteral("os dados terminam no meio de um valor"));
        }
        size += chunk.data.size();
        if (size > m_limits.maxStringBytes)
            fail(QStringLiteral("%1 com mais de %2 bytes")
                     .arg(isText ? QStringLiteral("texto") : QStringLiteral("binário"))
                     .arg(m_limits.maxStringBytes));
        // What the text takes once decoded, at most.
        charge(qint64(chunk.data.size()) * (isText ? qint64(sizeof(QChar)) : 1));
        // Copying starts only with the second chunk: for ab, cd, e the first stays a view, then
        // m_scratch becomes ab, abcd and abcde.
        if (chunks == 0) {
            whole = chunk.data;
        } else {
            if (chunks == 1)
                m_scratch = whole.toByteArray();
            m_scratch.append(chunk.data);
        }
        ++chunks;
    }
    // The view points into the input or into m_scratch, which the next chunked string overwrites,
    // so it must be used before another string is read.
    return chunks > 1 ? QByteArrayView(m_scratch) : whole;
}

QString CborItemReader::text()
{
    const QByteArrayView utf8 = rawString(true);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The conversion runs when the result becomes a QString, so hasError means something only
    // after this line.
    QString s = decoder.decode(utf8);
    if (decoder.hasError())
        fail(QStringLiteral("texto com codificação UTF-8 inválida"));
    return s;
}

QByteArray CborItemReader::byteString()
{
    return rawString(false).toByteArray();
}

// The caller must know that the item is an integer: whatever is not unsigned is read as negative.
// With checked false, an error met by next stays in the pull reader and comes out at a later
// checkReader.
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
        // An encoded 499 arrives as abs = 500 and gives -500. 2^63 is set apart because qint64
        // cannot hold it before the negation.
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
    // Taken before next, which overwrites the value with that of the following head.
    const double d = m_r.toFloating();
    m_r.next();
    if (checked)
        checkReader();
    return d;
}

bool CborItemReader::boolean(bool checked)
{
    countItem();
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
    if (!m_r.isString())
        fail(QStringLiteral("chave de mapa que não é texto"));
    // Keys go through text, so they count as items and against the memory limit too.
    return text();
}

// The item the reader is at as the type of a cell; Array for anything
// no field holds (containers, tags, other simple values).
Variant::Type CborItemReader::itemType() const
{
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
