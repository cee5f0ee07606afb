#include "activeoperators.h"

ActiveOperators::ActiveOperators(int cacheMs)
    : m_cacheMs(cacheMs)
{ }

std::optional<ActiveOperators::State> ActiveOperators::cached(const QString &operatorCode,
                                                              qint64 nowMs) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_entries.constFind(operatorCode);
    if (it == m_entries.cend() || nowMs - it->atMs >= m_cacheMs)
        return std::nullopt;
    return it->state;
}

void ActiveOperators::remember(const QString &operatorCode, const State &state, qint64 nowMs)
{
    if (m_cacheMs <= 0)
        return;
    std::lock_guard lock(m_mutex);
    // Tokens name real operators only, so the table stays small; a purge
    // of stale entries keeps it so after many sessions.
    if (m_entries.size() > 10'000)
        m_entries.removeIf([&](const auto &e) { return nowMs - e.value().atMs >= m_cacheMs; });
    m_entries.insert(operatorCode, { state, nowMs });
}
