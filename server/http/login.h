#pragma once

#include "settings.h"
#include "tokens.h"

#include <QByteArray>
#include <QString>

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

    LoginService(const DbSettings &db, const TokenSigner &signer);

    // body: CBOR map {"operator", "password"}. Throws HttpError: 400 for a
    // malformed body, 401 for any wrong credential (one reply for all).
    Result login(const QByteArray &body) const;

    static constexpr int maxOperatorChars = 12; // OPERADOR.CDOPERADOR
    static constexpr int maxPasswordBytes = 1024;

private:
    bool passwordMatches(const QString &operatorCode, const QByteArray &password) const;

    const DbSettings &m_db;
    const TokenSigner &m_signer;
    QByteArray m_dummyHash; // verified when the operator is unknown, so both take as long
};
