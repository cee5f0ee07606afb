/*
 * Turns a complete HTTP request into a reply. handle() wraps dispatch(), which answers /health and
 * /login itself and passes /{ServerName}/{Method} to call(); there the token is verified, the
 * module and method are found, and run() executes the method, either into one body or through a
 * ReplyStream. Refusals travel as HttpError exceptions and become replies in one place, with the
 * person's text in the body and the cause in detail. The const methods serve several threads at
 * once and share the cache of active operators and the lock that orders SQLite writes.
 */
#include "router.h"

#include "arguments.h"
#include "cbor.h"
#include "errors.h"
#include "httperror.h"
#include "moduleregistry.h"
#include "requestlog.h"
#include "resultenvelope.h"
#include "sqlvalues.h"
#include "workerdb.h"

#include <QDateTime>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

#include <mutex>
#include <new>
#include <optional>

namespace {

// One text for a missing token, a bad or expired one and a changed password; only the log detail
// tells them apart.
const QString sessionInvalid
    = QStringLiteral("Sessão inválida ou expirada. Entre novamente no sistema.");

const QString internalError = QStringLiteral(
    "Erro interno no servidor de aplicação. Tente novamente; se o erro continuar, avise o "
    "suporte.");

HttpError notAllowed()
{
    return HttpError(405, QStringLiteral("Método HTTP não permitido neste endereço."));
}

// The result is a view into target, so target must outlive it. "/login?x=1" gives "/login";
// without a question mark the whole target is the path.
QByteArrayView pathOf(const QByteArray &target)
{
    const qsizetype q = target.indexOf('?');
    return q < 0 ? QByteArrayView(target) : QByteArrayView(target).first(q);
}

} // namespace

// Settings are held by reference and must outlive the router. The login service is built with
// m_signer, so m_signer has to stay declared before m_login in the class: members are initialised
// in declaration order.
Router::Router(const ServerSettings &settings)
    : m_settings(settings)
    , m_signer(settings.tokenSecret, settings.tokenLifetimeSeconds, settings.sessionMaxSeconds)
    , m_login(settings.db, settings.login, m_signer)
    , m_active(settings.activeCacheMs)
{ }

// Sorts by path alone. Everything that is not /health or /login counts as a call, even a malformed
// path; dispatch() gives that its 404 later.
Router::Route Router::routeOf(const QByteArray &target)
{
    const QByteArrayView path = pathOf(target);
    if (path == "/health")
        return Route::Health;
    if (path == "/login")
        return Route::Login;
    return Route::Call;
}

// Both JSON bodies are left without their closing brace, so that the warning can be added as one
// more member before the brace goes on at the end.
HttpReply Router::health(bool databaseAnswers, const QString &detail, const QString &warning)
{
    HttpReply r;
    r.contentType = "application/json";
    if (databaseAnswers) {
        r.body = R"({"status":"ok","database":"ok")";
    } else {
        r.status = 503;
        r.body = R"({"status":"unavailable","database":"unreachable")";
        r.detail = detail;
    }
    // Only the server's own texts: nothing to escape.
    if (!warning.isEmpty())
        r.body += R"(,"warning":")" + warning.toUtf8() + '"';
    r.body += '}';
    return r;
}

HttpReply Router::message(int status, const QString &text)
{
    HttpReply r;
    r.status = status;
    r.body = Cbor::encode(Variant(text));
    return r;
}

// dispatch() fills operatorCode through a reference as soon as the token is verified, so a call
// that throws later is still logged under its operator. The inner handlers build replies, which
// allocates and can throw again; the outer one catches that, because an exception leaving a
// noexcept function would end the process.
HttpReply Router::handle(const HttpRequest &request) const noexcept
{
    QString operatorCode; // known once the token is verified, for the log
    const auto failure = [&](int status, const QString &text, const QString &detail) {
        HttpReply r = message(status, text);
        r.detail = detail;
        r.operatorCode = operatorCode;
        return r;
    };
    try {
        try {
            return dispatch(request, operatorCode);
        } catch (const HttpError &e) {
            HttpReply r = refusal(e, request.target);
            r.operatorCode = operatorCode;
            return r;
        } catch (const std::bad_alloc &) {
            // bad_alloc has to come before std::exception, its base, or it would never get this
            // branch.
            return failure(500, internalError, QStringLiteral("out of memory"));
        } catch (const Exception &e) {
            return failure(500, internalError, e.Message());
        } catch (const std::exception &e) {
            return failure(500, internalError, QString::fromUtf8(e.what()));
        } catch (...) {
            return failure(500, internalError, QStringLiteral("unknown exception"));
        }
    } catch (...) {
        // Building the error reply itself failed (memory): a bare 500.
        HttpReply r;
        r.status = 500;
        r.contentType = "text/plain";
        return r;
    }
}

