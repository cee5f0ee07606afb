#pragma once

// Certificates a TLS test makes for itself with the openssl command, in a
// temporary folder of its own: authorities (NAME.pem, NAME.key) and a server
// certificate signed by one of them (server.pem, server.key, the key readable
// by its owner only, as the server demands).

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class TestCertificates
{
public:
    TestCertificates() = default;
    TestCertificates(const TestCertificates &) = delete;
    TestCertificates &operator=(const TestCertificates &) = delete;

    // Each returns what went wrong, empty on success.
    QString makeAuthority(const QString &name);
    // subjectAltName as openssl writes it, e.g. "IP:127.0.0.1,DNS:localhost".
    QString makeServerCertificate(const QString &authority,
                                  const QString &subjectAltName = QStringLiteral("IP:127.0.0.1"));
    // What most tests need: authority "ca" signs the server's certificate for
    // 127.0.0.1, authority "other" signs nothing.
    QString makeCaAndOther();
    // Runs openssl with args in the folder; output gets what it printed.
    QString openssl(const QStringList &args, const QByteArray &input = {},
                    QString *output = nullptr) const;

    QString path(const QString &name) const { return m_dir.filePath(name); }
    QString serverCertificate() const { return path(QStringLiteral("server.pem")); }
    QString serverKey() const { return path(QStringLiteral("server.key")); }
    QString authority(const QString &name) const { return path(name + QStringLiteral(".pem")); }

private:
    QTemporaryDir m_dir;
};
