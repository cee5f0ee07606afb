/*
 * The server lives in the test's own thread, so it works only while that thread's event loop
 * turns, for instance while a client call waits. serve() collects the bytes of a socket, records
 * the complete request, asks the handler and acts on its answer; write() sends a reply and ends
 * the connection. Requests answered with Defer stay in m_deferred until one of the release
 * functions answers them.
 */
#pragma once

// A small real HTTP/1.1 server on loopback for the transport tests: it reads
// whole requests (Content-Length bodies), records them and answers as the
// test's handler says, including never, late, or by closing the socket.

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <functional>
#include <memory>

struct TestRequest
{
    QByteArray method;
    // Kept as it was sent, with percent escapes and query, so tests can check the client's
    // encoding.
    QByteArray path;
    QMap<QByteArray, QByteArray> headers; // lower-case names
    QByteArray body;
};

struct TestResponse
{
    // Reply answers at once, Hang leaves the socket open without a word, Close aborts it, and
    // Defer keeps it for a release function.
    enum Action { Reply, Hang, Close, Defer };
    TestResponse() = default;
    // Not explicit, so a test can write { 404 } where a TestResponse is expected.
    TestResponse(int status, QByteArray contentType = "application/cbor", QByteArray body = {},
                 Action action = Reply)
        : status(status)
        , contentType(std::move(contentType))
        , body(std::move(body))
        , action(action)
    { }
    int status = 200;
    QByteArray contentType = "application/cbor";
    QByteArray body;
    Action action = Reply;
    QList<std::pair<QByteArray, QByteArray>> headers; // extra ones
};

class TestHttpServer
{
public:
    // Without a handler, requests get the default response: status 200 with an empty body.
    std::function<TestResponse(const TestRequest &)> handler;
    // Health checks are recorded too, so tests that count calls subtract the size from before the
    // call.
    QList<TestRequest> requests;

    TestHttpServer()
    {
        // One signal may stand for several waiting connections, hence the loop.
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                serve(socket);
        });
    }

    // Port 0 lets the system choose a free port; port() tells which one.
    bool listen() { return m_server.listen(QHostAddress::LocalHost, 0); }
    int port() const { return m_server.serverPort(); }

    // Answers the requests held back with Defer.
    void releaseDeferred(const TestResponse &response)
    {
        releaseEachDeferred([&response](const TestRequest &) { return response; });
    }
    // Answers each request held back with Defer as answer says, the last
    // held first.
    void releaseEachDeferred(const std::function<TestResponse(const TestRequest &)> &answer)
    {
        // The list is emptied before the answers go out, so a request deferred meanwhile lands in
        // the new list and is not lost.
        const auto held = std::exchange(m_deferred, {});
        for (auto it = held.crbegin(); it != held.crend(); ++it) {
            // The client may have gone while its request was held; the QPointer is null then and
            // answer is not asked.
            if (it->first)
                write(it->first, answer(it->second));
        }
    }
    qsizetype deferredCount() const { return m_deferred.size(); }

private:
    void serve(QTcpSocket *socket)
    {
        // Lives as long as the connection's handler, since a request may arrive in several pieces.
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
            buffer->append(socket->readAll());
            const qsizetype headerEnd = buffer->indexOf("\r\n\r\n");
            if (headerEnd < 0)
                return;
            TestRequest request;
            const QList<QByteArray> lines = buffer->left(headerEnd).split('\n');
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            request.method = first.value(0);
            request.path = first.value(1);
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines[i].indexOf(':');
                if (colon > 0)
                    request.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                           lines[i].mid(colon + 1).trimmed());
            }
            const qsizetype length = request.headers.value("content-length", "0").toLongLong();
            // The 4 is the blank line's "\r\n\r\n". With the header end at 100 and a length of 20,
            // parsing goes on only from 124 bytes; until then it starts over with each piece.
            if (buffer->size() < headerEnd + 4 + length)
                return;
            request.body = buffer->mid(headerEnd + 4, length);
            buffer->remove(0, headerEnd + 4 + length);
            requests.append(request);
            const TestResponse response = handler ? handler(request) : TestResponse {};
            switch (response.action) {
            case TestResponse::Reply:
                write(socket, response);
                break;
            case TestResponse::Close:
                socket->abort();
                break;
            case TestResponse::Defer:
                m_deferred.append({ socket, request });
                break;
            // The client has to end this one itself, by its timeout or by closing.
            case TestResponse::Hang:
                break;
            }
        });
    }

    static void write(QTcpSocket *socket, const TestResponse &response)
    {
        QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status)
            + (response.status == 200 ? " OK" : " Falha") + "\r\n";
        if (!response.contentType.isEmpty())
            head += "Content-Type: " + response.contentType + "\r\n";
        for (const auto &[name, value] : response.headers)
            head += name + ": " + value + "\r\n";
        head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
        head += "Connection: close\r\n\r\n";
        socket->write(head + response.body);
        // Takes effect after the pending bytes are written. Together with "Connection: close" this
        // gives each answered call a connection of its own.
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QList<std::pair<QPointer<QTcpSocket>, TestRequest>> m_deferred;
};
