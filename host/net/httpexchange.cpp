/*
 * Carries out HTTP calls to the application server and turns what comes back into a Reply or an
 * exception worded for the person. run and runAll take one copy of the transport settings, refuse
 * plain HTTP where it is not allowed, start the requests, wait for them in a nested event loop and
 * then finish them one by one. Each request has an Exchange, whose fields the signal handlers fill
 * while the loop runs. An answer with an HTTP status, even an error status, becomes a Reply, on
 * which decodeBody and failureText work.
 */
#include "httpexchange.h"

#include "cbor.h"
#include "errors.h"
#include "netsession.h"
#include "resultenvelope.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QIODevice>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cstring>
#include <memory>

namespace HttpExchange {

namespace {

    // Longest server text shown to the person; anything longer is not a message.
    constexpr qsizetype MaxServerTextChars = 2000;

    // Uses the Brazilian decimal comma and up to four significant digits: 60000 ms gives "60" and
    // 1500 ms gives "1,5".
    QString secondsText(int ms)
    {
        return QLocale(QLocale::Portuguese, QLocale::Brazil).toString(ms / 1000.0, 'g', 4);
    }

    QString unreachableText(const Endpoint &endpoint, const QString &reason)
    {
        return QStringLiteral("Não foi possível conectar ao servidor de aplicação em %1 (%2). "
                              "Verifique se o servidor está em execução e se o endereço e a porta "
                              "estão corretos.")
            .arg(endpoint.text(), reason);
    }

    QString timeoutText(const Endpoint &endpoint, int ms)
    {
        return QStringLiteral("Não foi possível conectar ao servidor de aplicação em %1: não houve "
                              "resposta em %2 segundos. Tente novamente; se o problema continuar, "
                              "avise o administrador do sistema.")
            .arg(endpoint.text(), secondsText(ms));
    }

    // Gives the phrase that unreachableText puts in parentheses, hence lower case and no full
    // stop. Cancellation, timeout and certificate failures do not get this far, as
    // throwTransportFailure handles them first.
    QString transportReason(QNetworkReply::NetworkError error)
    {
        switch (error) {
        case QNetworkReply::ConnectionRefusedError:
            return QStringLiteral("conexão recusada");
        case QNetworkReply::HostNotFoundError:
            return QStringLiteral("servidor não encontrado");
        case QNetworkReply::RemoteHostClosedError:
            return QStringLiteral("a conexão foi encerrada pelo servidor antes da resposta");
        case QNetworkReply::NetworkSessionFailedError:
        case QNetworkReply::TemporaryNetworkFailureError:
            return QStringLiteral("rede indisponível");
        case QNetworkReply::ProxyConnectionRefusedError:
        case QNetworkReply::ProxyConnectionClosedError:
        case QNetworkReply::ProxyNotFoundError:
        case QNetworkReply::ProxyTimeoutError:
        case QNetworkReply::ProxyAuthenticationRequiredError:
            return QStringLiteral("falha no proxy da rede");
        default:
            return QStringLiteral("falha de comunicação");
        }
    }

    bool isLoopback(const QString &host)
    {
        if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
            return true;
        QHostAddress address;
        return address.setAddress(host) && address.isLoopback();
    }

    QSslConfiguration tlsConfiguration(const Endpoint &endpoint, const TNetTransport &transport)
    {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setProtocol(QSsl::TlsV1_2OrLater);
        // With VerifyPeer a certificate that fails the check ends the handshake, and the call
        // fails before the request is sent.
        tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
        if (!transport.caFile.isEmpty()) {
            const QList<QSslCertificate> authorities
                = QSslCertificate::fromPath(transport.caFile, QSsl::Pem);
            // An empty list means an unreadable file or one without PEM certificates. Going on
            // would check the server against the default authorities instead of the configured
            // ones, so the call stops here.
            if (authorities.isEmpty())
                throw ENetError(QStringLiteral("O arquivo de autoridades certificadoras \"%1\" "
                                               "não pôde ser lido ou não contém certificados; "
                                               "sem ele não há como verificar o servidor de "
                                               "aplicação em %2. Verifique a configuração do "
                                               "sistema.")
                                    .arg(transport.caFile, endpoint.text()));
            // Replaces the default authorities rather than adding to them: with a file configured,
            // a certificate issued by a system authority passes only if that authority is in the
            // file too.
            tls.setCaCertificates(authorities);
        }
        return tls;
    }

