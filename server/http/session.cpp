#include "session.h"

#include "requestlog.h"
#include "tlscontext.h"

#include <boost/asio/buffer.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/rfc7230.hpp>
#include <boost/beast/http/serializer.hpp>
#include <boost/beast/http/write.hpp>

#include <malloc.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

namespace {

std::chrono::milliseconds ms(int v)
{
    return std::chrono::milliseconds(v);
}

QByteArray toBytes(beast::string_view s)
{
    return QByteArray(s.data(), qsizetype(s.size()));
}

// Status, server, content type and the reply's own headers.
template<class Message>
void setHead(Message &m, unsigned version, int status, const QByteArray &contentType,
             const QList<std::pair<QByteArray, QByteArray>> &headers)
{
    m.version(version);
    m.result(unsigned(status));
    m.set(http::field::server, "appserver");
    m.set(http::field::content_type,
          beast::string_view(contentType.constData(), size_t(contentType.size())));
    for (const auto &[name, value] : headers)
        m.set(beast::string_view(name.constData(), size_t(name.size())),
              beast::string_view(value.constData(), size_t(value.size())));
}

// A chunk's size line: hexadecimal digits, CR LF.
std::string sizeLine(qsizetype bytes)
{
    char line[24];
    const int n
        = std::snprintf(line, sizeof line, "%llx\r\n", static_cast<unsigned long long>(bytes));
    return std::string(line, size_t(n));
}

// What of a reply produced as it is sent may wait for a slow client.
constexpr qsizetype maxQueuedChunkBytes = 1024 * 1024;

// A login or a health check carries a few hundred bytes at most.
constexpr std::uint64_t smallBodyBytes = 16 * 1024;

HttpReply busyReply(bool login)
{
    HttpReply busy = Router::message(
        503,
        login ? QStringLiteral("Muitos pedidos de login ao mesmo tempo. Tente novamente em "
                               "instantes.")
              : QStringLiteral("Servidor de aplicação ocupado. Tente novamente em instantes."));
    busy.headers.append({ QByteArray("Retry-After"), QByteArray("1") });
    return busy;
}

} // namespace

Session::Session(asio::ip::tcp::socket &&socket, ServerContext &context, CountedSlot slot,
                 ConnectionCounts::Slot perAddress, Lane lane)
    : m_stream(std::move(socket), context.tls)
    , m_proxyDeadline(m_stream.get_executor())
    // Room for the largest header plus one read of body bytes.
    , m_buffer(size_t(context.settings.limits.maxHeaderBytes) + 64 * 1024)
    , m_context(context)
    , m_connection(std::move(slot))
    , m_perAddress(std::move(perAddress))
    , m_lane(lane)
{ }

std::chrono::milliseconds Session::lineTimeout() const
{
    const int limit = m_context.settings.limits.firstLineTimeoutMs;
    return ms(m_lane == Lane::HealthOnly ? std::min(1000, limit) : limit);
}

std::chrono::milliseconds Session::requestTimeout() const
{
    return m_lane == Lane::HealthOnly ? lineTimeout()
                                      : ms(m_context.settings.limits.requestTimeoutMs);
}

void Session::start()
{
    error_code ec;
    const auto peer = m_stream.socket().remote_endpoint(ec);
    if (ec || !m_context.settings.trustedProxies.contains(peer.address())) {
        startStream();
        return;
    }
    // A trusted balancer may send a PROXY header before the first byte of
    // HTTP or TLS: look without taking, so that a connection without one is
    // read as usual.
    m_fromTrustedProxy = true;
    m_proxyDeadline.expires_after(lineTimeout());
    m_proxyDeadline.async_wait([self = shared_from_this()](error_code ec) {
        if (!ec)
            self->m_stream.socket().close(ec);
    });
    m_proxyHeader.resize(ClientAddress::ProxyV2::fixedBytes);
    m_stream.socket().async_receive(
        asio::buffer(m_proxyHeader.data(), size_t(m_proxyHeader.size())),
        asio::socket_base::message_peek, [self = shared_from_this()](error_code ec, std::size_t n) {
            if (ec || n == 0) {
                self->m_proxyDeadline.cancel();
                self->m_stream.socket().close(ec);
                return;
            }
            self->readProxyHeader(n);
        });
}

