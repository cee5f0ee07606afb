/*
 * Builds the server's parts as members of one object and carries them from bind to exit. The
 * constructor does the work that can fail on bad configuration (TLS files, address, bind); run()
 * then starts the listener, the pools and the I/O threads, and blocks until m_threadsRunning falls
 * to zero. Shutdown passes along a chain: a signal closes the listener, a timer polls until the
 * running requests end, stopping m_io releases the I/O threads, and these stop the pools. If the
 * chain stalls, run() ends the process once m_exitDeadline has passed.
 */
#include "httpserver.h"

#include "listener.h"
#include "requestlog.h"
#include "tlscontext.h"
#include "workerdb.h"

#include <boost/asio/ip/address.hpp>
#include <boost/asio/signal_set.hpp>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <thread>
#include <vector>

namespace asio = boost::asio;

namespace {

// Takes a numeric IPv4 or IPv6 address only: make_address resolves no names, so "localhost" ends
// in the exception.
asio::ip::tcp::endpoint endpointOf(const ServerSettings &settings)
{
    boost::system::error_code ec;
    const auto address = asio::ip::make_address(settings.listenAddress.toStdString(), ec);
    if (ec)
        throw std::runtime_error(QStringLiteral("Endereço de escuta inválido: \"%1\".")
                                     .arg(settings.listenAddress)
                                     .toStdString());
    return { address, settings.port };
}

} // namespace

HttpServer::HttpServer(const ServerSettings &settings)
    : m_settings(settings)
    , m_router(settings)
    , m_tls(settings.tlsCertificate.isEmpty()
                ? nullptr
                : makeTlsContext(settings.tlsCertificate, settings.tlsKey))
    // A call waits for a worker with no bound of its own: each connection
    // has at most one request in the server, so the connection limit is it.
    , m_calls(settings.workers, -1)
    , m_logins(settings.login.threads, settings.login.queue)
    , m_probe(settings.db)
    , m_clientWatch(settings.db)
    , m_context { settings, m_router, m_tls.get(), m_calls, m_logins, m_probe }
    , m_io(settings.ioThreads)
    , m_shutdownTimer(m_io)
{
    if (m_tls)
        m_context.certificateExpiry = certificateExpiry(*m_tls);
    const auto endpoint = endpointOf(settings);
    try {
        m_listener = std::make_shared<Listener>(m_io, endpoint, m_context);
    } catch (const boost::system::system_error &e) {
        throw std::runtime_error(QStringLiteral("Não foi possível escutar em %1:%2: %3")
                                     .arg(settings.listenAddress)
                                     .arg(settings.port)
                                     .arg(QString::fromStdString(e.code().message()))
                                     .toStdString());
    }
}

// Members go in reverse order of declaration: m_io, with the handlers it still holds, before the
// context, pools and router they refer to.
HttpServer::~HttpServer() = default;

quint16 HttpServer::port() const
{
    // Asks the socket, not the settings: with port 0 the system has picked one.
    return m_listener->localEndpoint().port();
}

