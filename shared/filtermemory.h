#pragma once

#include "filterstate.h"
#include "pkg_mqa08000_global.h"

#include <QString>

#include <optional>

// The last confirmed filter as the server keeps it for each operator: the
// dialog's record, its manager selection and the header's branch and group,
// in one versioned JSON text. Only this unit writes or reads the text.
namespace FilterMemory {

struct TRemembered
{
    Cli_mqa08010::TRecordFilter filter;
    QString gerente; // the manager selection text; empty for all
    QString filial;
    QString grupo;
};

PKG_MQA08000_EXPORT QString toText(const TRemembered &remembered);
// nullopt for the empty text, and for a text this version cannot read
// (another version, not JSON, a value of the wrong kind).
PKG_MQA08000_EXPORT std::optional<TRemembered> fromText(const QString &text);

} // namespace FilterMemory