void Session::readProxyHeader(std::size_t peeked)
{
    using namespace ClientAddress::ProxyV2;
    std::size_t total = 0;
    if (classify(m_proxyHeader.constData(), peeked, &total) == Start::NotProxy) {
        m_proxyDeadline.cancel();
        startStream();
        return;
    }
    // Neither HTTP nor TLS starts so: the bytes are the header's (or junk).
    asio::async_read(
        m_stream.socket(), asio::buffer(m_proxyHeader.data(), ClientAddress::ProxyV2::fixedBytes),
        [self = shared_from_this()](error_code ec, std::size_t) {
            std::size_t total = 0;
            if (!ec
                && classify(self->m_proxyHeader.constData(), fixedBytes, &total) != Start::Header)
                ec = asio::error::invalid_argument;
            if (ec) {
                self->onProxyHeader(ec);
                return;
            }
            self->m_proxyHeader.resize(qsizetype(total));
            asio::async_read(
                self->m_stream.socket(),
                asio::buffer(self->m_proxyHeader.data() + fixedBytes, total - fixedBytes),
                [self](error_code ec, std::size_t) { self->onProxyHeader(ec); });
        });
}

void Session::onProxyHeader(error_code ec)
{
    m_proxyDeadline.cancel();
    bool ok = false;
    if (!ec)
        m_proxiedClient = ClientAddress::ProxyV2::source(m_proxyHeader.constData(),
                                                         std::size_t(m_proxyHeader.size()), &ok);
    m_proxyHeader = QByteArray();
    if (!ok) {
        RequestLog::throttled(QStringLiteral("proxy"),
                              QStringLiteral("connection closed: no valid PROXY header"));
        m_stream.socket().close(ec);
        return;
    }
    startStream();
}

// The client's address: the socket's, unless a trusted balancer names it.
QString Session::clientAddress()
{
    error_code ec;
    const auto peer = m_stream.socket().remote_endpoint(ec);
    if (ec)
        return QStringLiteral("-");
    ClientAddress::Address address = peer.address();
    if (m_proxiedClient) {
        address = *m_proxiedClient;
    } else if (m_fromTrustedProxy) {
        const auto &h = m_parser->get();
        beast::string_view last;
        for (auto [it, end] = h.equal_range("X-Forwarded-For"); it != end; ++it)
            last = it->value();
        if (const auto hop = ClientAddress::lastForwardedHop(toBytes(last)))
            address = *hop;
    }
    return QString::fromStdString(address.to_string());
}

void Session::startStream()
{
    m_openedAt = std::chrono::steady_clock::now();
    if (!m_stream.isTls()) {
        waitForRequest();
        return;
    }
    // A handshake holds a connection only briefly; one that fails (plain
    // HTTP, an old protocol or cipher, a client that refuses the
    // certificate) just ends the connection.
    m_stream.expires_after(lineTimeout());
    m_stream.async_handshake([self = shared_from_this()](error_code ec) {
        if (ec) {
            self->m_stream.socket().close(ec);
            return;
        }
        self->m_openedAt = std::chrono::steady_clock::now();
        self->waitForRequest();
    });
}

void Session::waitForRequest()
{
    if (m_buffer.size() > 0) { // pipelined bytes of the next request
        readHeader();
        return;
    }
    // Idle phase: a keep-alive connection that sends nothing is closed, a
    // new one that sends nothing sooner.
    const auto idle = ms(m_context.settings.limits.idleTimeoutMs);
    if (m_lane == Lane::HealthOnly && !m_stream.isTls())
        // A health check sends at once; a silent connection leaves its
        // place to the next one soon.
        m_stream.expires_at(m_openedAt + std::min(ms(250), lineTimeout()));
    else if (m_firstRequest)
        m_stream.expires_at(m_openedAt + std::min(idle, lineTimeout()));
    else
        m_stream.expires_after(idle);
    m_stream.async_read_some(m_buffer.prepare(4096),
                             [self = shared_from_this()](error_code ec, std::size_t n) {
                                 if (ec || n == 0) {
                                     self->m_stream.socket().close(ec);
                                     return;
                                 }
                                 self->m_buffer.commit(n);
                                 self->readHeader();
                             });
}

