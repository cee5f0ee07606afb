#pragma once

#include <QHash>
#include <QString>

#include <mutex>

// Slows down guessing without letting the guesser lock the operator out.
// Failures are counted per (operator, address), per address and per
// operator. After a number of failures of one pair, or from one address,
// further attempts wait a delay that doubles with each failure (up to a
// ceiling). An operator's own count refuses only addresses that failed for
// it; an address with no failures for it is just slowed a little, so a
// guesser elsewhere never keeps the operator out. Failures are forgotten
// after a quiet while. IPv6 addresses count by their /64.
class LoginThrottle
{
public:
    struct Policy
    {
        int freeFailures = 5; // per operator and per (operator, address)
        int freeFailuresPerAddress = 20;
        int maxDelaySeconds = 60;
    };

    struct Decision
    {
        int refuseSeconds = 0; // > 0: answer 429 now, with no password check
        qint64 slowMs = 0; // else check the password after this wait
        bool clean = true; // the address has no recent failures for the operator
    };

    explicit LoginThrottle(const Policy &policy);

    Decision decide(const QString &operatorCode, const QString &address, qint64 nowMs) const;
    // knownOperator false: only the address's count grows, so made-up names
    // take no room in the operators' and pairs' tables.
    void failed(const QString &operatorCode, const QString &address, bool knownOperator,
                qint64 nowMs);
    void succeeded(const QString &operatorCode, const QString &address);

    static constexpr qint64 forgetAfterMs = 15 * 60 * 1000;
    // What an operator under attack costs a clean address at most.
    static constexpr qint64 cleanSlowMs = 1000;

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
    static QString pairKey(const QString &operatorCode, const QString &addressKey);

    Policy m_policy;
    mutable std::mutex m_mutex;
    Table m_pairs;
    Table m_operators;
    Table m_addresses;
};
