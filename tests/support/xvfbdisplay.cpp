/*
 * Runs a private Xvfb process and tells other processes how to reach it. start() launches the
 * server and waits for the display number it prints, environment() hands that number on as
 * DISPLAY, and stop() ends the process, also from the destructor. Call environment() after a
 * successful start, since the display name is empty before.
 */
#include "xvfbdisplay.h"

#include <QDeadlineTimer>
#include <QStandardPaths>

namespace {
QString xvfbPath()
{
    return QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
}
} // namespace

XvfbDisplay::~XvfbDisplay()
{
    stop();
}

bool XvfbDisplay::available()
{
    return !xvfbPath().isEmpty();
}

QString XvfbDisplay::start(QSize screen)
{
    const QString xvfb = xvfbPath();
    if (xvfb.isEmpty())
        return QStringLiteral("Xvfb is needed (scripts/deps.sh --test installs it)");
    // The number comes on stdout and messages on stderr; merged, they could not be told apart.
    m_xvfb.setProcessChannelMode(QProcess::SeparateChannels);
    m_xvfb.start(xvfb,
                 { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                   QStringLiteral("0"),
                   QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height()),
                   QStringLiteral("-nolisten"), QStringLiteral("tcp") });
    if (!m_xvfb.waitForStarted(10'000))
        return QStringLiteral("Xvfb did not start: ") + m_xvfb.errorString();
    // The display number arrives on the descriptor once the server accepts
    // connections.
    QByteArray out;
    const QDeadlineTimer deadline(20'000);
    // The newline marks a complete number, as a read may deliver only part of it. The loop also
    // ends after 20 seconds or when the process dies.
    while (!out.contains('\n') && !deadline.hasExpired() && m_xvfb.state() == QProcess::Running) {
        m_xvfb.waitForReadyRead(200);
        out += m_xvfb.readAllStandardOutput();
    }
    bool ok = false;
    // For example "99\n" gives 99 and the display ":99"; empty output fails the conversion and
    // leads to the error text.
    const int number = out.trimmed().toInt(&ok);
    if (!ok)
        return QStringLiteral("Xvfb did not come up: ")
            + QString::fromLocal8Bit(m_xvfb.readAllStandardError());
    m_display = QLatin1Char(':') + QString::number(number);
    return {};
}

// Asks first and kills after 10 seconds; the last wait lets the killed process be collected. Does
// nothing when no process runs, so a second call is harmless.
void XvfbDisplay::stop()
{
    if (m_xvfb.state() == QProcess::NotRunning)
        return;
    m_xvfb.terminate();
    if (!m_xvfb.waitForFinished(10'000))
        m_xvfb.kill();
    m_xvfb.waitForFinished(5'000);
}

QProcessEnvironment XvfbDisplay::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return env;
}