void Session::readHeader()
{
    m_inFlight.emplace(m_context.requestsInFlight);
    m_timer.start();
    m_method.clear();
    m_target.clear();
    // The request line must come soon (on a new connection, soon after it
    // opened); the whole request, header and body, within one deadline.
    m_requestStart = std::chrono::steady_clock::now();
    m_lineIn = false;
    m_stream.expires_at(std::min((m_firstRequest ? m_openedAt : m_requestStart) + lineTimeout(),
                                 m_requestStart + requestTimeout()));
    m_firstRequest = false;
    m_parser.emplace();
    m_parser->header_limit(std::uint32_t(m_context.settings.limits.maxHeaderBytes));
    m_bodyLimit = std::uint64_t(m_context.settings.limits.maxBodyBytes);
    m_parser->body_limit(m_bodyLimit);
    awaitHeaderEnd();
}

// What is no HTTP/1.1 request is refused at once, not waited for until the
// deadline: a TLS ClientHello (a client that expects TLS from a plain-HTTP
// server) and lines that end in a bare LF.
bool Session::refuseMisframed(std::string_view header)
{
    if (!header.empty() && header.front() == '\x16') {
        log(400, {}, QStringLiteral("TLS handshake on a plain-HTTP server"));
        m_inFlight.reset();
        error_code ec;
        m_stream.socket().close(ec);
        return true;
    }
    for (std::size_t at = header.find('\n'); at != std::string_view::npos;
         at = header.find('\n', at + 1)) {
        if (at == 0 || header[at - 1] != '\r') {
            fail(400,
                 QStringLiteral("Requisição HTTP malformada: as linhas devem terminar em CR LF."),
                 QStringLiteral("bare LF in the header"));
            return true;
        }
    }
    return false;
}

// The parser joins folded header lines silently; a request that folds one
// is refused instead, so the whole header is looked at before it is parsed.
void Session::awaitHeaderEnd()
{
    const auto data = m_buffer.data();
    const std::string_view bytes(static_cast<const char *>(data.data()), data.size());
    const std::size_t end = bytes.find("\r\n\r\n");
    if (refuseMisframed(bytes.substr(0, end == std::string_view::npos ? bytes.size() : end + 2)))
        return;
    if (!m_lineIn && bytes.find('\n') != std::string_view::npos) {
        m_lineIn = true;
        m_stream.expires_at(m_requestStart + requestTimeout());
    }
    if (end == std::string_view::npos) {
        if (bytes.size() > std::size_t(m_context.settings.limits.maxHeaderBytes)) {
            fail(431, QStringLiteral("Cabeçalhos da requisição grandes demais."),
                 QStringLiteral("header over the limit"));
            return;
        }
        m_stream.async_read_some(
            m_buffer.prepare(4096), [self = shared_from_this()](error_code ec, std::size_t n) {
                if (ec) {
                    self->readFailed(ec == asio::error::eof ? http::error::partial_message : ec);
                    return;
                }
                self->m_buffer.commit(n);
                self->awaitHeaderEnd();
            });
        return;
    }
    // A line of the header that starts with a blank continues the one before.
    const std::string_view header = bytes.substr(0, end + 2);
    for (std::size_t at = header.find("\r\n"); at != std::string_view::npos;
         at = header.find("\r\n", at + 2)) {
        if (at + 2 < header.size() && (header[at + 2] == ' ' || header[at + 2] == '\t')) {
            fail(400,
                 QStringLiteral("Requisição HTTP malformada: cabeçalho dobrado em várias linhas."),
                 QStringLiteral("folded header line"));
            return;
        }
    }
    http::async_read_header(
        m_stream, m_buffer, *m_parser,
        [self = shared_from_this()](error_code ec, std::size_t) { self->onHeader(ec); });
}

