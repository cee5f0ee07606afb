#pragma once

#include "replystream.h"
#include "variant.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringView>

#include <utility>

// What a remote data module sees of one call.
struct CallContext
{
    QString operatorCode; // the logged-in operator (verified from the token)
    QString branch; // the operator's branch
    QSqlDatabase db; // this worker thread's connection to the main database
    // Set when the answer may go out as it is written (a method with a large
    // answer writes its envelope there and returns Null); else null.
    ReplyStream *stream = nullptr;
};

// One method of a module, as the server needs to know it before the call.
struct MethodDescriptor
{
    // How the method answers, and so how a call with another argument count
    // is answered without decoding the arguments.
    enum class Result {
        Value, // a value of its own; another count is the server's 400
        Envelope, // {"ok", "data"/"error"}: another count is its failure envelope
        Raw, // the payload, or a text on failure: another count is that text
    };

    QString name;
    qsizetype arity = -1; // -1: any count
    // A write changes the database: the server then checks the operator
    // afresh, never retries it, and queues it behind other writers.
    bool writes = false;
    Result result = Result::Value;
    int index = 0; // the module's own number for it
};

// The refusal of a call that brings count arguments to method.
inline QString argumentCountText(const MethodDescriptor &method, qint64 count)
{
    return QStringLiteral("O método %1 espera %2 argumento(s) e recebeu %3.")
        .arg(method.name)
        .arg(method.arity)
        .arg(count);
}

// The method of that name (exact case) in a module's list, or nullptr.
inline const MethodDescriptor *findMethod(const QList<MethodDescriptor> &methods, QStringView name)
{
    for (const MethodDescriptor &m : methods)
        if (m.name == name)
            return &m;
    return nullptr;
}

// What a call comes back with: the method's answer (a failure it reports
// included), or word that the database did not answer, which the server
// meets with a new connection, one retry of a read, else its 503.
struct CallResult
{
    enum class Outcome { Answered, DatabaseUnreachable };

    Outcome outcome = Outcome::Answered;
    Variant value; // Answered: the method's result
    QString detail; // DatabaseUnreachable: the driver's text, for the log

    static CallResult answered(Variant value)
    {
        return { Outcome::Answered, std::move(value), {} };
    }
    static CallResult unreachable(QString detail)
    {
        return { Outcome::DatabaseUnreachable, {}, std::move(detail) };
    }
    bool reachedDatabase() const { return outcome == Outcome::Answered; }
};

// A remote data module hosted by the application server under a registered
// name ("MQA08000.rdmAnCritProj"). Modules are stateless between calls and
// called concurrently from the worker threads, each with its own connection.
class RemoteDataModule
{
public:
    virtual ~RemoteDataModule() = default;
    virtual QString name() const = 0;
    // The method of that name (exact case), or nullptr: the server's 404.
    // Valid as long as the module.
    virtual const MethodDescriptor *method(QStringView name) const = 0;
    // Runs one of this module's methods. Wrong argument kinds give a failure
    // result with a clear Portuguese message; nothing thrown escapes except
    // std::bad_alloc (the HTTP layer answers 500 for anything that does) and
    // ReplyStream::ClientGone from a stream the client stopped reading.
    virtual CallResult call(const MethodDescriptor &method, const VariantArray &args,
                            CallContext &ctx)
        = 0;
};
