/*
 * Tells callers whether the database answers, with the queries run on one thread and their result
 * shared. check calls back at once from a recent success, or queues the callback in m_waiting and
 * wakes serve, which probes and then answers the queue. Callbacks run with the mutex released, on
 * the caller's thread or the probe's, so they may call check themselves.
 */
#include "dbprobe.h"

#include "sqlvalues.h"
#include "workerdb.h"

#include <QSqlDatabase>

namespace {

constexpr auto freshFor = std::chrono::milliseconds(250);

} // namespace

DbProbe::DbProbe(const DbSettings &settings)
    : m_settings(settings)
{ }

DbProbe::~DbProbe()
{
    stop();
}

void DbProbe::start()
{
    m_thread = std::thread([this] { serve(); });
}

void DbProbe::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void DbProbe::check(Done done)
{
    std::unique_lock lock(m_mutex);
    // Only good news is reused: after a failure every question asks again,
    // so a database that came back is seen at once.
    if (m_answers && std::chrono::steady_clock::now() - m_checkedAt < freshFor) {
        const bool answers = m_answers;
        const QString detail = m_detail;
        lock.unlock();
        done(answers, detail);
        return;
    }
    m_waiting.push_back(std::move(done));
    lock.unlock();
    m_wake.notify_one();
}

void DbProbe::probe(bool &answers, QString &detail)
{
    try {
        answers = SqlValues::answers(WorkerDb::main(m_settings));
        if (!answers) // a stale connection after a restart: one fresh try
            answers = SqlValues::answers(WorkerDb::reconnectMain(m_settings));
        detail
            = answers ? QString() : QStringLiteral("database unreachable: no answer to SELECT 1");
    } catch (const HttpError &e) {
        answers = false;
        detail = e.detail();
    }
}

void DbProbe::serve()
{
    for (;;) {
        std::vector<Done> waiting;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_waiting.empty(); });
            // Stopping wins over waiting questions; they are answered after the loop without
            // another probe.
            if (m_stopping)
                break;
        }
        bool answers = false;
        QString detail;
        probe(answers, detail);
        {
            std::lock_guard lock(m_mutex);
            m_answers = answers;
            m_detail = detail;
            m_checkedAt = std::chrono::steady_clock::now();
            // Taken after the probe, so questions that arrived while it ran share its answer: two
            // waiting at the start and three more during it cost one probe.
            waiting.swap(m_waiting);
        }
        for (Done &done : waiting)
            done(answers, detail);
    }
    // Callbacks still queued at the stop are told false, so those callers are not left waiting.
    std::vector<Done> dropped;
    {
        std::lock_guard lock(m_mutex);
        dropped.swap(m_waiting);
    }
    for (Done &done : dropped)
        done(false, QStringLiteral("shutting down"));
    // Has to run here, at the end of the thread whose connections probe used.
    WorkerDb::closeThisThread();
}
