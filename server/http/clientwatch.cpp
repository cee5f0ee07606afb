/*
 * Polls PostgreSQL from a thread of its own for sessions of the client role that are over their
 * time limit. In each round run opens the connection, asks canWatch whether it has the privileges
 * and, if so, lets sweep act on the sessions. What these throw is caught and logged in run, so a
 * failed round does not end the thread. The settings are held by reference and must outlive the
 * object.
 */
#include "clientwatch.h"

#include "requestlog.h"

#include <QSqlError>
#include <QSqlQuery>

#include <chrono>
#include <utility>
#include <vector>

namespace {

const QString connectionName = QStringLiteral("mqa-client-watch");

// NoRole means the server has no role of that name, which run passes over in silence; NotAllowed
// is the case it warns about.
enum class Watch { Role, NoRole, NotAllowed };

// Without the client role's privileges its sessions' state cannot be read
// nor their statements cancelled.
Watch canWatch(QSqlDatabase &db, const QString &role)
{
    QSqlQuery q(db);
    // Looking the role up in pg_roles makes a missing one an empty result, where pg_has_role given
    // an unknown name would raise an error.
    q.prepare(QStringLiteral("SELECT pg_has_role(current_user, oid, 'USAGE') OR "
                             "(SELECT rolsuper FROM pg_roles WHERE rolname = current_user) "
                             "FROM pg_roles WHERE rolname = ?"));
    q.addBindValue(role);
    if (!q.exec())
        throw std::runtime_error(q.lastError().text().toStdString());
    if (!q.next())
        return Watch::NoRole;
    return q.value(0).toBool() ? Watch::Role : Watch::NotAllowed;
}

// Measures a running statement from query_start and an idle transaction from state_change, the
// moment it went idle. The LIKE pattern also takes in transactions that are idle after an error.
// The limit is bound twice because the placeholders are positional.
void sweep(QSqlDatabase &db, const DbSettings &settings)
{
    QSqlQuery q(db);
    q.prepare(
        QStringLiteral("SELECT pid, state = 'active' FROM pg_stat_activity"
                       " WHERE usename = ? AND pid <> pg_backend_pid()"
                       " AND ((state = 'active' AND clock_timestamp() - query_start > ?::float8 * "
                       "interval '1 millisecond')"
                       " OR (state LIKE 'idle in transaction%' AND clock_timestamp() - state_change"
                       " > ?::float8 * interval '1 millisecond'))"));
    q.addBindValue(settings.clientRole);
    q.addBindValue(settings.clientStatementTimeoutMs);
    q.addBindValue(settings.clientStatementTimeoutMs);
    if (!q.exec())
        throw std::runtime_error(q.lastError().text().toStdString());
    std::vector<std::pair<int, bool>> over;
    while (q.next())
        over.emplace_back(q.value(0).toInt(), q.value(1).toBool());
    for (const auto &[pid, running] : over) {
        QSqlQuery end(db);
        // Cancelling stops a running statement and leaves its session open. A session idle in a
        // transaction has no statement to cancel, so only ending it frees its locks.
        end.prepare(running ? QStringLiteral("SELECT pg_cancel_backend(?)")
                            : QStringLiteral("SELECT pg_terminate_backend(?)"));
        end.addBindValue(pid);
        if (!end.exec())
            throw std::runtime_error(end.lastError().text().toStdString());
        RequestLog::throttled(QStringLiteral("clientwatch"),
                              QStringLiteral("client role %1: %2 (backend %3) after %4 ms")
                                  .arg(settings.clientRole,
                                       running
                                           ? QStringLiteral("statement cancelled")
                                           : QStringLiteral("session idle in a transaction ended"))
                                  .arg(pid)
                                  .arg(settings.clientStatementTimeoutMs));
    }
}

} // namespace

ClientWatch::ClientWatch(const DbSettings &settings)
    : m_settings(settings)
{ }

ClientWatch::~ClientWatch()
{
    stop();
}

void ClientWatch::start()
{
    // With no thread started, stop still works, since it joins only a joinable thread.
    if (m_settings.driver != u"QPSQL" || m_settings.clientRole.isEmpty())
        return;
    m_thread = std::thread([this] { run(); });
}

void ClientWatch::stop()
{
    {
        std::lock_guard lock(m_mutex);
        // Set under the mutex so that the change cannot fall between the thread's test of
        // m_stopping and its sleep, which would lose the wake-up.
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void ClientWatch::run()
{
    // The pause shrinks with a short limit: 200 ms gives rounds 200 ms apart, 30000 ms gives 1000.
    // A statement can thus overrun by about one pause before it is seen.
    const auto every
        = std::chrono::milliseconds(std::min(1000, m_settings.clientStatementTimeoutMs));
    bool warned = false;
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            // The lock covers only the wait, so stop can set its flag during a round; its join
            // then waits for that round to finish.
            if (m_wake.wait_for(lock, every, [this] { return m_stopping; }))
                break;
        }
        try {
            QSqlDatabase db = openDatabase(m_settings, connectionName);
            const Watch watch = canWatch(db, m_settings.clientRole);
            // The exchange runs only when the first test holds, so the warning is logged once in
            // the thread's life and not every round.
            if (watch == Watch::NotAllowed && !std::exchange(warned, true))
                RequestLog::message(
                    QStringLiteral("warning: the client role %1 cannot be watched: this server's "
                                   "role is not a member of it (run \"appserver init "
                                   "--client-password-file\" again)")
                        .arg(m_settings.clientRole));
            if (watch == Watch::Role)
                sweep(db, m_settings);
        } catch (const std::exception &e) {
            RequestLog::throttled(
                QStringLiteral("clientwatch"),
                QStringLiteral("client role watch failed: %1").arg(QString::fromUtf8(e.what())));
            // A connection that failed is opened afresh next time.
            QSqlDatabase::database(connectionName, false).close();
        }
    }
    // Done on this thread because a QSqlDatabase connection belongs to the thread that opened it.
    // The loop's db handle is out of scope by now, as removeDatabase requires.
    if (QSqlDatabase::contains(connectionName)) {
        QSqlDatabase::database(connectionName, false).close();
        QSqlDatabase::removeDatabase(connectionName);
    }
}
