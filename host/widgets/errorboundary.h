#pragma once

#include "hostwidgets_global.h"

#include <QString>

#include <exception>
#include <functional>
#include <utility>

// The one error boundary of the host. Qt must never see an exception unwind
// through its event loop, so everything that runs code on behalf of an event
// (a bound handler, a person's move in a grid, a navigator button, a lookup)
// runs it through callGuarded.

// Where errors go that have no caller to return to. hostforms sets the
// application's error handling here; without a handler the error is logged
// with qCritical, never dropped silently.
using HostErrorHandler = std::function<void(const std::exception &)>;
HOSTWIDGETS_EXPORT void setHostErrorHandler(HostErrorHandler handler);
HOSTWIDGETS_EXPORT const HostErrorHandler &hostErrorHandler();
// Passes the error to the installed handler. Never throws: a failing handler
// is logged.
HOSTWIDGETS_EXPORT void reportHostError(const std::exception &error) noexcept;

// Told of every silent abort the boundary ends (hostforms counts them as
// failures of the handler that raised them); an abort reaches no error handler.
HOSTWIDGETS_EXPORT void setHostAbortObserver(std::function<void()> observer);

// The text shown for an error the program did not expect (not one of ours,
// or of no known type); its detail goes to the log only.
HOSTWIDGETS_EXPORT QString unexpectedErrorText();

// Sorts the exception being handled: a silent abort goes to the abort
// observer only, one of ours or of the standard library to report, anything
// else as a generic failure. report defaults to reportHostError. Call it only
// from inside a catch block.
HOSTWIDGETS_EXPORT void reportCurrentException(const HostErrorHandler &report = {}) noexcept;

// Runs f; true when it finished normally. Otherwise the error went to report
// (reportHostError by default) and f's remaining work did not run.
template<class F> bool callGuarded(F &&f, const HostErrorHandler &report = {}) noexcept
{
    try {
        std::forward<F>(f)();
        return true;
    } catch (...) {
        reportCurrentException(report);
    }
    return false;
}
