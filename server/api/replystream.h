#pragma once

#include <QByteArray>

#include <functional>
#include <utility>

// Where a method writes a large answer while it still reads it: each chunk
// it sends goes out to the client at once, over chunked transfer coding. An
// answer that never reaches a chunk's size goes whole, as any other.
class ReplyStream
{
public:
    // Hands one chunk to the connection; false when the client is gone.
    using Sink = std::function<bool(QByteArray &&chunk)>;
    // Thrown by send() when nobody reads the answer any more; it passes
    // through the module, which stops the read.
    struct ClientGone
    {
    };
    // What a method gathers before it sends.
    static constexpr qsizetype chunkBytes = 256 * 1024;

    explicit ReplyStream(Sink sink)
        : m_sink(std::move(sink))
    { }

    void send(QByteArray &&chunk)
    {
        m_started = true;
        if (!m_sink(std::move(chunk)))
            throw ClientGone {};
    }
    // The answer's last bytes: its whole body when nothing was sent yet.
    void finish(QByteArray &&rest)
    {
        m_rest = std::move(rest);
        m_finished = true;
    }
    bool started() const { return m_started; }
    bool finished() const { return m_finished; }
    QByteArray takeRest() { return std::exchange(m_rest, {}); }
    // Forgets an answer none of which went out, before the call is run again.
    void reset()
    {
        m_rest.clear();
        m_finished = false;
    }

private:
    Sink m_sink;
    QByteArray m_rest;
    bool m_started = false;
    bool m_finished = false;
};
