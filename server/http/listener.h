#pragma once

#include "servercontext.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <QString>

#include <memory>

// Accepts connections and starts a session for each, up to the connection
// limit and the limit per client address; over them, a new connection may
// still ask GET /health for a short while, else it gets a 503 and is closed.
class Listener : public std::enable_shared_from_this<Listener>
{
public:
    // Throws boost::system::system_error when the address cannot be bound.
    Listener(boost::asio::io_context &io, const boost::asio::ip::tcp::endpoint &endpoint,
             ServerContext &context);
    boost::asio::ip::tcp::endpoint localEndpoint() const;
    void start();
    void stop(); // thread-safe

private:
    void accept();
    void onAccept(boost::system::error_code ec, boost::asio::ip::tcp::socket socket);
    void reject(boost::asio::ip::tcp::socket socket, const QString &why);

    boost::asio::io_context &m_io;
    boost::asio::ip::tcp::acceptor m_acceptor;
    boost::asio::steady_timer m_retry;
    ServerContext &m_context;
};
