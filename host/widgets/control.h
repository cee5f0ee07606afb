#pragma once

#include "hostwidgets_global.h"

#include <QChar>
#include <QPointer>
#include <QString>
#include <QVariant>

class QKeyEvent;
class QObject;
class QWidget;

// Placement of a control inside a host container, done by the container in
// the platform's order: top, bottom, left, right, then client fills the rest.
// Controls of one alignment are stacked in the order of their positions.
enum TAlign : int { alNone = 0, alTop, alBottom, alLeft, alRight, alClient };

// Stored as the dynamic property "Align" (a number or a name such as "alTop"),
// so any widget in a layout can carry it.
HOSTWIDGETS_EXPORT void setAlign(QWidget *w, TAlign align);
HOSTWIDGETS_EXPORT TAlign alignOf(const QWidget *w);
// Lays out the aligned children of container now.
HOSTWIDGETS_EXPORT void alignChildren(QWidget *container);
// Makes w an align host: children are placed whenever w or they change.
HOSTWIDGETS_EXPORT void makeAlignHost(QWidget *w);

// Controls that have OnEnter/OnExit. The focus tracker calls these when the
// active control of a window moves into or out of the control: exits from
// the innermost control outwards, then enters from the outermost inwards.
// Moves between windows (a modal dialog opening) or between MDI children
// change nothing: each form keeps its active control.
class HOSTWIDGETS_EXPORT TFocusEvents
{
public:
    virtual ~TFocusEvents();
    virtual void focusEntered() = 0;
    virtual void focusExited() = 0;
};
// Starts the tracker once; every control with TFocusEvents calls it.
HOSTWIDGETS_EXPORT void ensureFocusTracking();

// Key filters: runs the OnKeyPress contract on a key event. Returns false
// when the handler dropped the key; otherwise *replacement holds the event to
// deliver (nullptr when the key was left as it was or carries no character).
// emitKeyPress receives the character and may change it.
template<typename EmitFn>
bool filterKeyPress(QKeyEvent *event, EmitFn emitKeyPress, QKeyEvent **replacement);
// The character a key event stands for (backspace 8, tab 9, return 13,
// escape 27 included); QChar(0) for none.
HOSTWIDGETS_EXPORT QChar keyChar(const QKeyEvent *event);
HOSTWIDGETS_EXPORT QKeyEvent *keyEventFor(const QKeyEvent *original, QChar key);

template<typename EmitFn>
bool filterKeyPress(QKeyEvent *event, EmitFn emitKeyPress, QKeyEvent **replacement)
{
    *replacement = nullptr;
    const QChar original = keyChar(event);
    if (original.isNull())
        return true;
    QChar key = original;
    emitKeyPress(&key);
    if (key.isNull())
        return false;
    if (key != original)
        *replacement = keyEventFor(event, key);
    return true;
}

// A BorderStyle setting: "bsNone" or false or 0 is none, anything else a border.
HOSTWIDGETS_EXPORT bool borderFromVariant(const QVariant &v);

// Links to other components set by name in a layout ("dtsPadrao"): the object
// of that name in the widget's window (its children included), or nullptr.
HOSTWIDGETS_EXPORT QObject *findComponent(const QWidget *from, const QString &name);

// A link property that takes an object or the name of one; a name that does
// not resolve yet is tried again when the widget is shown.
template<typename T> struct TComponentRef
{
    QPointer<T> object;
    QString name;
    // Returns true when the object changed.
    bool set(const QWidget *owner, const QVariant &v)
    {
        T *next = nullptr;
        name.clear();
        if (v.canConvert<QObject *>() && v.value<QObject *>())
            next = qobject_cast<T *>(v.value<QObject *>());
        else if (v.typeId() == QMetaType::QString || v.typeId() == QMetaType::QByteArray) {
            name = v.toString();
            next = qobject_cast<T *>(findComponent(owner, name));
        }
        const bool changed = next != object.data();
        object = next;
        return changed;
    }
    bool resolve(const QWidget *owner)
    {
        if (object || name.isEmpty())
            return false;
        object = qobject_cast<T *>(findComponent(owner, name));
        return object;
    }
    QVariant variant() const
    {
        return object ? QVariant::fromValue<QObject *>(object.data()) : QVariant(name);
    }
};