int HttpServer::run()
{
    // The wait is for one signal, and its handler runs on an I/O thread. A second SIGTERM is still
    // caught while stopSignals lives, but starts nothing.
    asio::signal_set stopSignals(m_io, SIGINT, SIGTERM);
    stopSignals.async_wait([this](boost::system::error_code ec, int) {
        if (!ec)
            beginShutdown();
    });
    m_listener->start();

    const auto local = m_listener->localEndpoint();
    std::printf("listening on %s:%u\n", local.address().to_string().c_str(),
                unsigned(local.port()));
    // Stdout to a pipe is buffered in full; unflushed, the line would not reach a reader waiting
    // for the port.
    std::fflush(stdout);
    RequestLog::message(QStringLiteral("serving with %1 I/O threads, %2 workers, %3 login threads")
                            .arg(m_settings.ioThreads)
                            .arg(m_settings.workers)
                            .arg(m_settings.login.threads));
    const QString expiring
        = certificateWarning(m_context.certificateExpiry, QDateTime::currentDateTimeUtc());
    if (!expiring.isEmpty())
        RequestLog::message(QStringLiteral("warning: ") + expiring);

    // Set before the threads exist, so none can end uncounted. With 2 I/O threads, 8 workers and 2
    // login threads it starts at 12.
    m_threadsRunning = m_settings.ioThreads + m_settings.workers + m_settings.login.threads;
    const auto poolThreadEnds = [this] {
        WorkerDb::closeThisThread();
        threadEnded();
    };
    m_calls.start(poolThreadEnds);
    m_logins.start(poolThreadEnds);
    // Queued before the I/O threads start, so no client's login is ahead of it.
    m_logins.post(LoginPool::Lane::Clean, [this] { m_router.prepareLogins(); });
    m_probe.start();
    m_clientWatch.start();
    std::vector<std::thread> ioThreads;
    ioThreads.reserve(size_t(m_settings.ioThreads));
    for (int i = 0; i < m_settings.ioThreads; ++i)
        ioThreads.emplace_back([this] { runIoThread(); });

    // A module call that never returns must not keep the process alive past
    // the grace period: give the threads a little longer, then leave anyway.
    std::unique_lock lock(m_workersMutex);
    while (m_threadsRunning > 0) {
        // Wakes every 100 ms even unnotified, because setting m_exitDeadline does not signal
        // m_workersDone.
        m_workersDone.wait_for(lock, std::chrono::milliseconds(100));
        const auto exitAt = m_exitDeadline.load();
        if (m_threadsRunning > 0 && exitAt != 0
            && std::chrono::steady_clock::now().time_since_epoch().count() > exitAt) {
            RequestLog::message(QStringLiteral("stopped with %1 requests still running")
                                    .arg(m_context.requestsInFlight.load()));
            std::fflush(stderr);
            // Skips destructors and exit handlers: they would join the very threads that are
            // stuck.
            std::_Exit(0);
        }
    }
    lock.unlock();
    for (auto &t : ioThreads)
        t.join();
    m_calls.join();
    m_logins.join();
    // The probe and the client watch are not in the count, so they are stopped here, after the
    // pools' threads are gone.
    m_probe.stop();
    m_clientWatch.stop();
    RequestLog::message(QStringLiteral("stopped"));
    return 0;
}

void HttpServer::beginShutdown()
{
    RequestLog::message(QStringLiteral("shutting down: waiting for %1 running requests")
                            .arg(m_context.requestsInFlight.load()));
    // Set before the listener closes: a connection accepted in between is then refused by
    // onAccept().
    m_context.stopping = true;
    m_listener->stop();
    m_shutdownDeadline = std::chrono::steady_clock::now()
        + std::chrono::milliseconds(m_settings.limits.shutdownGraceMs);
    // Two seconds after the grace period. With a grace of 10000 ms, m_io stops after 10 s at the
    // latest and the process leaves after about 12 s.
    m_exitDeadline = (m_shutdownDeadline + std::chrono::seconds(2)).time_since_epoch().count();
    waitForRequests();
}

void HttpServer::waitForRequests()
{
    if (m_context.requestsInFlight.load() == 0
        || std::chrono::steady_clock::now() >= m_shutdownDeadline) {
        // Idle keep-alive connections are dropped with the pending work.
        m_io.stop();
        return;
    }
    // The count of running requests signals nobody when it drops, so it is looked at again every
    // 20 ms.
    m_shutdownTimer.expires_after(std::chrono::milliseconds(20));
    m_shutdownTimer.async_wait([this](boost::system::error_code ec) {
        if (!ec)
            waitForRequests();
    });
}

void HttpServer::runIoThread()
{
    for (;;) {
        try {
            // An exception leaves run() without stopping m_io, so the loop can simply call it
            // again; a normal return means m_io was stopped.
            m_io.run();
            break;
        } catch (const std::exception &e) {
            // Handlers catch their own errors; this is the last guard.
            RequestLog::message(
                QStringLiteral("I/O thread error: %1").arg(QString::fromUtf8(e.what())));
        } catch (...) {
            RequestLog::message(QStringLiteral("I/O thread error: unknown exception"));
        }
    }
    // The sockets are done with: nothing more can reach the pools.
    m_calls.stop();
    // Each I/O thread comes through here, so stop() is called repeatedly; later calls find the
    // lanes already empty.
    m_logins.stop();
    threadEnded();
}

void HttpServer::threadEnded()
{
    std::lock_guard lock(m_workersMutex);
    --m_threadsRunning;
    // Notified under the lock, so run() cannot see zero and move on to tear things down before
    // this call is over.
    m_workersDone.notify_all();
}
