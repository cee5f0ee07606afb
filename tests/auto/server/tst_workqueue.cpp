#include "workqueue.h"

#include <QTest>

#include <condition_variable>
#include <future>
#include <latch>
#include <mutex>
#include <set>
#include <thread>

class tst_WorkQueue : public QObject
{
    Q_OBJECT

private slots:
    void lightLoadStaysOnFewThreads_data();
    void lightLoadStaysOnFewThreads();
    void waitingJobsRunInOrder();
    void boundAndStop();
};

namespace {

// Holds a job until opened, and tells when one has started.
class Gate
{
public:
    void wait()
    {
        std::unique_lock lock(m_mutex);
        m_started = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_open; });
    }
    void waitStarted()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_started; });
    }
    void open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_started = false;
    bool m_open = false;
};

} // namespace

void tst_WorkQueue::lightLoadStaysOnFewThreads_data()
{
    QTest::addColumn<int>("clients");
    QTest::newRow("one client") << 1;
    QTest::newRow("three clients") << 3;
}

// Calls that come once the last ones were answered go to the threads that
// answered them, never to threads that have been idle longer. Each round
// waits until its threads are idle again: how soon a thread gets back to the
// idle list after answering depends on the scheduler, not on the queue.
void tst_WorkQueue::lightLoadStaysOnFewThreads()
{
    QFETCH(int, clients);
    constexpr int threads = 16;
    std::latch all(threads + 1);
    std::mutex mutex;
    std::set<std::thread::id> served;
    WorkQueue queue(threads, -1);
    queue.start({});
    // Every thread runs once, so all are idle before the clients start.
    for (int i = 0; i < threads; ++i)
        QVERIFY(queue.post([&all] { all.arrive_and_wait(); }));
    all.arrive_and_wait();
    QTRY_COMPARE(queue.idleThreads(), threads);

    for (int round = 0; round < 40; ++round) {
        std::latch done(clients);
        for (int c = 0; c < clients; ++c) {
            QVERIFY(queue.post([&] {
                {
                    std::lock_guard lock(mutex);
                    served.insert(std::this_thread::get_id());
                }
                done.count_down();
            }));
        }
        done.wait();
        QTRY_COMPARE(queue.idleThreads(), threads);
    }
    // A thread back before the round's last call may take it too.
    QVERIFY2(
        served.size() <= size_t(clients),
        qPrintable(QStringLiteral("%1 threads served %2 clients").arg(served.size()).arg(clients)));
}

void tst_WorkQueue::waitingJobsRunInOrder()
{
    Gate gate;
    std::vector<int> order;
    std::promise<void> last;
    WorkQueue queue(1, -1);
    queue.start({});
    QVERIFY(queue.post([&] { gate.wait(); }));
    gate.waitStarted();
    for (int i = 0; i < 5; ++i)
        QVERIFY(queue.post([&order, i] { order.push_back(i); }));
    QVERIFY(queue.post([&] { last.set_value(); }));
    gate.open();
    last.get_future().wait();
    QCOMPARE(order, std::vector<int>({ 0, 1, 2, 3, 4 }));
}

// The bound counts only jobs that wait; stopping drops them, the running job
// finishes and the threads end with their exit hook.
void tst_WorkQueue::boundAndStop()
{
    std::atomic<int> exits = 0;
    Gate gate;
    std::atomic<bool> finished = false;
    std::atomic<int> dropped = 0;
    WorkQueue queue(1, 2);
    queue.start([&] { ++exits; });
    QVERIFY(queue.post([&] {
        gate.wait();
        finished = true;
    }));
    gate.waitStarted();
    QVERIFY(queue.post([&] { ++dropped; }));
    QVERIFY(queue.post([&] { ++dropped; }));
    QVERIFY(!queue.post([&] { ++dropped; }));

    queue.stop();
    QVERIFY(!queue.post([&] { ++dropped; }));
    gate.open();
    queue.join();
    QVERIFY(finished);
    QCOMPARE(dropped.load(), 0);
    QCOMPARE(exits.load(), 1);
}

QTEST_GUILESS_MAIN(tst_WorkQueue)
#include "tst_workqueue.moc"
