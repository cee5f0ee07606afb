#pragma once

#include "clientaddress.h"
#include "database.h"

#include <QByteArray>
#include <QHash>
#include <QProcessEnvironment>
#include <QString>

#include <stdexcept>

int defaultWorkers();

// Limits the server applies to every connection; each one is a setting.
struct ServerLimits
{
    qint64 maxBodyBytes = 16 * 1024 * 1024;
    int maxHeaderBytes = 16 * 1024;
    int idleTimeoutMs = 30'000; // keep-alive connection with no request
    int requestTimeoutMs = 60'000; // from a request's first byte to its last
    int maxConnections = 256;
    int maxConnectionsPerAddress = 64; // 0: no limit per client address
    // A new connection's TLS handshake, and then each request line, must
    // arrive within this; a connection that only opens is soon let go.
    int firstLineTimeoutMs = 5000;
    int shutdownGraceMs = 10'000; // how long running requests may finish on SIGTERM
};

// The password checks: a small pool of their own, and the slowing down of
// repeated failures.
struct LoginSettings
{
    int threads = 2;
    int queue = 8; // logins that may wait for a thread; more get 503 at once
    int freeFailures = 5; // per operator before attempts are slowed down
    int freeFailuresPerAddress = 20;
    int maxDelaySeconds = 60;
};

struct ServerSettings
{
    QString listenAddress = QStringLiteral("127.0.0.1");
    quint16 port = 8211; // 0: pick a free one
    int ioThreads = 2; // read and write the sockets, answer /health
    int workers = defaultWorkers(); // run the module calls, one database connection each
    int activeCacheMs = 5000; // how long "this operator is active" is believed
    LoginSettings login;
    QByteArray tokenSecret; // never logged
    int tokenLifetimeSeconds = 8 * 3600;
    int sessionMaxSeconds = 12 * 3600; // from the login; then the password is asked again
    // Balancers whose word on the client's address is taken (PROXY protocol
    // v2, X-Forwarded-For); empty: every connection is its own client.
    ClientAddress::TrustedProxies trustedProxies;
    ServerLimits limits;
    DbSettings db;
    bool autoUpgrade = false; // upgrade an older schema at start
    int analysisRetentionMonths = 24; // recorded analyses older than this go; 0: kept for ever
    // PEM files; both set: the server speaks only TLS (1.2 and later).
    QString tlsCertificate;
    QString tlsKey;
};

class SettingsError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Reads the INI file (may be empty: none), then the MQA_* environment
// overrides, then the command-line overrides (keys as in the INI file,
// "group/key"). Relative paths in the file are taken from the file's folder.
// requireSecret: serving needs the token secret, initialising does not.
// Throws SettingsError with a Portuguese message.
// A file holding a secret or password hashes must be the owner's alone.
// Throws SettingsError naming the file and the fix when it is not.
void checkPrivateFile(const QString &path);

ServerSettings loadServerSettings(const QString &iniFile, const QHash<QString, QString> &overrides,
                                  const QProcessEnvironment &env, bool requireSecret);

// The environment variable that overrides an INI key ("server/port" -> "MQA_PORT").
QString environmentName(const QString &key);
