#pragma once

#include <QString>

#include <boost/asio/ssl/context.hpp>

#include <memory>

// The server's TLS set-up: its certificate chain and private key (PEM
// files), TLS 1.2 and later only. Throws std::runtime_error with a
// Portuguese message for a missing, unreadable or mismatched pair, and for a
// key file that group or others may read.
std::unique_ptr<boost::asio::ssl::context> makeTlsContext(const QString &certificateFile,
                                                          const QString &keyFile);
