#pragma once

#include <QByteArray>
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

    // What a run of a screenshot program made.
    struct Shot
    {
        QString error; // why it could not run; empty when it ran
        QString dir; // <build>/e2e/<name>, emptied before the run
        QByteArray out; // its standard output
        int exitCode = -1;
    };
    // Runs bin/<program> <dir> of this build (MQA_BUILD_DIR) on a display
    // of its own of that size, at that QT_SCALE_FACTOR (empty: none).
    static Shot runShot(const QString &program, const QString &name, QSize screen,
                        const QString &scale, int timeoutMs);

private:
    QProcess m_xvfb;
    QString m_display;
};
