/*
 * Runs the accept loop: one async_accept at a time, whose handler decides what becomes of the
 * socket and then asks for the next. A socket goes to a full session, to a health-only session or
 * to reject(). The loop and its retry timer share the acceptor's strand, so they need no lock;
 * start() and stop() reach them by dispatching onto it. Pending handlers hold a shared_ptr to the
 * listener, which keeps it alive until the loop has ended.
 */
#include "listener.h"

#include "requestlog.h"
#include "session.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include <array>

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// Room for health checks beyond the connection limits; each such connection
// lives a second at most.
constexpr int healthOnlyConnections = 32;

} // namespace

Listener::Listener(asio::io_context &io, const tcp::endpoint &endpoint, ServerContext &context)
    : m_io(io)
    , m_acceptor(asio::make_strand(io))
    , m_retry(m_acceptor.get_executor())
    , m_context(context)
{
    m_acceptor.open(endpoint.protocol());
    // Has to come before bind(): on POSIX systems it lets a restarted server bind while old
    // connections linger in TIME_WAIT.
    m_acceptor.set_option(asio::socket_base::reuse_address(true));
    m_acceptor.bind(endpoint);
    m_acceptor.listen(asio::socket_base::max_listen_connections);
}

tcp::endpoint Listener::localEndpoint() const
{
    return m_acceptor.local_endpoint();
}

void Listener::start()
{
    // shared_from_this() needs a shared_ptr that already owns the listener, which is why accepting
    // does not begin in the constructor.
    asio::dispatch(m_acceptor.get_executor(), [self = shared_from_this()] { self->accept(); });
}

void Listener::stop()
{
    asio::dispatch(m_acceptor.get_executor(), [self = shared_from_this()] {
        boost::system::error_code ec;
        // The loop is waiting either on the timer or on the acceptor; ending both waits covers
        // either case. The accept handler then gets operation_aborted and does not ask again.
        self->m_retry.cancel();
        self->m_acceptor.close(ec);
    });
}

void Listener::accept()
{
    // A retry timer that had already expired when stop() cancelled it still arrives here without
    // an error.
    if (!m_acceptor.is_open())
        return;
    // The new socket gets a strand of its own, so connections run in parallel while each one's
    // handlers stay in sequence. The accept handler itself runs on the acceptor's strand.
    m_acceptor.async_accept(
        asio::make_strand(m_io),
        [self = shared_from_this()](boost::system::error_code ec, tcp::socket socket) {
            self->onAccept(ec, std::move(socket));
        });
}

void Listener::onAccept(boost::system::error_code ec, tcp::socket socket)
{
    // A socket accepted just before the close is dropped here; its destructor closes it.
    if (ec == asio::error::operation_aborted || !m_acceptor.is_open())
        return;
    if (ec) {
        // Out of descriptors and the like: wait a little instead of spinning.
        RequestLog::message(
            QStringLiteral("accept failed: %1").arg(QString::fromStdString(ec.message())));
        m_retry.expires_after(std::chrono::milliseconds(50));
        m_retry.async_wait([self = shared_from_this()](boost::system::error_code ec) {
            if (!ec)
                self->accept();
        });
        return;
    }
    // Small replies go out at once instead of waiting for Nagle's algorithm. A failure does not
    // matter: the next call overwrites ec.
    socket.set_option(tcp::no_delay(true), ec);
    const tcp::endpoint peer = socket.remote_endpoint(ec);
    if (ec) { // gone already
        socket.close(ec);
        accept();
        return;
    }
    const ServerLimits &limits = m_context.settings.limits;
    // tryTake stands last in its condition, so no per-address slot is asked for when the server is
    // stopping or full.
    ConnectionCounts::Slot perAddress;
    if (m_context.stopping.load()) {
        reject(std::move(socket), QStringLiteral("shutting down"));
    } else if (m_context.connections.load() < limits.maxConnections
               && m_context.perAddress.tryTake(
                   peer.address(),
                   // A trusted balancer carries every client's connections.
                   m_context.settings.trustedProxies.contains(peer.address())
                       ? 0
                       : limits.maxConnectionsPerAddress,
                   perAddress)) {
        std::make_shared<Session>(std::move(socket), m_context, CountedSlot(m_context.connections),
                                  std::move(perAddress), Session::Lane::Full)
            ->start();
    } else if (m_context.healthOnly.load() < healthOnlyConnections) {
        // Over a limit, a balancer's or monitor's GET /health still gets its
        // answer; anything else is refused as soon as its request line is in.
        std::make_shared<Session>(std::move(socket), m_context, CountedSlot(m_context.healthOnly),
                                  std::move(perAddress), Session::Lane::HealthOnly)
            ->start();
    } else {
        reject(std::move(socket),
               m_context.connections.load() >= limits.maxConnections
                   ? QStringLiteral("limit of %1 connections reached").arg(limits.maxConnections)
                   : QStringLiteral("limit of %1 connections from %2 reached")
                         .arg(limits.maxConnectionsPerAddress)
                         .arg(QString::fromStdString(peer.address().to_string())));
    }
    accept();
}

