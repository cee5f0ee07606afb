/*
 * Carries method calls to a remote module as HTTP exchanges and turns the answers back into values
 * or exceptions. Open probes the server and fixes the endpoint; prepare then builds each request
 * from that endpoint, the session's token and the timeout, and refuses while the connection is
 * closed. call and callAll send the requests, repeat dropped reads, go through one re-login after
 * a 401, store a renewed token and then raise failures or decode. TAppServer just forwards to its
 * connection.
 */
#include "netconnection.h"

#include "cbor.h"
#include "checkresult.h"
#include "errors.h"
#include "httpexchange.h"
#include "netsession.h"

#include <QNetworkAccessManager>
#include <QUrl>

using namespace HttpExchange;

namespace {

// After a 401: true when the session has a token to try again with, either
// one another screen got while this call waited, or one the person just
// logged in for.
bool sessionEnteredAgain(const QString &host, int port, const QString &sentToken)
{
    // If a call went out with token A and its 401 arrives after another screen stored B, B is
    // tried without asking the person again. A token that is still A, or empty, leads to the
    // re-login.
    const QString current = TNetSession::token();
    if (!current.isEmpty() && current != sentToken)
        return true;
    return TNetSession::relogin(host, port);
}

// A read whose connection dropped before any answer goes once more: the
// dropped connection is closed, so the repeat opens a new one (to the same
// server, or through a balancer to another instance).
Reply runRetryingReads(QNetworkAccessManager &nam, const Endpoint &endpoint, const Request &request,
                       bool idempotent)
{
    // At most two sends: a drop in the first falls through to the run below, whose own exception,
    // a second drop included, reaches the caller. A timeout or a refused connection is not caught
    // here.
    if (idempotent) {
        try {
            return run(nam, endpoint, request);
        } catch (const EConnectionDropped &) {
            // retried below
        }
    }
    return run(nam, endpoint, request);
}

// runAll with runRetryingReads' repeat: the reads whose connections dropped
// go once more, together.
std::vector<Outcome> runAllRetryingReads(QNetworkAccessManager &nam, const Endpoint &endpoint,
                                         const std::vector<Request> &requests,
                                         const std::vector<bool> &idempotent)
{
    std::vector<Outcome> outcomes = runAll(nam, endpoint, requests);
    std::vector<size_t> again;
    for (size_t i = 0; i < outcomes.size(); ++i)
        if (outcomes[i].dropped && idempotent[i])
            again.push_back(i);
    if (again.empty())
        return outcomes;
    std::vector<Request> repeats;
    for (size_t i : again)
        repeats.push_back(requests[i]);
    std::vector<Outcome> repeated = runAll(nam, endpoint, repeats);
    // again holds original positions: when reads 1 and 3 dropped, repeated[0] goes back to
    // outcomes[1] and repeated[1] to outcomes[3]. A read that drops again keeps that second error.
    for (size_t k = 0; k < again.size(); ++k)
        outcomes[again[k]] = std::move(repeated[k]);
    return outcomes;
}

} // namespace

// A call holds its own copy of the endpoint, so a repeat after re-login goes to the server first
// asked, even if the connection was reopened elsewhere during the wait.
struct TNetConnection::PreparedCall
{
    Endpoint endpoint;
    Request request;
};

Variant TAppServer::call(const QString &method, const VariantArray &args) const
{
    return m_connection->call(method, args);
}

QList<Variant> TAppServer::callAll(const QList<TNetCall> &calls) const
{
    return m_connection->callAll(calls);
}

TNetConnection::TNetConnection(QObject *parent)
    : QObject(parent)
    , m_nam(new QNetworkAccessManager(this))
{ }

// The manager is a child of this object and is deleted by QObject's destructor, after this body
// has run, so m_nam is still valid here.
TNetConnection::~TNetConnection()
{
    // Calls waiting in a nested loop see their replies go with the manager.
    abortAll(*m_nam);
}

// Evaluated for each request, so a new session timeout also reaches connections that are already
// open.
int TNetConnection::effectiveTimeout() const
{
    return m_timeoutMs > 0 ? m_timeoutMs : TNetSession::timeoutMs();
}

void TNetConnection::setConnected(bool on)
{
    if (on)
        Open();
    else
        Close();
}

void TNetConnection::Open()
{
    // On an open connection neither BeforeConnect nor the probe runs; a changed Host or Port takes
    // effect after Close and a new Open.
    if (m_connected)
        return;
    if (BeforeConnect)
        BeforeConnect(this);
    const Endpoint endpoint = makeEndpoint(m_host, m_port);

    // bearerToken stays empty, so the probe carries no Authorization header and Open works before
    // any login.
    Request request;
    request.verb = "GET";
    request.path = QStringLiteral("/health");
    request.timeoutMs = effectiveTimeout();
    const Reply reply = run(*m_nam, endpoint, request);
    if (reply.status != 200)
        throw ENetError(QStringLiteral("Não foi possível conectar ao servidor de aplicação em "
                                       "%1: o servidor respondeu com o código HTTP %2. "
                                       "Verifique se o endereço e a porta são os do servidor "
                                       "de aplicação.")
                            .arg(endpoint.text())
                            .arg(reply.status));
    // Reached after a 200 only: an exception from BeforeConnect, makeEndpoint or run leaves the
    // connection closed.
    m_openHost = endpoint.host;
    m_openPort = endpoint.port;
    m_connected = true;
}

void TNetConnection::Close()
{
    // The flag falls before the abort, so code that runs while the replies are cancelled already
    // finds the connection closed and prepare refuses new calls.
    m_connected = false;
    abortAll(*m_nam);
}

