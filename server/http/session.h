#pragma once

#include "chunkedreply.h"
#include "clientaddress.h"
#include "servercontext.h"
#include "serverstream.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/serializer.hpp>
#include <boost/beast/http/span_body.hpp>
#include <boost/beast/http/string_body.hpp>

#include <QElapsedTimer>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

// One client connection: reads requests one after the other under the
// server's limits, hands each complete one to the router and writes the reply.
class Session : public std::enable_shared_from_this<Session>
{
public:
    // Full: a connection within the limits. HealthOnly: one over them, which
    // may ask GET /health within a second and is refused anything else.
    enum class Lane { Full, HealthOnly };

    Session(boost::asio::ip::tcp::socket &&socket, ServerContext &context, CountedSlot slot,
            ConnectionCounts::Slot perAddress, Lane lane);
    void start();

private:
    using error_code = boost::system::error_code;

    void startStream();
    void readProxyHeader(std::size_t peeked);
    void onProxyHeader(error_code ec);
    QString clientAddress();
    void waitForRequest();
    void readHeader();
    void awaitHeaderEnd();
    void onHeader(error_code ec);
    bool refuseUnsupported();
    bool refuseBeforeBody();
    bool refuseMisframed(std::string_view header);
    std::chrono::milliseconds lineTimeout() const;
    std::chrono::milliseconds requestTimeout() const;
    void readBody();
    void onBody(error_code ec);
    void readFailed(error_code ec);
    void process();
    void serveHealth(bool keepAlive);
    void watchForHangUp(std::shared_ptr<std::atomic<bool>> gone);
    void replyReady(HttpReply reply, bool close, bool clientGone);
    void fail(int status, const QString &message, const QString &detail);
    void send(HttpReply reply, bool close);
    void onWritten(bool close, error_code ec);
    // A reply written while its call runs (ChunkedReply): one write at a time.
    void pump();
    void writeChunkedHead(const ChunkedHead &head);
    void writeChunk(QByteArray &&chunk);
    void writeChunkedEnd(ChunkedEnd &&end);
    void chunkedFailed(error_code ec);
    void drainAndClose();
    void drain(error_code ec, std::size_t n);
    void log(int status, const QString &operatorCode, const QString &detail);

    ServerStream m_stream;
    // From a trusted balancer: its PROXY header, read before anything else.
    bool m_fromTrustedProxy = false;
    std::optional<ClientAddress::Address> m_proxiedClient;
    QByteArray m_proxyHeader;
    boost::asio::steady_timer m_proxyDeadline;
    boost::beast::flat_buffer m_buffer;
    ServerContext &m_context;
    CountedSlot m_connection;
    ConnectionCounts::Slot m_perAddress;
    const Lane m_lane;
    std::optional<CountedSlot> m_inFlight;
    std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> m_parser;
    // The reply's bytes are written from m_replyBody, without a copy.
    boost::beast::http::response<boost::beast::http::span_body<const char>> m_response;
    QByteArray m_replyBody;
    std::shared_ptr<ChunkedReply> m_chunked; // of the call under way, when offered
    bool m_chunkedClose = false;
    bool m_chunkWriting = false;
    boost::beast::http::response<boost::beast::http::empty_body> m_chunkedHead;
    std::optional<boost::beast::http::response_serializer<boost::beast::http::empty_body>>
        m_chunkedHeadWriter;
    QByteArray m_chunk; // being written, with its size line
    std::string m_chunkSize;
    QByteArray m_method;
    QByteArray m_target;
    QElapsedTimer m_timer;
    std::size_t m_drained = 0;
    std::uint64_t m_bodyLimit = 0; // of the request being read
    std::chrono::steady_clock::time_point m_openedAt; // connected (and TLS set up)
    std::chrono::steady_clock::time_point m_requestStart;
    bool m_firstRequest = true;
    bool m_lineIn = false; // the request line has arrived
};
