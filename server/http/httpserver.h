#pragma once

#include "clientwatch.h"
#include "dbprobe.h"
#include "loginpool.h"
#include "router.h"
#include "servercontext.h"
#include "settings.h"
#include "workqueue.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

class Listener;

// The application server: binds the listening socket, reads and writes the
// sockets on a few I/O threads, runs module calls in arrival order on a pool
// of worker threads and password checks on a small pool of their own, and
// on SIGTERM/SIGINT stops accepting, lets the running requests finish
// (within the grace period) and returns.
class HttpServer
{
public:
    // Throws std::exception with a message for the console when it cannot bind.
    explicit HttpServer(const ServerSettings &settings);
    ~HttpServer();

    quint16 port() const;
    int run();

private:
    void beginShutdown();
    void waitForRequests();
    void runIoThread();
    void threadEnded();

    const ServerSettings &m_settings;
    Router m_router;
    std::unique_ptr<boost::asio::ssl::context> m_tls;
    WorkQueue m_calls;
    LoginPool m_logins;
    DbProbe m_probe;
    ClientWatch m_clientWatch;
    ServerContext m_context;
    boost::asio::io_context m_io;
    boost::asio::steady_timer m_shutdownTimer;
    std::chrono::steady_clock::time_point m_shutdownDeadline;
    std::atomic<std::chrono::steady_clock::rep> m_exitDeadline { 0 }; // 0: not shutting down
    std::mutex m_workersMutex;
    std::condition_variable m_workersDone;
    int m_threadsRunning = 0; // I/O threads and pool threads
    std::shared_ptr<Listener> m_listener;
};
