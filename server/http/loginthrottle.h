#pragma once

#include <QHash>
#include <QString>

#include <mutex>

// Slows down guessing: after a number of failed logins for one operator, or
// from one address, further attempts wait a delay that doubles with each
// failure (up to a ceiling). Failures are forgotten after a quiet while.
class LoginThrottle
{
public:
    struct Policy
    {
        int freeFailures = 5; // per operator
        int freeFailuresPerAddress = 20;
        int maxDelaySeconds = 60;
    };

    explicit LoginThrottle(const Policy &policy);

    // Seconds before operatorCode may try again from address; 0: now.
    int waitSeconds(const QString &operatorCode, const QString &address, qint64 nowMs);
    void failed(const QString &operatorCode, const QString &address, qint64 nowMs);
    void succeeded(const QString &operatorCode);

    static constexpr qint64 forgetAfterMs = 15 * 60 * 1000;

private:
    struct Failures
    {
        int count = 0;
        qint64 lastMs = 0;
    };
    using Table = QHash<QString, Failures>;

    qint64 delayMs(const Failures &f, int free) const;
    qint64 waitMs(const Table &table, const QString &key, int free, qint64 nowMs) const;
    static void record(Table &table, const QString &key, qint64 nowMs);

    Policy m_policy;
    std::mutex m_mutex;
    Table m_operators;
    Table m_addresses;
};
