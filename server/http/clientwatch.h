#pragma once

#include "database.h"

#include <condition_variable>
#include <mutex>
#include <thread>

// PostgreSQL: the client role's statement timeout is only a default its
// sessions can lift (SET statement_timeout = 0). Every second this thread
// cancels the statements of that role that run longer than
// clientStatementTimeoutMs and ends its sessions idle in a transaction as
// long, so the limit holds whatever a desktop sets.
class ClientWatch
{
public:
    explicit ClientWatch(const DbSettings &settings);
    ~ClientWatch();
    ClientWatch(const ClientWatch &) = delete;
    ClientWatch &operator=(const ClientWatch &) = delete;

    void start(); // does nothing on SQLite
    void stop();

private:
    void run();

    const DbSettings &m_settings;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::thread m_thread;
};
