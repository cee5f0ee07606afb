/*
 * Builds the positional argument arrays for calls to the analysis service. The functions size
 * their arrays from the contract's Count and fill slots by the contract's index names, so the
 * order is decided there and not by the order of assignment. Values that belong to one call come
 * in as parameters, while the filter criteria in ArgsGetProjeto and ArgsGetSoliServ are bound by
 * reference to the filter unit's variables, which such arrays therefore share.
 */
#include "anacritproj.h"

#include "filterstate.h"

namespace AnCritProj {

using namespace Cli_mqa08010;

VariantArray ArgsGetVdFilial(const QString &filial)
{
    VariantArray a(VdFilialArg::Count);
    a[VdFilialArg::Filial] = Variant(filial);
    return a;
}

VariantArray ArgsGetProjeto(const QString &grupoProjeto)
{
    using namespace ProjetoArg;
    // The using directive stays inside the function because other argument groups define a Filial
    // and a Count too; at file level those names would clash.
    VariantArray a(Count);
    a[Filial] = Variant::byRef(&stFilial);
    // The two limits are doubles holding OLE dates, with 0 for no date, so they go through the
    // date form of the reference and not the plain one used for the texts.
    a[DtInicial] = Variant::byRefDate(&dtInicial);
    a[DtFinal] = Variant::byRefDate(&dtFinal);
    a[TData] = Variant::byRef(&stTData);
    a[CdOperador] = Variant::byRef(&stCdOperador);
    a[TCdOperador] = Variant::byRef(&stTCdOperador);
    a[Sit1] = Variant::byRef(&stSit1);
    a[Sit2] = Variant::byRef(&stSit2);
    a[Sit3] = Variant::byRef(&stSit3);
    a[Idp1] = Variant::byRef(&stIdp1);
    a[Idp2] = Variant::byRef(&stIdp2);
    a[Idp3] = Variant::byRef(&stIdp3);
    a[Idp4] = Variant::byRef(&stIdp4);
    a[Idp5] = Variant::byRef(&stIdp5);
    a[Sit4] = Variant::byRef(&stSit4);
    a[Sit5] = Variant::byRef(&stSit5);
    // The one slot set by value: the group comes from the caller and has no variable in the filter
    // state.
    a[GrupoProjeto] = Variant(grupoProjeto);
    a[CdCliente] = Variant::byRef(&stCdCliente);
    a[TCdCliente] = Variant::byRef(&stTCdCliente);
    a[Pequeno] = Variant::byRef(&stPequeno);
    a[Medio] = Variant::byRef(&stMedio);
    a[Grande] = Variant::byRef(&stGrande);
    return a;
}

VariantArray ArgsGetSoliServ(const QString &filial, const QString &projeto)
{
    using namespace SoliServArg;
    VariantArray a(Count);
    a[Filial] = Variant(filial);
    a[Projeto] = Variant(projeto);
    // These are the same five type variables that ArgsGetProjeto binds, so both requests follow
    // the same confirmed types. Branch and project are the caller's; stFilial is not used here.
    a[Idp1] = Variant::byRef(&stIdp1);
    a[Idp2] = Variant::byRef(&stIdp2);
    a[Idp3] = Variant::byRef(&stIdp3);
    a[Idp4] = Variant::byRef(&stIdp4);
    a[Idp5] = Variant::byRef(&stIdp5);
    return a;
}

VariantArray ArgsGetIndicadores(const QString &filial, const QString &projeto)
{
    VariantArray a(IndicadoresArg::Count);
    a[IndicadoresArg::Filial] = Variant(filial);
    a[IndicadoresArg::Projeto] = Variant(projeto);
    return a;
}

VariantArray ArgsGetAcompanhamento(const QString &projeto)
{
    VariantArray a(AcompanhamentoArg::Count);
    a[AcompanhamentoArg::Projeto] = Variant(projeto);
    return a;
}

VariantArray ArgsGetRespAtiv(const QString &filial, const QString &tarefa, const QString &atividade)
{
    VariantArray a(RespAtivArg::Count);
    a[RespAtivArg::Filial] = Variant(filial);
    a[RespAtivArg::Tarefa] = Variant(tarefa);
    a[RespAtivArg::Atividade] = Variant(atividade);
    return a;
}

VariantArray ArgsSetSoluPlativ(const Variant &delta)
{
    VariantArray a(SoluPlativArg::Count);
    a[SoluPlativArg::Delta] = delta;
    return a;
}

VariantArray ArgsGetPrevisao(const QString &filial, const QString &projeto)
{
    VariantArray a(PrevisaoArg::Count);
    a[PrevisaoArg::Filial] = Variant(filial);
    a[PrevisaoArg::Projeto] = Variant(projeto);
    return a;
}

VariantArray ArgsGetAnalises(const QString &filial)
{
    VariantArray a(AnalisesArg::Count);
    a[AnalisesArg::Filial] = Variant(filial);
    return a;
}

VariantArray ArgsGetAnalise(const QString &filial, const QString &analise)
{
    VariantArray a(AnaliseArg::Count);
    a[AnaliseArg::Filial] = Variant(filial);
    a[AnaliseArg::Analise] = Variant(analise);
    return a;
}

VariantArray ArgsSetAnalise(const QString &filial)
{
    VariantArray a(SetAnaliseArg::Count);
    a[SetAnaliseArg::Filial] = Variant(filial);
    return a;
}

VariantArray ArgsGetAlteracaoNota(const QString &filial, const QString &tarefa,
                                  const QString &atividade)
{
    VariantArray a(AlteracaoNotaArg::Count);
    a[AlteracaoNotaArg::Filial] = Variant(filial);
    a[AlteracaoNotaArg::Tarefa] = Variant(tarefa);
    a[AlteracaoNotaArg::Atividade] = Variant(atividade);
    return a;
}

VariantArray ArgsGetUltimoFiltro()
{
    // No slot is assigned; the array only has the length the contract gives this call.
    return VariantArray(UltimoFiltroArg::Count);
}

VariantArray ArgsSetUltimoFiltro(const QString &texto)
{
    VariantArray a(SetUltimoFiltroArg::Count);
    a[SetUltimoFiltroArg::Texto] = Variant(texto);
    return a;
}

} // namespace AnCritProj
