#pragma once

#include <QDateTime>
#include <QString>

#include <boost/asio/ssl/context.hpp>

#include <memory>

// The server's TLS set-up: its certificate chain and private key (PEM
// files), TLS 1.2 and later only, TLS 1.2 with forward-secret AEAD ciphers
// only. Throws std::runtime_error with a
// Portuguese message for a missing, unreadable or mismatched pair, and for a
// key file that group or others may read.
std::unique_ptr<boost::asio::ssl::context> makeTlsContext(const QString &certificateFile,
                                                          const QString &keyFile);

// When the server's own certificate stops being valid (invalid: none).
QDateTime certificateExpiry(boost::asio::ssl::context &context);

// The warning for a certificate that expires within 30 days of now or has
// expired, for the log and /health; empty while it is good for longer.
QString certificateWarning(const QDateTime &expiry, const QDateTime &now);