void Session::onHeader(error_code ec)
{
    // Known even when the request fails after its first line, for the log.
    m_method = toBytes(m_parser->get().method_string());
    m_target = toBytes(m_parser->get().target());
    if (ec) {
        readFailed(ec);
        return;
    }
    if (refuseUnsupported() || refuseBeforeBody())
        return;
    const auto &h = m_parser->get();
    if (beast::iequals(h[http::field::expect], "100-continue")) {
        static const char continueLine[] = "HTTP/1.1 100 Continue\r\n\r\n";
        asio::async_write(m_stream, asio::buffer(continueLine, sizeof continueLine - 1),
                          [self = shared_from_this()](error_code ec, std::size_t) {
                              if (ec) {
                                  self->m_stream.socket().close(ec);
                                  return;
                              }
                              self->readBody();
                          });
        return;
    }
    readBody();
}

// Only "chunked" is a transfer coding this server decodes; a body in any
// other (gzip, twice chunked...) would be read as something it is not.
bool Session::refuseUnsupported()
{
    const auto &h = m_parser->get();
    if (h.count(http::field::transfer_encoding) == 0)
        return false;
    bool onlyChunked = h.count(http::field::transfer_encoding) == 1;
    int codings = 0;
    for (auto token : http::token_list(h[http::field::transfer_encoding])) {
        ++codings;
        onlyChunked = onlyChunked && beast::iequals(token, "chunked");
    }
    if (onlyChunked && codings == 1)
        return false;
    fail(501,
         QStringLiteral("Codificação de transferência não suportada: envie o corpo sem "
                        "codificação ou só com \"chunked\"."),
         QStringLiteral("unsupported Transfer-Encoding: ")
             + RequestLog::sanitize(QString::fromLatin1(toBytes(h[http::field::transfer_encoding])),
                                    80));
    return true;
}

// Decided on the header alone, before any of the body is read: a call
// without a valid token, a request over the limits that is not a health
// check, a body too large for a login or a health check.
bool Session::refuseBeforeBody()
{
    const Router::Route route = Router::routeOf(m_target);
    if (m_lane == Lane::HealthOnly && !(route == Router::Route::Health && m_method == "GET")) {
        HttpReply busy = busyReply(false);
        busy.detail = QStringLiteral("over the connection limits (%1 in all, %2 per address)")
                          .arg(m_context.settings.limits.maxConnections)
                          .arg(m_context.settings.limits.maxConnectionsPerAddress);
        send(std::move(busy), true);
        return true;
    }
    const auto &h = m_parser->get();
    if (route == Router::Route::Call) {
        std::optional<HttpReply> refusal
            = m_context.router.refuseToken(m_target, toBytes(h[http::field::authorization]));
        if (!refusal)
            return false;
        send(std::move(*refusal), true);
        return true;
    }
    m_bodyLimit = std::min(m_bodyLimit, smallBodyBytes);
    const auto length = m_parser->content_length();
    if (length && *length > m_bodyLimit) {
        readFailed(http::error::body_limit);
        return true;
    }
    m_parser->body_limit(m_bodyLimit);
    return false;
}

void Session::readBody()
{
    if (m_parser->is_done()) {
        process();
        return;
    }
    http::async_read(m_stream, m_buffer, *m_parser,
                     [self = shared_from_this()](error_code ec, std::size_t) { self->onBody(ec); });
}

void Session::onBody(error_code ec)
{
    if (ec) {
        readFailed(ec);
        return;
    }
    process();
}

void Session::readFailed(error_code ec)
{
    if (ec == http::error::body_limit) {
        fail(413,
             QStringLiteral("Requisição grande demais para o servidor de aplicação (limite de %1 "
                            "bytes).")
                 .arg(m_bodyLimit),
             QStringLiteral("body over the limit"));
    } else if (ec == http::error::header_limit || ec == http::error::buffer_overflow) {
        fail(431, QStringLiteral("Cabeçalhos da requisição grandes demais."),
             QStringLiteral("header over the limit"));
    } else if (ec == beast::error::timeout || ec == http::error::end_of_stream
               || ec == http::error::partial_message || ec == asio::error::eof
               || ec == asio::error::connection_reset || ec == asio::error::operation_aborted) {
        // Nobody to answer: the client went away or ran out of time.
        log(ec == beast::error::timeout ? 408 : 499, {}, QString::fromStdString(ec.message()));
        m_stream.socket().close(ec);
    } else {
        fail(400, QStringLiteral("Requisição HTTP malformada."),
             QString::fromStdString(ec.message()));
    }
}

