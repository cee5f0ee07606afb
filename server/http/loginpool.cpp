/*
 * Runs login jobs on a few threads, from one queue per lane. post() appends a job, perhaps with an
 * earliest start; each thread loops in serve(), where take() picks the first job that is due,
 * going through the lanes in order. m_mutex guards the lanes, the stop flag and the count of
 * running Unknown jobs, but is not held while a job runs. stop() has to come before join(), or the
 * threads would wait forever.
 */
#include "loginpool.h"

#include "workqueue.h"

LoginPool::LoginPool(int threads, int maxWaiting)
    : m_threadCount(std::max(1, threads))
    , m_maxWaiting(maxWaiting)
{ }

LoginPool::~LoginPool()
{
    stop();
    join();
}

void LoginPool::start(std::function<void()> onThreadExit)
{
    m_threads.reserve(size_t(m_threadCount));
    for (int i = 0; i < m_threadCount; ++i)
        m_threads.emplace_back([this, onThreadExit] { serve(onThreadExit); });
}

bool LoginPool::post(Lane lane, Job job, Clock::time_point notBefore)
{
    {
        std::lock_guard lock(m_mutex);
        auto &waiting = m_lanes[size_t(lane)];
        // The limit holds for each lane by itself, so a flood in one cannot use up the room of
        // another.
        if (m_stopping || qsizetype(waiting.size()) >= m_maxWaiting)
            return false;
        waiting.push_back({ std::move(job), notBefore });
    }
    m_ready.notify_one();
    return true;
}

void LoginPool::stop()
{
    // Lives outside the locked block, so the dropped jobs and what they captured are destroyed
    // after the mutex is released.
    std::array<std::deque<Waiting>, laneCount> dropped;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        dropped.swap(m_lanes);
    }
    m_ready.notify_all();
}

void LoginPool::join()
{
    for (auto &t : m_threads) {
        if (t.joinable())
            t.join();
    }
    m_threads.clear();
}

// Call with m_mutex held. On false, wakeAt is the earliest start among the delayed jobs seen, or
// max() when there was none.
bool LoginPool::take(Job &job, Clock::time_point &wakeAt)
{
    const auto now = Clock::now();
    wakeAt = Clock::time_point::max();
    for (int lane = 0; lane < laneCount; ++lane) {
        const bool unknown = lane == int(Lane::Unknown);
        // Keeps one thread free for the other lanes: of 4 threads at most 3 run Unknown jobs. A
        // single thread has to serve them all.
        if (unknown && m_threadCount > 1 && m_runningUnknown >= m_threadCount - 1)
            break;
        auto &waiting = m_lanes[size_t(lane)];
        for (auto it = waiting.begin(); it != waiting.end(); ++it) {
            // A delayed job does not block its lane; those behind it that are due go first.
            if (it->notBefore > now) {
                wakeAt = std::min(wakeAt, it->notBefore);
                continue;
            }
            job = std::move(it->job);
            waiting.erase(it);
            m_runningUnknown += unknown ? 1 : 0;
            return true;
        }
    }
    return false;
}

void LoginPool::serve(const std::function<void()> &onThreadExit)
{
    for (;;) {
        Job job;
        bool unknown = false;
        {
            std::unique_lock lock(m_mutex);
            for (;;) {
                if (m_stopping)
                    break;
                Clock::time_point wakeAt;
                // take() raises the count only for an Unknown job, and the lock is held
                // throughout, so a change means this job is one.
                const int before = m_runningUnknown;
                if (take(job, wakeAt)) {
                    unknown = m_runningUnknown != before;
                    break;
                }
                if (wakeAt == Clock::time_point::max())
                    m_ready.wait(lock);
                else
                    m_ready.wait_until(lock, wakeAt);
            }
            if (m_stopping)
                break;
        }
        runPoolJob(job, "login worker");
        if (unknown) {
            std::lock_guard lock(m_mutex);
            --m_runningUnknown;
        }
        // A thread held back from the last lane may take it now.
        m_ready.notify_one();
    }
    if (onThreadExit)
        onThreadExit();
}