    // The first error with a wording of its own wins, in the order Qt reported them; unknown ones
    // are skipped. An expired certificate listed after an unknown error is thus still reported as
    // expired. An empty list means the handshake failed without a certificate error.
    QString certificateReason(const QList<QSslError> &errors)
    {
        for (const QSslError &e : errors) {
            switch (e.error()) {
            case QSslError::HostNameMismatch:
                return QStringLiteral("o certificado apresentado não é deste servidor");
            case QSslError::CertificateExpired:
                return QStringLiteral("o certificado do servidor expirou");
            case QSslError::CertificateNotYetValid:
                return QStringLiteral("o certificado do servidor ainda não é válido");
            case QSslError::CertificateRevoked:
                return QStringLiteral("o certificado do servidor foi revogado");
            case QSslError::SelfSignedCertificate:
            case QSslError::SelfSignedCertificateInChain:
            case QSslError::UnableToGetIssuerCertificate:
            case QSslError::UnableToGetLocalIssuerCertificate:
            case QSslError::UnableToVerifyFirstCertificate:
            case QSslError::CertificateUntrusted:
            case QSslError::CertificateRejected:
                return QStringLiteral("o certificado do servidor não foi emitido por uma "
                                      "autoridade confiável");
            default:
                break;
            }
        }
        return errors.isEmpty() ? QStringLiteral("a negociação TLS falhou")
                                : QStringLiteral("o certificado do servidor foi recusado");
    }

    QString insecureText(const Endpoint &endpoint, const QString &reason)
    {
        return QStringLiteral("Não foi possível conectar com segurança ao servidor de aplicação "
                              "em %1: %2. Verifique o certificado do servidor e as autoridades "
                              "certificadoras configuradas; se o problema continuar, avise o "
                              "administrador do sistema.")
            .arg(endpoint.text(), reason);
    }

    // A request body that can be read once. Qt's HTTP layer quietly sends a
    // request again when its connection closes before the answer, which would
    // repeat a save the server may already have done; without a way back to
    // the start of the body it cannot, and the reply fails instead. Whether a
    // call may go again is the caller's to decide.
    class OneShotBody : public QIODevice
    {
    public:
        // The bytes are held by this object, so the body does not depend on the caller's Request.
        // The device must be open before Qt's HTTP layer can read from it.
        explicit OneShotBody(const QByteArray &bytes)
            : m_bytes(bytes)
        {
            open(QIODevice::ReadOnly);
        }
        bool isSequential() const override { return true; }
        // Together with isSequential this closes both ways back to the start, seek and reset.
        // Returning true here would let Qt send the body a second time.
        bool reset() override { return false; }
        qint64 bytesAvailable() const override
        {
            // QIODevice may have read ahead into its own buffer, and those bytes count in m_read
            // though the reader has not had them. With 100 bytes buffered and 10 handed out, this
            // gives 100 - 100 + 90 = 90.
            return m_bytes.size() - m_read + QIODevice::bytesAvailable();
        }
        bool atEnd() const override { return m_read == m_bytes.size(); }

    protected:
        qint64 readData(char *data, qint64 max) override
        {
            // Never hands out more than is left: with 100 bytes, 80 of them read and room for 50,
            // it copies 20.
            const qint64 n = std::min(max, m_bytes.size() - m_read);
            std::memcpy(data, m_bytes.constData() + m_read, size_t(n));
            m_read += n;
            return n;
        }
        qint64 writeData(const char *, qint64) override { return -1; }

    private:
        QByteArray m_bytes;
        qint64 m_read = 0;
    };

    // Deletes at once instead of through deleteLater, so a reply and the body that is its child
    // are gone as soon as their Exchange is.
    struct ReplyDeleter
    {
        void operator()(QNetworkReply *reply) const { delete reply; }
    };
    using OwnedReply = std::unique_ptr<QNetworkReply, ReplyDeleter>;

    QString interruptedText(const Endpoint &endpoint)
    {
        return QStringLiteral("A chamada ao servidor de aplicação em %1 foi interrompida porque "
                              "a conexão foi fechada.")
            .arg(endpoint.text());
    }

