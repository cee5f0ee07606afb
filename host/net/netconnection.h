#pragma once

#include "hostnet_global.h"
#include "variant.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

class QNetworkAccessManager;
class TNetConnection;

// One method call of several sent together (TNetConnection::callAll).
struct TNetCall
{
    QString method;
    VariantArray args;
};

// The remote server object of a connection: methods of the remote data
// module are called on it late-bound, by name, with positional arguments.
class HOSTNET_EXPORT TAppServer
{
public:
    // Blocks until the answer comes (see TNetConnection). By-reference
    // arguments travel as their current values; nothing is written back.
    Variant call(const QString &method, const VariantArray &args = {}) const;
    // Several calls at once; see TNetConnection::callAll.
    QList<Variant> callAll(const QList<TNetCall> &calls) const;

private:
    friend class TNetConnection;
    explicit TAppServer(TNetConnection *connection)
        : m_connection(connection)
    { }
    TNetConnection *m_connection;
};

// Connection to one remote data module (ServerName) on the application
// server at Host:Port, over HTTP with CBOR bodies. The session token comes
// from TNetSession. Lives on one thread, like any QObject.
class HOSTNET_EXPORT TNetConnection : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString ServerName READ ServerName WRITE setServerName)
    Q_PROPERTY(QString Host READ Host WRITE setHost)
    Q_PROPERTY(int Port READ Port WRITE setPort)
    Q_PROPERTY(bool Connected READ Connected WRITE setConnected)
    Q_PROPERTY(bool ThrowException READ ThrowException WRITE setThrowException)
    Q_PROPERTY(int Timeout READ Timeout WRITE setTimeout)

public:
    using TNotifyEvent = std::function<void(TNetConnection *Sender)>;

    explicit TNetConnection(QObject *parent = nullptr);
    ~TNetConnection() override;

    QString ServerName() const { return m_serverName; }
    void setServerName(const QString &name) { m_serverName = name; }
    QString Host() const { return m_host; }
    void setHost(const QString &host) { m_host = host; }
    int Port() const { return m_port; }
    void setPort(int port) { m_port = port; }

    // True: a call whose result is a failure envelope ({"ok": false}) raises
    // its text at once. False: the result goes back for CheckResultServ.
    // Transport failures raise either way.
    bool ThrowException() const { return m_throwException; }
    void setThrowException(bool on) { m_throwException = on; }

    // Methods that only read. When the connection drops before any answer
    // (closed or reset by the server or a balancer in front of it), such a
    // call is sent once more on a new connection; any other call, a timeout
    // or an HTTP error is never repeated, as the server may have done the work.
    void setIdempotentMethods(const QStringList &methods)
    {
        m_idempotent = QSet<QString>(methods.begin(), methods.end());
    }
    bool isIdempotent(const QString &method) const { return m_idempotent.contains(method); }

    // Milliseconds a call may wait; 0 uses TNetSession::timeoutMs().
    int Timeout() const { return m_timeoutMs; }
    void setTimeout(int ms) { m_timeoutMs = ms > 0 ? ms : 0; }
    int effectiveTimeout() const;

    bool Connected() const { return m_connected; }
    void setConnected(bool on);
    // Runs BeforeConnect, then checks that the server answers at Host:Port;
    // raises ENetError naming host and port when it does not. Host and port
    // are taken at this moment and kept until Close.
    void Open();
    // Also cancels calls still waiting (from a timer during a call).
    void Close();

    TAppServer AppServer() { return TAppServer(this); }
    Variant call(const QString &method, const VariantArray &args);
    // Sends every call at once and blocks until all have answered, each
    // against its own timeout, with the same failures, repeats of dropped
    // reads and re-login as call(). Gives the results in the order of the
    // calls, or raises the failure of the first call (in that order) that
    // failed, and then gives nothing.
    QList<Variant> callAll(const QList<TNetCall> &calls);

    // Runs at the start of Open, before the host and port are read.
    TNotifyEvent BeforeConnect;

private:
    struct PreparedCall;
    PreparedCall prepare(const QString &method, const VariantArray &args) const;

    QNetworkAccessManager *m_nam;
    QString m_serverName;
    QString m_host;
    int m_port = 0;
    QString m_openHost; // endpoint checked by Open
    int m_openPort = 0;
    bool m_connected = false;
    bool m_throwException = true;
    int m_timeoutMs = 0;
    QSet<QString> m_idempotent;
};
