/*
 * Handles a login in two stages. admit() uses only memory: it parses the body and chooses a lane
 * and a delay from the throttle and the known operator codes. login() comes later on a password
 * checker's thread; it parses and asks the throttle again, reads the database and verifies the
 * slow hash. Its outcome goes back into m_throttle and m_known, which both stages share, and so
 * steers later admissions.
 */
#include "login.h"

#include "cbor.h"
#include "errors.h"
#include "httperror.h"
#include "workerdb.h"

#include <QDateTime>
#include <QSqlQuery>

#include <sodium.h>

#include <stdexcept>

namespace {

// The same words for an unknown operator, an inactive one and a wrong password, so the reply does
// not tell which codes exist.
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

// Passed to WorkerDb::exec to turn a query error into a reply; the database's own text goes into
// the log detail only.
HttpError queryFailed(const QString &error)
{
    return HttpError(500,
                     QStringLiteral("O servidor de aplicação não conseguiu verificar o login. "
                                    "Tente novamente; se o problema continuar, avise o suporte."),
                     QStringLiteral("login query: ") + error);
}

} // namespace

LoginService::LoginService(const DbSettings &db, const LoginSettings &settings,
                           const TokenSigner &signer)
    : m_db(db)
    , m_throttle(
          { settings.freeFailures, settings.freeFailuresPerAddress, settings.maxDelaySeconds })
    , m_signer(signer)
{
    // Must precede the other libsodium calls. It returns 1 when the library is already
    // initialised, so only a negative result is a failure.
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium could not be initialised");
    // Same cost as the stored hashes, so an unknown operator costs the same time.
    char hash[crypto_pwhash_STRBYTES];
    unsigned char random[16];
    // The hashed bytes are random and forgotten, so the dummy hash belongs to no known password.
    randombytes_buf(random, sizeof random);
    if (crypto_pwhash_str(hash, reinterpret_cast<const char *>(random), sizeof random,
                          crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE)
        != 0)
        throw std::runtime_error("out of memory while preparing the login check");
    m_dummyHash = QByteArray(hash);
}

LoginService::Credentials LoginService::parse(const QByteArray &body)
{
    // Set before decoding, because the body comes from a client not yet authenticated: a small
    // flat map is all a login needs.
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
    Credentials c { textField(request, "operator", "o operador"),
                    textField(request, "password", "a senha").toUtf8() };
    if (c.operatorCode.isEmpty() || c.operatorCode.size() > maxOperatorChars)
        throw badBody(
            QStringLiteral("o código do operador tem de 1 a %1 caracteres.").arg(maxOperatorChars));
    // Counted in UTF-8 bytes, not characters: 1024 bytes hold only 512 letters "ç".
    if (c.password.isEmpty() || c.password.size() > maxPasswordBytes)
        throw badBody(QStringLiteral("a senha tem de 1 a %1 bytes.").arg(maxPasswordBytes));
    return c;
}

LoginService::Admission LoginService::admit(const QByteArray &body, const QString &address) const
{
    Credentials c;
    try {
        c = parse(body);
    } catch (const HttpError &) {
        return {}; // answered 400 by its check, from the last lane
    }
    // Only d.clean and d.slowMs are used here; a refusal is left to login(), which asks again.
    const LoginThrottle::Decision d
        = m_throttle.decide(c.operatorCode, address, QDateTime::currentMSecsSinceEpoch());
    // Such a login gets the last lane but no delay, whatever the throttle said.
    if (!m_known.contains(c.operatorCode))
        return { LoginPool::Lane::Unknown, 0 };
    return { d.clean ? LoginPool::Lane::Clean : LoginPool::Lane::Suspect, d.slowMs };
}

void LoginService::refreshKnownOperators() const
{
    // Taken before the query, so the age of the set counts from before the read, not from its end.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (!m_known.needsLoad(now))
        return;
    WorkerDb::Rows q
        = WorkerDb::exec(m_db, WorkerDb::Connection::Auth,
                         QStringLiteral("SELECT CDOPERADOR FROM SENHAOPERADOR"), {}, queryFailed);
    QSet<QString> codes;
    while (q->next())
        codes.insert(q->value(0).toString().trimmed());
    m_known.replace(std::move(codes), now);
}

LoginService::Result LoginService::login(const QByteArray &body, const QString &address) const
{
    const Credentials c = parse(body);
    refreshKnownOperators();

    // A refused attempt costs no password check.
    const LoginThrottle::Decision d
        = m_throttle.decide(c.operatorCode, address, QDateTime::currentMSecsSinceEpoch());
    // Decided afresh, since other attempts may have failed while this one waited in its lane.
    if (d.refuseSeconds > 0) {
        HttpError e(429,
                    QStringLiteral("Muitas tentativas de login sem sucesso. Aguarde %1 segundo(s) "
                                   "e tente novamente.")
                        .arg(d.refuseSeconds),
                    QStringLiteral("login slowed down after repeated failures"));
        e.setRetryAfter(d.refuseSeconds);
        throw e;
    }

    const std::optional<QByteArray> hash = storedHash(c.operatorCode);
    // has() and not contains(), which says yes to everything before the first load. Once marked, a
    // set read 5 s ago is reloaded at the next login instead of at 60 s.
    if (hash && !m_known.has(c.operatorCode))
        m_known.markStale(); // a new operator: read the codes again soon
    const QByteArray &checked = hash ? *hash : m_dummyHash;
    // Runs even without a stored hash; whatever the dummy gives, the !hash test below still
    // refuses.
    const bool verified = crypto_pwhash_str_verify(checked.constData(), c.password.constData(),
                                                   size_t(c.password.size()))
        == 0;
    // Read whether or not the password matched, so a wrong password does not skip this query and
    // answer sooner.
    const std::optional<QString> branch = activeBranch(c.operatorCode);
    if (!branch || !hash || !verified) {
        m_throttle.failed(c.operatorCode, address, hash.has_value(),
                          QDateTime::currentMSecsSinceEpoch());
        throw HttpError(401, badCredentials);
    }
    m_throttle.succeeded(c.operatorCode, address);
    // Both optionals hold a value here: the branch above throws when either is empty.
    return { m_signer.issue(c.operatorCode, *branch, *hash), c.operatorCode, *branch };
}

// Empty when the code has no row or its row is not marked 'A'; login() treats the two alike.
std::optional<QString> LoginService::activeBranch(const QString &operatorCode) const
{
    WorkerDb::Rows q = WorkerDb::exec(
        m_db, WorkerDb::Connection::Main,
        QStringLiteral("SELECT CDFILIAL FROM OPERADOR WHERE CDOPERADOR = ? AND IDOPERATIVO = 'A'"),
        { operatorCode }, queryFailed);
    if (!q->next())
        return std::nullopt;
    return q->value(0).toString().trimmed();
}

std::optional<QByteArray> LoginService::storedHash(const QString &operatorCode) const
{
    WorkerDb::Rows q
        = WorkerDb::exec(m_db, WorkerDb::Connection::Auth,
                         QStringLiteral("SELECT DSHASH FROM SENHAOPERADOR WHERE CDOPERADOR = ?"),
                         { operatorCode }, queryFailed);
    if (!q->next())
        return std::nullopt;
    // Blanks after the hash would make it a different string for libsodium, hence the trim.
    return q->value(0).toString().trimmed().toUtf8();
}
