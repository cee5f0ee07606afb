#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QSize>
#include <QString>

// A private X server for the end-to-end runs. Xvfb picks a free display
// itself (-displayfd), so tests running side by side never share one.
class XvfbDisplay
{
public:
    XvfbDisplay() = default;
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay &) = delete;
    XvfbDisplay &operator=(const XvfbDisplay &) = delete;

    static bool available();
    // An empty text when the server is up, the reason otherwise.
    QString start(QSize screen = QSize(1280, 800));
    void stop();
    QString display() const { return m_display; }
    // The system environment with DISPLAY set and Qt on xcb.
    QProcessEnvironment environment() const;

private:
    QProcess m_xvfb;
    QString m_display;
};
