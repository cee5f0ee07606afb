#pragma once

#include "hostnet_global.h"
#include "login.h"

#include <QString>

#include <functional>
#include <optional>

// How the client reaches the application server: TLS with the server's
// certificate verified, or plain HTTP, which only a loopback host gets unless
// plain HTTP is allowed.
struct TNetTransport
{
    bool tls = false;
    QString caFile; // PEM file of the authorities to trust; empty: the system's store
    bool allowPlainHttp = false; // plain HTTP to a host that is not loopback
};

// The logged-in session, process-wide and the only one: the server it was
// opened on, the token, the operator and the branch. The shell fills it after
// its login; every TNetConnection sends its token, so screen modules never
// handle it, and they read the rest through Operador(), FiliProc(), WebURL()
// and WebPort(). Thread-safe: benchmarks and tools call from several threads.
class HOSTNET_EXPORT TNetSession
{
public:
    static constexpr int DefaultTimeoutMs = 60'000;

    static QString token();
    static void setToken(const QString &token);
    // Takes the server's renewed token, unless the session moved on since
    // the call that brought it went out with sent (a newer token, a logout).
    static bool renewToken(const QString &sent, const QString &renewed);
    static QString operatorCode();
    static QString branch();
    static void setLogin(const QString &token, const QString &operatorCode, const QString &branch);
    // The application server the session was opened on.
    static QString serverHost();
    static int serverPort();
    static void setServer(const QString &host, int port);
    // Forgets token, operator, branch and server (logout).
    static void clear();

    // Asks the person to log in again as operatorCode at host:port after the
    // server refused the session; gives the new login, or nothing when the
    // person gave up. The shell installs one; without it a refused session
    // raises at once.
    using Relogin = std::function<std::optional<TLoginResult>(const QString &host, int port,
                                                              const QString &operatorCode)>;
    static void setRelogin(Relogin relogin);
    // Runs the installed re-login for the session's operator and takes its
    // token. False when there is none, the person cancelled, the caller is
    // not the user-interface thread, or a re-login is already asking. Raises
    // ENetError when someone else logged in: a session keeps its operator.
    static bool relogin(const QString &host, int port);

    // For every connection and login from now on; the shell sets it from its settings.
    static TNetTransport transport();
    static void setTransport(const TNetTransport &transport);

    // How long a call may wait for its answer, from the shell's settings.
    static int timeoutMs();
    static void setTimeoutMs(int ms); // ms <= 0 restores the default
};

// The session as screens read it: the operator's code and branch, the
// server's host and port.
HOSTNET_EXPORT QString Operador();
HOSTNET_EXPORT QString FiliProc();
HOSTNET_EXPORT QString WebURL();
HOSTNET_EXPORT int WebPort();
