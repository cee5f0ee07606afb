#pragma once

#include "knownoperators.h"
#include "loginpool.h"
#include "loginthrottle.h"
#include "settings.h"
#include "tokens.h"

#include <QByteArray>
#include <QString>

#include <optional>

// POST /login: checks an operator's password against its slow hash and
// issues a session token.
class LoginService
{
public:
    struct Result
    {
        QByteArray token;
        QString operatorCode;
        QString branch;
    };

    // Where a login waits for a password checker, and how long it is held
    // before its check (an operator under attack elsewhere).
    struct Admission
    {
        LoginPool::Lane lane = LoginPool::Lane::Unknown;
        qint64 slowMs = 0;
    };

    LoginService(const DbSettings &db, const LoginSettings &settings, const TokenSigner &signer);

    // Cheap and without the database, for the sockets' threads.
    Admission admit(const QByteArray &body, const QString &address) const;

    // body: CBOR map {"operator", "password"}; address: the client's, for
    // slowing down guesses. Throws HttpError: 400 for a malformed body, 401
    // for any wrong credential (one reply for all), 429 while attempts of
    // that operator from that address, or from that address, are slowed
    // down, 503 when the database does not answer.
    Result login(const QByteArray &body, const QString &address) const;

    // Reads the operator codes that have a password when the last read is
    // old; on a password checker's thread.
    void refreshKnownOperators() const;

    static constexpr int maxOperatorChars = 12; // OPERADOR.CDOPERADOR
    static constexpr int maxPasswordBytes = 1024;

private:
    struct Credentials
    {
        QString operatorCode;
        QByteArray password;
    };
    static Credentials parse(const QByteArray &body);
    std::optional<QByteArray> storedHash(const QString &operatorCode) const;
    std::optional<QString> activeBranch(const QString &operatorCode) const;

    const DbSettings &m_db;
    mutable LoginThrottle m_throttle;
    mutable KnownOperators m_known;
    const TokenSigner &m_signer;
    QByteArray m_dummyHash; // verified when the operator is unknown, so both take as long
};
