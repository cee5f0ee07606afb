/*
 * Decodes a call's CBOR body into its argument list, under limits derived from the size of the
 * body itself, so that a short request cannot claim much memory. declaredArgumentCount reads only
 * the array's header, while decodeArguments does the full decoding and turns each failure it finds
 * into an HttpError 400.
 */
#include "arguments.h"

#include "cbor.h"
#include "errors.h"
#include "httperror.h"

#include <QCborStreamReader>

#include <limits>

// A 1000-byte body may take 8 * 1000 + 1048576 = 1056576 bytes.
qint64 argumentMemoryBudget(qsizetype bodyBytes)
{
    // Texts take twice their UTF-8 size as QString; the rest is the items' own.
    return 8 * qint64(bodyBytes) + 1024 * 1024;
}

qint64 declaredArgumentCount(const QByteArray &body)
{
    QCborStreamReader r(body);
    if (!r.isArray() || !r.isLengthKnown())
        return -1;
    // The length is unsigned; without the cap a huge declared count would turn negative and could
    // pass for the -1 of "unknown".
    return qint64(std::min<quint64>(r.length(), quint64(std::numeric_limits<qint64>::max())));
}

VariantArray decodeArguments(const QByteArray &body)
{
    if (body.isEmpty())
        throw HttpError(400,
                        QStringLiteral("Requisição sem corpo: envie a lista de argumentos "
                                       "da chamada em CBOR."),
                        QStringLiteral("empty body"));
    // Every item takes at least one byte, so the body's size bounds them all.
    CborLimits limits;
    limits.maxMemoryBytes = argumentMemoryBudget(body.size());
    // The defaults stay as ceilings: a 10-byte body gets at most 10 items, a large one no more
    // than the default.
    limits.maxItems = std::min<qint64>(limits.maxItems, body.size());
    limits.maxContainerItems = std::min<qint64>(limits.maxContainerItems, body.size());
    limits.maxStringBytes = std::min<qint64>(limits.maxStringBytes, body.size());
    Variant v;
    try {
        v = Cbor::decode(body, limits);
    } catch (const ECborError &e) {
        throw HttpError(400, QStringLiteral("Corpo da requisição inválido: %1").arg(e.Message()),
                        QStringLiteral("undecodable arguments: ") + e.Message());
    }
    if (!v.isArray())
        throw HttpError(400,
                        QStringLiteral("Corpo da requisição inválido: esperada uma lista "
                                       "(array CBOR) de argumentos, recebido %1.")
                            .arg(Variant::typeName(v.type())),
                        QStringLiteral("arguments are not an array: ")
                            + Variant::typeName(v.type()));
    return v.toArray();
}
