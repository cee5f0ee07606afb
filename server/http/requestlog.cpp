/*
 * Builds log lines and writes them to stderr. Request lines go straight to emitLine, except for
 * flood replies, which pass through throttled() first, as Qt's messages do. One mutex guards the
 * stream and another the throttle's counters, and the two are not held together.
 */
#include "requestlog.h"

#include <QDateTime>
#include <QHash>

#include <chrono>
#include <cstdio>
#include <mutex>

namespace {

std::mutex &logMutex()
{
    static std::mutex m;
    return m;
}

// The line is built before the lock is taken, so threads wait only for the write itself.
void emitLine(const QString &line)
{
    const QByteArray utf8 = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toUtf8()
        + ' ' + line.toUtf8() + '\n';
    std::lock_guard lock(logMutex());
    std::fwrite(utf8.constData(), 1, size_t(utf8.size()), stderr);
    std::fflush(stderr);
}

struct Throttle
{
    std::chrono::steady_clock::time_point windowStart {};
    int lines = 0; // in the current one-second window
    qint64 leftOut = 0;
};

void messageHandler(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    // The order follows the values of QtMsgType, where info is 4 and comes after fatal.
    static const char *const levels[] = { "debug", "warning", "critical", "fatal", "info" };
    const int level = int(type);
    RequestLog::throttled(
        QStringLiteral("qt"),
        QStringLiteral("%1: %2").arg(QLatin1String(level >= 0 && level < 5 ? levels[level] : "log"),
                                     RequestLog::sanitize(text, 2000)),
        20);
}

} // namespace

namespace RequestLog {

// The dots come on top of maxChars: "abcdef" with a limit of 3 gives "abc...". Quotes are replaced
// because write() puts the detail between quotes.
QString sanitize(QStringView text, int maxChars)
{
    QString out;
    out.reserve(std::min<qsizetype>(text.size(), maxChars) + 3);
    for (QChar c : text) {
        if (out.size() >= maxChars) {
            out += QStringLiteral("...");
            break;
        }
        // Control characters would let a client forge log lines.
        out += (c.unicode() < 0x20 || c.unicode() == 0x7f || c == u'"') ? QChar(u'?') : c;
    }
    return out;
}

void write(const RequestLogEntry &e)
{
    // A flood of logins or connections is answered cheaply; its lines must
    // stay as cheap.
    const bool flood = e.status == 429 || (e.status == 503 && e.detail == u"queue full");
    QString line
        = QStringLiteral("%1 %2 %3 %4ms op=%5")
              .arg(sanitize(e.method, 16), sanitize(e.path))
              .arg(e.status)
              .arg(e.elapsedMs)
              .arg(e.operatorCode.isEmpty() ? QStringLiteral("-") : sanitize(e.operatorCode, 40));
    if (!e.detail.isEmpty())
        line += QStringLiteral(" error=\"%1\"").arg(sanitize(e.detail, 1000));
    // The status is the kind, so a flood of 429s does not use up the line allowed for 503s.
    if (flood)
        throttled(QString::number(e.status), line);
    else
        emitLine(line);
}

// With perSecond 1, events at 0, 0.2 and 0.5 s print one line and count two; the next, at 1.1 s,
// prints with "(2 similar lines left out)". Without a later event of that kind, the count stays
// unreported.
void throttled(const QString &kind, const QString &text, int perSecond)
{
    static std::mutex mutex;
    static QHash<QString, Throttle> kinds;
    const auto now = std::chrono::steady_clock::now();
    qint64 leftOut = 0;
    {
        std::lock_guard lock(mutex);
        Throttle &t = kinds[kind];
        if (now - t.windowStart >= std::chrono::seconds(1)) {
            t.windowStart = now;
            t.lines = 0;
        }
        if (t.lines >= perSecond) {
            ++t.leftOut;
            return;
        }
        ++t.lines;
        leftOut = std::exchange(t.leftOut, 0);
    }
    emitLine(leftOut == 0 ? text
                          : text + QStringLiteral(" (%1 similar lines left out)").arg(leftOut));
}

void installMessageHandler()
{
    qInstallMessageHandler(messageHandler);
}

void message(const QString &text)
{
    emitLine(text);
}

} // namespace RequestLog
