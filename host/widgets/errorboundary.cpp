/*
 * Takes what event code throws and routes it by type: callGuarded enters reportCurrentException
 * from its catch block, and the error goes on to the caller's report or the installed handler. The
 * handler and the abort observer are process-wide function-local statics. Calls to installed code
 * have their own catch, because an exception leaving a noexcept function ends the program.
 */
#include "errorboundary.h"
#include "widgetslog_p.h"

#include <errors.h>

#include <QCoreApplication>
#include <QtDebug>

namespace {

HostErrorHandler &errorHandler()
{
    // Built on first use, so it exists even when another static initialiser sets it.
    static HostErrorHandler handler;
    return handler;
}

std::function<void()> &abortObserver()
{
    static std::function<void()> observer;
    return observer;
}

// What an exception of no known type reaches the handler as: one of ours,
// so the person sees the generic text and not a detail of the program.
class EUnexpectedError : public Exception
{
public:
    EUnexpectedError()
        : Exception(unexpectedErrorText())
    { }
};

} // namespace

void setHostErrorHandler(HostErrorHandler handler)
{
    errorHandler() = std::move(handler);
}

const HostErrorHandler &hostErrorHandler()
{
    return errorHandler();
}

void reportHostError(const std::exception &error) noexcept
{
    try {
        if (const auto &handler = errorHandler())
            handler(error);
        else
            qCCritical(lcHostWidgets, "%s", error.what());
    } catch (const std::exception &e) {
        // Logs both the handler's failure and the error it was given, which would otherwise be
        // lost.
        qCCritical(lcHostWidgets, "Falha ao tratar um erro: %s (%s)", e.what(), error.what());
    } catch (...) {
        qCCritical(lcHostWidgets, "Falha ao tratar um erro: %s", error.what());
    }
}

void setHostAbortObserver(std::function<void()> observer)
{
    abortObserver() = std::move(observer);
}

QString unexpectedErrorText()
{
    return QCoreApplication::translate(
        "TApplication", "Ocorreu um erro inesperado. Os detalhes foram registrados no log.");
}

void reportCurrentException(const HostErrorHandler &report) noexcept
{
    const auto deliver = [&report](const std::exception &e) noexcept {
        if (!report) {
            reportHostError(e);
            return;
        }
        try {
            report(e);
        } catch (...) {
            qCCritical(lcHostWidgets, "Falha ao tratar um erro: %s", e.what());
        }
    };
    try {
        // Rethrows the exception in progress so the clauses below can sort it; with none in
        // progress this would end the program. EAbort is tested first, so an abort never reaches
        // deliver.
        throw;
    } catch (const EAbort &) {
        try {
            if (const auto &observer = abortObserver())
                observer();
        } catch (...) {
            qCCritical(lcHostWidgets, "Falha ao registrar uma interrupção");
        }
    } catch (const std::exception &e) {
        deliver(e);
    } catch (...) {
        qCCritical(lcHostWidgets, "Erro inesperado: exceção de tipo desconhecido");
        try {
            // Constructed inside the try because building its text can itself throw.
            deliver(EUnexpectedError());
        } catch (...) {
            qCCritical(lcHostWidgets, "Falha ao tratar um erro");
        }
    }
}
