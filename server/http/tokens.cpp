/*
 * Issues and checks login tokens that carry their own state: a binary payload and a MAC over it,
 * both in base64url and joined by a dot. issue fills the claims and sign encodes them; verify
 * checks the MAC before it reads any field, then applies the expiry and the session maximum. A
 * token past half its life can be replaced through wantsRenewal and successor, which keep the
 * original login time. The key is derived from the configured secret, so changing the secret
 * invalidates earlier tokens.
 */
#include "tokens.h"

#include <QDateTime>
#include <QtEndian>

#include <sodium.h>

#include <stdexcept>

namespace {

// First byte of the payload. Raise it whenever the layout written by sign changes, so that
// verifyAt refuses tokens in the old layout instead of misreading them.
constexpr char version = 2;
constexpr int nonceBytes = 16;
constexpr auto base64Options = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

// Writes one length byte and then the UTF-8 text, so the limit of 255 is in bytes, not characters:
// "João" is written as 5 and five bytes. Longer text throws, which reaches the caller of issue.
void appendShortText(QByteArray &out, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    if (utf8.size() > 255)
        throw std::invalid_argument("token field too long");
    out += char(quint8(utf8.size()));
    out += utf8;
}

// Takes one field off the front of in and moves in past it. On false, when the length byte is
// missing or promises more than is left, in is unchanged.
bool readShortText(QByteArrayView &in, QString &text)
{
    if (in.isEmpty())
        return false;
    const auto n = quint8(in.front());
    if (in.size() < 1 + n)
        return false;
    text = QString::fromUtf8(in.sliced(1, n));
    in = in.sliced(1 + n);
    return true;
}

void appendTime(QByteArray &out, qint64 ms)
{
    char bytes[8];
    qToBigEndian(ms, bytes);
    out.append(bytes, 8);
}

std::optional<QByteArray> fromBase64(QByteArrayView text)
{
    // "QQ" and "QR" carry the same single byte and differ only in unused bits. Encoding the result
    // again gives "QQ", so "QR" is refused and a token cannot be respelled.
    auto r = QByteArray::fromBase64Encoding(
        text.toByteArray(), base64Options | QByteArray::AbortOnBase64DecodingErrors);
    // Only the one canonical spelling: unused trailing bits must be zero.
    if (!r || r.decoded.toBase64(base64Options) != text)
        return std::nullopt;
    return std::move(*r);
}

// A keyed hash of input under key, in a context of its own.
QByteArray keyedHash(const std::array<unsigned char, 32> &key, const char *context,
                     QByteArrayView input, int bytes)
{
    // The zero byte marks where the context ends, so no two pairs of context and input run
    // together into the same data.
    QByteArray data = QByteArray(context) + '\0' + input.toByteArray();
    QByteArray out(bytes, Qt::Uninitialized);
    crypto_generichash(reinterpret_cast<unsigned char *>(out.data()), size_t(bytes),
                       reinterpret_cast<const unsigned char *>(data.constData()),
                       size_t(data.size()), key.data(), key.size());
    return out;
}

} // namespace

// Widening to qint64 before multiplying matters: 30 days are 2,592,000,000 ms, more than a 32-bit
// int holds.
TokenSigner::TokenSigner(const QByteArray &secret, int lifetimeSeconds, int sessionMaxSeconds)
    : m_lifetimeMs(qint64(lifetimeSeconds) * 1000)
    , m_sessionMaxMs(qint64(sessionMaxSeconds) * 1000)
{
    static_assert(crypto_auth_KEYBYTES == 32);
    // sodium_init returns 1 when the library is already initialised, so only a negative result is
    // a failure.
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium could not be initialised");
    // The secret is text of any length; the MAC needs a key of fixed size.
    static const unsigned char context[] = "mqa appserver token key v1";
    crypto_generichash(m_key.data(), m_key.size(),
                       reinterpret_cast<const unsigned char *>(secret.constData()),
                       size_t(secret.size()), context, sizeof context - 1);
}

TokenSigner::~TokenSigner()
{
    // sodium_memzero is not optimised away, as a plain memset before destruction could be.
    sodium_memzero(m_key.data(), m_key.size());
}

// Lets a token be tied to the stored password hash without revealing it. verify only returns the
// fingerprint; comparing it with the current hash is left to the caller.
QByteArray TokenSigner::fingerprint(QByteArrayView storedHash) const
{
    return keyedHash(m_key, "password hash", storedHash, fingerprintBytes);
}

QByteArray TokenSigner::issue(const QString &operatorCode, const QString &branch,
                              QByteArrayView storedHash) const
{
    return issueAt(operatorCode, branch, storedHash, QDateTime::currentMSecsSinceEpoch());
}

