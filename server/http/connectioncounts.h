#pragma once

#include <boost/asio/ip/address.hpp>

#include <mutex>
#include <string>
#include <unordered_map>

// Open connections per client address, so that one address cannot take the
// whole connection limit. Thread-safe: connections end on any I/O thread.
class ConnectionCounts
{
public:
    class Slot
    {
    public:
        Slot() = default;
        Slot(Slot &&other) noexcept;
        Slot &operator=(Slot &&other) noexcept;
        Slot(const Slot &) = delete;
        Slot &operator=(const Slot &) = delete;
        ~Slot();

    private:
        friend class ConnectionCounts;
        Slot(ConnectionCounts *counts, std::string key);
        ConnectionCounts *m_counts = nullptr;
        std::string m_key;
    };

    // A slot for one more connection from address, or an empty one (false)
    // when it already holds limit of them; limit 0: no limit.
    bool tryTake(const boost::asio::ip::address &address, int limit, Slot &slot);

private:
    static std::string keyOf(const boost::asio::ip::address &address);
    void release(const std::string &key);

    std::mutex m_mutex;
    std::unordered_map<std::string, int> m_open;
};
