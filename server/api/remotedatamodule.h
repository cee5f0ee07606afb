#pragma once

#include "variant.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <optional>

// What a remote data module sees of one call.
struct CallContext
{
    QString operatorCode; // the logged-in operator (verified from the token)
    QString branch; // the operator's branch
    QSqlDatabase db; // this worker thread's connection to the main database
};

// A remote data module hosted by the application server under a registered
// name ("MQA08000.rdmAnCritProj"). Modules are stateless between calls and
// called concurrently from the worker threads, each with its own connection.
class RemoteDataModule
{
public:
    virtual ~RemoteDataModule() = default;
    virtual QString name() const = 0;
    virtual QStringList methods() const = 0;
    // How many positional arguments the method takes, so a body with another
    // count can be refused before its elements are decoded; -1 when the
    // method is unknown or takes any count.
    virtual qsizetype arity(const QString &method) const
    {
        Q_UNUSED(method);
        return -1;
    }
    // The method's result: a value, or for methods checked by the client's
    // CheckResultServ the envelope {"ok": true, "data": x} / {"ok": false,
    // "error": text}. Wrong argument counts or kinds give a failure result
    // with a clear Portuguese message; nothing thrown escapes except
    // std::bad_alloc (the HTTP layer answers 500 for anything that does).
    virtual Variant call(const QString &method, const VariantArray &args, CallContext &ctx) = 0;
    // True for a method that changes the database: the server then checks the
    // operator afresh, never retries it, and queues it behind other writers.
    virtual bool writes(const QString & /*method*/) const { return false; }
    // The result of a call that declares count arguments where the method
    // takes another number, answered without decoding them; none: the
    // server answers 400.
    virtual std::optional<Variant> wrongArgumentCount(const QString & /*method*/,
                                                      qint64 /*count*/) const
    {
        return std::nullopt;
    }
};
