#pragma once

#include "mqacontract_global.h"

#include <datapacket.h>

#include <QList>

#include <span>

class TClientDataSet;

// The layout of every packet the analysis service answers with: the
// persistent fields of the client table that receives it, in declared order.
// The server declares its packets from the same lists.
namespace AnCritProj {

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

MQACONTRACT_EXPORT FieldList CamposVdFilial();
MQACONTRACT_EXPORT FieldList CamposProjeto();
MQACONTRACT_EXPORT FieldList CamposSoliServ();
MQACONTRACT_EXPORT FieldList CamposEsforPla();
MQACONTRACT_EXPORT FieldList CamposPatch();
MQACONTRACT_EXPORT FieldList CamposAcompanhamento();
MQACONTRACT_EXPORT FieldList CamposRespPlativ();
MQACONTRACT_EXPORT FieldList CamposSoluPlativ();
// GetPrevisao: the project's row first, then one per service request.
MQACONTRACT_EXPORT FieldList CamposPrevisao();
// GetAnalises and SetAnalise: one row per dated analysis, newest first.
MQACONTRACT_EXPORT FieldList CamposAnalises();
// GetAnalise: one row per project of the analysis, in code order.
MQACONTRACT_EXPORT FieldList CamposAnalise();
// GetAlteracaoNota: one row for a note that was saved, none otherwise.
MQACONTRACT_EXPORT FieldList CamposAlteracaoNota();

// The packet columns of a field list (name, kind, size).
MQACONTRACT_EXPORT QList<PacketField> packetFields(FieldList fields);

// Declares the fields on a table that has none yet; throws EDatabaseError
// when it already has fields, since a second set would no longer bind.
MQACONTRACT_EXPORT void DeclareFields(TClientDataSet *table, FieldList fields);
// Adds the fields after those the table has (a closed table).
MQACONTRACT_EXPORT void AppendFields(TClientDataSet *table, FieldList fields);

} // namespace AnCritProj