HttpReply Router::refusal(const HttpError &e, const QByteArray &target)
{
    HttpReply r = message(e.status(), e.message());
    r.detail = e.detail();
    // HTTP expects a 401 to name the scheme the client should use, and a 405 to list the methods
    // the address takes.
    if (e.status() == 401)
        r.headers.append({ QByteArray("WWW-Authenticate"), QByteArray("Bearer") });
    if (e.retryAfter() > 0)
        r.headers.append({ QByteArray("Retry-After"), QByteArray::number(e.retryAfter()) });
    if (e.status() == 405)
        r.headers.append(
            { QByteArray("Allow"), QByteArray(pathOf(target) == "/health" ? "GET" : "POST") });
    return r;
}

TokenSigner::Claims Router::claimsOf(const QByteArray &authorization) const
{
    // The scheme is case-insensitive; one space, then the token.
    const QByteArrayView auth(authorization);
    // "Bearer " is 7 characters long; the size is tested first because first(7) on a shorter
    // header would read out of range. Extra blanks around the token are trimmed off below.
    if (auth.size() < 7 || auth.first(7).compare("Bearer ", Qt::CaseInsensitive) != 0)
        throw HttpError(401, sessionInvalid, QStringLiteral("no bearer token"));
    auto claims = m_signer.verify(auth.sliced(7).trimmed());
    if (!claims)
        throw HttpError(401, sessionInvalid, QStringLiteral("invalid or expired token"));
    return std::move(*claims);
}

// Runs the same check as call() and throws the claims away; nullopt means the request may go on.
// call() verifies the token again, since the claims are not kept between the two.
std::optional<HttpReply> Router::refuseToken(const QByteArray &target,
                                             const QByteArray &authorization) const noexcept
{
    try {
        try {
            claimsOf(authorization);
            return std::nullopt;
        } catch (const HttpError &e) {
            return refusal(e, target);
        }
    } catch (...) { // out of memory
        HttpReply r;
        r.status = 500;
        r.contentType = "text/plain";
        return r;
    }
}

HttpReply Router::dispatch(const HttpRequest &request, QString &operatorCode) const
{
    const QByteArrayView path = pathOf(request.target);

    if (path == "/health") {
        // The method is tested before the database is asked, so a POST to /health costs no query.
        if (request.method != "GET")
            throw notAllowed();
        return health(SqlValues::answers(WorkerDb::main(m_settings.db)), {});
    }
    if (path == "/login") {
        if (request.method != "POST")
            throw notAllowed();
        return login(request);
    }

    // /{ServerName}/{Method}, both segments non-empty.
    const QString target = QString::fromUtf8(path);
    // For "/Srv/Get" slash is 4, which leaves "Srv" and "Get". A slash below 2 covers both "/Srv",
    // where none is found (-1), and "//Get", with an empty server name; "/Srv/" and "/Srv/Get/x"
    // fail the last two tests. The shape is checked before the method, so a GET to a malformed
    // path is a 404, not a 405.
    const qsizetype slash = target.indexOf(u'/', 1);
    if (!target.startsWith(u'/') || slash < 2 || slash == target.size() - 1
        || target.indexOf(u'/', slash + 1) >= 0)
        throw HttpError(404, QStringLiteral("Endereço não encontrado no servidor de aplicação."));
    if (request.method != "POST")
        throw notAllowed();
    return call(request, QStringView(target).sliced(1, slash - 1),
                QStringView(target).sliced(slash + 1), operatorCode);
}

LoginService::Admission Router::loginAdmission(const HttpRequest &request) const noexcept
{
    try {
        return m_login.admit(request.body, request.peer);
    } catch (...) {
        return {}; // out of memory: the last lane
    }
}

void Router::prepareLogins() const noexcept
{
    try {
        m_login.refreshKnownOperators();
    } catch (const HttpError &e) {
        // Every login tries again; until one succeeds all wait in one lane.
        RequestLog::message(QStringLiteral("operator codes not read: ") + e.detail());
    } catch (const std::exception &e) {
        RequestLog::message(QStringLiteral("operator codes not read: ")
                            + QString::fromUtf8(e.what()));
    }
}