TNetConnection::PreparedCall TNetConnection::prepare(const QString &method,
                                                    const VariantArray &args) const
{
    if (!m_connected)
        throw ENetError(QStringLiteral("Não há conexão aberta com o servidor de aplicação para "
                                       "chamar %1. Feche a tela e abra-a novamente.")
                            .arg(method));
    if (m_serverName.trimmed().isEmpty() || method.trimmed().isEmpty())
        throw ENetError(QStringLiteral("Chamada ao servidor de aplicação sem o nome do módulo "
                                       "remoto ou do método."));

    // Takes the endpoint kept by Open, not m_host and m_port, so setHost on an open connection
    // does not redirect its calls.
    PreparedCall prepared { Endpoint { m_openHost, m_openPort }, {} };
    // A slash inside a name is encoded as well: module "a/b" with method "c" gives "/a%2Fb/c",
    // still two segments.
    Request &request = prepared.request;
    // Each name is one path segment, whatever characters it holds.
    request.path = QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(m_serverName))
        + QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(method));
    // Encoded once here; repeats after a drop or a re-login send these same bytes.
    request.body = Cbor::encode(Variant(args));
    request.bearerToken = TNetSession::token();
    request.timeoutMs = effectiveTimeout();
    return prepared;
}

Variant TNetConnection::call(const QString &method, const VariantArray &args)
{
    PreparedCall prepared = prepare(method, args);
    const Endpoint &endpoint = prepared.endpoint;
    Request &request = prepared.request;

    Reply reply = runRetryingReads(*m_nam, endpoint, request, isIdempotent(method));
    // The server checks the token before any module runs, so a refused call
    // changed nothing and may go again, once, with the same body.
    if (reply.status == 401
        && sessionEnteredAgain(endpoint.host, endpoint.port, request.bearerToken)) {
        // Kept in the request because renewToken below must be given the token that the accepted
        // answer was sent with.
        request.bearerToken = TNetSession::token();
        reply = runRetryingReads(*m_nam, endpoint, request, isIdempotent(method));
    }
    if (reply.status == 401)
        throw ENetError(sessionExpiredText());
    // Done before decoding, so the fresh token is kept even when decodeBody or CheckResultServ
    // throws.
    if (reply.status == 200 && isTokenText(reply.renewedToken))
        TNetSession::renewToken(request.bearerToken, QString::fromLatin1(reply.renewedToken));
    if (reply.status != 200)
        throw ENetError(failureText(endpoint, reply));

    Variant result = decodeBody(endpoint, reply);
    if (m_throwException && isFailureResult(result))
        CheckResultServ(result, true, 0);
    return result;
}

QList<Variant> TNetConnection::callAll(const QList<TNetCall> &calls)
{
    // requests.front() below needs at least one element. An empty list returns here even on a
    // closed connection.
    if (calls.isEmpty())
        return {};
    std::vector<Request> requests;
    std::vector<bool> idempotent;
    Endpoint endpoint;
    // prepare can throw for any call, and nothing has been sent until the whole list has passed
    // it.
    for (const TNetCall &c : calls) {
        PreparedCall prepared = prepare(c.method, c.args);
        endpoint = prepared.endpoint;
        requests.push_back(std::move(prepared.request));
        idempotent.push_back(isIdempotent(c.method));
    }
    const QString sentToken = requests.front().bearerToken;

    std::vector<Outcome> outcomes = runAllRetryingReads(*m_nam, endpoint, requests, idempotent);
    // Refused calls changed nothing (see call()); after one re-login they go
    // again together, the others keep their answers.
    std::vector<size_t> refused;
    // An outcome with an error holds no answer, so its status means nothing and it stays out of
    // the re-login.
    for (size_t i = 0; i < outcomes.size(); ++i)
        if (!outcomes[i].error && outcomes[i].reply.status == 401)
            refused.push_back(i);
    if (!refused.empty() && sessionEnteredAgain(endpoint.host, endpoint.port, sentToken)) {
        std::vector<Request> again;
        std::vector<bool> againIdempotent;
        for (size_t i : refused) {
            // Written back to requests, not just to the copy in again, since the renewal loop
            // further down reads the sent token from there.
            requests[i].bearerToken = TNetSession::token();
            again.push_back(requests[i]);
            againIdempotent.push_back(idempotent[i]);
        }
        std::vector<Outcome> repeated
            = runAllRetryingReads(*m_nam, endpoint, again, againIdempotent);
        for (size_t k = 0; k < refused.size(); ++k)
            outcomes[refused[k]] = std::move(repeated[k]);
    }

    // Every renewal is offered before any failure is raised. When two answers to token T bring N1
    // and N2, N1 is stored; N2 is then refused because the session no longer holds T.
    for (size_t i = 0; i < outcomes.size(); ++i) {
        const Reply &reply = outcomes[i].reply;
        if (!outcomes[i].error && reply.status == 200 && isTokenText(reply.renewedToken))
            TNetSession::renewToken(requests[i].bearerToken,
                                    QString::fromLatin1(reply.renewedToken));
    }
    for (const Outcome &o : outcomes) {
        if (o.error)
            std::rethrow_exception(o.error);
        if (o.reply.status == 401)
            throw ENetError(sessionExpiredText());
        if (o.reply.status != 200)
            throw ENetError(failureText(endpoint, o.reply));
    }
    QList<Variant> results;
    results.reserve(calls.size());
    for (const Outcome &o : outcomes)
        results.append(decodeBody(endpoint, o.reply));
    if (m_throwException)
        for (const Variant &result : results)
            if (isFailureResult(result))
                CheckResultServ(result, true, 0);
    return results;
}
