#include "workqueue.h"

#include "requestlog.h"

#include <exception>

void runPoolJob(const std::function<void()> &job, const char *what)
{
    try {
        job();
    } catch (const std::exception &e) {
        RequestLog::message(
            QStringLiteral("%1 error: %2").arg(QLatin1String(what), QString::fromUtf8(e.what())));
    } catch (...) {
        RequestLog::message(QStringLiteral("%1 error: unknown exception").arg(QLatin1String(what)));
    }
}

WorkQueue::WorkQueue(int threads, int maxWaiting)
    : m_threadCount(std::max(1, threads))
    , m_maxWaiting(maxWaiting)
{ }

WorkQueue::~WorkQueue()
{
    stop();
    join();
}

void WorkQueue::start(std::function<void()> onThreadExit)
{
    m_threads.reserve(size_t(m_threadCount));
    for (int i = 0; i < m_threadCount; ++i)
        m_threads.emplace_back([this, onThreadExit] { serve(onThreadExit); });
}

bool WorkQueue::post(Job job)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping || (m_maxWaiting >= 0 && qsizetype(m_jobs.size()) >= m_maxWaiting))
            return false;
        m_jobs.push_back(std::move(job));
    }
    m_ready.notify_one();
    return true;
}

void WorkQueue::stop()
{
    std::deque<Job> dropped;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        dropped.swap(m_jobs);
    }
    m_ready.notify_all();
}

void WorkQueue::join()
{
    for (auto &t : m_threads) {
        if (t.joinable())
            t.join();
    }
    m_threads.clear();
}

void WorkQueue::serve(const std::function<void()> &onThreadExit)
{
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            m_ready.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_stopping)
                break;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        runPoolJob(job, "worker");
    }
    if (onThreadExit)
        onThreadExit();
}
