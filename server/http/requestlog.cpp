#include "requestlog.h"

#include <QDateTime>

#include <cstdio>
#include <mutex>

namespace {

std::mutex &logMutex()
{
    static std::mutex m;
    return m;
}

void emitLine(const QString &line)
{
    const QByteArray utf8 = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toUtf8()
        + ' ' + line.toUtf8() + '\n';
    std::lock_guard lock(logMutex());
    std::fwrite(utf8.constData(), 1, size_t(utf8.size()), stderr);
    std::fflush(stderr);
}

} // namespace

namespace RequestLog {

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
    QString line
        = QStringLiteral("%1 %2 %3 %4ms op=%5")
              .arg(sanitize(e.method, 16), sanitize(e.path))
              .arg(e.status)
              .arg(e.elapsedMs)
              .arg(e.operatorCode.isEmpty() ? QStringLiteral("-") : sanitize(e.operatorCode, 40));
    if (!e.detail.isEmpty())
        line += QStringLiteral(" error=\"%1\"").arg(sanitize(e.detail, 1000));
    emitLine(line);
}

void message(const QString &text)
{
    emitLine(text);
}

} // namespace RequestLog
