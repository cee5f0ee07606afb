#pragma once

// Stands between the viewer and the real appserver on loopback: forwards
// every request unchanged and records which method it called, so a test can
// count the fetches. For the one reply the real server never gives (a Null
// element), a test may can the answer to one method; with down set, the
// server seems to have gone away (the connection is closed unanswered).

#include "../net/testhttpserver.h"

#include <QHash>
#include <QTcpSocket>

class RecordingProxy
{
public:
    QHash<QByteArray, QByteArray> canned; // method -> CBOR body, answered once
    bool down = false;

    bool listen(const QString &host, int port)
    {
        m_host = host;
        m_port = port;
        m_http.handler = [this](const TestRequest &r) { return answer(r); };
        return m_http.listen();
    }
    int port() const { return m_http.port(); }

    // Calls of a method since the last clear().
    int count(const char *method) const { return int(m_calls.count(QByteArray(method))); }
    void clear() { m_calls.clear(); }

private:
    TestResponse answer(const TestRequest &r)
    {
        const QByteArray method = r.path.mid(r.path.lastIndexOf('/') + 1);
        m_calls.append(method);
        if (down)
            return TestResponse(0, {}, {}, TestResponse::Close);
        if (const auto it = canned.constFind(method); it != canned.constEnd()) {
            const QByteArray body = it.value();
            canned.erase(it);
            return TestResponse(200, "application/cbor", body);
        }
        return forward(r);
    }

    TestResponse forward(const TestRequest &r) const
    {
        QTcpSocket up;
        up.connectToHost(m_host, quint16(m_port));
        if (!up.waitForConnected(5000))
            return TestResponse(0, {}, {}, TestResponse::Close);
        QByteArray head = r.method + ' ' + r.path + " HTTP/1.1\r\nHost: " + m_host.toLatin1()
            + "\r\nConnection: close\r\nContent-Length: " + QByteArray::number(r.body.size())
            + "\r\n";
        for (const char *name : { "content-type", "authorization", "accept" })
            if (r.headers.contains(name))
                head += QByteArray(name) + ": " + r.headers.value(name) + "\r\n";
        up.write(head + "\r\n" + r.body);
        QByteArray reply;
        while (up.state() == QAbstractSocket::ConnectedState && up.waitForReadyRead(30000))
            reply += up.readAll();
        reply += up.readAll();
        const qsizetype end = reply.indexOf("\r\n\r\n");
        if (end < 0)
            return TestResponse(0, {}, {}, TestResponse::Close);
        QByteArray type;
        qsizetype length = -1;
        const QList<QByteArray> lines = reply.left(end).split('\n');
        for (const QByteArray &line : lines) {
            const qsizetype colon = line.indexOf(':');
            const QByteArray name = line.left(colon).trimmed().toLower();
            if (name == "content-type")
                type = line.mid(colon + 1).trimmed();
            else if (name == "content-length")
                length = line.mid(colon + 1).trimmed().toLongLong();
        }
        const int status = lines.value(0).split(' ').value(1).toInt();
        const QByteArray body = reply.mid(end + 4);
        return TestResponse(status, type, length >= 0 ? body.left(length) : body);
    }

    TestHttpServer m_http;
    QString m_host;
    int m_port = 0;
    QByteArrayList m_calls;
};
