#include "router.h"

#include "arguments.h"
#include "cbor.h"
#include "errors.h"
#include "httperror.h"
#include "moduleregistry.h"
#include "requestlog.h"
#include "workerdb.h"

#include <QSqlDriver>

#include <new>

namespace {

const QString internalError = QStringLiteral(
    "Erro interno no servidor de aplicação. Tente novamente; se o erro continuar, avise o "
    "suporte.");

HttpError notAllowed()
{
    return HttpError(405, QStringLiteral("Método HTTP não permitido neste endereço."));
}

QByteArrayView pathOf(const QByteArray &target)
{
    const qsizetype q = target.indexOf('?');
    return q < 0 ? QByteArrayView(target) : QByteArrayView(target).first(q);
}

} // namespace

Router::Router(const ServerSettings &settings)
    : m_settings(settings)
    , m_signer(settings.tokenSecret, settings.tokenLifetimeSeconds)
    , m_login(settings.db, m_signer)
{ }

HttpReply Router::message(int status, const QString &text)
{
    HttpReply r;
    r.status = status;
    r.body = Cbor::encode(Variant(text));
    return r;
}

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
            HttpReply r = failure(e.status(), e.message(), e.detail());
            if (e.status() == 401)
                r.headers.append({ QByteArray("WWW-Authenticate"), QByteArray("Bearer") });
            if (e.status() == 405)
                r.headers.append(
                    { QByteArray("Allow"),
                      QByteArray(pathOf(request.target) == "/health" ? "GET" : "POST") });
            return r;
        } catch (const std::bad_alloc &) {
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

HttpReply Router::dispatch(const HttpRequest &request, QString &operatorCode) const
{
    const QByteArrayView path = pathOf(request.target);

    if (path == "/health") {
        if (request.method != "GET")
            throw notAllowed();
        HttpReply r;
        r.contentType = "application/json";
        r.body = R"({"status":"ok"})";
        return r;
    }
    if (path == "/login") {
        if (request.method != "POST")
            throw notAllowed();
        return login(request);
    }

    // /{ServerName}/{Method}, both segments non-empty.
    const QString target = QString::fromUtf8(path);
    const qsizetype slash = target.indexOf(u'/', 1);
    if (!target.startsWith(u'/') || slash < 2 || slash == target.size() - 1
        || target.indexOf(u'/', slash + 1) >= 0)
        throw HttpError(404, QStringLiteral("Endereço não encontrado no servidor de aplicação."));
    if (request.method != "POST")
        throw notAllowed();
    return call(request, QStringView(target).sliced(1, slash - 1),
                QStringView(target).sliced(slash + 1), operatorCode);
}

HttpReply Router::call(const HttpRequest &request, QStringView server, QStringView method,
                       QString &operatorCode) const
{
    static const QString sessionInvalid
        = QStringLiteral("Sessão inválida ou expirada. Entre novamente no sistema.");
    const QByteArrayView auth(request.authorization);
    if (!auth.startsWith("Bearer "))
        throw HttpError(401, sessionInvalid, QStringLiteral("no bearer token"));
    const auto claims = m_signer.verify(auth.sliced(7).trimmed());
    if (!claims)
        throw HttpError(401, sessionInvalid, QStringLiteral("invalid or expired token"));

    operatorCode = claims->operatorCode;
    RemoteDataModule *module = ModuleRegistry::find(server.toString());
    if (!module)
        throw HttpError(404,
                        QStringLiteral("Servidor de dados \"%1\" não encontrado no servidor "
                                       "de aplicação.")
                            .arg(RequestLog::sanitize(server, 80)));
    const QString methodName = method.toString();
    if (!module->methods().contains(methodName))
        throw HttpError(404,
                        QStringLiteral("Método \"%1\" não encontrado em \"%2\".")
                            .arg(RequestLog::sanitize(method, 80), module->name()));

    const VariantArray args = decodeArguments(request.body);
    CallContext ctx { claims->operatorCode, claims->branch, WorkerDb::main(m_settings.db) };
    HttpReply r;
    r.operatorCode = claims->operatorCode;
    try {
        r.body = Cbor::encode(module->call(methodName, args, ctx));
    } catch (...) {
        // The worker keeps this connection for the next request: leave no
        // transaction of a failed call open on it.
        if (ctx.db.isOpen() && ctx.db.driver()->hasFeature(QSqlDriver::Transactions))
            ctx.db.rollback();
        throw;
    }
    if (m_signer.wantsRenewal(*claims)) {
        r.headers.append({ QByteArray(renewedTokenHeader),
                           m_signer.issue(claims->operatorCode, claims->branch) });
        r.headers.append({ QByteArray("Cache-Control"), QByteArray("no-store") });
    }
    return r;
}

HttpReply Router::login(const HttpRequest &request) const
{
    const LoginService::Result result = m_login.login(request.body);
    const VariantMap reply { { QStringLiteral("token"),
                               Variant(QString::fromLatin1(result.token)) },
                             { QStringLiteral("operator"), Variant(result.operatorCode) },
                             { QStringLiteral("branch"), Variant(result.branch) } };
    HttpReply r;
    r.body = Cbor::encode(Variant(reply));
    r.operatorCode = result.operatorCode;
    return r;
}
