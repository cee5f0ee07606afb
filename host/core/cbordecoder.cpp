/*
 * Turns one CBOR value in a byte buffer into a Variant. The entry point document calls value,
 * which looks at the item under the reader and passes it to a scalar read, tagged, array or map;
 * the last two call value again for what they hold. They share the reader m_r, so each has to
 * leave it just past its own item. A map with "fields" and either "rows" or "changes" becomes a
 * DataPacket or DeltaPacket, which finishMap settles once the keys have been read. Faults leave
 * through fail, which does not return.
 */
#include "cbor_p.h"

#include "errors.h"

#include <QSet>

#include <cmath>
#include <optional>

namespace CborCodec {

Variant CborDecoder::document()
{
    if (m_bytes.isEmpty())
        fail(QStringLiteral("nenhum dado recebido"));
    Variant v = value();
    checkReader();
    // The buffer must hold a single value, so bytes left after it are an error even though the
    // value itself decoded.
    if (m_r.currentOffset() < m_bytes.size())
        fail(QStringLiteral("há bytes a mais depois do valor"));
    return v;
}

double CborDecoder::oleFromNumber(double ole)
{
    // The finite test has to be there for NaN, which compares false with both limits and would
    // pass the range test alone.
    if (!std::isfinite(ole) || ole < MinOleDate || ole >= MaxOleDate)
        fail(QStringLiteral("data fora do intervalo dos anos 100 a 9999"));
    return ole;
}

Variant CborDecoder::value()
{
    // Booleans, null and undefined are simple values in CBOR, so they are picked out before the
    // switch, whose SimpleType case refuses whatever reaches it.
    checkReader();
    if (m_r.isBool())
        return Variant(boolean());
    if (m_r.isNull()) {
        null();
        return Variant();
    }
    if (m_r.isUndefined())
        fail(QStringLiteral("valor indefinido não suportado"));
    switch (m_r.type()) {
    case CborPullReader::UnsignedInteger:
    case CborPullReader::NegativeInteger:
        return Variant(integer());
    case CborPullReader::ByteString:
        return Variant(byteString());
    case CborPullReader::TextString:
        return Variant(text());
    case CborPullReader::Array:
        return Variant(array());
    case CborPullReader::Map:
        return map();
    case CborPullReader::Tag:
        return tagged();
    case CborPullReader::SimpleType:
        fail(QStringLiteral("valor simples %1 não suportado").arg(int(m_r.toSimpleType())));
    case CborPullReader::Float16:
    case CborPullReader::Float:
    case CborPullReader::Double:
        return Variant(floating());
    case CborPullReader::Invalid:
        checkReader();
        fail(QStringLiteral("valor inválido"));
    default:
        break;
    }
    fail(QStringLiteral("tipo de valor não suportado"));
}

Variant CborDecoder::tagged()
{
    countItem();
    const quint64 tag = m_r.toTag();
    // Steps from the tag to the item it marks; the number of seconds is read from there.
    m_r.next();
    checkReader();
    if (tag != 1) // seconds since the epoch
        fail(QStringLiteral("marca CBOR %1 não suportada").arg(tag));
    double seconds = 0;
    if (m_r.isInteger())
        seconds = double(integer());
    else if (isFloatItem())
        seconds = floating();
    else
        fail(QStringLiteral("data sem número de segundos"));
    // Rounding to whole milliseconds removes the noise of binary fractions: 1.234 seconds gives
    // 1234. The bound below also keeps the conversion to qint64 within range.
    const double ms = std::round(seconds * 1000.0);
    // Well beyond the years 100 to 9999; the exact range is checked on the OLE date.
    if (!std::isfinite(ms) || std::fabs(ms) > 3.0e14)
        fail(QStringLiteral("data fora do intervalo dos anos 100 a 9999"));
    const double ole = unixMsecsToOle(qint64(ms));
    return Variant::fromDateTime(oleFromNumber(ole));
}

VariantArray CborDecoder::array()
{
    countItem();
    // The container is charged for before its elements are read, so an empty array costs something
    // too.
    charge(containerBytes);
    VariantArray a;
    if (m_r.isLengthKnown())
        a.reserve(capacityFor(qint64(m_r.length())));
    enter();
    while (hasNext(a.size()))
        a.append(value());
    leave(a.size());
    return a;
}

Variant CborDecoder::map()
{
    countItem();
    charge(containerBytes);
    VariantMap m;
    enter();
    // Packet parts read straight into their typed form when the fields came first.
    std::optional<QList<PacketField>> fieldList;
    // A bad "fields" list is not yet an error, since a plain map may use that key for something
    // else. The message is kept until finishMap knows whether the map is a packet.
    QString fieldsError;
    std::optional<std::vector<PacketRow>> typedRows;
    std::shared_ptr<TRowStore> store;
    std::optional<std::vector<DeltaChange>> typedChanges;
    QSet<QString> keys;
    qint64 count = 0;
    while (hasNext(count)) {
        QString k = key();
        if (keys.contains(k))
            fail(QStringLiteral("chave '%1' repetida").arg(k));
        keys.insert(k);
        if (k == QLatin1String("rows") && fieldList) {
            if (m_limits.rowsByColumn)
                store = rowStore(*fieldList);
            else
                typedRows = rows(*fieldList);
            // Keeps the key with a null in place of the body, so finishMap still sees that it was
            // there. The null does not reach the caller: with "fields" and a body key present,
            // finishMap builds a packet or throws.
            m.append({ std::move(k), Variant() });
        } else if (k == QLatin1String("changes") && fieldList) {
            typedChanges = changes(*fieldList);
            m.append({ std::move(k), Variant() });
        } else {
            Variant v = value();
            if (k == QLatin1String("fields") && v.isArray()) {
                try {
                    fieldList = fields(v.toArray());
                } catch (const ECborError &e) {
                    fieldsError = e.Message();
                }
            }
            m.append({ std::move(k), std::move(v) });
        }
        ++count;
    }
    leave(count);
    return finishMap(std::move(m), fieldList, fieldsError, std::move(typedRows), std::move(store),
                     std::move(typedChanges));
}

// Decides from the keys whether the map is a packet. Without "fields", or with neither "rows" nor
// "changes", the map is returned as it is; otherwise each departure from the packet form is an
// error.
Variant CborDecoder::finishMap(VariantMap m, const std::optional<QList<PacketField>> &fieldList,
                               const QString &fieldsError,
                               std::optional<std::vector<PacketRow>> typedRows,
                               std::shared_ptr<TRowStore> store,
                               std::optional<std::vector<DeltaChange>> typedChanges)
{
    bool hasFields = false, hasRows = false, hasChanges = false;
    QString other;
    for (const auto &entry : m) {
        if (entry.first == QLatin1String("fields"))
            hasFields = true;
        else if (entry.first == QLatin1String("rows"))
            hasRows = true;
        else if (entry.first == QLatin1String("changes"))
            hasChanges = true;
        else if (other.isEmpty())
            other = entry.first;
    }
    if (!hasFields || (!hasRows && !hasChanges))
        return Variant(std::move(m));
    if (hasRows && hasChanges)
        fail(QStringLiteral("pacote com \"rows\" e \"changes\" ao mesmo tempo"));
    if (!other.isEmpty())
        fail(QStringLiteral("pacote com a chave inesperada '%1'").arg(other));
    // There is no list either because fields refused it, and then its own message is thrown, or
    // because the value was not an array.
    if (!fieldList) {
        if (!fieldsError.isEmpty())
            throw ECborError(fieldsError);
        fail(QStringLiteral("\"fields\" do pacote não é uma lista"));
    }
    // The two keys may come in either order: with "rows" first and "fields" second, the body is
    // m.at(0). It is converted below when no typed form was read on the way.
    const Variant &body
        = m.at(0).first == QLatin1String("fields") ? m.at(1).second : m.at(0).second;
    if (hasRows) {
        auto p = std::make_shared<DataPacket>();
        p->fields = *fieldList;
        // Rows that came before "fields" were read as plain Variants and end in p->rows, even when
        // rowsByColumn is set.
        if (store)
            p->columns = std::move(store);
        else
            p->rows = typedRows ? std::move(*typedRows) : rowsFromVariant(*fieldList, body);
        // Holds for all three sources, as storeCell, cell and rowFromVariant each check the cells
        // against the fields.
        p->cellsFit = true;
        return Variant(std::shared_ptr<const DataPacket>(std::move(p)));
    }
    auto d = std::make_shared<DeltaPacket>();
    d->fields = *fieldList;
    d->changes = typedChanges ? std::move(*typedChanges) : changesFromVariant(*fieldList, body);
    return Variant(std::shared_ptr<const DeltaPacket>(std::move(d)));
}

} // namespace CborCodec

Variant Cbor::decode(const QByteArray &bytes, const CborLimits &limits)
{
    return CborCodec::CborDecoder(bytes, limits).document();
}
