#pragma once

// One appserver (or test host) child process on a free loopback port: the one
// way the tests, the benchmarks and the load runs start a server and learn
// where it listens. Its stdout and stderr go to files, not pipes: nobody may
// be draining a pipe while the clients wait (a benchmark's main thread), and
// a full pipe would stall the server.

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// A program of this build (MQA_BUILD_DIR/bin).
QString binaryPath(const QString &name);

class ServerProcess
{
public:
    ServerProcess() = default;
    ServerProcess(const ServerProcess &) = delete;
    ServerProcess &operator=(const ServerProcess &) = delete;
    ~ServerProcess();

    // Where its stderr goes (by default a file in a folder of its own); set
    // before start.
    void setLogPath(const QString &path) { m_logPath = path; }
    QString logPath() const;

    // Starts program with "--config ini --port 0" and waits for its
    // "listening on" line; a running one is killed first and its log goes.
    // False (with the reason in error()) when the line does not come.
    bool start(const QString &program, const QString &ini,
               const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment(),
               const QStringList &extraArgs = {});
    QString host() const { return m_host; }
    quint16 port() const { return m_port; }
    bool isRunning() const { return m_process && m_process->state() != QProcess::NotRunning; }
    QProcess &process() { return *m_process; }
    qint64 processId() const { return m_process ? m_process->processId() : 0; }
    QString error() const { return m_error; }
    // Everything the server wrote to stderr so far.
    QByteArray log() const;
    // Asks the server to finish, and kills it when it does not.
    void stop();

private:
    void kill();
    QString stdoutPath() const { return m_dir.filePath(QStringLiteral("stdout.txt")); }

    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_process;
    QString m_logPath;
    QString m_host;
    quint16 m_port = 0;
    QString m_error;
};