void Session::process()
{
    auto &req = m_parser->get();
    HttpRequest request;
    request.method = m_method;
    request.target = m_target;
    request.authorization = toBytes(req[http::field::authorization]);
    std::string &body = req.body();
    request.body = QByteArray(body.data(), qsizetype(body.size()));
    std::string().swap(body);
    request.peer = clientAddress();
    const bool keepAlive = req.keep_alive();

    const Router::Route route = Router::routeOf(request.target);
    if (route == Router::Route::Health && request.method == "GET") {
        serveHealth(keepAlive && m_lane == Lane::Full);
        return;
    }
    // Calls wait their turn in arrival order; a call whose client hangs up
    // meanwhile is dropped unrun.
    auto gone = std::make_shared<std::atomic<bool>>(false);
    const auto admission = route == Router::Route::Login ? m_context.router.loginAdmission(request)
                                                         : LoginService::Admission {};
    if (route == Router::Route::Call && req.version() >= 11) {
        // A large answer may go out while it is read.
        m_chunkedClose = !keepAlive;
        std::weak_ptr<Session> weak = shared_from_this();
        m_chunked = std::make_shared<ChunkedReply>(
            [weak] {
                if (auto self = weak.lock())
                    asio::post(self->m_stream.get_executor(), [self] { self->pump(); });
            },
            maxQueuedChunkBytes);
        request.chunked = m_chunked;
    }
    auto job = [self = shared_from_this(), request = std::move(request), keepAlive, gone]() {
        if (gone->load()) {
            asio::post(self->m_stream.get_executor(), [self] { self->replyReady({}, true, true); });
            return;
        }
        HttpReply reply = self->m_context.router.handle(request);
        if (reply.streamed) {
            request.chunked->end(
                { std::move(reply.body), reply.status, reply.operatorCode, reply.detail });
            return;
        }
        // A large body's decoding leaves free memory the allocator keeps;
        // hand it back, so one big request does not stay resident.
        if (request.body.size() > 1024 * 1024)
            malloc_trim(0);
        asio::post(self->m_stream.get_executor(),
                   [self, reply = std::move(reply), keepAlive, gone]() mutable {
                       self->replyReady(std::move(reply), !keepAlive, gone->load());
                   });
    };
    const bool queued = route == Router::Route::Login
        ? m_context.logins.post(admission.lane, std::move(job),
                                LoginPool::Clock::now() + ms(int(admission.slowMs)))
        : m_context.calls.post(std::move(job));
    if (!queued) {
        HttpReply busy = busyReply(route == Router::Route::Login);
        busy.detail = QStringLiteral("queue full");
        send(std::move(busy), !keepAlive);
        return;
    }
    watchForHangUp(gone);
}

void Session::serveHealth(bool keepAlive)
{
    m_context.probe.check(
        [self = shared_from_this(), keepAlive](bool answers, const QString &detail) {
            asio::post(self->m_stream.get_executor(), [self, keepAlive, answers, detail] {
                self->send(Router::health(answers, detail,
                                          certificateWarning(self->m_context.certificateExpiry,
                                                             QDateTime::currentDateTimeUtc())),
                           !keepAlive);
            });
        });
}

// While the request waits or runs, the socket is watched: end of stream or
// an error means the client went away. Bytes of a pipelined request are
// left where they are.
void Session::watchForHangUp(std::shared_ptr<std::atomic<bool>> gone)
{
    m_stream.socket().async_wait(
        asio::ip::tcp::socket::wait_read, [self = shared_from_this(), gone](error_code ec) {
            if (ec)
                return; // cancelled: the reply is on its way
            // The wait may wake with nothing to read (the reactor's readiness
            // is edge-triggered): never block here, look and wait again.
            char byte = 0;
            error_code peekError;
            self->m_stream.socket().non_blocking(true, peekError);
            if (peekError)
                return;
            const std::size_t n = self->m_stream.socket().receive(
                asio::buffer(&byte, 1), asio::ip::tcp::socket::message_peek, peekError);
            if (peekError == asio::error::would_block || peekError == asio::error::try_again) {
                self->watchForHangUp(gone);
                return;
            }
            if (peekError || n == 0) {
                gone->store(true);
                if (self->m_chunked) // a reply being produced stops at its next chunk
                    self->m_chunked->gone();
            }
        });
}