// Owns the socket from here on. Without TLS the order is: write the 503, shut down the sending
// side, read until the client closes or time runs out.
void Listener::reject(tcp::socket socket, const QString &why)
{
    if (m_context.tls) {
        // A plain-text 503 means nothing inside TLS; the client sees the close.
        boost::system::error_code ec;
        socket.close(ec);
        RequestLog::throttled(QStringLiteral("refused"),
                              QStringLiteral("connection refused: ") + why);
        return;
    }
    // Static because async_write still reads it after this function has returned. The length
    // counts UTF-8 bytes: the body has 61 characters, and "ç" and "ã" take two bytes each, which
    // makes 63.
    static const char reply[] = "HTTP/1.1 503 Service Unavailable\r\n"
                                "Content-Type: text/plain; charset=utf-8\r\n"
                                "Content-Length: 63\r\n"
                                "Connection: close\r\n"
                                "\r\n"
                                "Servidor de aplicação ocupado. Tente novamente em instantes.\n";
    static_assert(sizeof("Servidor de aplicação ocupado. Tente novamente em instantes.\n") - 1
                  == 63);
    // Closing with the client's request unread would reset the connection and
    // could lose the 503: stop sending, then drop its bytes until it closes.
    struct Refused
    {
        boost::beast::tcp_stream stream;
        std::array<char, 4096> scratch;
        // The handler's copy of self keeps the stream and buffer alive for the next read; when a
        // read fails, the last copy goes and frees them.
        void drain(const std::shared_ptr<Refused> &self)
        {
            stream.async_read_some(asio::buffer(scratch),
                                   [self](boost::system::error_code ec, std::size_t) {
                                       if (ec) {
                                           self->stream.socket().close(ec);
                                           return;
                                       }
                                       self->drain(self);
                                   });
        }
    };
    auto refused
        = std::make_shared<Refused>(Refused { boost::beast::tcp_stream(std::move(socket)), {} });
    // One deadline for the write and all the reads: drain() does not renew it, so a client that
    // trickles bytes is cut off after a second too.
    refused->stream.expires_after(std::chrono::seconds(1));
    asio::async_write(refused->stream, asio::buffer(reply, sizeof reply - 1),
                      [refused](boost::system::error_code ec, std::size_t) {
                          if (!ec)
                              refused->stream.socket().shutdown(tcp::socket::shutdown_send, ec);
                          // Catches a failed write and a failed shutdown alike, since both leave
                          // their error in ec.
                          if (ec) {
                              refused->stream.socket().close(ec);
                              return;
                          }
                          refused->drain(refused);
                      });
    RequestLog::throttled(QStringLiteral("refused"), QStringLiteral("connection refused: ") + why);
}
