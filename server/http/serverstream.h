#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream_base.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

#include <chrono>
#include <optional>
#include <utility>

// A connection's byte stream: plain TCP, or TLS over it when the server has a
// certificate. A session reads and writes through it without knowing which;
// deadlines and closing act on the TCP connection underneath.
class ServerStream
{
public:
    using executor_type = boost::beast::tcp_stream::executor_type;

    // tls: the server's TLS context, or nullptr for plain HTTP.
    ServerStream(boost::asio::ip::tcp::socket &&socket, boost::asio::ssl::context *tls)
    {
        if (tls)
            m_tls.emplace(std::move(socket), *tls);
        else
            m_plain.emplace(std::move(socket));
    }

    bool isTls() const { return m_tls.has_value(); }
    executor_type get_executor() noexcept { return tcp().get_executor(); }
    boost::beast::tcp_stream &tcp() { return m_tls ? m_tls->next_layer() : *m_plain; }
    boost::asio::ip::tcp::socket &socket() { return tcp().socket(); }
    template<class Duration> void expires_after(Duration d) { tcp().expires_after(d); }
    void expires_at(std::chrono::steady_clock::time_point t) { tcp().expires_at(t); }

    template<class Handler> void async_handshake(Handler &&handler)
    {
        m_tls->async_handshake(boost::asio::ssl::stream_base::server,
                               std::forward<Handler>(handler));
    }
    // Sends close_notify and waits for the peer's (or its end of stream).
    template<class Handler> void async_shutdown(Handler &&handler)
    {
        m_tls->async_shutdown(std::forward<Handler>(handler));
    }
    template<class Buffers, class Handler>
    void async_read_some(const Buffers &buffers, Handler &&handler)
    {
        if (m_tls)
            m_tls->async_read_some(buffers, std::forward<Handler>(handler));
        else
            m_plain->async_read_some(buffers, std::forward<Handler>(handler));
    }
    template<class Buffers, class Handler>
    void async_write_some(const Buffers &buffers, Handler &&handler)
    {
        if (m_tls)
            m_tls->async_write_some(buffers, std::forward<Handler>(handler));
        else
            m_plain->async_write_some(buffers, std::forward<Handler>(handler));
    }

private:
    std::optional<boost::beast::tcp_stream> m_plain;
    std::optional<boost::beast::ssl_stream<boost::beast::tcp_stream>> m_tls;
};
