#pragma once

#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Runs a pool's job; jobs catch their own errors, this is the last guard
// (what: the pool, for the log).
void runPoolJob(const std::function<void()> &job, const char *what);

// A first-in first-out queue of jobs served by threads of its own, apart
// from the threads that read and write the sockets.
//
// A job goes straight to the thread that became idle last: under light load
// the same few threads (their connections, statement caches and malloc
// arenas warm) serve every call instead of calls rotating over all of them.
class WorkQueue
{
public:
    using Job = std::function<void()>;

    // maxWaiting: jobs that may wait for a thread; -1 for no bound.
    WorkQueue(int threads, int maxWaiting);
    ~WorkQueue();
    WorkQueue(const WorkQueue &) = delete;
    WorkQueue &operator=(const WorkQueue &) = delete;

    // onThreadExit runs on each thread as it ends (its database connections go).
    void start(std::function<void()> onThreadExit);
    // False when the queue is full or stopping; the job is not run.
    bool post(Job job);
    // Takes no more jobs and drops the waiting ones; running jobs finish.
    void stop();
    void join();
    // Threads waiting for a job now.
    int idleThreads();

private:
    // One per thread: an idle thread waits on its own condition, so a post
    // wakes exactly the thread it chose.
    struct Slot
    {
        std::condition_variable wake;
        Job job;
    };

    void serve(Slot &slot, const std::function<void()> &onThreadExit);

    const int m_threadCount;
    const int m_maxWaiting;
    std::mutex m_mutex;
    std::deque<Job> m_jobs;
    std::vector<Slot *> m_idle; // most recently idle last
    std::vector<std::unique_ptr<Slot>> m_slots;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};
