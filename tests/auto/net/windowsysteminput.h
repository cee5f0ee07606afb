#pragma once

// Input that arrives the way the person's does: through QtGui's window-system
// queue, which a loop run with ExcludeUserInputEvents holds back. QTest's own
// helpers deliver synchronously and would bypass it. QtGui exports these
// entry points; Debian ships their declarations only with the private headers.

#include <QEvent>
#include <QPointF>
#include <QString>
#include <QtGui/qtguiglobal.h>

class QWindow;

class Q_GUI_EXPORT QWindowSystemInterface
{
public:
    struct AsynchronousDelivery
    {
    };
    template<typename Delivery>
    static bool handleKeyEvent(QWindow *window, QEvent::Type type, int key,
                               Qt::KeyboardModifiers mods, const QString &text, bool autorep,
                               ushort count);
    template<typename Delivery>
    static bool handleMouseEvent(QWindow *window, const QPointF &local, const QPointF &global,
                                 Qt::MouseButtons state, Qt::MouseButton button, QEvent::Type type,
                                 Qt::KeyboardModifiers mods, Qt::MouseEventSource source);
};

inline void queueKeyClick(QWindow *window, int key, const QString &text)
{
    using D = QWindowSystemInterface::AsynchronousDelivery;
    QWindowSystemInterface::handleKeyEvent<D>(window, QEvent::KeyPress, key, Qt::NoModifier, text,
                                              false, 1);
    QWindowSystemInterface::handleKeyEvent<D>(window, QEvent::KeyRelease, key, Qt::NoModifier, text,
                                              false, 1);
}

inline void queueMouseClick(QWindow *window, QPointF local, QPointF global)
{
    using D = QWindowSystemInterface::AsynchronousDelivery;
    QWindowSystemInterface::handleMouseEvent<D>(window, local, global, Qt::LeftButton,
                                                Qt::LeftButton, QEvent::MouseButtonPress,
                                                Qt::NoModifier, Qt::MouseEventNotSynthesized);
    QWindowSystemInterface::handleMouseEvent<D>(window, local, global, Qt::NoButton, Qt::LeftButton,
                                                QEvent::MouseButtonRelease, Qt::NoModifier,
                                                Qt::MouseEventNotSynthesized);
}
