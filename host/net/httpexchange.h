#pragma once

// Internal to hostnet: one blocking HTTP exchange with the application server
// and the texts of its failures.

#include "cborfeed.h"
#include "errors.h"
#include "variant.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <exception>
#include <memory>
#include <vector>

class QNetworkAccessManager;

namespace HttpExchange {

struct Endpoint
{
    QString host;
    int port = 0;
    QString text() const; // "host:port", IPv6 literals in brackets
};

// Checks host and port; throws ENetError with a message for the person.
Endpoint makeEndpoint(const QString &host, int port);

struct Request
{
    QByteArray verb = "POST";
    QString path; // already percent-encoded
    QByteArray body;
    QString bearerToken; // empty: no Authorization header
    int timeoutMs = 0;
};

struct Reply
{
    int status = 0;
    QByteArray body; // empty when feed took it
    // A 200 CBOR answer decoded while it arrived (body then stays empty).
    std::shared_ptr<CborAnswerFeed> feed;
    QByteArray contentType;
    QByteArray renewedToken; // the server's fresh token for the session, when it sent one
};

// The header in which the server hands back a renewed session token.
inline constexpr const char renewedTokenHeader[] = "X-Session-Token";

// True for text that may travel as a bearer token: 1 to 1024 characters of
// the token68 alphabet. Anything else from the server is not sent back.
bool isTokenText(QByteArrayView text);

// The connection went away before any answer came (closed or reset by the
// peer): the request may or may not have reached the server.
class EConnectionDropped : public ENetError
{
public:
    using ENetError::ENetError;
};

// Sends the request and waits for the whole answer in a local event loop
// that excludes user input, so paints and timers go on while no handler can
// be re-entered by the person. Throws ENetError for refused, unreachable,
// timed-out or cancelled exchanges (EConnectionDropped when the connection
// dropped before any answer); any HTTP status comes back as a Reply.
// Replies still running when the manager is closed or destroyed count as
// cancelled.
Reply run(QNetworkAccessManager &nam, const Endpoint &endpoint, const Request &request);

// What one of several exchanges run together ended in: its reply, or the
// exception run() would have thrown for it.
struct Outcome
{
    Reply reply;
    std::exception_ptr error;
    bool dropped = false; // error is EConnectionDropped
};

// Sends every request at once and waits for all of them in the same kind of
// loop as run(), each against its own timeout; the outcomes come in the
// order of the requests.
std::vector<Outcome> runAll(QNetworkAccessManager &nam, const Endpoint &endpoint,
                            const std::vector<Request> &requests);

// Aborts every exchange under way on nam.
void abortAll(QNetworkAccessManager &nam);

// The person's text for a non-200 reply: the server's own text when it sent
// one (CBOR text or text/plain), else a message naming the server and status.
QString failureText(const Endpoint &endpoint, const Reply &reply);

// Decodes a 200 reply's body (or finishes its feed); malformed CBOR becomes
// an ENetError naming the server, a streamed answer the server broke off its
// failure envelope.
Variant decodeBody(const Endpoint &endpoint, const Reply &reply);

QString sessionExpiredText();

} // namespace HttpExchange
