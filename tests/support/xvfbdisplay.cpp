/*
 * Starts a private Xvfb for a test, learns from its standard output which display number it
 * picked, and builds an environment that points Qt programs at that display. A screenshot run
 * strings these steps together: it brings up a display of its own, empties the output folder, runs
 * the program there and gathers its output and exit code. The environment is of use after a
 * successful start, since the display name is empty until then.
 */
#include "xvfbdisplay.h"

#include <QDeadlineTimer>
#include <QDir>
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
    // The display number comes on standard output, so Xvfb's messages on stderr must stay apart:
    // mixed in, they would make the toInt below fail.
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
    // The newline marks the number as complete: stopping at the first bytes could read display 12
    // as 1. Each wait lasts at most 200 ms, so an expired deadline or a server that died ends the
    // loop soon.
    while (!out.contains('\n') && !deadline.hasExpired() && m_xvfb.state() == QProcess::Running) {
        m_xvfb.waitForReadyRead(200);
        out += m_xvfb.readAllStandardOutput();
    }
    bool ok = false;
    const int number = out.trimmed().toInt(&ok);
    if (!ok)
        return QStringLiteral("Xvfb did not come up: ")
            + QString::fromLocal8Bit(m_xvfb.readAllStandardError());
    m_display = QLatin1Char(':') + QString::number(number);
    return {};
}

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

XvfbDisplay::Shot XvfbDisplay::runShot(const QString &program, const QString &name, QSize screen,
                                       const QString &scale, int timeoutMs)
{
    Shot shot;
    // Declared before the QProcess, so it is destroyed after it: the display outlasts the program,
    // and every return path stops the server.
    XvfbDisplay x;
    shot.error = x.start(screen);
    if (!shot.error.isEmpty())
        return shot;
    const QString build = qEnvironmentVariable("MQA_BUILD_DIR");
    shot.dir = build + QStringLiteral("/e2e/") + name;
    QDir(shot.dir).removeRecursively();
    if (!QDir().mkpath(shot.dir)) {
        shot.error = QStringLiteral("cannot make ") + shot.dir;
        return shot;
    }
    QProcessEnvironment env = x.environment();
    if (!scale.isEmpty())
        env.insert(QStringLiteral("QT_SCALE_FACTOR"), scale);
    QProcess run;
    run.setProcessEnvironment(env);
    run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    run.start(build + QStringLiteral("/bin/") + program, { shot.dir });
    if (!run.waitForStarted(10'000) || !run.waitForFinished(timeoutMs)) {
        shot.error = program + QStringLiteral(" did not run to its end: ") + run.errorString();
        run.kill();
        run.waitForFinished(5'000);
    }
    shot.out = run.readAllStandardOutput();
    // A crash, or the kill after a timeout, gives -1 in place of a code.
    shot.exitCode = run.exitStatus() == QProcess::NormalExit ? run.exitCode() : -1;
    return shot;
}
