#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <optional>

// Session tokens: random bytes, operator, branch, login time, expiry and a
// fingerprint of the operator's password hash, signed with a MAC under the
// configured secret, so any server instance holding the same secret verifies
// them without shared state.
class TokenSigner
{
public:
    static constexpr int fingerprintBytes = 8;

    struct Claims
    {
        QString operatorCode;
        QString branch;
        qint64 expiresAtMs = 0; // milliseconds since the epoch
        qint64 loginAtMs = 0; // when the password was given
        QByteArray passwordFingerprint; // of the stored hash, see fingerprint()
        QByteArray nonce;
    };

    // sessionMaxSeconds: no token of a login lives past that login by more.
    TokenSigner(const QByteArray &secret, int lifetimeSeconds, int sessionMaxSeconds);
    ~TokenSigner();
    TokenSigner(const TokenSigner &) = delete;
    TokenSigner &operator=(const TokenSigner &) = delete;

    // A login's first token; storedHash is the operator's password hash.
    QByteArray issue(const QString &operatorCode, const QString &branch,
                     QByteArrayView storedHash) const;
    QByteArray issueAt(const QString &operatorCode, const QString &branch,
                       QByteArrayView storedHash, qint64 nowMs) const;
    // Empty for a malformed, tampered or expired token, or one whose login
    // is older than the session maximum.
    std::optional<Claims> verify(QByteArrayView token) const;
    std::optional<Claims> verifyAt(QByteArrayView token, qint64 nowMs) const;

    // A token past half its life is replaced on the next call it carries, so
    // a person who keeps working is not sent back to the login before the
    // session maximum. The successor depends on the token alone: however
    // often a token is renewed, and by whichever instance, it has one
    // successor, and only that one is renewed in its turn.
    bool wantsRenewal(const Claims &claims) const;
    bool wantsRenewalAt(const Claims &claims, qint64 nowMs) const;
    QByteArray successor(const Claims &claims) const;

    // Keyed, so that a token says nothing about the hash; a changed hash
    // (a new password) gives another fingerprint.
    QByteArray fingerprint(QByteArrayView storedHash) const;

    static constexpr int maxTokenBytes = 512;

private:
    QByteArray sign(const Claims &claims) const;

    std::array<unsigned char, 32> m_key {};
    qint64 m_lifetimeMs;
    qint64 m_sessionMaxMs;
};
