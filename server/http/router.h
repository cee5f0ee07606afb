#pragma once

#include "login.h"
#include "settings.h"
#include "tokens.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <utility>

struct HttpRequest
{
    QByteArray method;
    QByteArray target;
    QByteArray authorization;
    QByteArray body;
};

struct HttpReply
{
    int status = 200;
    QByteArray contentType = "application/cbor";
    QByteArray body;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QString operatorCode; // for the log
    QString detail; // for the log only
};

// Maps a complete request to its reply: /health, /login and the calls of the
// hosted remote data modules. Runs on the worker threads; never throws.
class Router
{
public:
    explicit Router(const ServerSettings &settings);

    // Carries a fresh token on a successful call whose token is past half
    // its life; the client sends it from then on.
    static constexpr const char renewedTokenHeader[] = "X-Session-Token";

    HttpReply handle(const HttpRequest &request) const noexcept;

    // A reply that carries one CBOR text, the message for the person.
    static HttpReply message(int status, const QString &text);

private:
    HttpReply dispatch(const HttpRequest &request, QString &operatorCode) const;
    HttpReply call(const HttpRequest &request, QStringView server, QStringView method,
                   QString &operatorCode) const;
    HttpReply login(const HttpRequest &request) const;

    const ServerSettings &m_settings;
    TokenSigner m_signer;
    LoginService m_login;
};