// Authenticate, resolve, check the argument count, invoke: each step ends
// the call early by throwing its HttpError, which handle() turns into the
// reply and the log line; only a count the method answers itself returns.
HttpReply Router::call(const HttpRequest &request, QStringView server, QStringView method,
                       QString &operatorCode) const
{
    // Nothing about modules or arguments is looked at before the token holds, so a caller without
    // one cannot learn which names exist. The operator code is handed out at once, for the log
    // line of any later failure.
    const TokenSigner::Claims claims = claimsOf(request.authorization);
    operatorCode = claims.operatorCode;
    auto [module, descriptor] = resolve(server, method);
    if (auto refused = refuseArgumentCount(descriptor, request.body, claims))
        return *refused;
    const VariantArray args = decodeArguments(request.body);
    // chunked is set only when the reply may be written during the call; otherwise the method gets
    // no stream and its result is encoded whole.
    if (request.chunked)
        return streamedCall(*request.chunked, module, descriptor, args, claims);
    return answer(run(module, descriptor, args, claims, nullptr), claims);
}

HttpReply Router::streamedCall(ChunkedReply &chunked, RemoteDataModule &module,
                               const MethodDescriptor &method, const VariantArray &args,
                               const TokenSigner::Claims &claims) const
{
    // The head goes out with the first chunk and not earlier. Until then a failure can still pick
    // its own status and headers; afterwards the 200 is fixed and only the body can carry the
    // error.
    bool begun = false;
    ReplyStream stream([&](QByteArray &&chunk) {
        if (!begun) {
            begun = true;
            if (!chunked.begin({ 200, "application/cbor", answerHeaders(claims) }))
                return false;
        }
        return chunked.write(std::move(chunk));
    });
    HttpReply r;
    r.operatorCode = claims.operatorCode;
    r.streamed = true;
    // Once rows went out, a failure takes the place of the next row: the
    // client shows its text and none of the rows.
    const auto brokenOff = [&r](const QString &text, const QString &detail) {
        r.body = Envelope::brokenOff(text);
        r.detail = QStringLiteral("broken off after the first rows: ") + detail;
        return r;
    };
    try {
        const Variant result = run(module, method, args, claims, &stream);
        // Nothing has been sent yet, which leaves two cases. An unfinished stream means that the
        // answer is the returned value, as in a plain call. A finished one holds the whole answer
        // in its buffer: answer() is used for its headers only, and its body is replaced by those
        // bytes.
        if (!stream.started()) {
            if (!stream.finished())
                return answer(result, claims);
            HttpReply whole = answer(Variant(), claims);
            whole.body = stream.takeRest();
            return whole;
        }
        if (stream.finished()) {
            r.body = stream.takeRest();
            return r;
        }
        // Rows are out but the answer was never finished, so the returned value is read as the
        // failure: a plain string is the text itself, a failure envelope carries it in error, and
        // anything else gets the general message.
        const QString text = result.isString() ? result.toString()
            : Envelope::isFailure(result)      ? Envelope::read(result).error
                                               : internalError;
        return brokenOff(text, QStringLiteral("the module failed"));
    } catch (const ReplyStream::ClientGone &) {
        // The reply is still marked as streamed, since part of it has gone out; status and detail
        // record why it stopped.
        r.status = 499;
        r.detail = QStringLiteral("client went away during the reply");
        return r;
    } catch (const HttpError &e) {
        // Before the first chunk the exception goes on to handle(), which builds an ordinary error
        // reply with the right status. After it, the text can only travel as the end of the body
        // already begun.
        if (!stream.started())
            throw;
        return brokenOff(e.message(), e.detail());
    } catch (const std::exception &e) {
        if (!stream.started())
            throw;
        return brokenOff(internalError, QString::fromUtf8(e.what()));
    }
}

std::pair<RemoteDataModule &, const MethodDescriptor &> Router::resolve(QStringView server,
                                                                        QStringView method)
{
    RemoteDataModule *module = ModuleRegistry::find(server.toString());
    if (!module)
        throw HttpError(404,
                        QStringLiteral("Servidor de dados \"%1\" não encontrado no servidor "
                                       "de aplicação.")
                            .arg(RequestLog::sanitize(server, 80)));
    // The names in both 404 texts come from the client, so they are cleaned and cut to 80
    // characters before they are echoed.
    const MethodDescriptor *descriptor = module->method(method);
    if (!descriptor)
        throw HttpError(404,
                        QStringLiteral("Método \"%1\" não encontrado em \"%2\".")
                            .arg(RequestLog::sanitize(method, 80), module->name()));
    return { *module, *descriptor };
}

