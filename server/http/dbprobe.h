#pragma once

#include "database.h"

#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Asks the database whether it answers, on a thread of its own, for
// /health: the sockets' threads never wait on the database.
class DbProbe
{
public:
    using Done = std::function<void(bool answers, const QString &detail)>;

    explicit DbProbe(const DbSettings &settings);
    ~DbProbe();
    DbProbe(const DbProbe &) = delete;
    DbProbe &operator=(const DbProbe &) = delete;

    void start();
    void stop();
    // Calls done with the database's answer: at once when it answered a
    // fraction of a second ago, else from the probe's thread.
    void check(Done done);

private:
    void serve();
    void probe(bool &answers, QString &detail);

    const DbSettings &m_settings;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<Done> m_waiting;
    bool m_stopping = false;
    bool m_answers = false;
    QString m_detail;
    std::chrono::steady_clock::time_point m_checkedAt {};
    std::thread m_thread;
};
