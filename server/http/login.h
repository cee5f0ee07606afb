#pragma once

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

    LoginService(const DbSettings &db, const LoginSettings &settings, const TokenSigner &signer);

    // body: CBOR map {"operator", "password"}; address: the client's, for
    // slowing down guesses. Throws HttpError: 400 for a malformed body, 401
    // for any wrong credential (one reply for all), 429 while attempts of
    // that operator or address are slowed down, 503 when the database does
    // not answer.
    Result login(const QByteArray &body, const QString &address) const;

    static constexpr int maxOperatorChars = 12; // OPERADOR.CDOPERADOR
    static constexpr int maxPasswordBytes = 1024;

private:
    bool passwordMatches(const QString &operatorCode, const QByteArray &password) const;
    std::optional<QString> activeBranch(const QString &operatorCode) const;

    const DbSettings &m_db;
    mutable LoginThrottle m_throttle;
    const TokenSigner &m_signer;
    QByteArray m_dummyHash; // verified when the operator is unknown, so both take as long
};
