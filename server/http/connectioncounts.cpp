/*
 * Counts open connections per client address and hands each accepted one out as a move-only Slot.
 * tryTake raises the count; destroying the Slot or assigning over it lowers the count through
 * release. Moving empties the source's m_counts, so a place is given back once. Slots keep a raw
 * pointer, so the ConnectionCounts must outlive them.
 */
#include "connectioncounts.h"

#include <utility>

ConnectionCounts::Slot::Slot(ConnectionCounts *counts, std::string key)
    : m_counts(counts)
    , m_key(std::move(key))
{ }

ConnectionCounts::Slot::Slot(Slot &&other) noexcept
    : m_counts(std::exchange(other.m_counts, nullptr))
    , m_key(std::move(other.m_key))
{ }

ConnectionCounts::Slot &ConnectionCounts::Slot::operator=(Slot &&other) noexcept
{
    if (this != &other) {
        if (m_counts)
            m_counts->release(m_key);
        m_counts = std::exchange(other.m_counts, nullptr);
        m_key = std::move(other.m_key);
    }
    return *this;
}

ConnectionCounts::Slot::~Slot()
{
    if (m_counts)
        m_counts->release(m_key);
}

std::string ConnectionCounts::keyOf(const boost::asio::ip::address &address)
{
    // An IPv4 client reaching an IPv6 socket is the same client.
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        return address.to_v6().to_v4().to_string();
    return address.to_string();
}

bool ConnectionCounts::tryTake(const boost::asio::ip::address &address, int limit, Slot &slot)
{
    std::string key = keyOf(address);
    {
        std::lock_guard lock(m_mutex);
        int &open = m_open[key];
        // A refusal leaves no stray zero entry: open can reach a positive limit only if the key
        // was already there.
        if (limit > 0 && open >= limit)
            return false;
        ++open;
    }
    // Assigned after the mutex is released, because a slot that already holds a place calls
    // release, which locks it again.
    slot = Slot(this, std::move(key));
    return true;
}

void ConnectionCounts::release(const std::string &key)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_open.find(key);
    // Dropping the entry at zero keeps the map to addresses with open connections.
    if (it != m_open.end() && --it->second <= 0)
        m_open.erase(it);
}
