/*
 * Builds a server-side TLS context in one pass: the key file is checked on disk, the protocol
 * options are set, then the certificate chain and the key are loaded and compared. A refused check
 * or a failed load throws through fail, so the caller gets a complete context or an exception, not
 * a half-configured one.
 */
#include "tlscontext.h"

#include <QFileInfo>

#include <openssl/ssl.h>

#include <stdexcept>

namespace ssl = boost::asio::ssl;

namespace {

[[noreturn]] void fail(const QString &text)
{
    throw std::runtime_error(text.toStdString());
}

} // namespace

std::unique_ptr<ssl::context> makeTlsContext(const QString &certificateFile, const QString &keyFile)
{
    // QFileInfo follows a symbolic link, so the type and permissions tested are those of the file
    // it points to.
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
    // Borrowed from context, which keeps ownership and frees it.
    SSL_CTX *native = context->native_handle();
    if (SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION) != 1)
        fail(QStringLiteral("Não foi possível exigir TLS 1.2 ou mais recente."));
    SSL_CTX_set_options(native, SSL_OP_NO_RENEGOTIATION | SSL_OP_NO_COMPRESSION);

    // With ec the loaders report an error instead of throwing, which lets the message name the
    // file.
    boost::system::error_code ec;
    context->use_certificate_chain_file(certificateFile.toStdString(), ec);
    if (ec)
        fail(QStringLiteral("Não foi possível ler o certificado TLS \"%1\": %2")
                 .arg(certificateFile, QString::fromStdString(ec.message())));
    context->use_private_key_file(keyFile.toStdString(), ssl::context::pem, ec);
    if (ec)
        fail(QStringLiteral("Não foi possível ler a chave TLS \"%1\": %2")
                 .arg(keyFile, QString::fromStdString(ec.message())));
    // Compares the two loaded halves, so it has to come after both loads.
    if (SSL_CTX_check_private_key(native) != 1)
        fail(QStringLiteral("A chave TLS \"%1\" não corresponde ao certificado \"%2\".")
                 .arg(keyFile, certificateFile));
    return context;
}
