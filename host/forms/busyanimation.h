#pragma once

#include "hostforms_global.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

// The busy animations the screens ask for.
enum TShowAvi : int {
    saGravacao = 1, // sending changes to the server
    saConsulta = 6, // fetching data
};

// Shows the busy animation over the window of form (the main form when form
// is null) while a blocking call runs. A second call only changes the kind.
HOSTFORMS_EXPORT void ActiveShowAvi(QWidget *form, int kind);
// Removes it; does nothing when none is shown.
HOSTFORMS_EXPORT void DeactiveShowAvi();

// Shows the busy animation for as long as it lives and removes it on every
// way out, so a failing fetch never leaves the screen covered.
class TBusyGuard
{
public:
    explicit TBusyGuard(int kind, QWidget *form = nullptr) { ActiveShowAvi(form, kind); }
    ~TBusyGuard() { DeactiveShowAvi(); }
    TBusyGuard(const TBusyGuard &) = delete;
    TBusyGuard &operator=(const TBusyGuard &) = delete;
};

// A translucent cover with a turning spinner and a short text. It is driven
// by a timer, so it keeps turning while a remote call waits in a local event
// loop that excludes user input.
class HOSTFORMS_EXPORT TBusyOverlay : public QWidget
{
    Q_OBJECT
public:
    TBusyOverlay(QWidget *target, int kind);

    int kind() const { return m_kind; }
    void setKind(int kind);
    QString text() const;
    int frame() const { return m_frame; } // steps the spinner has turned
    int paintCount() const { return m_paints; }

    // The overlay shown now, or nullptr.
    static TBusyOverlay *current();

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void step();

    QPointer<QWidget> m_target;
    QTimer m_timer;
    int m_kind;
    int m_frame = 0;
    int m_paints = 0;
};
