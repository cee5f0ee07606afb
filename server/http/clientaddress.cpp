/*
 * Works out a client's address from what a balancer sends, and tests addresses against a
 * configured list. IPv4 is widened to its IPv4-mapped IPv6 form, so parse and contains handle both
 * families as 16 bytes and a prefix length. For the PROXY protocol, classify tells from the first
 * bytes whether a header is there and how long it is, and source reads the address once the header
 * is whole.
 */
#include "clientaddress.h"

#include <QRegularExpression>
#include <QtEndian>

#include <cstring>

namespace ClientAddress {

namespace {

    using boost::asio::ip::address_v6;
    using boost::asio::ip::make_address;
    using boost::asio::ip::v4_mapped;

    std::optional<Address> parseAddress(const std::string &text)
    {
        boost::system::error_code ec;
        const Address a = make_address(text, ec);
        if (ec)
            return std::nullopt;
        return a;
    }

    std::array<unsigned char, 16> bytesOf(const Address &a)
    {
        const address_v6 v6 = a.is_v4() ? make_address_v6(v4_mapped, a.to_v4()) : a.to_v6();
        return v6.to_bytes();
    }

    // Compares the whole bytes first, then the leftover high bits under a mask: prefix 100 gives
    // 12 bytes and 4 bits, mask 0xF0. The prefix must lie between 0 and 128.
    bool samePrefix(const std::array<unsigned char, 16> &a, const std::array<unsigned char, 16> &b,
                    int prefix)
    {
        const int whole = prefix / 8;
        if (std::memcmp(a.data(), b.data(), size_t(whole)) != 0)
            return false;
        const int rest = prefix % 8;
        // Besides saving work, this keeps a prefix of 128 from reading index 16, one past the
        // array.
        if (rest == 0)
            return true;
        const auto mask = static_cast<unsigned char>(0xFF << (8 - rest));
        return (a[size_t(whole)] & mask) == (b[size_t(whole)] & mask);
    }

    constexpr unsigned char signature[12]
        = { 0x0D, 0x0A, 0x0D, 0x0A, 0x00, 0x0D, 0x0A, 0x51, 0x55, 0x49, 0x54, 0x0A };

} // namespace

// Replaces the networks of an earlier call and stops at the first entry it cannot read, which it
// returns as written.
QString TrustedProxies::parse(const QString &list)
{
    static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
    m_networks.clear();
    for (const QString &entry : list.split(separators, Qt::SkipEmptyParts)) {
        const qsizetype slash = entry.indexOf(u'/');
        // Without a slash the index is -1, and left(-1) yields the whole entry.
        const auto a = parseAddress(entry.left(slash).toStdString());
        if (!a)
            return entry;
        Network n;
        n.bytes = bytesOf(*a);
        const int width = a->is_v4() ? 32 : 128;
        int prefix = width;
        if (slash >= 0) {
            bool ok = false;
            prefix = entry.mid(slash + 1).toInt(&ok);
            if (!ok || prefix < 0 || prefix > width)
                return entry;
        }
        n.prefix = prefix + (a->is_v4() ? 96 : 0);
        m_networks.append(n);
    }
    return {};
}

bool TrustedProxies::contains(const Address &address) const
{
    const auto bytes = bytesOf(address);
    for (const Network &n : m_networks) {
        if (samePrefix(bytes, n.bytes, n.prefix))
            return true;
    }
    return false;
}

namespace ProxyV2 {

    // Can be called again as more bytes arrive: a beginning that matches the signature so far is
    // Incomplete, even with n 0, while the first differing byte gives NotProxy. total is written
    // only for Header.
    Start classify(const char *data, std::size_t n, std::size_t *total)
    {
        const std::size_t compared = std::min(n, sizeof signature);
        if (std::memcmp(data, signature, compared) != 0)
            return Start::NotProxy;
        if (n < fixedBytes)
            return Start::Incomplete;
        const auto versionCommand = static_cast<unsigned char>(data[12]);
        // The length counts what follows the 16 fixed bytes, high byte first: 0x00 0x0C is 12, so
        // total becomes 28.
        const std::size_t length = qFromBigEndian<quint16>(data + 14);
        // Version 2; commands LOCAL (0) and PROXY (1) only.
        if ((versionCommand & 0xF0) != 0x20 || (versionCommand & 0x0F) > 1
            || fixedBytes + length > maxBytes)
            return Start::Invalid;
        *total = fixedBytes + length;
        return Start::Header;
    }

    // n must be exactly the header's length; client bytes after it make ok false. A nullopt with
    // ok true means a well-formed header that names no usable address.
    std::optional<Address> source(const char *data, std::size_t n, bool *ok)
    {
        std::size_t total = 0;
        *ok = classify(data, n, &total) == Start::Header && total == n;
        if (!*ok)
            return std::nullopt;
        if ((static_cast<unsigned char>(data[12]) & 0x0F) == 0)
            return std::nullopt; // LOCAL: the balancer's own connection
        const auto family = static_cast<unsigned char>(data[13]) >> 4;
        const auto transport = static_cast<unsigned char>(data[13]) & 0x0F;
        if (transport != 1 && transport != 2)
            return std::nullopt;
        const char *body = data + fixedBytes;
        const std::size_t length = n - fixedBytes;
        if (family == 1) { // source, destination, ports
            // Two addresses of 4 bytes and two ports of 2 make 12; for IPv6 below, 16 + 16 + 2 + 2
            // make 36. A longer body is accepted and the rest ignored.
            if (length < 12) {
                *ok = false;
                return std::nullopt;
            }
            boost::asio::ip::address_v4::bytes_type b;
            std::memcpy(b.data(), body, 4);
            return Address(boost::asio::ip::address_v4(b));
        }
        if (family == 2) {
            if (length < 36) {
                *ok = false;
                return std::nullopt;
            }
            address_v6::bytes_type b;
            std::memcpy(b.data(), body, 16);
            return Address(address_v6(b));
        }
        return std::nullopt;
    }

} // namespace ProxyV2

std::optional<Address> lastForwardedHop(QByteArrayView headerValue)
{
    // With no comma the index is -1, so the slice starts at 0 and takes the whole value.
    const qsizetype comma = headerValue.lastIndexOf(',');
    QByteArrayView hop = headerValue.sliced(comma + 1).trimmed();
    // "[2001:db8::1]" and "[2001:db8::1]:443" as some balancers write them.
    if (hop.startsWith('[')) {
        const qsizetype close = hop.indexOf(']');
        if (close < 0)
            return std::nullopt;
        hop = hop.sliced(1, close - 1);
    }
    if (hop.isEmpty() || hop.size() > 64)
        return std::nullopt;
    return parseAddress(hop.toByteArray().toStdString());
}

// Text that is not an address is its own key, so it is still counted.
QString throttleKey(const QString &address)
{
    const auto a = parseAddress(address.toStdString());
    if (!a)
        return address;
    if (a->is_v4())
        return QString::fromStdString(a->to_string());
    const address_v6 v6 = a->to_v6();
    if (v6.is_v4_mapped())
        return QString::fromStdString(make_address_v4(v4_mapped, v6).to_string());
    auto bytes = v6.to_bytes();
    // Clears the lower 64 bits, so every address of one /64 gets the same key: "2001:db8::1"
    // becomes "2001:db8::/64".
    std::fill(bytes.begin() + 8, bytes.end(), 0);
    return QString::fromStdString(address_v6(bytes).to_string()) + QStringLiteral("/64");
}

} // namespace ClientAddress
