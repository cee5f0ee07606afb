#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <mutex>
#include <optional>

// What the server last learnt of whether an operator is active and of its
// password hash, kept for a short while so that reads need not ask the
// database on every call.
class ActiveOperators
{
public:
    struct State
    {
        bool active = false;
        QByteArray passwordFingerprint; // of the stored hash, as tokens carry it
    };

    explicit ActiveOperators(int cacheMs);

    // The remembered answer, when it is younger than the cache time.
    std::optional<State> cached(const QString &operatorCode, qint64 nowMs) const;
    void remember(const QString &operatorCode, const State &state, qint64 nowMs);

private:
    struct Entry
    {
        State state;
        qint64 atMs = 0;
    };

    const int m_cacheMs;
    mutable std::mutex m_mutex;
    QHash<QString, Entry> m_entries;
};
