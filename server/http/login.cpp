#include "login.h"

#include "cbor.h"
#include "errors.h"
#include "httperror.h"
#include "workerdb.h"

#include <QSqlError>
#include <QSqlQuery>

#include <sodium.h>

#include <stdexcept>

namespace {

const QString badCredentials
    = QStringLiteral("Operador ou senha inválidos. Confira os dados e tente novamente.");

HttpError badBody(const QString &why)
{
    return HttpError(400, QStringLiteral("Pedido de login inválido: %1").arg(why));
}

QString textField(const Variant &map, const char *key, const char *label)
{
    const Variant v = map.value(QLatin1String(key));
    if (!v.isString())
        throw badBody(QStringLiteral("informe %1 como texto.").arg(QLatin1String(label)));
    return v.toString();
}

HttpError queryFailed(const QSqlQuery &q)
{
    return HttpError(500,
                     QStringLiteral("O servidor de aplicação não conseguiu verificar o login. "
                                    "Tente novamente; se o problema continuar, avise o suporte."),
                     QStringLiteral("login query: ") + q.lastError().text());
}

// Looks the operator up; a failing query is the server's fault, not a refusal.
QSqlQuery operatorQuery(const QSqlDatabase &db, const QString &sql, const QString &operatorCode)
{
    QSqlQuery q(db);
    if (!q.prepare(sql))
        throw queryFailed(q);
    q.addBindValue(operatorCode);
    if (!q.exec())
        throw queryFailed(q);
    return q;
}

} // namespace

LoginService::LoginService(const DbSettings &db, const TokenSigner &signer)
    : m_db(db)
    , m_signer(signer)
{
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium could not be initialised");
    // Same cost as the stored hashes, so an unknown operator costs the same time.
    char hash[crypto_pwhash_STRBYTES];
    unsigned char random[16];
    randombytes_buf(random, sizeof random);
    if (crypto_pwhash_str(hash, reinterpret_cast<const char *>(random), sizeof random,
                          crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE)
        != 0)
        throw std::runtime_error("out of memory while preparing the login check");
    m_dummyHash = QByteArray(hash);
}

LoginService::Result LoginService::login(const QByteArray &body) const
{
    CborLimits limits;
    limits.maxDepth = 2;
    limits.maxItems = 16;
    limits.maxContainerItems = 8;
    limits.maxStringBytes = maxPasswordBytes;
    Variant request;
    try {
        request = Cbor::decode(body, limits);
    } catch (const ECborError &e) {
        throw badBody(e.Message());
    }
    if (request.type() != Variant::Type::Map)
        throw badBody(QStringLiteral("esperado um mapa com \"operator\" e \"password\"."));
    const QString operatorCode = textField(request, "operator", "o operador");
    const QByteArray password = textField(request, "password", "a senha").toUtf8();
    if (operatorCode.isEmpty() || operatorCode.size() > maxOperatorChars)
        throw badBody(
            QStringLiteral("o código do operador tem de 1 a %1 caracteres.").arg(maxOperatorChars));
    if (password.isEmpty() || password.size() > maxPasswordBytes)
        throw badBody(QStringLiteral("a senha tem de 1 a %1 bytes.").arg(maxPasswordBytes));

    const bool passwordOk = passwordMatches(operatorCode, password);

    QSqlQuery q = operatorQuery(
        WorkerDb::main(m_db),
        QStringLiteral("SELECT CDFILIAL FROM OPERADOR WHERE CDOPERADOR = ? AND IDOPERATIVO = 'A'"),
        operatorCode);
    if (!q.next() || !passwordOk)
        throw HttpError(401, badCredentials);
    const QString branch = q.value(0).toString().trimmed();
    return { m_signer.issue(operatorCode, branch), operatorCode, branch };
}

bool LoginService::passwordMatches(const QString &operatorCode, const QByteArray &password) const
{
    QSqlQuery q = operatorQuery(
        WorkerDb::auth(m_db),
        QStringLiteral("SELECT DSHASH FROM SENHAOPERADOR WHERE CDOPERADOR = ?"), operatorCode);
    const bool known = q.next();
    const QByteArray hash = known ? q.value(0).toString().trimmed().toUtf8() : m_dummyHash;
    const bool verified
        = crypto_pwhash_str_verify(hash.constData(), password.constData(), size_t(password.size()))
        == 0;
    return known && verified;
}
