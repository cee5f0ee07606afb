#include "router.h"

#include "arguments.h"
#include "cbor.h"
#include "errors.h"
#include "httperror.h"
#include "moduleregistry.h"
#include "requestlog.h"
#include "workerdb.h"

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
    try {
        try {
            return dispatch(request);
        } catch (const HttpError &e) {
            HttpReply r = message(e.status(), e.message());
            r.detail = e.detail();
            if (e.status() == 401)
                r.headers.append({ QByteArray("WWW-Authenticate"), QByteArray("Bearer") });
            if (e.status() == 405)
                r.headers.append(
                    { QByteArray("Allow"),
                      QByteArray(pathOf(request.target) == "/health" ? "GET" : "POST") });
            return r;
        } catch (const std::bad_alloc &) {
            HttpReply r = message(500, internalError);
            r.detail = QStringLiteral("out of memory");
            return r;
        } catch (const Exception &e) {
            HttpReply r = message(500, internalError);
            r.detail = e.Message();
            return r;
        } catch (const std::exception &e) {
            HttpReply r = message(500, internalError);
            r.detail = QString::fromUtf8(e.what());
            return r;
        } catch (...) {
            HttpReply r = message(500, internalError);
            r.detail = QStringLiteral("unknown exception");
            return r;
        }
    } catch (...) {
        // Building the error reply itself failed (memory): a bare 500.
        HttpReply r;
        r.status = 500;
        r.contentType = "text/plain";
        return r;
    }
}

HttpReply Router::dispatch(const HttpRequest &request) const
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
                QStringView(target).sliced(slash + 1));
}

HttpReply Router::call(const HttpRequest &request, QStringView server, QStringView method) const
{
    static const QString sessionInvalid
        = QStringLiteral("Sessão inválida ou expirada. Entre novamente no sistema.");
    const QByteArrayView auth(request.authorization);
    if (!auth.startsWith("Bearer "))
        throw HttpError(401, sessionInvalid, QStringLiteral("no bearer token"));
    const auto claims = m_signer.verify(auth.sliced(7).trimmed());
    if (!claims)
        throw HttpError(401, sessionInvalid, QStringLiteral("invalid or expired token"));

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
    } catch (const HttpError &) {
        throw;
    } catch (const Exception &e) {
        HttpReply failed = message(500, internalError);
        failed.operatorCode = claims->operatorCode;
        failed.detail = e.Message();
        return failed;
    } catch (const std::exception &e) {
        HttpReply failed = message(500, internalError);
        failed.operatorCode = claims->operatorCode;
        failed.detail = QString::fromUtf8(e.what());
        return failed;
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