QByteArray TokenSigner::issueAt(const QString &operatorCode, const QString &branch,
                                QByteArrayView storedHash, qint64 nowMs) const
{
    Claims c;
    c.operatorCode = operatorCode;
    c.branch = branch;
    c.loginAtMs = nowMs;
    // With a lifetime of 8 hours and a maximum of 12, the token expires after 8; a lifetime above
    // the maximum is cut to it.
    c.expiresAtMs = nowMs + std::min(m_lifetimeMs, m_sessionMaxMs);
    c.passwordFingerprint = fingerprint(storedHash);
    c.nonce.resize(nonceBytes);
    randombytes_buf(c.nonce.data(), nonceBytes);
    return sign(c);
}

// The order and sizes of the fields must match verifyAt. The fixed-size fields come first, and the
// two texts carry their own lengths.
QByteArray TokenSigner::sign(const Claims &c) const
{
    QByteArray payload;
    payload += version;
    payload += c.nonce;
    appendTime(payload, c.expiresAtMs);
    appendTime(payload, c.loginAtMs);
    payload += c.passwordFingerprint;
    appendShortText(payload, c.operatorCode);
    appendShortText(payload, c.branch);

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
    // The size is limited before anything is decoded, which bounds the work an oversized token can
    // cause.
    if (token.isEmpty() || token.size() > maxTokenBytes)
        return std::nullopt;
    const qsizetype dot = token.indexOf('.');
    // Covers both a missing dot (-1) and an empty payload (0).
    if (dot <= 0)
        return std::nullopt;
    const auto payload = fromBase64(token.first(dot));
    const auto mac = fromBase64(token.sliced(dot + 1));
    // crypto_auth_verify takes no MAC length and reads crypto_auth_BYTES, so a shorter MAC must be
    // stopped here.
    if (!payload || !mac || mac->size() != crypto_auth_BYTES)
        return std::nullopt;
    if (crypto_auth_verify(reinterpret_cast<const unsigned char *>(mac->constData()),
                           reinterpret_cast<const unsigned char *>(payload->constData()),
                           size_t(payload->size()), m_key.data())
        != 0)
        return std::nullopt;

    // Signed by us, so well formed unless the format changed; still checked.
    QByteArrayView in(*payload);
    constexpr qsizetype fixed = 1 + nonceBytes + 8 + 8 + fingerprintBytes;
    // This length check is what allows the fixed offsets below.
    if (in.size() < fixed || in.front() != version)
        return std::nullopt;
    Claims claims;
    claims.nonce = in.sliced(1, nonceBytes).toByteArray();
    in = in.sliced(1 + nonceBytes);
    // With version and nonce cut off, the expiry is at offset 0, the login time at 8 and the
    // fingerprint at 16.
    claims.expiresAtMs = qFromBigEndian<qint64>(in.data());
    claims.loginAtMs = qFromBigEndian<qint64>(in.data() + 8);
    claims.passwordFingerprint = in.sliced(16, fingerprintBytes).toByteArray();
    in = in.sliced(16 + fingerprintBytes);
    // Bytes left over after the two texts also make the token invalid. An empty branch is
    // accepted, an empty operator code is not.
    if (!readShortText(in, claims.operatorCode) || !readShortText(in, claims.branch)
        || !in.isEmpty())
        return std::nullopt;
    // The maximum as configured now: lowering it ends older sessions too.
    if (nowMs >= claims.expiresAtMs || nowMs >= claims.loginAtMs + m_sessionMaxMs
        || claims.operatorCode.isEmpty())
        return std::nullopt;
    return claims;
}

bool TokenSigner::wantsRenewal(const Claims &claims) const
{
    return wantsRenewalAt(claims, QDateTime::currentMSecsSinceEpoch());
}

// With 8 hours of lifetime and a maximum of 12, renewal starts once less than 4 hours remain. The
// successor expires at hour 12, the maximum, and is not renewed again.
bool TokenSigner::wantsRenewalAt(const Claims &claims, qint64 nowMs) const
{
    // Near the session maximum a successor would live no longer than this one.
    return claims.expiresAtMs - nowMs < m_lifetimeMs / 2
        && claims.expiresAtMs < claims.loginAtMs + m_sessionMaxMs;
}

QByteArray TokenSigner::successor(const Claims &claims) const
{
    // Half a lifetime on from this token's own expiry: the same successor
    // whenever it is asked for, so repeating the renewal mints nothing new.
    Claims next = claims;
    next.expiresAtMs
        = std::min(claims.expiresAtMs + m_lifetimeMs / 2, claims.loginAtMs + m_sessionMaxMs);
    // Deriving the nonce from the old one instead of drawing it at random keeps the successor
    // identical on each call. The login time and fingerprint are carried over unchanged, so
    // renewal neither extends the session maximum nor outlives a password change the caller checks
    // for.
    next.nonce = keyedHash(m_key, "renewed token", claims.nonce, nonceBytes);
    return sign(next);
}
