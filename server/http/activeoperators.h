#pragma once

#include <QHash>
#include <QString>

#include <mutex>
#include <optional>

// What the server last learnt of whether an operator is active, kept for a
// short while so that reads need not ask the database on every call.
class ActiveOperators
{
public:
    explicit ActiveOperators(int cacheMs);

    // The remembered answer, when it is younger than the cache time.
    std::optional<bool> cached(const QString &operatorCode, qint64 nowMs) const;
    void remember(const QString &operatorCode, bool active, qint64 nowMs);

private:
    struct Entry
    {
        bool active = false;
        qint64 atMs = 0;
    };

    const int m_cacheMs;
    mutable std::mutex m_mutex;
    QHash<QString, Entry> m_entries;
};