    // Passwords and tokens never cross a network in clear unless that is asked for.
    void refuseInsecure(const Endpoint &endpoint, const TNetTransport &transport)
    {
        // Three things each let a call through: TLS, the explicit permission for plain HTTP, or a
        // server on this machine. Callers check this before start, so nothing has been sent when
        // it throws.
        if (!transport.tls && !transport.allowPlainHttp && !isLoopback(endpoint.host))
            throw ENetError(QStringLiteral("A conexão com o servidor de aplicação em %1 não "
                                           "seria segura: fora desta máquina só com TLS. "
                                           "Configure o acesso seguro (TLS) ao servidor; se o "
                                           "problema continuar, avise o administrador do "
                                           "sistema.")
                                .arg(endpoint.text()));
    }

    QNetworkRequest networkRequest(const Endpoint &endpoint, const Request &request,
                                   const TNetTransport &transport)
    {
        QUrl url;
        url.setScheme(transport.tls ? QStringLiteral("https") : QStringLiteral("http"));
        url.setHost(endpoint.host);
        url.setPort(endpoint.port);
        // StrictMode does not repair the path, so it has to come already percent-encoded; a
        // literal percent sign must be written as %25.
        url.setPath(request.path, QUrl::StrictMode);

        QNetworkRequest req(url);
        // A redirect would send the token elsewhere; a 3xx is a failure like any other.
        req.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
        req.setRawHeader("Accept", "application/cbor");
        // Null and empty differ here: a null body means a request without one, while an empty body
        // is still sent, with its type and a length of 0.
        if (!request.body.isNull())
            req.setHeader(QNetworkRequest::ContentTypeHeader,
                          QByteArrayLiteral("application/cbor"));
        if (!request.bearerToken.isEmpty())
            req.setRawHeader("Authorization", "Bearer " + request.bearerToken.toUtf8());
        if (transport.tls)
            req.setSslConfiguration(tlsConfiguration(endpoint, transport));
        if (!request.body.isNull()) {
            // Qt cannot learn the size of a sequential body, and with upload buffering off it
            // requires the length to be given.
            req.setHeader(QNetworkRequest::ContentLengthHeader, request.body.size());
            // Left to buffer, Qt would keep its own copy of the body and could rewind that, which
            // would undo what OneShotBody is for.
            req.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
        }
        return req;
    }

    OwnedReply send(QNetworkAccessManager &nam, const QNetworkRequest &req, const Request &request)
    {
        OneShotBody *body = request.body.isNull() ? nullptr : new OneShotBody(request.body);
        OwnedReply reply(nam.sendCustomRequest(req, request.verb, body));
        // The reply reads the body while sending, so the body has to live as long as the reply; as
        // its child it is deleted with it.
        if (body)
            body->setParent(reply.get());
        return reply;
    }

    // One request under way. Not movable: the reply's handlers hold its address.
    struct Exchange
    {
        Endpoint endpoint;
        int timeoutMs = 0;
        // The reply is a child of the manager, which deletes it when it goes away itself. owned
        // deletes it in the normal case; the QPointer below turns null when the manager was first,
        // and finish checks that.
        OwnedReply owned;
        QPointer<QNetworkReply> reply;
        // Recorded for the message only: no certificate error is ever ignored.
        QList<QSslError> sslErrors;
        std::shared_ptr<CborAnswerFeed> feed;
        QTimer deadline;
        // Set when the wait for this exchange is over, for whatever reason; timedOut tells finish
        // that the deadline was the reason.
        bool done = false;
        bool timedOut = false;
    };

