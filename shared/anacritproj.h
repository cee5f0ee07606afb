#pragma once

#include "pkg_mqa08000_global.h"

#include <datapacket.h>
#include <variant.h>

#include <QString>

#include <span>

class TClientDataSet;

// The remote data module every project fetch goes to: its name, its methods,
// their positional arguments in wire order, and the persistent fields of each
// table that receives a result. Call sites build their arguments here so the
// order lives in one place.
namespace AnCritProj {

inline constexpr char ServerName[] = "MQA08000.rdmAnCritProj";

namespace Method {
    inline constexpr char GetVdFilial[] = "GetVdFilial";
    inline constexpr char GetProjeto[] = "GetProjeto";
    inline constexpr char GetSoliServ[] = "GetSoliServ";
    inline constexpr char GetIndicadores[] = "GetIndicadores";
    inline constexpr char GetAcompanhamento[] = "GetAcompanhamento";
    inline constexpr char GetRespAtiv[] = "GetRespAtiv";
    inline constexpr char SetSoluPlativ[] = "SetSoluPlativ";
} // namespace Method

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

// One persistent field as its receiving table declares it. A null label
// means none of its own (the grid shows the field name); " " is a label.
struct FieldDef
{
    const char *name;
    FieldKind kind;
    int size = 0;
    const char *label = nullptr;
    const char *format = nullptr;
    bool hidden = false;
};
using FieldList = std::span<const FieldDef>;

PKG_MQA08000_EXPORT FieldList CamposVdFilial();
PKG_MQA08000_EXPORT FieldList CamposProjeto();
PKG_MQA08000_EXPORT FieldList CamposSoliServ();
PKG_MQA08000_EXPORT FieldList CamposEsforPla();
PKG_MQA08000_EXPORT FieldList CamposPatch();
PKG_MQA08000_EXPORT FieldList CamposAcompanhamento();
PKG_MQA08000_EXPORT FieldList CamposRespPlativ();
PKG_MQA08000_EXPORT FieldList CamposSoluPlativ();

// Declares the fields on a table that has none yet; throws EDatabaseError
// when it already has fields, since a second set would no longer bind.
PKG_MQA08000_EXPORT void DeclareFields(TClientDataSet *table, FieldList fields);

} // namespace AnCritProj
