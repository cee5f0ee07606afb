/*
 * Tells success from failure in the map the server returns and unwraps its data or error text.
 * Both public functions first drop a by-reference wrapper and then look up "ok", which must be a
 * real Boolean; a number or text is not accepted in its place.
 */
#include "checkresult.h"

#include "errors.h"

namespace {

// Gives nullptr when the key is missing. The pointer goes into the map, so it must not outlive it.
const VariantMap::value_type *entry(const VariantMap &map, QLatin1String key)
{
    for (const auto &item : map) {
        if (item.first == key)
            return &item;
    }
    return nullptr;
}

[[noreturn]] void badShape(const QString &what)
{
    throw EServerError(QStringLiteral("O servidor de aplicação enviou um resultado em formato "
                                      "inesperado (%1). Avise o administrador do sistema.")
                           .arg(what));
}

} // namespace

// Looks only at "ok": {"ok": false} without an error text is a failure here, while CheckResultServ
// refuses it as malformed.
bool isFailureResult(const Variant &result)
{
    const Variant v = result.deref();
    if (v.type() != Variant::Type::Map)
        return false;
    const auto *ok = entry(v.toMap(), QLatin1String("ok"));
    return ok && ok->second.type() == Variant::Type::Boolean && !ok->second.toBool();
}

Variant CheckResultServ(const Variant &result, bool raise, int flags)
{
    Q_UNUSED(flags);
    const Variant v = result.deref();
    if (v.type() != Variant::Type::Map)
        badShape(QStringLiteral("%1 em vez do envelope").arg(Variant::typeName(v.type())));
    const VariantMap &map = v.toMap();
    const auto *ok = entry(map, QLatin1String("ok"));
    if (!ok || ok->second.type() != Variant::Type::Boolean)
        badShape(QStringLiteral("sem a indicação de sucesso"));

    if (ok->second.toBool()) {
        const auto *data = entry(map, QLatin1String("data"));
        if (!data)
            badShape(QStringLiteral("sucesso sem dados"));
        return data->second;
    }

    const auto *error = entry(map, QLatin1String("error"));
    // Checked before raise is looked at, so a failure without a text raises even when the caller
    // asked for Null.
    if (!error || !error->second.isString())
        badShape(QStringLiteral("falha sem mensagem"));
    if (!raise)
        return Variant();
    QString text = error->second.toString().trimmed();
    // A blank message such as "  " is trimmed to nothing and would leave an empty dialog, so a
    // general sentence takes its place.
    if (text.isEmpty())
        text = QStringLiteral("O servidor de aplicação informou uma falha sem descrição.");
    throw EServerError(text);
}