// A count other than the method's is answered before any element is
// decoded: a small body can declare millions of them. A method with a
// failure result answers it there, as its own check would; else it is a 400.
std::optional<HttpReply> Router::refuseArgumentCount(const MethodDescriptor &method,
                                                     const QByteArray &body,
                                                     const TokenSigner::Claims &claims)
{
    const qint64 declared = declaredArgumentCount(body);
    // A negative arity takes any number of arguments. A negative declared count gives nothing to
    // compare, so the body goes on to decodeArguments(). With arity 2, a body that declares 3 is
    // refused here.
    if (method.arity < 0 || declared < 0 || declared == method.arity)
        return std::nullopt;
    const QString text = argumentCountText(method, declared);
    const QString detail
        = QStringLiteral("argument count %1, arity %2").arg(declared).arg(method.arity);
    Variant refusal;
    // Only Value ends in an error status. The other two return a normal 200 whose body is the
    // refusal in the form the method uses for its own failures, an envelope or a bare text.
    switch (method.result) {
    case MethodDescriptor::Result::Value:
        throw HttpError(400, text, detail);
    case MethodDescriptor::Result::Envelope:
        refusal = Envelope::failure(text);
        break;
    case MethodDescriptor::Result::Raw:
        refusal = Variant(text);
        break;
    }
    HttpReply r;
    r.operatorCode = claims.operatorCode;
    r.body = Cbor::encode(refusal);
    r.detail = detail;
    return r;
}

Variant Router::run(RemoteDataModule &module, const MethodDescriptor &method,
                    const VariantArray &args, const TokenSigner::Claims &claims,
                    ReplyStream *stream) const
{
    // SQLite has one writer at a time and its busy wait favours whoever
    // just wrote: writes take turns here, in arrival order, and everything
    // they read runs inside their turn.
    std::unique_lock<FairLock> turn(m_writers, std::defer_lock);
    // Other databases skip the lock and their writes run side by side. The lock object frees the
    // turn on every way out, exceptions included, and it is taken before checkActive() so that a
    // write's operator check also falls inside its turn.
    if (method.writes && m_settings.db.driver == u"QSQLITE")
        turn.lock();
    // A deactivated operator's token stops working: reads may trust a
    // recent answer, a write always asks.
    checkActive(claims, method.writes);
    CallContext ctx { claims.operatorCode, claims.branch, WorkerDb::main(m_settings.db), stream };
    // Failures come back in two ways: exceptions pass straight through, while a lost connection is
    // a result whose reachedDatabase() is false. Only the second leads to the reconnect and retry
    // below.
    CallResult result = invoke(module, method, args, ctx);
    if (result.reachedDatabase())
        return std::move(result.value);
    // Rows that went out cannot be taken back: no second run then.
    if (stream && stream->started())
        throw WorkerDb::unreachable(QStringLiteral("connection lost during a streamed answer: ")
                                    + result.detail);
    // The first run may have buffered part of an answer without sending it; that is dropped, or
    // the second run would append to it.
    if (stream)
        stream->reset();
    // The connection went stale (the database restarted or went away).
    ctx.db = WorkerDb::reconnectMain(m_settings.db);
    // The connection is replaced before this test, so the worker has already tried to reconnect
    // for its next request even when the write itself is given up.
    if (method.writes) // it may have written before it failed: the person decides
        throw WorkerDb::unreachable(QStringLiteral("connection lost during a write: ")
                                    + result.detail);
    // Only reads get here, and only once more: a second loss ends in the error instead of another
    // round.
    result = invoke(module, method, args, ctx);
    if (!result.reachedDatabase())
        throw WorkerDb::unreachable(QStringLiteral("connection lost again on the retry: ")
                                    + result.detail);
    return std::move(result.value);
}

HttpReply Router::answer(const Variant &result, const TokenSigner::Claims &claims) const
{
    HttpReply r;
    r.operatorCode = claims.operatorCode;
    r.body = Cbor::encode(result);
    r.headers = answerHeaders(claims);
    return r;
}

QList<std::pair<QByteArray, QByteArray>>
Router::answerHeaders(const TokenSigner::Claims &claims) const
{
    QList<std::pair<QByteArray, QByteArray>> headers;
    // The successor token rides on the answer itself, so the client needs no extra request to stay
    // logged in. no-store keeps caches from holding a reply that carries a token.
    if (m_signer.wantsRenewal(claims)) {
        headers.append({ QByteArray(renewedTokenHeader), m_signer.successor(claims) });
        headers.append({ QByteArray("Cache-Control"), QByteArray("no-store") });
    }
    return headers;
}

