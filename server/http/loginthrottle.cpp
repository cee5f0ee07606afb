/*
 * Keeps two failure tables, one by operator and one by address, and makes an attempt wait for the
 * longer of the two delays. The public methods take the mutex; waitMs and record rely on their
 * caller holding it.
 */
#include "loginthrottle.h"

#include <algorithm>

namespace {

// Bounds the memory a flood of made-up operator names can take.
constexpr qsizetype maxEntries = 50'000;

} // namespace

LoginThrottle::LoginThrottle(const Policy &policy)
    : m_policy(policy)
{ }

qint64 LoginThrottle::delayMs(const Failures &f, int free) const
{
    if (f.count < free)
        return 0;
    // With 5 free failures, the 5th gives 1 s, the 6th 2 s, and the 11th 64 s, cut to a 60 s
    // ceiling. Capping the doublings at 20 keeps the shift within 64 bits.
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

int LoginThrottle::waitSeconds(const QString &operatorCode, const QString &address, qint64 nowMs)
{
    std::lock_guard lock(m_mutex);
    const qint64 ms
        = std::max(waitMs(m_operators, operatorCode, m_policy.freeFailures, nowMs),
                   waitMs(m_addresses, address, m_policy.freeFailuresPerAddress, nowMs));
    // Rounds up, so 1500 ms becomes 2 s and a client that waits as told is not early.
    return int((ms + 999) / 1000);
}

void LoginThrottle::record(Table &table, const QString &key, qint64 nowMs)
{
    if (table.size() >= maxEntries) {
        table.removeIf([nowMs](const auto &e) { return nowMs - e.value().lastMs > forgetAfterMs; });
        if (table.size() >= maxEntries)
            table.clear();
    }
    Failures &f = table[key];
    if (nowMs - f.lastMs > forgetAfterMs)
        f.count = 0;
    ++f.count;
    f.lastMs = nowMs;
}

void LoginThrottle::failed(const QString &operatorCode, const QString &address, qint64 nowMs)
{
    std::lock_guard lock(m_mutex);
    record(m_operators, operatorCode, nowMs);
    record(m_addresses, address, nowMs);
}

void LoginThrottle::succeeded(const QString &operatorCode)
{
    // The address keeps its failures, so one good login does not clear guesses made against other
    // operators.
    std::lock_guard lock(m_mutex);
    m_operators.remove(operatorCode);
}
