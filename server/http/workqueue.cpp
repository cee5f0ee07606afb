/*
 * Hands jobs to a fixed set of threads, either straight into the slot of an idle thread or, when
 * none is idle, onto a waiting list that threads empty before they go idle. One mutex guards the
 * list, the idle stack, the slots' jobs and the stop flag; the jobs themselves run outside it.
 * stop() must precede join(), because a thread leaves its loop only on the stop flag.
 */
#include "workqueue.h"

#include "requestlog.h"

#include <exception>
#include <memory>
#include <utility>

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
    m_slots.reserve(size_t(m_threadCount));
    m_threads.reserve(size_t(m_threadCount));
    for (int i = 0; i < m_threadCount; ++i) {
        // The thread keeps a raw pointer to its slot. The slot lives on the heap, so the growing
        // vector cannot move it, and join() frees it only after the thread has ended.
        Slot *slot = m_slots.emplace_back(std::make_unique<Slot>()).get();
        m_threads.emplace_back([this, slot, onThreadExit] { serve(*slot, onThreadExit); });
    }
}

bool WorkQueue::post(Job job)
{
    Slot *target = nullptr;
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return false;
        if (!m_idle.empty()) {
            target = m_idle.back();
            m_idle.pop_back();
            target->job = std::move(job);
        } else {
            // With a bound of 0 a job is accepted only while some thread is idle.
            if (m_maxWaiting >= 0 && qsizetype(m_jobs.size()) >= m_maxWaiting)
                return false;
            m_jobs.push_back(std::move(job));
        }
    }
    if (target)
        target->wake.notify_one();
    return true;
}

void WorkQueue::stop()
{
    // Declared outside the lock, so the dropped jobs and their captures are destroyed after the
    // mutex is released.
    std::deque<Job> dropped;
    std::vector<Job> handedOver;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        dropped.swap(m_jobs);
        // A job handed to a thread that has not woken yet is still waiting.
        for (const auto &slot : m_slots) {
            if (slot->job)
                handedOver.push_back(std::exchange(slot->job, {}));
        }
        m_idle.clear();
    }
    for (const auto &slot : m_slots)
        slot->wake.notify_one();
}

void WorkQueue::join()
{
    for (auto &t : m_threads) {
        if (t.joinable())
            t.join();
    }
    m_threads.clear();
    m_slots.clear();
}

int WorkQueue::idleThreads()
{
    std::lock_guard lock(m_mutex);
    return int(m_idle.size());
}

void WorkQueue::serve(Slot &slot, const std::function<void()> &onThreadExit)
{
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            if (m_stopping)
                break;
            if (!m_jobs.empty()) {
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            } else {
                m_idle.push_back(&slot);
                // post() takes the slot off m_idle as it fills it, so no second job can overwrite
                // the first.
                slot.wake.wait(lock, [&] { return m_stopping || slot.job; });
                if (m_stopping)
                    break;
                job = std::exchange(slot.job, {});
            }
        }
        runPoolJob(job, "worker");
    }
    if (onThreadExit)
        onThreadExit();
}
