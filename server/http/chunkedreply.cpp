/*
 * Passes a reply from the worker's thread to the connection through three mutex-guarded places: a
 * head, a queue of chunks and an end. begin, write and end each fill one and then wake the
 * connection, whose take hands them out in that order, one per call. write blocks while m_queued
 * is at the limit, until written or gone makes room.
 */
#include "chunkedreply.h"

ChunkedReply::ChunkedReply(Wake wake, qsizetype maxQueued)
    : m_wake(std::move(wake))
    , m_maxQueued(maxQueued)
{ }

void ChunkedReply::wake(std::unique_lock<std::mutex> &lock)
{
    // Released first because a callback that called take on this same thread would deadlock on
    // m_mutex.
    lock.unlock();
    m_wake();
}

bool ChunkedReply::begin(ChunkedHead head)
{
    std::unique_lock lock(m_mutex);
    if (m_gone)
        return false;
    m_head = std::move(head);
    wake(lock);
    return true;
}

bool ChunkedReply::write(QByteArray &&chunk)
{
    std::unique_lock lock(m_mutex);
    // The limit is tested before the chunk is added, so one chunk may go past it: with a limit of
    // 100 and 90 queued, a chunk of 50 is accepted and makes 140.
    m_room.wait(lock, [this] { return m_gone || m_queued < m_maxQueued; });
    if (m_gone)
        return false;
    if (chunk.isEmpty()) // a chunk of no bytes would end the body
        return true;
    m_queued += chunk.size();
    m_chunks.push_back(std::move(chunk));
    wake(lock);
    return true;
}

void ChunkedReply::end(ChunkedEnd end)
{
    std::unique_lock lock(m_mutex);
    m_end = std::move(end);
    wake(lock);
}

ChunkedReply::Next ChunkedReply::take()
{
    std::lock_guard lock(m_mutex);
    Next next;
    if (m_head) {
        next.head = std::exchange(m_head, std::nullopt);
    } else if (!m_chunks.empty()) {
        next.chunk = std::move(m_chunks.front());
        m_chunks.pop_front();
    } else if (m_end) {
        next.end = std::exchange(m_end, std::nullopt);
    }
    return next;
}

void ChunkedReply::written(qsizetype bytes)
{
    {
        std::lock_guard lock(m_mutex);
        m_queued -= bytes;
    }
    m_room.notify_one();
}

void ChunkedReply::gone()
{
    {
        std::lock_guard lock(m_mutex);
        m_gone = true;
        m_chunks.clear();
        m_queued = 0;
    }
    m_room.notify_one();
}

bool ChunkedReply::isGone() const
{
    std::lock_guard lock(m_mutex);
    return m_gone;
}
