/*
 * Converts the remembered filter to a compact JSON text and back. One table of keys and member
 * pointers drives the check boxes in both directions, while dates and texts are handled by name.
 * Reading is all or nothing: a missing or ill-typed value rejects the whole text, so a caller
 * never gets a half-restored filter.
 */
#include "filtermemory.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace FilterMemory {

namespace {

    // fromText accepts this number only, so raising it makes the texts already stored unreadable
    // and their filters count as not remembered.
    constexpr int version = 1;

    using Flag = bool Cli_mqa08010::TRecordFilter::*;
    struct FlagName
    {
        const char *key;
        Flag flag;
    };
    using R = Cli_mqa08010::TRecordFilter;
    // Adding an entry here has the same effect even without a new version: older texts lack the
    // key, and fromText refuses a missing flag.
    constexpr FlagName flags[] = {
        { "todas", &R::boTodas },
        { "andamento", &R::boAndamento },
        { "pendente", &R::boPendente },
        { "concluido", &R::boConcluido },
        { "suspenso", &R::boSuspenso },
        { "cancelado", &R::boCancelado },
        { "corretiva", &R::boCorretiva },
        { "evolutiva", &R::boEvolutiva },
        { "especificacao", &R::boEspecificacao },
        { "operacional", &R::boOperacional },
        { "homologacao", &R::boHomologacao },
        { "pequeno", &R::boPequeno },
        { "medio", &R::boMedio },
        { "grande", &R::boGrande },
    };

    QString key(const char *name)
    {
        return QString::fromLatin1(name);
    }

} // namespace

QString toText(const TRemembered &r)
{
    QJsonObject o;
    o.insert(key("versao"), version);
    for (const FlagName &f : flags)
        o.insert(key(f.key), r.filter.*f.flag);
    o.insert(key("inicio"), r.filter.dtIniPlan);
    o.insert(key("fim"), r.filter.dtFinPlan);
    o.insert(key("cliente"), r.filter.stCliente);
    o.insert(key("gerente"), r.gerente);
    o.insert(key("filial"), r.filial);
    o.insert(key("grupo"), r.grupo);
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

std::optional<TRemembered> fromText(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    const QJsonObject o = doc.object();
    // A text that is not a JSON object gives an empty object, and a missing version reads as 0, so
    // both end here.
    if (!doc.isObject() || o.value(key("versao")).toInt() != version)
        return std::nullopt;
    TRemembered r;
    for (const FlagName &f : flags) {
        const QJsonValue v = o.value(key(f.key));
        if (!v.isBool())
            return std::nullopt;
        r.filter.*f.flag = v.toBool();
    }
    // Zero passes because it stands for no date; a negative number is refused.
    for (const char *name : { "inicio", "fim" })
        if (!o.value(key(name)).isDouble() || o.value(key(name)).toDouble() < 0)
            return std::nullopt;
    for (const char *name : { "cliente", "gerente", "filial", "grupo" })
        if (!o.value(key(name)).isString())
            return std::nullopt;
    r.filter.dtIniPlan = o.value(key("inicio")).toDouble();
    r.filter.dtFinPlan = o.value(key("fim")).toDouble();
    r.filter.stCliente = o.value(key("cliente")).toString();
    r.gerente = o.value(key("gerente")).toString();
    r.filial = o.value(key("filial")).toString();
    r.grupo = o.value(key("grupo")).toString();
    return r;
}

} // namespace FilterMemory
