#pragma once

#include "activeoperators.h"
#include "chunkedreply.h"
#include "fairlock.h"
#include "httperror.h"
#include "login.h"
#include "remotedatamodule.h"
#include "settings.h"
#include "tokens.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <utility>

struct HttpRequest
{
    QByteArray method;
    QByteArray target;
    QByteArray authorization;
    QByteArray body;
    QString peer; // the client's address
    // Set when the reply may be written while the call runs (HTTP/1.1).
    std::shared_ptr<ChunkedReply> chunked;
};

struct HttpReply
{
    int status = 200;
    QByteArray contentType = "application/cbor";
    QByteArray body;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QString operatorCode; // for the log
    QString detail; // for the log only
    // Its head and most of its body went out through the request's
    // ChunkedReply already; body holds the last bytes.
    bool streamed = false;
};

// Maps a complete request to its reply: /health, /login and the calls of the
// hosted remote data modules. Logins and calls run on the worker threads,
// /health on the sockets' threads; never throws.
class Router
{
public:
    enum class Route { Health, Login, Call };

    explicit Router(const ServerSettings &settings);

    // Carries a fresh token on a successful call whose token is past half
    // its life; the client sends it from then on.
    static constexpr const char renewedTokenHeader[] = "X-Session-Token";

    static Route routeOf(const QByteArray &target);
    HttpReply handle(const HttpRequest &request) const noexcept;
    // The 401 for a call whose Authorization header holds no valid token,
    // given as soon as the header is in, so that its body is never read.
    std::optional<HttpReply> refuseToken(const QByteArray &target,
                                         const QByteArray &authorization) const noexcept;
    // Where a login waits for a password checker; on the sockets' threads.
    LoginService::Admission loginAdmission(const HttpRequest &request) const noexcept;
    // Reads what the login lanes need before the first login; on a checker's thread.
    void prepareLogins() const noexcept;

    // A reply that carries one CBOR text, the message for the person.
    static HttpReply message(int status, const QString &text);
    // GET /health: 200 when the database answers, else 503; a warning (the
    // certificate's) goes with either.
    static HttpReply health(bool databaseAnswers, const QString &detail,
                            const QString &warning = {});

private:
    static HttpReply refusal(const HttpError &e, const QByteArray &target);
    TokenSigner::Claims claimsOf(const QByteArray &authorization) const;
    HttpReply dispatch(const HttpRequest &request, QString &operatorCode) const;
    // A call: authenticate, resolve, check the argument count, run, answer.
    HttpReply call(const HttpRequest &request, QStringView server, QStringView method,
                   QString &operatorCode) const;
    // The module and its method; 404 for either unknown.
    static std::pair<RemoteDataModule &, const MethodDescriptor &> resolve(QStringView server,
                                                                           QStringView method);
    static std::optional<HttpReply> refuseArgumentCount(const MethodDescriptor &method,
                                                        const QByteArray &body,
                                                        const TokenSigner::Claims &claims);
    // The method's result: a database that stopped answering gets one new
    // connection and, for a read, one more try, else the 503; stream, when
    // given, is where the method may write its answer as it reads it.
    Variant run(RemoteDataModule &module, const MethodDescriptor &method, const VariantArray &args,
                const TokenSigner::Claims &claims, ReplyStream *stream) const;
    // The call with its answer written as the module produces it.
    HttpReply streamedCall(ChunkedReply &chunked, RemoteDataModule &module,
                           const MethodDescriptor &method, const VariantArray &args,
                           const TokenSigner::Claims &claims) const;
    QList<std::pair<QByteArray, QByteArray>> answerHeaders(const TokenSigner::Claims &claims) const;
    HttpReply answer(const Variant &result, const TokenSigner::Claims &claims) const;
    CallResult invoke(RemoteDataModule &module, const MethodDescriptor &method,
                      const VariantArray &args, CallContext &ctx) const;
    void checkActive(const TokenSigner::Claims &claims, bool fresh) const;
    ActiveOperators::State operatorState(const QString &operatorCode) const;
    HttpReply login(const HttpRequest &request) const;

    const ServerSettings &m_settings;
    TokenSigner m_signer;
    LoginService m_login;
    mutable ActiveOperators m_active;
    mutable FairLock m_writers; // SQLite: writes one at a time, in arrival order
};
