#include "netsession.h"

#include <QMutex>
#include <QMutexLocker>

namespace {

struct SessionState
{
    QMutex mutex;
    QString token;
    QString operatorCode;
    QString branch;
    int timeoutMs = TNetSession::DefaultTimeoutMs;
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

void TNetSession::clear()
{
    setLogin(QString(), QString(), QString());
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
