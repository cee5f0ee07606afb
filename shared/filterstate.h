#pragma once

#include "pkg_mqa08000_global.h"

#include <filtercodes.h>

#include <QString>

// The last confirmed project filter, encoded as the analysis service expects
// it: one-character codes, "T" for "all", the empty text for a criterion not
// chosen, OLE dates with 0 for "no date". Declared here for every reader;
// defined by the filter unit, which is their only writer.
namespace Cli_mqa08010 {

class TfrmFiltroVisualizaPrj;

// What the filter dialog remembers of its own controls between showings.
// Field order is part of the exported interface.
struct TRecordFilter
{
    QString stReservado;
    QString stCliente;
    bool boTodas = false;
    bool boAndamento = false;
    bool boPendente = false;
    bool boConcluido = false;
    bool boCorretiva = false;
    bool boEvolutiva = false;
    bool boEspecificacao = false;
    bool boHomologacao = false;
    bool boOperacional = false;
    bool boSuspenso = false;
    bool boCancelado = false;
    bool boPequeno = false;
    bool boMedio = false;
    bool boGrande = false;
    double dtIniPlan = 0.0;
    double dtFinPlan = 0.0;
};

extern PKG_MQA08000_EXPORT QString stFilial;
extern PKG_MQA08000_EXPORT double dtInicial;
extern PKG_MQA08000_EXPORT double dtFinal;
extern PKG_MQA08000_EXPORT QString stTData;
extern PKG_MQA08000_EXPORT QString stCdOperador;
extern PKG_MQA08000_EXPORT QString stTCdOperador;
extern PKG_MQA08000_EXPORT QString stSit1;
extern PKG_MQA08000_EXPORT QString stSit2;
extern PKG_MQA08000_EXPORT QString stSit3;
extern PKG_MQA08000_EXPORT QString stSit4;
extern PKG_MQA08000_EXPORT QString stSit5;
extern PKG_MQA08000_EXPORT QString stIdp1;
extern PKG_MQA08000_EXPORT QString stIdp2;
extern PKG_MQA08000_EXPORT QString stIdp3;
extern PKG_MQA08000_EXPORT QString stIdp4;
extern PKG_MQA08000_EXPORT QString stIdp5;
extern PKG_MQA08000_EXPORT QString stCdCliente;
extern PKG_MQA08000_EXPORT QString stTCdCliente;
extern PKG_MQA08000_EXPORT QString stPequeno;
extern PKG_MQA08000_EXPORT QString stMedio;
extern PKG_MQA08000_EXPORT QString stGrande;

extern PKG_MQA08000_EXPORT TRecordFilter Filtro;

// The dialog's choices as they stand now, as the report reads them: its
// situation and type check boxes and its saved manager selection; before the
// dialog was first made, the choices it shows when made and no manager.
struct TFilterChoices
{
    bool todas = false, andamento = false, pendente = false, concluido = false, suspenso = false,
         cancelado = false;
    bool corretiva = false, evolutiva = false, especificacao = false, operacional = false,
         homologacao = false;
    QString gerente;
};
TFilterChoices CurrentChoices();

extern PKG_MQA08000_EXPORT bool boConfirma;
extern PKG_MQA08000_EXPORT bool boIdCriado;
extern PKG_MQA08000_EXPORT TfrmFiltroVisualizaPrj *frmFiltroVisualizaPrj;

// The codes the encoded variables hold live in the service contract.
namespace Codigo = AnCritProj::Codigo;

} // namespace Cli_mqa08010
