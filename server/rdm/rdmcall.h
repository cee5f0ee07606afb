#pragma once

#include "modulecall.h"

#include <servicecontract.h>

#include <QDate>
#include <QString>

// What every method of "MQA08000.rdmAnCritProj" shares: the call it serves;
// the ways it fails are every module's (modulecall.h).
namespace Rdm {

// One call whose arguments already passed the contract's checks.
struct MethodCall
{
    const VariantArray &args;
    CallContext &ctx;
    QDate today; // the date delays are measured against
    int retentionMonths = 0; // how long recorded analyses are kept; 0: for ever

    QString text(int index) const { return args.at(index).toString(); }
};

// The refusal for a project that is not in that branch.
Refusal projectNotFound(const QString &branch, const QString &project);

} // namespace Rdm
