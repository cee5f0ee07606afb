#pragma once

#include <QSet>
#include <QString>

#include <mutex>

// The operator codes that have a password, as last read: logins for them
// wait apart from logins for made-up codes. Read on the sockets' threads,
// refreshed by the password checkers.
class KnownOperators
{
public:
    static constexpr qint64 refreshAfterMs = 60'000;
    static constexpr qint64 minRefreshMs = 1000;

    // True until the first load: nobody is put last before the server knows.
    bool contains(const QString &operatorCode) const
    {
        std::lock_guard lock(m_mutex);
        return !m_loaded || m_codes.contains(operatorCode);
    }
    bool needsLoad(qint64 nowMs) const
    {
        std::lock_guard lock(m_mutex);
        const qint64 age = nowMs - m_loadedAtMs;
        return !m_loaded || age >= refreshAfterMs || (m_stale && age >= minRefreshMs);
    }
    // An operator was found that the last load did not have.
    void markStale()
    {
        std::lock_guard lock(m_mutex);
        m_stale = true;
    }
    void replace(QSet<QString> codes, qint64 nowMs)
    {
        std::lock_guard lock(m_mutex);
        m_codes = std::move(codes);
        m_loaded = true;
        m_stale = false;
        m_loadedAtMs = nowMs;
    }
    bool has(const QString &operatorCode) const // whatever was loaded
    {
        std::lock_guard lock(m_mutex);
        return m_codes.contains(operatorCode);
    }

private:
    mutable std::mutex m_mutex;
    QSet<QString> m_codes;
    qint64 m_loadedAtMs = 0;
    bool m_loaded = false;
    bool m_stale = false;
};
