#pragma once

#include "hostnet_global.h"

#include <QString>

// The logged-in session, process-wide. The shell fills it after its login;
// every TNetConnection sends its token, so screen modules never handle it.
// Thread-safe: benchmarks and tools call from several threads.
class HOSTNET_EXPORT TNetSession
{
public:
    static constexpr int DefaultTimeoutMs = 60'000;

    static QString token();
    static void setToken(const QString &token);
    static QString operatorCode();
    static QString branch();
    static void setLogin(const QString &token, const QString &operatorCode, const QString &branch);
    // Forgets token, operator and branch (logout).
    static void clear();

    // How long a call may wait for its answer, from the shell's settings.
    static int timeoutMs();
    static void setTimeoutMs(int ms); // ms <= 0 restores the default
};
