#pragma once

#include "control.h"

#include <QKeyEvent>

#include <memory>

// Runs a control's OnKeyDown, then its OnKeyPress, on a key event. Returns
// the event to pass on to the base class, or nullptr when a handler dropped
// the key (the event is then accepted). A key OnKeyPress changed comes back
// as a new event kept in owned.
template<typename Control>
QKeyEvent *runKeyHandlers(Control *control, QKeyEvent *event, std::unique_ptr<QKeyEvent> &owned)
{
    int key = event->key();
    Q_EMIT control->OnKeyDown(control, &key, event->modifiers());
    QKeyEvent *replacement = nullptr;
    if (key == 0
        || !filterKeyPress(
            event, [control](QChar *k) { Q_EMIT control->OnKeyPress(control, k); }, &replacement)) {
        event->accept();
        return nullptr;
    }
    owned.reset(replacement);
    return replacement ? replacement : event;
}
