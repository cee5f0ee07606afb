#pragma once

#include <screen.h>

#include <exception>

// The factories leave the hour-glass on while they work. When an error cuts
// them short, this puts the default cursor back, so the screen is not left
// looking busy; on the normal path it does nothing.
class TCursorGuard
{
public:
    TCursorGuard() = default;
    ~TCursorGuard()
    {
        if (std::uncaught_exceptions() > m_pending)
            Screen::setCursor(crDefault);
    }
    TCursorGuard(const TCursorGuard &) = delete;
    TCursorGuard &operator=(const TCursorGuard &) = delete;

private:
    int m_pending = std::uncaught_exceptions();
};
