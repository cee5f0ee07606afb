/*
 * Runs a server program as a child process and finds out where it listens. Starting it ends any
 * earlier run, sends both output streams to files and polls the stdout file until the listening
 * line yields host and port. Stopping asks the process to finish before forcing it, while the
 * destructor kills it outright.
 */
#include "serverprocess.h"

#include "fbtest.h"
#include "listeningline.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>

QString binaryPath(const QString &name)
{
    return QDir(qEnvironmentVariable("MQA_BUILD_DIR")).filePath(QStringLiteral("bin/") + name);
}

ServerProcess::~ServerProcess()
{
    kill();
}

QString ServerProcess::logPath() const
{
    return m_logPath.isEmpty() ? m_dir.filePath(QStringLiteral("stderr.txt")) : m_logPath;
}

void ServerProcess::kill()
{
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(5000);
    }
}

bool ServerProcess::start(const QString &program, const QString &ini,
                          const QProcessEnvironment &env, const QStringList &extraArgs)
{
    // The old process must be gone before its output files are reused and its address is cleared.
    kill();
    m_host.clear();
    m_port = 0;
    m_error.clear();
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder for the server's output");
        return false;
    }
    // Both files are truncated: an earlier run's line must not be read as this one's.
    m_process = std::make_unique<QProcess>();
    QFile settings(ini);
    // A settings file that cannot be opened counts as not Firebird, so the environment is passed
    // on unchanged.
    const bool firebird = settings.open(QIODevice::ReadOnly)
        && settings.readAll().contains("driver=QIBASE");
    m_process->setProcessEnvironment(firebird ? testsupport::withoutLeakCheck(env) : env);
    m_process->setStandardOutputFile(stdoutPath());
    m_process->setStandardErrorFile(logPath());
    // Port 0 lets the system pick a free port, so the real one is known only from the server's
    // output.
    m_process->start(program,
                     QStringList { QStringLiteral("--config"), ini, QStringLiteral("--port"),
                                   QStringLiteral("0") }
                         + extraArgs);
    if (!m_process->waitForStarted(10'000)) {
        m_error = m_process->errorString();
        return false;
    }
    QDeadlineTimer deadline(30'000);
    while (!deadline.hasExpired() && m_process->state() == QProcess::Running) {
        QFile out(stdoutPath());
        if (out.open(QIODevice::ReadOnly)) {
            if (const auto address = testsupport::listeningAddress(out.readAll())) {
                m_host = address->host;
                m_port = address->port;
                return true;
            }
        }
        // Serves as the 20 ms pause between polls and also notices an exit, which ends the loop
        // before the 30 seconds are up.
        m_process->waitForFinished(20);
    }
    // After a timeout the process is still running; stop, kill, the next start or the destructor
    // ends it.
    m_error = QStringLiteral("no \"listening on\" line; stderr: ") + QString::fromUtf8(log());
    return false;
}

void ServerProcess::stop()
{
    if (!m_process || m_process->state() == QProcess::NotRunning)
        return;
    m_process->terminate();
    if (!m_process->waitForFinished(15'000))
        m_process->kill();
    // Returns at once after an orderly exit; after a kill it waits for the process to be reaped.
    m_process->waitForFinished(5000);
}

QByteArray ServerProcess::log() const
{
    QFile f(logPath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
