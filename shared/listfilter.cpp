/*
 * Describes the confirmed project filter for a report in two halves that meet through the L_
 * parameter names. items gives the fixed part: the labels, the parameters behind each and the
 * words for their codes. params gives the current part, read from the filter unit's variables at
 * the moment of the call, with branch and group supplied by the caller. A name changed in one half
 * must change in the other, or the item finds no value.
 */
#include "listfilter.h"

#include "filterstate.h"

#include <formats.h>

namespace ListFilter {

namespace {

    TReportFilterItem item(const QString &label, const QStringList &params,
                           const QString &allParam = QString(),
                           const QMap<QString, QString> &words = {}, bool selection = false)
    {
        TReportFilterItem i;
        i.label = label;
        i.params = params;
        i.allParam = allParam;
        i.words = words;
        i.selection = selection;
        return i;
    }

    // Keeps only the day of an OLE date, which counts days from 30/12/1899: 45292 gives
    // 01/01/2024, and a time of day in the fraction is dropped.
    QString day(double ole)
    {
        return OleToDateTime(ole).date().toString(QStringLiteral("dd/MM/yyyy"));
    }

} // namespace

QList<TReportFilterItem> items()
{
    namespace C = AnCritProj::Codigo;
    // The contract's codes are UTF-16 literals; they become QString here to serve as keys of the
    // word maps.
    auto w = [](const char16_t *code) { return QString::fromUtf16(code); };
    // The situation, type and size items each spread over several parameters but share one word
    // map, since it is keyed by the code a parameter holds and not by the parameter. Managers and
    // clients carry free keys, so they have no words and are flagged as selections instead.
    return {
        item(QStringLiteral("Filial"), { QStringLiteral("L_FILIAL") }),
        item(QStringLiteral("Grupo"), { QStringLiteral("L_GRUPO") }, QStringLiteral("L_TGRUPO")),
        item(QStringLiteral("Período planejado"), { QStringLiteral("L_PERIODO") },
             QStringLiteral("L_TDATA")),
        item(QStringLiteral("Situações"),
             { QStringLiteral("L_SIT1"), QStringLiteral("L_SIT2"), QStringLiteral("L_SIT3"),
               QStringLiteral("L_SIT4"), QStringLiteral("L_SIT5") },
             {},
             { { w(C::SitAndamento), QStringLiteral("Em Andamento") },
               { w(C::SitPlanejamento), QStringLiteral("Em Planejamento") },
               { w(C::SitConcluido), QStringLiteral("Concluído") },
               { w(C::SitSuspenso), QStringLiteral("Suspenso") },
               { w(C::SitCancelado), QStringLiteral("Cancelado") } }),
        item(QStringLiteral("Tipos"),
             { QStringLiteral("L_IDP1"), QStringLiteral("L_IDP2"), QStringLiteral("L_IDP3"),
               QStringLiteral("L_IDP4"), QStringLiteral("L_IDP5") },
             {},
             { { w(C::TipoCorretiva), QStringLiteral("Manutenção Corretiva") },
               { w(C::TipoEvolutiva), QStringLiteral("Manutenção Evolutiva") },
               { w(C::TipoEspecificacao), QStringLiteral("Especificação") },
               { w(C::TipoOperacional), QStringLiteral("Operacional") },
               { w(C::TipoHomologacao), QStringLiteral("Homologação") } }),
        item(QStringLiteral("Gerentes"), { QStringLiteral("L_CDOPERADOR") },
             QStringLiteral("L_TCDOPERADOR"), {}, true),
        item(QStringLiteral("Clientes"), { QStringLiteral("L_CDCLIENTE") },
             QStringLiteral("L_TCDCLIENTE"), {}, true),
        item(QStringLiteral("Porte do cliente"),
             { QStringLiteral("L_PEQUENO"), QStringLiteral("L_MEDIO"), QStringLiteral("L_GRANDE") },
             {},
             { { w(C::Pequeno), QStringLiteral("Pequeno") },
               { w(C::Medio), QStringLiteral("Médio") },
               { w(C::Grande), QStringLiteral("Grande") } }),
    };
}

QHash<QString, QString> params(const QString &branch, const QString &group)
{
    using namespace Cli_mqa08010;
    const QString all = QString::fromUtf16(AnCritProj::Codigo::Todos);
    // The group is trimmed for both of its entries so that they agree: a group of blanks gives an
    // empty L_GRUPO and the "all" code in L_TGRUPO, while a real group leaves L_TGRUPO empty. For
    // managers and clients the filter unit has already set the matching pair, so those are passed
    // on as they stand.
    QHash<QString, QString> p {
        { QStringLiteral("L_FILIAL"), branch },
        { QStringLiteral("L_GRUPO"), group.trimmed() },
        { QStringLiteral("L_TGRUPO"), group.trimmed().isEmpty() ? all : QString() },
        { QStringLiteral("L_TDATA"), stTData },
        { QStringLiteral("L_SIT1"), stSit1 },
        { QStringLiteral("L_SIT2"), stSit2 },
        { QStringLiteral("L_SIT3"), stSit3 },
        { QStringLiteral("L_SIT4"), stSit4 },
        { QStringLiteral("L_SIT5"), stSit5 },
        { QStringLiteral("L_IDP1"), stIdp1 },
        { QStringLiteral("L_IDP2"), stIdp2 },
        { QStringLiteral("L_IDP3"), stIdp3 },
        { QStringLiteral("L_IDP4"), stIdp4 },
        { QStringLiteral("L_IDP5"), stIdp5 },
        { QStringLiteral("L_CDOPERADOR"), stCdOperador },
        { QStringLiteral("L_TCDOPERADOR"), stTCdOperador },
        { QStringLiteral("L_CDCLIENTE"), stCdCliente },
        { QStringLiteral("L_TCDCLIENTE"), stTCdCliente },
        { QStringLiteral("L_PEQUENO"), stPequeno },
        { QStringLiteral("L_MEDIO"), stMedio },
        { QStringLiteral("L_GRANDE"), stGrande },
    };
    // With both dates at 0 the key is left out altogether, not set to an empty text, and L_TDATA
    // alone speaks for the period. Dates 45292 and 45322 give "01/01/2024 a 31/01/2024".
    if (dtInicial > 0 || dtFinal > 0)
        p.insert(QStringLiteral("L_PERIODO"),
                 QStringLiteral("%1 a %2").arg(day(dtInicial), day(dtFinal)));
    return p;
}

} // namespace ListFilter
