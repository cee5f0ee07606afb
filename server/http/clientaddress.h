#pragma once

#include <QByteArrayView>
#include <QList>
#include <QString>

#include <boost/asio/ip/address.hpp>

#include <array>
#include <cstddef>
#include <optional>

// Where a request comes from. Behind a balancer every connection comes from
// the balancer; only a balancer the settings name is believed when it says
// who the client is (PROXY protocol v2 or X-Forwarded-For).
namespace ClientAddress {

using Address = boost::asio::ip::address;

// Addresses and networks ("10.0.0.5", "10.0.1.0/24", "fd00::/8"), given as
// a list separated by commas or blanks.
class TrustedProxies
{
public:
    // Empty when the whole list is well formed, else the entry that is not.
    QString parse(const QString &list);
    bool isEmpty() const { return m_networks.isEmpty(); }
    bool contains(const Address &address) const;

private:
    struct Network
    {
        std::array<unsigned char, 16> bytes {}; // IPv4 as IPv4-mapped IPv6
        int prefix = 128;
    };
    QList<Network> m_networks;
};

// The PROXY protocol v2 header a balancer sends before the client's first byte.
namespace ProxyV2 {

    constexpr std::size_t fixedBytes = 16; // signature, command, family, length
    constexpr std::size_t maxBytes = fixedBytes + 1024;

    enum class Start { NotProxy, Incomplete, Header, Invalid };

    // What the first n bytes of a connection are; with Header, total is the
    // whole header's length.
    Start classify(const char *data, std::size_t n, std::size_t *total);

    // The client's address in a whole header; nullopt when the header names
    // none (a LOCAL connection such as a health check, or a family other than
    // TCP/UDP over IPv4 or IPv6). ok is false for a header that is malformed.
    std::optional<Address> source(const char *data, std::size_t n, bool *ok);

} // namespace ProxyV2

// The last hop of X-Forwarded-For (the address the balancer itself saw), or
// nullopt when the value does not end with an address.
std::optional<Address> lastForwardedHop(QByteArrayView headerValue);

// The key failed logins are counted under: an IPv4 address (an IPv4-mapped
// IPv6 one too), or an IPv6 address's /64, which one client usually holds whole.
QString throttleKey(const QString &address);

} // namespace ClientAddress
