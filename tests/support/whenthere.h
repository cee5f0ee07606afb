#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <memory>

namespace testsupport {

// Runs act on what find returns as soon as it is there (a dialog, a box, a
// menu that a blocking call is about to show), looking every 50 ms for up to
// a minute; missing runs when it never came (or never got on screen). A fixed delay would hold only
// while the machine keeps up.
template<typename Find, typename Act, typename Missing>
void whenThere(Find find, Act act, Missing missing)
{
    auto *poll = new QTimer(qApp);
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    QObject::connect(poll, &QTimer::timeout, qApp, [=] {
        auto *found = find();
        if (!found && started->elapsed() < 60'000)
            return;
        poll->stop();
        poll->deleteLater();
        if (!found
            || (found->windowHandle() && !QTest::qWaitForWindowExposed(found->windowHandle()))) {
            missing();
            return;
        }
        act(found);
    });
    poll->start(50);
}

} // namespace testsupport
