/*
 * Keeps the process's one login session in a single state behind a mutex; getters hand out copies
 * and setters replace values under the lock. Renewal and re-login both check that the session is
 * still the one they started from before they write a token. relogin spans a wait for the person,
 * so it reads under the lock, asks without it and locks again to store.
 */
#include "netsession.h"

#include "errors.h"

#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>

namespace {

struct SessionState
{
    // Not recursive: code that holds it must go through state(), since calling another locking
    // TNetSession method would deadlock.
    QMutex mutex;
    QString token;
    QString operatorCode;
    QString branch;
    QString serverHost;
    int serverPort = 0;
    int timeoutMs = TNetSession::DefaultTimeoutMs;
    TNetSession::Relogin relogin;
    TNetTransport transport;
    bool reloginRunning = false; // user-interface thread only
};

SessionState &state()
{
    static SessionState s;
    return s;
}

} // namespace

QString TNetSession::token()
{
    QMutexLocker lock(&state().mutex);
    return state().token;
}

void TNetSession::setToken(const QString &token)
{
    QMutexLocker lock(&state().mutex);
    state().token = token;
}

bool TNetSession::renewToken(const QString &sent, const QString &renewed)
{
    QMutexLocker lock(&state().mutex);
    // Comparison and store share one lock, so no login can slip in between. An empty sent is
    // refused because it would match the empty token left by a logout.
    if (sent.isEmpty() || renewed.isEmpty() || state().token != sent)
        return false;
    state().token = renewed;
    return true;
}

QString TNetSession::operatorCode()
{
    QMutexLocker lock(&state().mutex);
    return state().operatorCode;
}

QString TNetSession::branch()
{
    QMutexLocker lock(&state().mutex);
    return state().branch;
}

void TNetSession::setLogin(const QString &token, const QString &operatorCode, const QString &branch)
{
    QMutexLocker lock(&state().mutex);
    state().token = token;
    state().operatorCode = operatorCode;
    state().branch = branch;
}

QString TNetSession::serverHost()
{
    QMutexLocker lock(&state().mutex);
    return state().serverHost;
}

int TNetSession::serverPort()
{
    QMutexLocker lock(&state().mutex);
    return state().serverPort;
}

void TNetSession::setServer(const QString &host, int port)
{
    QMutexLocker lock(&state().mutex);
    state().serverHost = host;
    state().serverPort = port;
}

// The timeout, the transport and the installed re-login stay, ready for the next login.
void TNetSession::clear()
{
    QMutexLocker lock(&state().mutex);
    state().token.clear();
    state().operatorCode.clear();
    state().branch.clear();
    state().serverHost.clear();
    state().serverPort = 0;
}

int TNetSession::timeoutMs()
{
    QMutexLocker lock(&state().mutex);
    return state().timeoutMs;
}

void TNetSession::setTimeoutMs(int ms)
{
    QMutexLocker lock(&state().mutex);
    state().timeoutMs = ms > 0 ? ms : DefaultTimeoutMs;
}

void TNetSession::setRelogin(Relogin relogin)
{
    QMutexLocker lock(&state().mutex);
    state().relogin = std::move(relogin);
}

bool TNetSession::relogin(const QString &host, int port)
{
    const QCoreApplication *app = QCoreApplication::instance();
    // Only the user-interface thread may ask the person.
    if (!app || QThread::currentThread() != app->thread())
        return false;
    Relogin ask;
    QString operatorCode;
    {
        QMutexLocker lock(&state().mutex);
        // A call made while the dialog is up (a timer) does not open a second one.
        if (state().reloginRunning)
            return false;
        // Copied out so that the dialog runs without the mutex; calls made by timers meanwhile
        // still need it to read the session.
        ask = state().relogin;
        operatorCode = state().operatorCode;
        if (!ask || operatorCode.isEmpty())
            return false;
        state().reloginRunning = true;
    }
    // Resets the flag on each way out, exceptions included. Locals are destroyed in reverse order,
    // so the lock taken near the end is released before this destructor locks the same mutex.
    struct Running
    {
        ~Running()
        {
            QMutexLocker lock(&state().mutex);
            state().reloginRunning = false;
        }
    } running;

    const std::optional<TLoginResult> login = ask(host, port, operatorCode);
    if (!login || login->token.isEmpty())
        return false;
    // The open screens hold what this operator may see; nobody else takes them over.
    if (login->operatorCode != operatorCode)
        throw ENetError(QStringLiteral("A sessão aberta é do operador %1; só ele pode entrar "
                                       "novamente nela. Para trabalhar com outro operador, "
                                       "feche o sistema e entre de novo.")
                            .arg(operatorCode));
    QMutexLocker lock(&state().mutex);
    // The lock was free while the person typed, so clear or setLogin may have changed the
    // operator; storing the token then would revive a session that has ended.
    if (state().operatorCode != operatorCode)
        return false; // logged out meanwhile
    state().token = login->token;
    return true;
}

TNetTransport TNetSession::transport()
{
    QMutexLocker lock(&state().mutex);
    return state().transport;
}

void TNetSession::setTransport(const TNetTransport &transport)
{
    QMutexLocker lock(&state().mutex);
    state().transport = transport;
}

QString Operador()
{
    return TNetSession::operatorCode();
}

QString FiliProc()
{
    return TNetSession::branch();
}

QString WebURL()
{
    return TNetSession::serverHost();
}

int WebPort()
{
    return TNetSession::serverPort();
}
