/*
 * Keeps three tables of login failures and turns them into a wait for the next attempt. decide()
 * only reads them and answers with a refusal in whole seconds or a short slowdown; failed() and
 * succeeded() change them with the outcome. These three calls share one mutex, and callers pass
 * the time in, so no clock is read here.
 */
#include "loginthrottle.h"

#include "clientaddress.h"

#include <algorithm>

namespace {

// Bounds the memory a flood can take.
constexpr qsizetype maxEntries = 50'000;

} // namespace

LoginThrottle::LoginThrottle(const Policy &policy)
    : m_policy(policy)
{ }

QString LoginThrottle::pairKey(const QString &operatorCode, const QString &addressKey)
{
    return operatorCode + u'\n' + addressKey;
}

qint64 LoginThrottle::delayMs(const Failures &f, int free) const
{
    if (f.count < free)
        return 0;
    // With 5 free failures the 5th costs 1 s, the 6th 2 s, the 10th 32 s; the 11th would cost 64 s
    // but stops at the default ceiling of 60. The limit of 20 keeps the shift inside 64 bits
    // however far the count grows.
    const int doublings = std::min(f.count - free, 20);
    return std::min<qint64>(qint64(1000) << doublings, qint64(m_policy.maxDelaySeconds) * 1000);
}

qint64 LoginThrottle::waitMs(const Table &table, const QString &key, int free, qint64 nowMs) const
{
    const auto it = table.constFind(key);
    if (it == table.cend() || nowMs - it->lastMs > forgetAfterMs)
        return 0;
    return std::max<qint64>(0, it->lastMs + delayMs(*it, free) - nowMs);
}

LoginThrottle::Decision LoginThrottle::decide(const QString &operatorCode, const QString &address,
                                              qint64 nowMs) const
{
    const QString addressKey = ClientAddress::throttleKey(address);
    const QString pair = pairKey(operatorCode, addressKey);
    std::lock_guard lock(m_mutex);
    Decision d;
    const auto it = m_pairs.constFind(pair);
    d.clean = it == m_pairs.cend() || nowMs - it->lastMs > forgetAfterMs;
    qint64 refuseMs
        = std::max(waitMs(m_pairs, pair, m_policy.freeFailures, nowMs),
                   waitMs(m_addresses, addressKey, m_policy.freeFailuresPerAddress, nowMs));
    const qint64 operatorMs = waitMs(m_operators, operatorCode, m_policy.freeFailures, nowMs);
    // With 8 failures just counted for the operator the wait is 8 s: a clean address is slowed by
    // 1 s, any other is refused for the 8 s.
    if (d.clean)
        d.slowMs = std::min(operatorMs, cleanSlowMs);
    else
        refuseMs = std::max(refuseMs, operatorMs);
    // Rounds up: 1 ms left becomes 1 second, since 0 would mean no refusal.
    d.refuseSeconds = int((refuseMs + 999) / 1000);
    return d;
}

void LoginThrottle::record(Table &table, const QString &key, qint64 nowMs)
{
    if (table.size() >= maxEntries) {
        // Single failures go first: they slow nobody down yet.
        table.removeIf([nowMs](const auto &e) {
            return nowMs - e.value().lastMs > forgetAfterMs || e.value().count <= 1;
        });
        if (table.size() >= maxEntries)
            table.clear();
    }
    Failures &f = table[key];
    if (nowMs - f.lastMs > forgetAfterMs)
        f.count = 0;
    ++f.count;
    f.lastMs = nowMs;
}

void LoginThrottle::failed(const QString &operatorCode, const QString &address, bool knownOperator,
                           qint64 nowMs)
{
    const QString addressKey = ClientAddress::throttleKey(address);
    std::lock_guard lock(m_mutex);
    record(m_addresses, addressKey, nowMs);
    if (!knownOperator)
        return;
    record(m_pairs, pairKey(operatorCode, addressKey), nowMs);
    record(m_operators, operatorCode, nowMs);
}

void LoginThrottle::succeeded(const QString &operatorCode, const QString &address)
{
    const QString addressKey = ClientAddress::throttleKey(address);
    std::lock_guard lock(m_mutex);
    // The address's own count stays, so one good login does not wipe out its failures for other
    // operators.
    m_pairs.remove(pairKey(operatorCode, addressKey));
    m_operators.remove(operatorCode);
}
