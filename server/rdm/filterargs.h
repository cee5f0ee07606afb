#pragma once

#include "rdmcall.h"

#include <QStringList>

#include <initializer_list>
#include <optional>
#include <span>

// The project filter as GetProjeto and GetSoliServ receive it: code
// arguments, "all" markers, the period and the selection texts. Anything
// outside the contract's codes is refused, never passed on to SQL.
namespace Rdm {

// The chosen codes of a group of arguments, each once, in argument order;
// each must be one of `allowed`.
QStringList codeSet(const MethodCall &call, std::initializer_list<int> positions,
                    std::span<const char16_t *const> allowed, const QString &what);

// True for "T", false for the empty text; anything else is refused.
bool allMarker(const QString &marker, const QString &what);

struct Period
{
    QString from; // inclusive, SQL date text; empty: open
    QString until; // exclusive
};
Period period(const MethodCall &call, int startPosition, int endPosition, int markerPosition);

// The keys of a selection argument, or nullopt for no restriction (the
// marker says "all").
std::optional<QStringList> selection(const MethodCall &call, int textPosition, int markerPosition,
                                     const QString &what, int maxKeyLength);

} // namespace Rdm
