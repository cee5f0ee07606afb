#pragma once

#include "connectioncounts.h"
#include "dbprobe.h"
#include "loginpool.h"
#include "router.h"
#include "settings.h"
#include "workqueue.h"

#include <boost/asio/ssl/context.hpp>

#include <QDateTime>

#include <atomic>
#include <utility>

// What the listener and every session share.
struct ServerContext
{
    const ServerSettings &settings;
    const Router &router;
    boost::asio::ssl::context *tls = nullptr; // null: plain HTTP
    WorkQueue &calls; // module calls, in arrival order
    LoginPool &logins; // password checks, in lanes, bounded
    DbProbe &probe; // /health's question to the database
    std::atomic<int> connections { 0 };
    // Connections over a limit that may still ask GET /health, briefly.
    std::atomic<int> healthOnly { 0 };
    std::atomic<int> requestsInFlight { 0 };
    std::atomic<bool> stopping { false };
    ConnectionCounts perAddress {};
    QDateTime certificateExpiry {}; // TLS: when the server's certificate expires
};

// Counts one thing for as long as it lives.
class CountedSlot
{
public:
    explicit CountedSlot(std::atomic<int> &counter)
        : m_counter(&counter)
    {
        ++*m_counter;
    }
    ~CountedSlot()
    {
        if (m_counter)
            --*m_counter;
    }
    CountedSlot(CountedSlot &&other) noexcept
        : m_counter(std::exchange(other.m_counter, nullptr))
    { }
    CountedSlot(const CountedSlot &) = delete;
    CountedSlot &operator=(const CountedSlot &) = delete;
    CountedSlot &operator=(CountedSlot &&) = delete;

private:
    std::atomic<int> *m_counter;
};