    std::unique_ptr<Exchange> start(QNetworkAccessManager &nam, const Endpoint &endpoint,
                                    const Request &request, const TNetTransport &transport)
    {
        auto x = std::make_unique<Exchange>();
        x->endpoint = endpoint;
        // Zero or a negative value selects the default of 60 seconds.
        x->timeoutMs = request.timeoutMs > 0 ? request.timeoutMs : 60'000;
        x->owned = send(nam, networkRequest(endpoint, request, transport), request);
        x->reply = x->owned.get();
        // The handlers keep this address. It stays valid when the unique_ptr is moved into the
        // caller's vector, since the Exchange itself stays where it is on the heap.
        Exchange *e = x.get();
        QObject::connect(e->reply, &QNetworkReply::sslErrors, e->reply,
                         [e](const QList<QSslError> &errors) { e->sslErrors = errors; });
        // A 200 CBOR answer is decoded as it arrives, overlapping the server's
        // reading and the transfer; the feed holds only the rows not yet whole.
        QObject::connect(e->reply, &QIODevice::readyRead, e->reply, [e, r = e->reply.data()] {
            // The headers have arrived by the first readyRead, so status and type are known. For
            // anything but a 200 with a CBOR type no feed is made, and the bytes stay in the reply
            // until finish reads them into body, where failureText looks for a message.
            if (!e->feed) {
                const QVariant status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute);
                const QByteArray type = r->header(QNetworkRequest::ContentTypeHeader).toByteArray();
                if (status.toInt() != 200 || !type.toLower().contains("cbor"))
                    return; // read whole at the end
                CborLimits limits;
                limits.rowsByColumn = true;
                e->feed = std::make_shared<CborAnswerFeed>(limits);
            }
            e->feed->add(r->readAll());
        });
        e->deadline.setSingleShot(true);
        return x;
    }

    // Waits in a loop that lets no user input in until every exchange has
    // its answer, ran out of its own time, or lost its reply (the manager
    // went away).
    void waitForAll(const std::vector<std::unique_ptr<Exchange>> &exchanges)
    {
        QEventLoop loop;
        // Ends the loop when the last exchange is done. It is captured by reference in the
        // handlers below, which are connected with the loop as context and so are disconnected
        // when the loop is destroyed.
        const auto settle = [&exchanges, &loop] {
            if (std::all_of(exchanges.begin(), exchanges.end(),
                            [](const auto &x) { return x->done; }))
                loop.quit();
        };
        for (const auto &x : exchanges) {
            Exchange *e = x.get();
            // A reply that has already finished will not signal again, so waiting for it would
            // never end.
            if (e->reply->isFinished()) {
                e->done = true;
                continue;
            }
            const auto end = [e, &settle] {
                e->done = true;
                settle();
            };
            QObject::connect(e->reply, &QNetworkReply::finished, &loop, end);
            // If the manager is destroyed during the wait, finished may not come; this ends the
            // wait, and finish then finds the QPointer null.
            QObject::connect(e->reply, &QObject::destroyed, &loop, end);
            QObject::connect(&e->deadline, &QTimer::timeout, &loop, [e, &settle] {
                // The deadline keeps running after an answer until finish stops it. Without this
                // check an exchange already answered would be marked as timed out while the loop
                // waits for slower ones.
                if (e->done)
                    return;
                e->timedOut = true;
                e->done = true;
                settle();
            });
            // The time counts from here for the whole answer, and arriving data does not extend
            // it. With deadlines of 5 and 60 seconds, the first exchange gives up after 5 while
            // the loop goes on for the second.
            e->deadline.start(e->timeoutMs);
        }
        // Quitting a loop that has not started has no effect, so exec must not be entered when
        // nothing is left to wait for. An empty list of requests returns here too.
        if (std::all_of(exchanges.begin(), exchanges.end(), [](const auto &x) { return x->done; }))
            return;
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }

    // Declared ahead because finish uses it. As it never returns, the code after the call can
    // count on a valid status.
    [[noreturn]] void throwTransportFailure(const Endpoint &endpoint,
                                            QNetworkReply::NetworkError error,
                                            const QList<QSslError> &sslErrors, int timeoutMs);

    Reply finish(Exchange &x)
    {
        x.deadline.stop();
        // This check comes first because everything below uses the reply. The manager has already
        // deleted it, so owned must let go of the pointer or it would be deleted twice.
        if (!x.reply) {
            // The manager went away (connection destroyed) while we waited.
            (void)x.owned.release();
            throw ENetError(interruptedText(x.endpoint));
        }
        // The mark stands even if the answer came in later, while other exchanges were still being
        // waited for.
        if (x.timedOut) {
            x.reply->abort();
            throw ENetError(timeoutText(x.endpoint, x.timeoutMs));
        }

        const QVariant statusAttr = x.reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // No status means that no HTTP answer came. With one, a 404 or 500 is returned as a Reply
        // like a 200, and telling them apart is left to the caller.
        if (!statusAttr.isValid() || statusAttr.toInt() <= 0)
            throwTransportFailure(x.endpoint, x.reply->error(), x.sslErrors, x.timeoutMs);

        Reply result;
        result.status = statusAttr.toInt();
        result.contentType = x.reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
        if (x.feed) {
            // Adds what arrived after the last readyRead. The feed then moves to the Reply and
            // body stays empty, which is why decodeBody asks for the feed first.
            x.feed->add(x.reply->readAll());
            result.feed = std::move(x.feed);
        } else {
            result.body = x.reply->readAll();
        }
        result.renewedToken = x.reply->rawHeader(renewedTokenHeader);
        return result;
    }

