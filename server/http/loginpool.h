#pragma once

#include <QtGlobal>

#include <array>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// The password checkers: a few threads of their own and lanes of waiting
// logins, so that a flood of guesses cannot keep a real operator out. A free
// thread takes the oldest ready login of the first lane that has one; the
// last lane never holds every thread, so one is always left for operators
// the server knows.
class LoginPool
{
public:
    using Job = std::function<void()>;
    using Clock = std::chrono::steady_clock;

    enum class Lane {
        Clean, // a known operator, from an address with no recent failures for it
        Suspect, // a known operator, from an address that failed for it lately
        Unknown, // an operator code the server does not know
    };
    static constexpr int laneCount = 3;

    // maxWaiting: logins that may wait in each lane; more are refused.
    LoginPool(int threads, int maxWaiting);
    ~LoginPool();
    LoginPool(const LoginPool &) = delete;
    LoginPool &operator=(const LoginPool &) = delete;

    // onThreadExit runs on each thread as it ends (its database connections go).
    void start(std::function<void()> onThreadExit);
    // False when the lane is full or the pool is stopping; the job is not run.
    // A job is not started before notBefore (a slowed-down login).
    bool post(Lane lane, Job job, Clock::time_point notBefore = {});
    // Takes no more jobs and drops the waiting ones; running jobs finish.
    void stop();
    void join();

private:
    struct Waiting
    {
        Job job;
        Clock::time_point notBefore;
    };
    void serve(const std::function<void()> &onThreadExit);
    // The next job to run, or the time one becomes ready; under m_mutex.
    bool take(Job &job, Clock::time_point &wakeAt);

    const int m_threadCount;
    const int m_maxWaiting;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::array<std::deque<Waiting>, laneCount> m_lanes;
    int m_runningUnknown = 0;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};
