#pragma once

#include <QString>

// One line per request on stderr. Only what is safe to keep: never a body,
// a password or a token.
struct RequestLogEntry
{
    QString method;
    QString path; // the target without its query
    int status = 0;
    qint64 elapsedMs = 0;
    QString operatorCode; // empty before login
    QString detail; // the cause of a failure, for the server's operator only
};

namespace RequestLog {

void write(const RequestLogEntry &entry);
// Start-up, shutdown and failures outside a request.
void message(const QString &text);
// An event a flood can repeat (refused connections, busy replies): at most
// perSecond lines a second for each kind; the next line says how many were
// left out.
void throttled(const QString &kind, const QString &text, int perSecond = 1);
// Sends Qt's own messages (the modules' warnings) through the log, made safe
// and one line each, as the server's other lines.
void installMessageHandler();
// What an outside client sent, made safe for one log line.
QString sanitize(QStringView text, int maxChars = 200);

} // namespace RequestLog
