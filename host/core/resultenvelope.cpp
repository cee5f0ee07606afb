/*
 * Wraps a payload or an error text in a map whose "ok" flag says which of the two it holds, and
 * takes such a map apart again. The two readers find the flag through the same okFlag(), but
 * read() throws on a bad shape where isFailure() answers false. The stream functions give the CBOR
 * bytes that go round rows sent one at a time.
 */
#include "resultenvelope.h"

#include "cbor.h"
#include "cborwriter.h"
#include "errors.h"

namespace Envelope {

namespace {

    const QString okKey = QStringLiteral("ok");
    const QString dataKey = QStringLiteral("data");
    const QString errorKey = QStringLiteral("error");

    // The result points into map itself, so it is good only as long as that map lives.
    const Variant *entry(const VariantMap &map, const QString &key)
    {
        for (const auto &item : map) {
            if (item.first == key)
                return &item.second;
        }
        return nullptr;
    }

    [[noreturn]] void badShape(const QString &what)
    {
        throw EServerError(QStringLiteral("O servidor de aplicação enviou um resultado em formato "
                                          "inesperado (%1). Avise o administrador do sistema.")
                               .arg(what));
    }

    const Variant *okFlag(const Variant &v)
    {
        if (v.type() != Variant::Type::Map)
            return nullptr;
        // An "ok" of another type, such as the number 1, counts as no flag at all.
        const Variant *ok = entry(v.toMap(), okKey);
        return ok && ok->type() == Variant::Type::Boolean ? ok : nullptr;
    }

} // namespace

Variant ok(const Variant &data)
{
    return Variant(VariantMap { { okKey, Variant(true) }, { dataKey, data } });
}

Variant failure(const QString &text)
{
    return Variant(VariantMap { { okKey, Variant(false) }, { errorKey, Variant(text) } });
}

Parts read(const Variant &result)
{
    const Variant v = result.deref();
    if (v.type() != Variant::Type::Map)
        badShape(QStringLiteral("%1 em vez do envelope").arg(Variant::typeName(v.type())));
    const Variant *ok = okFlag(v);
    if (!ok)
        badShape(QStringLiteral("sem a indicação de sucesso"));
    Parts parts;
    parts.ok = ok->toBool();
    if (parts.ok) {
        const Variant *data = entry(v.toMap(), dataKey);
        if (!data)
            badShape(QStringLiteral("sucesso sem dados"));
        parts.data = *data;
        return parts;
    }
    const Variant *error = entry(v.toMap(), errorKey);
    if (!error || !error->isString())
        badShape(QStringLiteral("falha sem mensagem"));
    parts.error = error->toString();
    return parts;
}

QByteArray streamHead(const QList<PacketField> &fields)
{
    auto empty = std::make_shared<DataPacket>();
    empty->fields = fields;
    // The one encoder writes the head; its last byte is the empty rows
    // array, which becomes one of unknown length.
    QByteArray head = Cbor::encode(ok(Variant(std::shared_ptr<const DataPacket>(empty))));
    Q_ASSERT(head.endsWith(char(0x80)));
    // In CBOR 0x80 is an array of no items and 0x9f opens one that runs until a break. One byte
    // changed in place is enough, but only while the empty rows array is the very end of the
    // encoding.
    head.back() = char(0x9f);
    return head;
}

QByteArray streamEnd()
{
    // The break that closes the array left open by streamHead().
    return QByteArray(1, char(0xff));
}

QByteArray brokenOff(const QString &text)
{
    QByteArray out;
    CborWriter w(&out);
    w.tag(brokenOffTag);
    w.text(text);
    w.finish();
    return out;
}

bool isFailure(const Variant &result)
{
    const Variant v = result.deref();
    const Variant *ok = okFlag(v);
    return ok && !ok->toBool();
}

} // namespace Envelope