    // A reply without an HTTP status: says why, in the person's words.
    [[noreturn]] void throwTransportFailure(const Endpoint &endpoint,
                                            QNetworkReply::NetworkError error,
                                            const QList<QSslError> &sslErrors, int timeoutMs)
    {
        // This is what a waiting call gets when abortAll ends it before the server has answered.
        if (error == QNetworkReply::OperationCanceledError)
            throw ENetError(interruptedText(endpoint));
        if (error == QNetworkReply::TimeoutError)
            throw ENetError(timeoutText(endpoint, timeoutMs));
        // The recorded certificate errors count even when Qt reports another code, so the person
        // is told about the certificate and not about the network.
        if (error == QNetworkReply::SslHandshakeFailedError || !sslErrors.isEmpty())
            throw ENetError(insecureText(endpoint, certificateReason(sslErrors)));
        // Closed before any answer; a body that could not be sent again says the same.
        if (error == QNetworkReply::RemoteHostClosedError
            || error == QNetworkReply::ContentReSendError)
            throw EConnectionDropped(
                unreachableText(endpoint, transportReason(QNetworkReply::RemoteHostClosedError)));
        // Reached for errors that say nothing about whether to repeat the call. A connection
        // closed before the answer has its own type above, EConnectionDropped, which runAll
        // reports separately.
        throw ENetError(unreachableText(endpoint, transportReason(error)));
    }

} // namespace

QString Endpoint::text() const
{
    // A colon in the host can only be part of an IPv6 address, and the brackets keep it apart from
    // the port: ::1 with port 8080 gives [::1]:8080.
    const bool ipv6 = host.contains(QLatin1Char(':'));
    return (ipv6 ? QStringLiteral("[%1]:%2") : QStringLiteral("%1:%2")).arg(host).arg(port);
}

// Checks the configured address before a call is made with it, so that a typing error is not
// reported as a network failure. Spaces around the host are dropped, and ports from 1 to 65535
// pass.
Endpoint makeEndpoint(const QString &host, int port)
{
    Endpoint endpoint { host.trimmed(), port };
    if (endpoint.host.isEmpty())
        throw ENetError(QStringLiteral("O endereço do servidor de aplicação não foi informado. "
                                       "Verifique a configuração do sistema."));
    if (port < 1 || port > 65535)
        throw ENetError(QStringLiteral("A porta %1 do servidor de aplicação em %2 é inválida. "
                                       "Verifique a configuração do sistema.")
                            .arg(port)
                            .arg(endpoint.host));
    // Lets QUrl judge the host in strict mode, where a name with a space or a slash in it is
    // refused. The scheme merely completes the probe; no connection is made.
    QUrl probe;
    probe.setScheme(QStringLiteral("http"));
    probe.setHost(endpoint.host, QUrl::StrictMode);
    if (!probe.isValid() || probe.host().isEmpty())
        throw ENetError(QStringLiteral("O endereço \"%1\" do servidor de aplicação é inválido. "
                                       "Verifique a configuração do sistema.")
                            .arg(endpoint.host));
    return endpoint;
}

Reply run(QNetworkAccessManager &nam, const Endpoint &endpoint, const Request &request)
{
    // One copy of the settings is used for both the check and the request, so a change in between
    // cannot let the two disagree.
    const TNetTransport transport = TNetSession::transport();
    refuseInsecure(endpoint, transport);
    std::vector<std::unique_ptr<Exchange>> one;
    one.push_back(start(nam, endpoint, request, transport));
    waitForAll(one);
    return finish(*one.front());
}

