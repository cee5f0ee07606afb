#pragma once

#include "pkg_mqa08000_global.h"

#include <filtercodes.h>
#include <servicecontract.h>
#include <servicefields.h>
#include <variant.h>

#include <QString>

// The module's side of the analysis service's contract: each method's
// positional arguments bound to the filter unit's variables. Call sites
// build their arguments here; the order lives in the contract.
namespace AnCritProj {

// Every by-reference argument points at a filter-state variable of the
// filter unit, so the array must not outlive the loaded module.
PKG_MQA08000_EXPORT VariantArray ArgsGetVdFilial(const QString &filial);
PKG_MQA08000_EXPORT VariantArray ArgsGetProjeto(const QString &grupoProjeto);
PKG_MQA08000_EXPORT VariantArray ArgsGetSoliServ(const QString &filial, const QString &projeto);
PKG_MQA08000_EXPORT VariantArray ArgsGetIndicadores(const QString &filial, const QString &projeto);
PKG_MQA08000_EXPORT VariantArray ArgsGetAcompanhamento(const QString &projeto);
PKG_MQA08000_EXPORT VariantArray ArgsGetRespAtiv(const QString &filial, const QString &tarefa,
                                                 const QString &atividade);
PKG_MQA08000_EXPORT VariantArray ArgsSetSoluPlativ(const Variant &delta);
PKG_MQA08000_EXPORT VariantArray ArgsGetPrevisao(const QString &filial, const QString &projeto);
PKG_MQA08000_EXPORT VariantArray ArgsGetAnalises(const QString &filial);
// analise "": today's figures.
PKG_MQA08000_EXPORT VariantArray ArgsGetAnalise(const QString &filial, const QString &analise);
PKG_MQA08000_EXPORT VariantArray ArgsSetAnalise(const QString &filial);
PKG_MQA08000_EXPORT VariantArray ArgsGetAlteracaoNota(const QString &filial, const QString &tarefa,
                                                      const QString &atividade);
PKG_MQA08000_EXPORT VariantArray ArgsGetUltimoFiltro();
PKG_MQA08000_EXPORT VariantArray ArgsSetUltimoFiltro(const QString &texto);

} // namespace AnCritProj
