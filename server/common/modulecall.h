#pragma once

#include "remotedatamodule.h"

#include <QDate>
#include <QLoggingCategory>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>

#include <functional>

Q_DECLARE_LOGGING_CATEGORY(lcRdm) // "mqa.server.rdm"

// What the server's modules share around a call: the two ways a method
// fails, its queries on the connection's kept statements and the one place
// a failure becomes the call's result.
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

// Runs a query with its values bound in order on the connection's kept
// statement for sql, valid until the call's statements are released (or sql
// runs again); throws DbFailure with personText on any driver error.
QSqlQuery &run(CallContext &ctx, const QString &sql, const QVariantList &binds,
               const QString &personText);

// "?, ?, ?" for n values.
QString placeholders(qsizetype n);

// The date delays are measured against: today unless a test fixes it.
using Clock = std::function<QDate()>;
Clock clockOr(Clock today);

// Runs body (the method's payload) with the call's statements released
// after it, and answers as the method's descriptor says: the payload, in the
// envelope or raw. A Refusal, a DbFailure (its detail logged) or any other
// exception becomes the failure result, unless the connection no longer
// reaches the database: then the call's outcome says so. std::bad_alloc
// goes through.
CallResult guarded(const QString &module, const MethodDescriptor &method, CallContext &ctx,
                   const std::function<Variant()> &body);

} // namespace Rdm