// Runs the requests side by side, and outcomes[i] belongs to requests[i]. The failure of one
// exchange is stored in its outcome and does not hide the others. An exception from the plain HTTP
// check or from start, such as an unreadable authorities file, leaves the function instead, and
// deleting the exchanges ends those already started.
std::vector<Outcome> runAll(QNetworkAccessManager &nam, const Endpoint &endpoint,
                            const std::vector<Request> &requests)
{
    const TNetTransport transport = TNetSession::transport();
    refuseInsecure(endpoint, transport);
    std::vector<std::unique_ptr<Exchange>> exchanges;
    exchanges.reserve(requests.size());
    for (const Request &request : requests)
        exchanges.push_back(start(nam, endpoint, request, transport));
    waitForAll(exchanges);

    std::vector<Outcome> outcomes(exchanges.size());
    for (size_t i = 0; i < exchanges.size(); ++i) {
        try {
            outcomes[i].reply = finish(*exchanges[i]);
        } catch (const EConnectionDropped &) {
            outcomes[i].dropped = true;
            outcomes[i].error = std::current_exception();
        } catch (...) {
            outcomes[i].error = std::current_exception();
        }
    }
    return outcomes;
}

void abortAll(QNetworkAccessManager &nam)
{
    // Replies are direct children of the manager that made them. Aborting one makes it signal
    // finished, which ends its wait in waitForAll.
    const auto replies = nam.findChildren<QNetworkReply *>(Qt::FindDirectChildrenOnly);
    for (QNetworkReply *reply : replies)
        reply->abort();
}

// Uses the server's own words when they come as plain text or as a CBOR string. Other types, such
// as an HTML page from a proxy, and texts that are blank or over the limit give the general
// sentence with the HTTP status.
QString failureText(const Endpoint &endpoint, const Reply &reply)
{
    QString text;
    const QByteArray type = reply.contentType.toLower();
    if (type.startsWith("text/plain")) {
        text = QString::fromUtf8(reply.body);
    } else if (type.contains("cbor") && !reply.body.isEmpty()) {
        try {
            const Variant v = Cbor::decode(reply.body);
            if (v.isString())
                text = v.toString();
        } catch (const Exception &) {
            // Not a message; fall back to the status text below.
        }
    }
    text = text.trimmed();
    if (!text.isEmpty() && text.size() <= MaxServerTextChars)
        return text;
    return QStringLiteral("O servidor de aplicação em %1 não atendeu a chamada (HTTP %2). "
                          "Tente novamente; se o problema continuar, avise o administrador do "
                          "sistema.")
        .arg(endpoint.text())
        .arg(reply.status);
}

Variant decodeBody(const Endpoint &endpoint, const Reply &reply)
{
    // Both ways decode rows by column, so the result has the same form whether it was decoded on
    // arrival or from the whole body. An answer the server broke off becomes a failure envelope,
    // which CheckResultServ treats like any other failure; malformed CBOR raises ENetError.
    try {
        // Packets go straight into the column store the client tables keep.
        if (reply.feed)
            return reply.feed->finish();
        CborLimits limits;
        limits.rowsByColumn = true;
        return Cbor::decode(reply.body, limits);
    } catch (const EAnswerBrokenOff &e) {
        // Rows came before the failure: the caller sees the failure alone.
        return Envelope::failure(e.Message());
    } catch (const ECborError &e) {
        throw ENetError(QStringLiteral("O servidor de aplicação em %1 enviou uma resposta "
                                       "inválida: %2")
                            .arg(endpoint.text(), e.Message()));
    }
}

// Accepts 1 to 1024 characters from the set allowed for a bearer token, with equals signs only at
// the end: "abc==" passes, "a=b" does not. Spaces and line breaks are refused, so an accepted text
// fits in a single header line.
bool isTokenText(QByteArrayView text)
{
    if (text.isEmpty() || text.size() > 1024)
        return false;
    qsizetype end = text.size();
    // Stops at the first character, so a text of nothing but equals signs still leaves one for the
    // loop below to refuse.
    while (end > 1 && text[end - 1] == '=')
        --end;
    for (qsizetype i = 0; i < end; ++i) {
        const char c = text[i];
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
            || c == '-' || c == '.' || c == '_' || c == '~' || c == '+' || c == '/';
        if (!ok)
            return false;
    }
    return true;
}

QString sessionExpiredText()
{
    return QStringLiteral("Sessão expirada ou inválida. Entre novamente.");
}

} // namespace HttpExchange
