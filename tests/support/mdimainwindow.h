#pragma once

// The main window the screens expect of the shell: an MDI area in it, both
// known to the application.

#include <application.h>

#include <QMainWindow>
#include <QMdiArea>
#include <QSize>

namespace testsupport {

inline QMdiArea *showMdiMainWindow(QMainWindow *main, const QSize &size)
{
    auto *mdi = new QMdiArea(main);
    main->setCentralWidget(mdi);
    main->resize(size);
    main->show();
    Application()->setMainForm(main);
    Application()->setMdiArea(mdi);
    return mdi;
}

} // namespace testsupport