void Session::replyReady(HttpReply reply, bool close, bool clientGone)
{
    error_code ec;
    m_stream.socket().cancel(ec); // ends the hang-up watch
    if (clientGone) {
        log(499, reply.operatorCode, QStringLiteral("client went away before the reply"));
        m_chunked.reset();
        m_inFlight.reset();
        m_stream.socket().close(ec);
        return;
    }
    send(std::move(reply), close);
}

void Session::fail(int status, const QString &message, const QString &detail)
{
    HttpReply reply = Router::message(status, message);
    reply.detail = detail;
    send(std::move(reply), true);
}

void Session::send(HttpReply reply, bool close)
{
    close = close || m_context.stopping.load();
    if (m_lane == Lane::HealthOnly && reply.status == 503) // a flood: one line a second
        RequestLog::throttled(QStringLiteral("refused"),
                              QStringLiteral("connection refused: ") + reply.detail);
    else
        log(reply.status, reply.operatorCode, reply.detail);
    const unsigned version
        = m_parser && m_parser->is_header_done() ? m_parser->get().version() : 11;
    m_response = {};
    setHead(m_response, version, reply.status, reply.contentType, reply.headers);
    m_replyBody = std::move(reply.body);
    m_response.body() = { m_replyBody.constData(), std::size_t(m_replyBody.size()) };
    m_response.keep_alive(!close);
    m_response.prepare_payload();
    m_stream.expires_after(ms(m_context.settings.limits.requestTimeoutMs));
    http::async_write(m_stream, m_response,
                      [self = shared_from_this(), close](error_code ec, std::size_t) {
                          self->onWritten(close, ec);
                      });
}

void Session::pump()
{
    if (m_chunkWriting || !m_chunked)
        return;
    ChunkedReply::Next next = m_chunked->take();
    if (next.head)
        writeChunkedHead(*next.head);
    else if (next.chunk)
        writeChunk(std::move(*next.chunk));
    else if (next.end)
        writeChunkedEnd(std::move(*next.end));
}

void Session::writeChunkedHead(const ChunkedHead &head)
{
    if (m_chunked->isGone()) {
        pump(); // on to the end, which is logged
        return;
    }
    error_code ec;
    m_stream.socket().cancel(ec); // ends the hang-up watch: the writes watch now
    const bool close = m_chunkedClose || m_context.stopping.load();
    m_chunkedHead = {};
    setHead(m_chunkedHead, m_parser->get().version(), head.status, head.contentType, head.headers);
    m_chunkedHead.keep_alive(!close);
    m_chunkedHead.chunked(true);
    m_chunkedHeadWriter.emplace(m_chunkedHead);
    m_chunkWriting = true;
    m_stream.expires_after(ms(m_context.settings.limits.requestTimeoutMs));
    http::async_write_header(m_stream, *m_chunkedHeadWriter,
                             [self = shared_from_this()](error_code ec, std::size_t) {
                                 self->m_chunkWriting = false;
                                 if (ec) {
                                     self->chunkedFailed(ec);
                                     return;
                                 }
                                 self->pump();
                             });
}

void Session::writeChunk(QByteArray &&chunk)
{
    if (m_chunked->isGone()) {
        pump();
        return;
    }
    m_chunk = std::move(chunk);
    m_chunkSize = sizeLine(m_chunk.size());
    const std::array<asio::const_buffer, 3> buffers {
        asio::buffer(m_chunkSize), asio::buffer(m_chunk.constData(), size_t(m_chunk.size())),
        asio::buffer("\r\n", 2)
    };
    m_chunkWriting = true;
    m_stream.expires_after(ms(m_context.settings.limits.requestTimeoutMs));
    asio::async_write(m_stream, buffers, [self = shared_from_this()](error_code ec, std::size_t) {
        self->m_chunkWriting = false;
        const qsizetype bytes = self->m_chunk.size();
        self->m_chunk = QByteArray();
        if (ec) {
            self->chunkedFailed(ec);
            return;
        }
        self->m_chunked->written(bytes);
        self->pump();
    });
}

