/*
 * Logs an operator in with one blocking POST whose CBOR body carries the code and the password.
 * The reply is checked in order: status 401, any other status but 200, the decoding, then the
 * shape of the answer. A reply that fails a check ends in an ENetError, so a returned result has a
 * usable token and an operator.
 */
#include "login.h"

#include "cbor.h"
#include "errors.h"
#include "httpexchange.h"
#include "netsession.h"

#include <QNetworkAccessManager>

using namespace HttpExchange;

TLoginResult Login(const QString &host, int port, const QString &operatorCode,
                   const QString &password)
{
    // Only this check trims; the code is sent as given, spaces included.
    if (operatorCode.trimmed().isEmpty())
        throw ENetError(QStringLiteral("Informe o operador."));
    const Endpoint endpoint = makeEndpoint(host, port);

    Request request;
    request.path = QStringLiteral("/login");
    request.body = Cbor::encode(Variant(VariantMap { { QStringLiteral("operator"), operatorCode },
                                                     { QStringLiteral("password"), password } }));
    request.timeoutMs = TNetSession::timeoutMs();

    QNetworkAccessManager nam;
    const Reply reply = run(nam, endpoint, request);
    if (reply.status == 401)
        throw ENetError(QStringLiteral("Operador ou senha inválidos."));
    if (reply.status != 200)
        throw ENetError(failureText(endpoint, reply));

    const Variant answer = decodeBody(endpoint, reply);
    // A field that is not a string reads as empty. The check below refuses an empty token or
    // operator but lets an empty branch through.
    const auto text = [&](const char *key) {
        const Variant v = answer.value(QString::fromLatin1(key));
        return v.isString() ? v.toString() : QString();
    };
    TLoginResult result { text("token"), text("operator"), text("branch") };
    if (answer.type() != Variant::Type::Map || !isTokenText(result.token.toLatin1())
        || result.operatorCode.isEmpty())
        throw ENetError(QStringLiteral("O servidor de aplicação em %1 enviou uma resposta de "
                                       "entrada inválida. Avise o administrador do sistema.")
                            .arg(endpoint.text()));
    return result;
}
