#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

// The head of a reply written as its body is produced: status, headers and
// what the log says of it once it ends.
struct ChunkedHead
{
    int status = 200;
    QByteArray contentType = "application/cbor";
    QList<std::pair<QByteArray, QByteArray>> headers;
};

struct ChunkedEnd
{
    QByteArray last; // the body's last bytes
    int status = 200; // for the log: a reply broken off logs its failure
    QString operatorCode;
    QString detail;
};

// Hands a reply from the worker that produces it to the connection that
// writes it with chunked transfer coding, in order. At most maxQueued bytes
// wait unwritten: beyond that the worker waits for the client, so a slow
// reader holds a bounded part of the answer in the server's memory. Worker
// side: begin, write, end. Connection side: take, written, gone.
class ChunkedReply
{
public:
    // Runs the connection's writer on its own thread; called with the lock
    // released.
    using Wake = std::function<void()>;

    ChunkedReply(Wake wake, qsizetype maxQueued);

    // False once the client is gone: nothing more goes out.
    bool begin(ChunkedHead head);
    bool write(QByteArray &&chunk);
    void end(ChunkedEnd end);

    struct Next
    {
        std::optional<ChunkedHead> head;
        std::optional<QByteArray> chunk;
        std::optional<ChunkedEnd> end; // after every chunk was taken
    };
    // The next thing to write; all empty when nothing waits yet.
    Next take();
    // The bytes of a taken chunk are out: room for the worker.
    void written(qsizetype bytes);
    // The connection failed or closed: the worker stops at its next write.
    void gone();
    bool isGone() const;

private:
    void wake(std::unique_lock<std::mutex> &lock);

    Wake m_wake;
    const qsizetype m_maxQueued;
    mutable std::mutex m_mutex;
    std::condition_variable m_room;
    std::optional<ChunkedHead> m_head;
    std::deque<QByteArray> m_chunks;
    std::optional<ChunkedEnd> m_end;
    qsizetype m_queued = 0; // taken or not, not yet written
    bool m_gone = false;
};
