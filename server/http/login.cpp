/*
 * Turns a login request into a session token. login() checks the body, asks the throttle whether
 * the attempt must wait, verifies the password through WorkerDb::auth, reads the operator's branch
 * through WorkerDb::main, and tells the throttle how it went. Failures leave as HttpError, with
 * the client's text kept apart from the detail. The service holds references to the database
 * settings and the signer, so both must outlive it.
 */
#include "login.h"

#include "cbor.h"
#include "errors.h"
#include "httperror.h"
#include "workerdb.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>

#include <sodium.h>

#include <stdexcept>

namespace {

const QString badCredentials
    = QStringLiteral("Operador ou senha inválidos. Confira os dados e tente novamente.");

HttpError badBody(const QString &why)
{
    return HttpError(400, QStringLiteral("Pedido de login inválido: %1").arg(why),
                     QStringLiteral("malformed login: ") + why);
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

// Runs a query of the login on this thread's connection (from connect()).
// A connection gone stale (the database restarted) is opened again and the
// query tried once more; a database that does not answer is a 503, a query
// that fails on a live one the server's fault.
template<typename Connect, typename Reconnect>
QSqlQuery operatorQuery(Connect connect, Reconnect reconnect, const QString &sql,
                        const QString &operatorCode)
{
    QSqlDatabase db = connect();
    for (int attempt = 0;; ++attempt) {
        // A new query on each pass, since a QSqlQuery stays tied to the connection it was made on.
        QSqlQuery q(db);
        if (q.prepare(sql)) {
            q.addBindValue(operatorCode);
            if (q.exec())
                return q;
        }
        // A failed prepare and a failed exec both end up here. If the connection still answers,
        // the failure is the query's own and becomes a 500 at once; otherwise attempt 0 reconnects
        // and attempt 1 gives up.
        if (WorkerDb::answers(db))
            throw queryFailed(q);
        if (attempt > 0)
            throw WorkerDb::unreachable(q.lastError().text());
        db = reconnect();
    }
}

} // namespace

LoginService::LoginService(const DbSettings &db, const LoginSettings &settings,
                           const TokenSigner &signer)
    : m_db(db)
    , m_throttle(
          { settings.freeFailures, settings.freeFailuresPerAddress, settings.maxDelaySeconds })
    , m_signer(signer)
{
    // sodium_init returns 1 when the library is already initialised, so only a negative value is a
    // failure.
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

LoginService::Result LoginService::login(const QByteArray &body, const QString &address) const
{
    // The expected body is one flat map with two texts, so tight limits keep the decoder from
    // building anything large for a client that has not logged in yet.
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
    // The limit counts UTF-8 bytes, not characters: "ação" has 4 characters but takes 6 bytes.
    if (password.isEmpty() || password.size() > maxPasswordBytes)
        throw badBody(QStringLiteral("a senha tem de 1 a %1 bytes.").arg(maxPasswordBytes));

    // A slowed-down attempt costs no password check.
    const int wait
        = m_throttle.waitSeconds(operatorCode, address, QDateTime::currentMSecsSinceEpoch());
    // Leaving here records no failure, so trying again too early does not lengthen the delay.
    if (wait > 0) {
        HttpError e(429,
                    QStringLiteral("Muitas tentativas de login sem sucesso. Aguarde %1 segundo(s) "
                                   "e tente novamente.")
                        .arg(wait),
                    QStringLiteral("login slowed down after repeated failures"));
        e.setRetryAfter(wait);
        throw e;
    }

    // Both lookups run before either result is judged, so a wrong password and an inactive
    // operator take the same path to the same 401. A database error throws from here and is not
    // counted as a failed login.
    const bool passwordOk = passwordMatches(operatorCode, password);
    const std::optional<QString> branch = activeBranch(operatorCode);
    if (!branch || !passwordOk) {
        m_throttle.failed(operatorCode, address, QDateTime::currentMSecsSinceEpoch());
        throw HttpError(401, badCredentials);
    }
    m_throttle.succeeded(operatorCode);
    return { m_signer.issue(operatorCode, *branch), operatorCode, *branch };
}

// Returns nullopt when there is no active row. An active operator whose branch is blank still
// yields a value, the empty string.
std::optional<QString> LoginService::activeBranch(const QString &operatorCode) const
{
    QSqlQuery q = operatorQuery(
        [this] { return WorkerDb::main(m_db); }, [this] { return WorkerDb::reconnectMain(m_db); },
        QStringLiteral("SELECT CDFILIAL FROM OPERADOR WHERE CDOPERADOR = ? AND IDOPERATIVO = 'A'"),
        operatorCode);
    if (!q.next())
        return std::nullopt;
    return q.value(0).toString().trimmed();
}

bool LoginService::passwordMatches(const QString &operatorCode, const QByteArray &password) const
{
    QSqlQuery q = operatorQuery(
        [this] { return WorkerDb::auth(m_db); }, [this] { return WorkerDb::reconnectAuth(m_db); },
        QStringLiteral("SELECT DSHASH FROM SENHAOPERADOR WHERE CDOPERADOR = ?"), operatorCode);
    const bool known = q.next();
    // Trimmed because padding from the column would spoil the hash string; libsodium reads it up
    // to the terminating NUL, which QByteArray supplies.
    const QByteArray hash = known ? q.value(0).toString().trimmed().toUtf8() : m_dummyHash;
    const bool verified
        = crypto_pwhash_str_verify(hash.constData(), password.constData(), size_t(password.size()))
        == 0;
    // A match against the dummy hash must not count, hence the test of known.
    return known && verified;
}
