#pragma once

// The line a started appserver prints first on stdout, "listening on
// 127.0.0.1:PORT": the one reading of it for every fixture that starts one.

#include <QByteArray>
#include <QRegularExpression>
#include <QString>

#include <optional>

namespace testsupport {

struct ListeningAddress
{
    QString host;
    quint16 port = 0;
};

// Where the server listens, once its whole line is in stdoutText.
inline std::optional<ListeningAddress> listeningAddress(const QByteArray &stdoutText)
{
    static const QRegularExpression line(QStringLiteral("listening on ([0-9.]+):([0-9]+)\\r?\\n"));
    const QRegularExpressionMatch match = line.match(QString::fromUtf8(stdoutText));
    if (!match.hasMatch())
        return std::nullopt;
    const uint port = match.captured(2).toUInt();
    if (port == 0 || port > 65535)
        return std::nullopt;
    return ListeningAddress { match.captured(1), quint16(port) };
}

} // namespace testsupport
