/*
 * Builds the TLS context the server uses and reports when its certificate runs out. makeTlsContext
 * checks the key file, restricts protocols and ciphers, then loads the certificate and key and
 * confirms that they match, throwing at the first failure. certificateExpiry reads the end date
 * from such a context, and certificateWarning turns that date into a text, or an empty one when
 * there is nothing to say.
 */
#include "tlscontext.h"

#include <QFileInfo>

#include <openssl/asn1.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <stdexcept>

namespace ssl = boost::asio::ssl;

namespace {

// The noreturn mark lets callers go on after an if without an else, knowing that the failed
// condition no longer holds.
[[noreturn]] void fail(const QString &text)
{
    throw std::runtime_error(text.toStdString());
}

} // namespace

std::unique_ptr<ssl::context> makeTlsContext(const QString &certificateFile, const QString &keyFile)
{
    // The file is examined before OpenSSL sees it, so a missing key or loose permissions get a
    // message of their own.
    const QFileInfo key(keyFile);
    if (!key.isFile() || !key.isReadable())
        fail(QStringLiteral("Arquivo da chave TLS não encontrado ou ilegível: \"%1\".")
                 .arg(keyFile));
    // Whoever reads the key can pose as this server.
    if (key.permissions()
        & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther))
        fail(QStringLiteral("O arquivo da chave TLS \"%1\" pode ser lido por outros usuários; "
                            "deixe-o só para o dono (chmod 600).")
                 .arg(keyFile));

    auto context = std::make_unique<ssl::context>(ssl::context::tls_server);
    context->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2
                         | ssl::context::no_sslv3 | ssl::context::no_tlsv1
                         | ssl::context::no_tlsv1_1 | ssl::context::single_dh_use);
    SSL_CTX *native = context->native_handle();
    if (SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION) != 1)
        fail(QStringLiteral("Não foi possível exigir TLS 1.2 ou mais recente."));
    // No renegotiation and no compression, and the server's cipher order decides over the
    // client's.
    SSL_CTX_set_options(
        native, SSL_OP_NO_RENEGOTIATION | SSL_OP_NO_COMPRESSION | SSL_OP_CIPHER_SERVER_PREFERENCE);
    // TLS 1.2 only with ephemeral keys and authenticated encryption; TLS 1.3
    // has nothing else.
    if (SSL_CTX_set_cipher_list(native, "ECDHE+AESGCM:ECDHE+CHACHA20:!aNULL") != 1)
        fail(QStringLiteral("Não foi possível restringir as cifras do TLS 1.2."));

    boost::system::error_code ec;
    // The file holds the server's own certificate first, followed by the intermediates. The
    // error_code overloads are used so that a failure ends in a message naming the file rather
    // than in Boost's own exception.
    context->use_certificate_chain_file(certificateFile.toStdString(), ec);
    if (ec)
        fail(QStringLiteral("Não foi possível ler o certificado TLS \"%1\": %2")
                 .arg(certificateFile, QString::fromStdString(ec.message())));
    context->use_private_key_file(keyFile.toStdString(), ssl::context::pem, ec);
    if (ec)
        fail(QStringLiteral("Não foi possível ler a chave TLS \"%1\": %2")
                 .arg(keyFile, QString::fromStdString(ec.message())));
    // Both files can be readable and well formed yet belong to different pairs; this compares
    // them, so it has to come after both loads.
    if (SSL_CTX_check_private_key(native) != 1)
        fail(QStringLiteral("A chave TLS \"%1\" não corresponde ao certificado \"%2\".")
                 .arg(keyFile, certificateFile));
    return context;
}

QDateTime certificateExpiry(ssl::context &context)
{
    // The get0 calls lend pointers that the context keeps owning, so nothing is freed here.
    X509 *certificate = SSL_CTX_get0_certificate(context.native_handle());
    if (!certificate)
        return {};
    const ASN1_TIME *notAfter = X509_get0_notAfter(certificate);
    struct tm parts
    {
    };
    if (!notAfter || ASN1_TIME_to_tm(notAfter, &parts) != 1)
        return {};
    // tm counts years from 1900 and months from 0: March 2027 arrives as 127 and 2.
    // ASN1_TIME_to_tm gives the time in GMT, hence Qt::UTC.
    return QDateTime(QDate(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday),
                     QTime(parts.tm_hour, parts.tm_min, parts.tm_sec), Qt::UTC);
}

QString certificateWarning(const QDateTime &expiry, const QDateTime &now)
{
    // An expiry exactly 30 days away already warns: on 1 January, one on 31 January at the same
    // time is not later than now plus 30 days.
    if (!expiry.isValid() || now.addDays(30) < expiry)
        return {};
    const QString when = expiry.toString(Qt::ISODate);
    return expiry <= now ? QStringLiteral("TLS certificate expired on %1").arg(when)
                         : QStringLiteral("TLS certificate expires on %1").arg(when);
}
