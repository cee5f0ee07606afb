/*
 * Holds the table of remote methods, one row per MethodId, which ties each name to its argument
 * kinds, its form of answer and its read or write effect. Lookup by id indexes the table and
 * lookup back subtracts addresses, so both rest on the rows standing in the order of the enum.
 * Compile-time checks tie the length of each argument list to the Count of its position enum. The
 * table is constant static data, so the spans and pointers handed out stay valid while the module
 * is loaded.
 */
#include "servicecontract.h"

#include <QString>

#include <iterator>

namespace AnCritProj {

namespace {

    constexpr auto S = ArgKind::String;
    constexpr auto R = ArgKind::StringRef;
    constexpr auto D = ArgKind::DateTimeRef;

    constexpr ArgKind vdFilialArgs[] = { S };
    // Position 0 is the branch, 1 and 2 the dates, 16 the group code by value; the other positions
    // up to 21 are texts by reference.
    constexpr ArgKind projetoArgs[] = {
        R, D, D, R, R, R, R, R, R, R, R, R, R, R, R, R, S, R, R, R, R, R,
    };
    constexpr ArgKind soliServArgs[] = { S, S, R, R, R, R, R };
    constexpr ArgKind indicadoresArgs[] = { S, S };
    constexpr ArgKind acompanhamentoArgs[] = { S };
    constexpr ArgKind respAtivArgs[] = { S, S, S };
    constexpr ArgKind soluPlativArgs[] = { ArgKind::Delta };
    constexpr ArgKind previsaoArgs[] = { S, S };
    constexpr ArgKind analisesArgs[] = { S };
    constexpr ArgKind analiseArgs[] = { S, S };
    constexpr ArgKind setAnaliseArgs[] = { S };
    constexpr ArgKind alteracaoNotaArgs[] = { S, S, S };
    constexpr ArgKind setUltimoFiltroArgs[] = { S };

    static_assert(std::size(vdFilialArgs) == VdFilialArg::Count);
    static_assert(std::size(projetoArgs) == ProjetoArg::Count);
    static_assert(std::size(soliServArgs) == SoliServArg::Count);
    static_assert(std::size(indicadoresArgs) == IndicadoresArg::Count);
    static_assert(std::size(acompanhamentoArgs) == AcompanhamentoArg::Count);
    static_assert(std::size(respAtivArgs) == RespAtivArg::Count);
    static_assert(std::size(soluPlativArgs) == SoluPlativArg::Count);
    static_assert(std::size(previsaoArgs) == PrevisaoArg::Count);
    static_assert(std::size(analisesArgs) == AnalisesArg::Count);
    static_assert(std::size(analiseArgs) == AnaliseArg::Count);
    static_assert(std::size(setAnaliseArgs) == SetAnaliseArg::Count);
    static_assert(std::size(alteracaoNotaArgs) == AlteracaoNotaArg::Count);
    static_assert(std::size(setUltimoFiltroArgs) == SetUltimoFiltroArg::Count);
    // A length check alone would let a shifted date or group code through, so these three
    // positions are pinned too.
    static_assert(projetoArgs[ProjetoArg::DtInicial] == D && projetoArgs[ProjetoArg::DtFinal] == D
                  && projetoArgs[ProjetoArg::GrupoProjeto] == S);

    constexpr MethodDef methods[] = {
        { Method::GetVdFilial, vdFilialArgs, ResultKind::Envelope, Effect::Read },
        { Method::GetProjeto, projetoArgs, ResultKind::Envelope, Effect::Read },
        { Method::GetSoliServ, soliServArgs, ResultKind::Envelope, Effect::Read },
        { Method::GetIndicadores, indicadoresArgs, ResultKind::Envelope, Effect::Read },
        { Method::GetAcompanhamento, acompanhamentoArgs, ResultKind::Envelope, Effect::Read },
        { Method::GetRespAtiv, respAtivArgs, ResultKind::Raw, Effect::Read },
        { Method::SetSoluPlativ, soluPlativArgs, ResultKind::Envelope, Effect::Write },
        { Method::GetPrevisao, previsaoArgs, ResultKind::Envelope, Effect::Read },
        { Method::GetAnalises, analisesArgs, ResultKind::Envelope, Effect::Read },
        { Method::GetAnalise, analiseArgs, ResultKind::Envelope, Effect::Read },
        { Method::SetAnalise, setAnaliseArgs, ResultKind::Envelope, Effect::Write },
        { Method::GetAlteracaoNota, alteracaoNotaArgs, ResultKind::Envelope, Effect::Read },
        { Method::GetUltimoFiltro, {}, ResultKind::Envelope, Effect::Read },
        { Method::SetUltimoFiltro, setUltimoFiltroArgs, ResultKind::Envelope, Effect::Write },
    };
    // Compares the number of rows only. A new method must also take the same place here as in
    // MethodId, or methodDef would answer with another method's row.
    static_assert(std::size(methods) == std::size_t(MethodId::SetUltimoFiltro) + 1);

} // namespace

std::span<const MethodDef> Methods()
{
    return methods;
}

const MethodDef &methodDef(MethodId id)
{
    // The id is not range-checked: it must be one of the enumerators.
    return methods[std::size_t(id)];
}

const MethodDef *findMethod(QStringView name)
{
    // The match is exact and case-sensitive.
    for (const MethodDef &m : methods)
        if (name == QLatin1String(m.name))
            return &m;
    return nullptr;
}

MethodId methodId(const MethodDef &def)
{
    // The distance from the first row is the id: the row of GetProjeto is 1 away, which is
    // MethodId::GetProjeto. The argument must therefore be a row of this very table, not a copy of
    // one.
    return MethodId(&def - methods);
}

QStringList readMethodNames()
{
    // Leaves out the three writes, which gives eleven names in table order.
    QStringList names;
    for (const MethodDef &m : methods)
        if (m.effect == Effect::Read)
            names << QString::fromLatin1(m.name);
    return names;
}

} // namespace AnCritProj
