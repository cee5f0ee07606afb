/*
 * Makes short-lived test certificates by running the openssl command in the object's temporary
 * folder. Each maker builds an argument list and passes it to openssl(), which returns an empty
 * text on success or the command with the end of its output. The files are the only state shared
 * between steps: an authority has to exist before a server certificate can be signed with it, and
 * a later step runs only when the earlier one returned no error.
 */
#include "testcertificates.h"

#include <QFile>
#include <QProcess>

namespace {

// A fresh P-256 key for each certificate. With -nodes the key is written unencrypted, so openssl
// does not stop to ask for a passphrase.
const QStringList newEcKey
    = { QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
        QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes") };

} // namespace

QString TestCertificates::openssl(const QStringList &args, const QByteArray &input,
                                  QString *output) const
{
    if (!m_dir.isValid())
        return QStringLiteral("no temporary folder for the certificates");
    QProcess p;
    // Lets the arguments use bare file names such as server.csr.
    p.setWorkingDirectory(m_dir.path());
    // Error messages go to stderr; merging puts them into the text that a failure returns.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("openssl"), args);
    p.write(input);
    // Closing the channel gives openssl an end of input, so a command that reads stdin does not
    // wait for more.
    p.closeWriteChannel();
    const bool finished = p.waitForFinished(60'000);
    const QByteArray out = p.readAll();
    if (output)
        *output = QString::fromUtf8(out);
    // Covers a command that did not start or ran over 60 seconds, one that crashed, and one that
    // exited with an error code. The last 1500 bytes are kept because the reason usually stands at
    // the end.
    if (!finished || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QStringLiteral("openssl %1: %2")
            .arg(args.join(u' '), QString::fromUtf8(out.right(1500)));
    return QString();
}

// The name is also the file stem: "ca" gives ca.key and ca.pem, which makeServerCertificate finds
// again by the same name. The certificate is self-signed and valid for two days.
QString TestCertificates::makeAuthority(const QString &name)
{
    return openssl(QStringList { QStringLiteral("req"), QStringLiteral("-x509") } + newEcKey
                   + QStringList { QStringLiteral("-keyout"), name + QStringLiteral(".key"),
                                   QStringLiteral("-out"), name + QStringLiteral(".pem"),
                                   QStringLiteral("-days"), QStringLiteral("2"),
                                   QStringLiteral("-subj"),
                                   QStringLiteral("/CN=Autoridade de teste ") + name });
}

QString TestCertificates::makeServerCertificate(const QString &authority,
                                                const QString &subjectAltName)
{
    QFile ext(path(QStringLiteral("server.ext")));
    if (!ext.open(QIODevice::WriteOnly))
        return QStringLiteral("cannot write server.ext");
    // The extensions go in through a file at signing time, because openssl x509 does not take them
    // over from the request by default.
    ext.write("subjectAltName=" + subjectAltName.toUtf8()
              + "\nextendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n");
    // Closed before openssl reads it, so the buffered text is on disk.
    ext.close();
    QString error
        = openssl(QStringList { QStringLiteral("req") } + newEcKey
                  + QStringList { QStringLiteral("-keyout"), QStringLiteral("server.key"),
                                  QStringLiteral("-out"), QStringLiteral("server.csr"),
                                  QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1") });
    if (error.isEmpty())
        error = openssl({ QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                          QStringLiteral("server.csr"), QStringLiteral("-CA"),
                          authority + QStringLiteral(".pem"), QStringLiteral("-CAkey"),
                          authority + QStringLiteral(".key"), QStringLiteral("-CAcreateserial"),
                          QStringLiteral("-out"), QStringLiteral("server.pem"),
                          QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-extfile"),
                          QStringLiteral("server.ext") });
    if (error.isEmpty()
        && !QFile::setPermissions(serverKey(), QFile::ReadOwner | QFile::WriteOwner))
        error = QStringLiteral("cannot restrict server.key");
    return error;
}

QString TestCertificates::makeCaAndOther()
{
    QString error = makeAuthority(QStringLiteral("ca"));
    if (error.isEmpty())
        error = makeAuthority(QStringLiteral("other"));
    if (error.isEmpty())
        error = makeServerCertificate(QStringLiteral("ca"));
    return error;
}
