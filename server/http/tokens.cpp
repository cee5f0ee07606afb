/*
 * Makes and checks tokens of the form payload.mac, both halves in unpadded URL-safe Base64. The
 * payload is a version byte, 16 random bytes, an 8-byte big-endian expiry and two length-prefixed
 * texts, and the MAC covers all of it. issueAt writes this layout and verifyAt reads it in the
 * same order, so the two must change together. The key is derived once in the constructor and only
 * read until the destructor wipes it.
 */
#include "tokens.h"

#include <QDateTime>
#include <QtEndian>

#include <sodium.h>

#include <stdexcept>

namespace {

// The payload's first byte. verifyAt refuses other values, so changing it ends the sessions
// already issued.
constexpr char version = 1;
constexpr int nonceBytes = 16;
constexpr auto base64Options = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

void appendShortText(QByteArray &out, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    // The length is stored in one byte and counts UTF-8 bytes, not characters: "ç" takes two.
    if (utf8.size() > 255)
        throw std::invalid_argument("token field too long");
    out += char(quint8(utf8.size()));
    out += utf8;
}

bool readShortText(QByteArrayView &in, QString &text)
{
    if (in.isEmpty())
        return false;
    // Read as unsigned, so lengths from 128 to 255 do not turn negative.
    const auto n = quint8(in.front());
    // With 3 bytes left and n = 5, 3 < 6 stops here before sliced could run past the end.
    if (in.size() < 1 + n)
        return false;
    text = QString::fromUtf8(in.sliced(1, n));
    in = in.sliced(1 + n);
    return true;
}

std::optional<QByteArray> fromBase64(QByteArrayView text)
{
    auto r = QByteArray::fromBase64Encoding(
        text.toByteArray(), base64Options | QByteArray::AbortOnBase64DecodingErrors);
    // Only the one canonical spelling: unused trailing bits must be zero.
    if (!r || r.decoded.toBase64(base64Options) != text)
        return std::nullopt;
    return std::move(*r);
}

} // namespace

TokenSigner::TokenSigner(const QByteArray &secret, int lifetimeSeconds)
    : m_lifetimeMs(qint64(lifetimeSeconds) * 1000)
{
    static_assert(crypto_auth_KEYBYTES == 32);
    // sodium_init returns 1 when the library is already initialised, so only a negative result is
    // a failure.
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium could not be initialised");
    // The secret is text of any length; the MAC needs a key of fixed size.
    static const unsigned char context[] = "mqa appserver token key v1";
    // The context text serves as the hash key, without its terminating zero. Changing it or the
    // secret invalidates the tokens already issued.
    crypto_generichash(m_key.data(), m_key.size(),
                       reinterpret_cast<const unsigned char *>(secret.constData()),
                       size_t(secret.size()), context, sizeof context - 1);
}

TokenSigner::~TokenSigner()
{
    // Unlike a plain memset, this is not optimised away just before the object goes.
    sodium_memzero(m_key.data(), m_key.size());
}

QByteArray TokenSigner::issue(const QString &operatorCode, const QString &branch) const
{
    return issueAt(operatorCode, branch, QDateTime::currentMSecsSinceEpoch());
}

QByteArray TokenSigner::issueAt(const QString &operatorCode, const QString &branch,
                                qint64 nowMs) const
{
    QByteArray payload;
    payload += version;
    payload.resize(1 + nonceBytes);
    // Makes two tokens differ even for the same operator, branch and millisecond.
    randombytes_buf(payload.data() + 1, nonceBytes);
    char expiry[8];
    qToBigEndian(nowMs + m_lifetimeMs, expiry);
    payload.append(expiry, 8);
    appendShortText(payload, operatorCode);
    appendShortText(payload, branch);

    QByteArray mac(crypto_auth_BYTES, Qt::Uninitialized);
    crypto_auth(reinterpret_cast<unsigned char *>(mac.data()),
                reinterpret_cast<const unsigned char *>(payload.constData()),
                size_t(payload.size()), m_key.data());
    return payload.toBase64(base64Options) + '.' + mac.toBase64(base64Options);
}

std::optional<TokenSigner::Claims> TokenSigner::verify(QByteArrayView token) const
{
    return verifyAt(token, QDateTime::currentMSecsSinceEpoch());
}

std::optional<TokenSigner::Claims> TokenSigner::verifyAt(QByteArrayView token, qint64 nowMs) const
{
    if (token.isEmpty() || token.size() > maxTokenBytes)
        return std::nullopt;
    const qsizetype dot = token.indexOf('.');
    // Covers both a missing dot (-1) and an empty payload (0). A second dot would fall into the
    // MAC half and fail its decoding.
    if (dot <= 0)
        return std::nullopt;
    const auto payload = fromBase64(token.first(dot));
    const auto mac = fromBase64(token.sliced(dot + 1));
    if (!payload || !mac || mac->size() != crypto_auth_BYTES)
        return std::nullopt;
    // Compares in constant time. No payload field is interpreted before this succeeds.
    if (crypto_auth_verify(reinterpret_cast<const unsigned char *>(mac->constData()),
                           reinterpret_cast<const unsigned char *>(payload->constData()),
                           size_t(payload->size()), m_key.data())
        != 0)
        return std::nullopt;

    // Signed by us, so well formed unless the format changed; still checked.
    QByteArrayView in(*payload);
    // At least 25 bytes (1 + 16 + 8), which the fixed-position reads below rely on.
    if (in.size() < 1 + nonceBytes + 8 || in.front() != version)
        return std::nullopt;
    in = in.sliced(1 + nonceBytes);
    Claims claims;
    claims.expiresAtMs = qFromBigEndian<qint64>(in.data());
    in = in.sliced(8);
    if (!readShortText(in, claims.operatorCode) || !readShortText(in, claims.branch)
        || !in.isEmpty())
        return std::nullopt;
    // A token is already expired at the exact millisecond of its expiry.
    if (nowMs >= claims.expiresAtMs || claims.operatorCode.isEmpty())
        return std::nullopt;
    return claims;
}

bool TokenSigner::wantsRenewal(const Claims &claims) const
{
    return wantsRenewalAt(claims, QDateTime::currentMSecsSinceEpoch());
}

bool TokenSigner::wantsRenewalAt(const Claims &claims, qint64 nowMs) const
{
    // With a lifetime of 8 hours, exactly 4 hours left gives false and one millisecond less gives
    // true.
    return claims.expiresAtMs - nowMs < m_lifetimeMs / 2;
}
