#pragma once

#include <busyanimation.h>

// Shows the host's busy animation for as long as it lives and removes it on
// every way out, so a failing fetch never leaves the screen covered.
class TBusyGuard
{
public:
    explicit TBusyGuard(int kind) { ActiveShowAvi(nullptr, kind); }
    ~TBusyGuard() { DeactiveShowAvi(); }
    TBusyGuard(const TBusyGuard &) = delete;
    TBusyGuard &operator=(const TBusyGuard &) = delete;
};