void Session::writeChunkedEnd(ChunkedEnd &&end)
{
    if (m_chunked->isGone()) {
        // The client went away part way; its connection is closed already.
        log(499, end.operatorCode,
            end.detail.isEmpty() ? QStringLiteral("client went away during the reply")
                                 : end.detail);
        m_chunked.reset();
        m_inFlight.reset();
        return;
    }
    log(end.status, end.operatorCode, end.detail);
    m_chunk = std::move(end.last);
    m_chunkSize = sizeLine(m_chunk.size());
    static const char lastChunk[] = "\r\n0\r\n\r\n";
    std::array<asio::const_buffer, 3> buffers {
        asio::buffer(m_chunkSize), asio::buffer(m_chunk.constData(), size_t(m_chunk.size())),
        asio::buffer(lastChunk, sizeof lastChunk - 1)
    };
    if (m_chunk.isEmpty()) // no bytes left: only the last chunk
        buffers = { asio::buffer(lastChunk + 2, sizeof lastChunk - 3), asio::const_buffer(),
                    asio::const_buffer() };
    const bool close = m_chunkedClose || m_context.stopping.load();
    m_chunkWriting = true;
    m_stream.expires_after(ms(m_context.settings.limits.requestTimeoutMs));
    asio::async_write(m_stream, buffers,
                      [self = shared_from_this(), close](error_code ec, std::size_t) {
                          self->m_chunkWriting = false;
                          self->m_chunk = QByteArray();
                          self->m_chunked.reset();
                          self->m_chunkedHeadWriter.reset();
                          self->onWritten(close, ec);
                      });
}

void Session::chunkedFailed(error_code ec)
{
    // The worker stops at its next chunk; its end is still logged.
    m_chunked->gone();
    m_stream.socket().close(ec);
    pump();
}

void Session::onWritten(bool close, error_code ec)
{
    m_chunked.reset();
    m_inFlight.reset();
    m_parser.reset();
    m_response.body() = {};
    m_replyBody = QByteArray();
    // Beast ends the write of a reply that closes its connection with
    // end_of_stream: the reply went out whole, and the connection is closed
    // below in good order.
    if (ec && ec != http::error::end_of_stream) {
        m_stream.socket().close(ec);
        return;
    }
    if (close) {
        drainAndClose();
        return;
    }
    waitForRequest();
}

void Session::drainAndClose()
{
    m_stream.expires_after(ms(std::min(1000, m_context.settings.limits.requestTimeoutMs)));
    if (m_stream.isTls()) {
        // close_notify tells the client the reply is whole (without it, a
        // truncation looks the same as the end). The client's own close_notify
        // or end of stream ends the wait, which is bounded like the drain.
        m_stream.async_shutdown(
            [self = shared_from_this()](error_code ec) { self->m_stream.socket().close(ec); });
        return;
    }
    // Closing with unread input resets the connection, and the client may lose
    // the reply; read and drop what it still sends, for a short while.
    error_code ec;
    m_stream.socket().shutdown(asio::ip::tcp::socket::shutdown_send, ec);
    if (ec) {
        m_stream.socket().close(ec);
        return;
    }
    m_drained = 0;
    drain({}, 0);
}

void Session::drain(error_code ec, std::size_t n)
{
    m_drained += n;
    m_buffer.clear();
    if (ec || m_drained > 1024 * 1024) {
        m_stream.socket().close(ec);
        return;
    }
    m_stream.async_read_some(
        m_buffer.prepare(16 * 1024),
        [self = shared_from_this()](error_code ec, std::size_t n) { self->drain(ec, n); });
}

void Session::log(int status, const QString &operatorCode, const QString &detail)
{
    RequestLogEntry e;
    e.method = QString::fromLatin1(m_method.isEmpty() ? QByteArray("-") : m_method);
    const qsizetype q = m_target.indexOf('?');
    e.path = QString::fromUtf8(q < 0 ? m_target : m_target.first(q));
    if (e.path.isEmpty())
        e.path = QStringLiteral("-");
    e.status = status;
    e.elapsedMs = m_timer.isValid() ? m_timer.elapsed() : 0;
    e.operatorCode = operatorCode;
    e.detail = detail;
    RequestLog::write(e);
}
