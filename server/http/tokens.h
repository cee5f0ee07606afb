#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <optional>

// Session tokens: random bytes, operator, branch and expiry, signed with a
// MAC under the configured secret, so any server instance holding the same
// secret verifies them without shared state.
class TokenSigner
{
public:
    struct Claims
    {
        QString operatorCode;
        QString branch;
        qint64 expiresAtMs = 0; // milliseconds since the epoch
    };

    TokenSigner(const QByteArray &secret, int lifetimeSeconds);
    ~TokenSigner();
    TokenSigner(const TokenSigner &) = delete;
    TokenSigner &operator=(const TokenSigner &) = delete;

    QByteArray issue(const QString &operatorCode, const QString &branch) const;
    QByteArray issueAt(const QString &operatorCode, const QString &branch, qint64 nowMs) const;
    // Empty for a malformed, tampered or expired token.
    std::optional<Claims> verify(QByteArrayView token) const;
    std::optional<Claims> verifyAt(QByteArrayView token, qint64 nowMs) const;

    // A token past half its life is replaced on the next call it carries, so
    // a person who keeps working is never sent back to the login.
    bool wantsRenewal(const Claims &claims) const;
    bool wantsRenewalAt(const Claims &claims, qint64 nowMs) const;

    static constexpr int maxTokenBytes = 512;

private:
    std::array<unsigned char, 32> m_key {};
    qint64 m_lifetimeMs;
};