// Passes the method's result through untouched. On an exception it first rolls back a transaction
// still open on the connection, then rethrows the same exception, so the callers choose the reply.
CallResult Router::invoke(RemoteDataModule &module, const MethodDescriptor &method,
                          const VariantArray &args, CallContext &ctx) const
{
    try {
        return module.call(method, args, ctx);
    } catch (...) {
        // The worker keeps this connection for the next request: leave no
        // transaction of a failed call open on it.
        if (ctx.db.isOpen() && ctx.db.driver()->hasFeature(QSqlDriver::Transactions)
            && SqlValues::transactionOpen(ctx.db))
            ctx.db.rollback();
        throw;
    }
}

ActiveOperators::State Router::operatorState(const QString &operatorCode) const
{
    const auto failed = [](const QString &error) {
        return HttpError(500, internalError, QStringLiteral("operator check: ") + error);
    };
    ActiveOperators::State state;
    QByteArray hash;
    // With SQLite the hashes are read over a separate connection, so a join is not possible there
    // and the second query runs only for an active operator. Elsewhere the LEFT JOIN keeps an
    // active operator who has no hash row: the NULL becomes an empty hash and state.active stays
    // true.
    if (m_settings.db.driver != u"QSQLITE") {
        // One round trip: the hashes share the main database.
        WorkerDb::Rows q = WorkerDb::exec(
            m_settings.db, WorkerDb::Connection::Main,
            QStringLiteral("SELECT s.DSHASH FROM OPERADOR o LEFT JOIN SENHAOPERADOR s "
                           "ON s.CDOPERADOR = o.CDOPERADOR "
                           "WHERE o.CDOPERADOR = ? AND o.IDOPERATIVO = 'A'"),
            { operatorCode }, failed);
        // No row means either an unknown code or one that is not active; both count as inactive.
        state.active = q->next();
        hash = state.active ? q->value(0).toString().trimmed().toUtf8() : QByteArray();
    } else {
        WorkerDb::Rows q = WorkerDb::exec(
            m_settings.db, WorkerDb::Connection::Main,
            QStringLiteral("SELECT 1 FROM OPERADOR WHERE CDOPERADOR = ? AND IDOPERATIVO = 'A'"),
            { operatorCode }, failed);
        state.active = q->next();
        if (state.active) {
            WorkerDb::Rows h = WorkerDb::exec(
                m_settings.db, WorkerDb::Connection::Auth,
                QStringLiteral("SELECT DSHASH FROM SENHAOPERADOR WHERE CDOPERADOR = ?"),
                { operatorCode }, failed);
            hash = h->next() ? h->value(0).toString().trimmed().toUtf8() : QByteArray();
        }
    }
    // No hash left: no token of this operator matches any more.
    if (!hash.isEmpty())
        state.passwordFingerprint = m_signer.fingerprint(hash);
    return state;
}

void Router::checkActive(const TokenSigner::Claims &claims, bool fresh) const
{
    static const QString inactive = QStringLiteral(
        "Este operador não está mais ativo; a sessão foi encerrada. Procure o administrador do "
        "sistema.");
    // Taken before the query, so a remembered answer is never dated later than the data it holds.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // A write skips the cached answer but still stores the new one, so the reads that follow it
    // profit from the fresh check.
    std::optional<ActiveOperators::State> state
        = fresh ? std::nullopt : m_active.cached(claims.operatorCode, now);
    if (!state) {
        state = operatorState(claims.operatorCode);
        m_active.remember(claims.operatorCode, *state, now);
    }
    // Both tests also run on a cached answer, so a read can still pass for as long as the cache
    // keeps an older state, while a write sees the change at once.
    if (!state->active)
        throw HttpError(401, inactive, QStringLiteral("operator no longer active"));
    // A new password (by anyone) ends the sessions of the old one.
    if (state->passwordFingerprint != claims.passwordFingerprint)
        throw HttpError(401, sessionInvalid, QStringLiteral("password changed since the login"));
}

// The operator code reaches the log through the reply, not through dispatch()'s reference, so a
// login that throws is logged without one. The reply carries a token and is therefore marked
// no-store.
HttpReply Router::login(const HttpRequest &request) const
{
    const LoginService::Result result = m_login.login(request.body, request.peer);
    const VariantMap reply { { QStringLiteral("token"),
                               Variant(QString::fromLatin1(result.token)) },
                             { QStringLiteral("operator"), Variant(result.operatorCode) },
                             { QStringLiteral("branch"), Variant(result.branch) } };
    HttpReply r;
    r.body = Cbor::encode(Variant(reply));
    r.operatorCode = result.operatorCode;
    r.headers.append({ QByteArray("Cache-Control"), QByteArray("no-store") });
    return r;
}
