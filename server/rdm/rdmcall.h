#pragma once

#include "remotedatamodule.h"

#include <servicecontract.h>

#include <QDate>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>

// What every method of "MQA08000.rdmAnCritProj" shares: the call it serves
// and the two ways it fails.
namespace Rdm {

// A failure meant for the person; its text goes back as the result.
struct Refusal
{
    QString text;
};

// A database failure: the person gets `text`, the log gets `detail`.
struct DbFailure
{
    QString text;
    QString detail;
};

// One call whose arguments already passed the contract's checks.
struct MethodCall
{
    const VariantArray &args;
    CallContext &ctx;
    QDate today; // the date delays are measured against
    int retentionMonths = 0; // how long recorded analyses are kept; 0: for ever

    QString text(int index) const { return args.at(index).toString(); }
};

// Runs a query with its values bound in order on the
// connection's kept statement for sql, valid until the module releases the
// call's statements (or runs sql again); throws DbFailure with personText on
// any driver error.
QSqlQuery &run(CallContext &ctx, const QString &sql, const QVariantList &binds,
               const QString &personText);
// The refusal for a project that is not in that branch.
Refusal projectNotFound(const QString &branch, const QString &project);

// "?, ?, ?" for n values.
QString placeholders(qsizetype n);

} // namespace Rdm
