/*
 * Provides the shared machinery of the controls: placing aligned children, telling containers when
 * focus enters or leaves them, and converting keys, names and border values. For alignment,
 * setAlign changes a dynamic property, AlignWatcher on the child or AlignHostFilter on the host
 * sees the event, and alignChildren recomputes the layout. For focus, a single FocusTracker
 * follows QApplication::focusChanged and keeps a list of entered widgets per form. The filters and
 * the tracker are children of qApp, so the application object has to exist first.
 */
#include "control.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMdiSubWindow>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <algorithm>
#include <map>

// ---- alignment -------------------------------------------------------------

// Stored apart from "Align", which the host controls declare as a property
// whose setter lands here.
void setAlign(QWidget *w, TAlign align)
{
    w->setProperty("_align", int(align));
}

TAlign alignOf(const QWidget *w)
{
    QVariant v = w->property("_align");
    // Read just when the class declares no Align property: the getters declared by the host
    // controls call alignOf themselves and would recurse without end.
    if (!v.isValid() && w->metaObject()->indexOfProperty("Align") < 0)
        v = w->property("Align"); // set by a layout on a plain widget
    if (!v.isValid())
        return alNone;
    if (v.typeId() == QMetaType::QString || v.typeId() == QMetaType::QByteArray) {
        static const std::map<QString, TAlign> names = {
            { QStringLiteral("alNone"), alNone },     { QStringLiteral("alTop"), alTop },
            { QStringLiteral("alBottom"), alBottom }, { QStringLiteral("alLeft"), alLeft },
            { QStringLiteral("alRight"), alRight },   { QStringLiteral("alClient"), alClient },
        };
        auto it = names.find(v.toString());
        return it == names.end() ? alNone : it->second;
    }
    // Out-of-range numbers become alNone here, since alignChildren uses the result as an array
    // index.
    const int n = v.toInt();
    return n >= alNone && n <= alClient ? TAlign(n) : alNone;
}

namespace {

QSet<QWidget *> &aligning()
{
    static QSet<QWidget *> set;
    return set;
}

// Watches the children of align hosts: a child that is shown, hidden,
// resized, moved or re-aligned makes its host place the children again.
class AlignWatcher : public QObject
{
public:
    static AlignWatcher *instance()
    {
        static AlignWatcher *w = new AlignWatcher(qApp);
        return w;
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::ShowToParent:
        case QEvent::HideToParent:
        case QEvent::Resize:
        case QEvent::Move:
            break;
        case QEvent::DynamicPropertyChange:
            if (const QByteArray name
                = static_cast<QDynamicPropertyChangeEvent *>(event)->propertyName();
                name != "_align" && name != "Align")
                return false;
            break;
        default:
            return false;
        }
        auto *w = static_cast<QWidget *>(watched);
        // The filter stays on a child that moves to another parent, so the parent is checked for
        // being a host.
        if (QWidget *host = w->parentWidget(); host && host->property("_alignHost").toBool())
            alignChildren(host);
        return false;
    }

private:
    using QObject::QObject;
};

// Watches the hosts themselves: puts the AlignWatcher on their children as they arrive and places
// the children again when the host changes. One instance is shared.
class AlignHostFilter : public QObject
{
public:
    static AlignHostFilter *instance()
    {
        static AlignHostFilter *f = new AlignHostFilter(qApp);
        return f;
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *host = static_cast<QWidget *>(watched);
        switch (event->type()) {
        // ChildAdded can come while the child is still being constructed, before its alignment is
        // set; ChildPolished gives a second chance.
        case QEvent::ChildAdded:
        case QEvent::ChildPolished:
            if (auto *child = qobject_cast<QWidget *>(static_cast<QChildEvent *>(event)->child())) {
                child->removeEventFilter(AlignWatcher::instance());
                child->installEventFilter(AlignWatcher::instance());
                if (alignOf(child) != alNone)
                    alignChildren(host);
            }
            break;
        case QEvent::ChildRemoved:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::LayoutRequest:
            alignChildren(host);
            break;
        default:
            break;
        }
        return false;
    }

private:
    using QObject::QObject;
};

} // namespace

// Best called in a constructor, before children exist, since they get their watcher as they are
// added or polished. The property lets AlignWatcher tell a host from other parents.
void makeAlignHost(QWidget *w)
{
    w->setProperty("_alignHost", true);
    w->installEventFilter(AlignHostFilter::instance());
}

// Top and bottom children take the full width first, left and right ones share the height that
// remains, and client ones get the rest. In a 200 by 100 container, a top child 20 high and a left
// one 50 wide leave the client 150 by 80 at (50, 20).
void alignChildren(QWidget *container)
{
    if (aligning().contains(container))
        return;
    // setGeometry below sends Move and Resize events that lead back here through AlignWatcher. The
    // entry stops that for this container, while others nested in it can still be placed; Guard
    // removes it at the end of the scope.
    aligning().insert(container);
    struct Guard
    {
        QWidget *c;
        ~Guard() { aligning().remove(c); }
    } guard { container };

    QList<QWidget *> byAlign[alClient + 1];
    for (QObject *o : container->children()) {
        auto *w = qobject_cast<QWidget *>(o);
        if (!w || w->isWindow() || w->isHidden())
            continue;
        const TAlign a = alignOf(w);
        if (a != alNone)
            byAlign[a].append(w);
    }
    // Present positions decide the order from the edge inwards, so a control nearer the edge stays
    // there; equal positions keep the order of the child list.
    auto sortBy = [](QList<QWidget *> &list, auto key) {
        std::stable_sort(list.begin(), list.end(),
                         [&](QWidget *a, QWidget *b) { return key(a) < key(b); });
    };
    sortBy(byAlign[alTop], [](QWidget *w) { return w->y(); });
    sortBy(byAlign[alBottom], [](QWidget *w) { return -(w->y() + w->height()); });
    sortBy(byAlign[alLeft], [](QWidget *w) { return w->x(); });
    sortBy(byAlign[alRight], [](QWidget *w) { return -(w->x() + w->width()); });

    QRect r = container->contentsRect();
    for (QWidget *w : byAlign[alTop]) {
        w->setGeometry(r.left(), r.top(), r.width(), w->height());
        r.setTop(r.top() + w->height());
    }
    for (QWidget *w : byAlign[alBottom]) {
        // bottom() is the last pixel inside: with bottom 99 and height 20 the child starts at 80,
        // and the next one has bottom 79.
        w->setGeometry(r.left(), r.bottom() + 1 - w->height(), r.width(), w->height());
        r.setBottom(r.bottom() - w->height());
    }
    for (QWidget *w : byAlign[alLeft]) {
        // Once the children above and below have used up the height, the remainder can be
        // negative.
        w->setGeometry(r.left(), r.top(), w->width(), std::max(0, r.height()));
        r.setLeft(r.left() + w->width());
    }
    for (QWidget *w : byAlign[alRight]) {
        w->setGeometry(r.right() + 1 - w->width(), r.top(), w->width(), std::max(0, r.height()));
        r.setRight(r.right() - w->width());
    }
    for (QWidget *w : byAlign[alClient])
        w->setGeometry(r.left(), r.top(), std::max(0, r.width()), std::max(0, r.height()));
}

// ---- focus tracking --------------------------------------------------------

TFocusEvents::~TFocusEvents() = default;

namespace {

// Each form keeps its own active control, also an MDI child inside the main
// window: switching between forms moves no form's focus out of its controls.
QWidget *formOf(QWidget *w)
{
    for (QWidget *p = w; p; p = p->parentWidget())
        if (p->isWindow() || qobject_cast<QMdiSubWindow *>(p))
            return p;
    return w;
}

QList<QWidget *> chainOf(QWidget *w, QWidget *window)
{
    QList<QWidget *> chain; // innermost first
    for (; w; w = w->parentWidget()) {
        chain.append(w);
        if (w == window)
            break;
    }
    return chain;
}

// Turns focus changes into enter and exit calls for the focused widget and its ancestors up to the
// form. Going from an edit in panel A to one in panel B exits the first edit and A, then enters B
// and the second edit; the form, common to both, hears nothing.
class FocusTracker : public QObject
{
public:
    static void start()
    {
        static FocusTracker *tracker = nullptr;
        if (!tracker && qApp)
            tracker = new FocusTracker(qApp);
    }

private:
    struct Entry
    {
        QPointer<QWidget> window; // null once the window is gone
        QPointer<QWidget> target; // the control the focus went to last
        QList<QPointer<QWidget>> entered; // outermost first
    };

    explicit FocusTracker(QObject *parent)
        : QObject(parent)
    {
        connect(qApp, &QApplication::focusChanged, this, &FocusTracker::changed);
    }

    void changed(QWidget *, QWidget *now)
    {
        // No widget has the focus, as when the application is left. The lists stay, so coming back
        // to the same control raises no events.
        if (!now)
            return;
        std::erase_if(m_windows, [](const auto &e) { return e.second.window.isNull(); });
        QWidget *window = formOf(now);
        Entry &entry = m_windows[window];
        if (!entry.window) {
            entry = Entry();
            entry.window = window;
        }
        if (entry.target == now)
            return;
        // Set before a handler runs: a nested call from a handler overwrites it, which is how
        // stillCurrent notices.
        entry.target = now;
        QPointer<QWidget> target = now;
        const QList<QWidget *> newChain = chainOf(now, window);

        // A handler that moves the focus elsewhere starts a new round of
        // events; the rest of this one no longer applies. Only controls that
        // were entered are exited, so every exit follows its enter.
        auto stillCurrent = [&] {
            auto it = m_windows.find(window);
            return target && it != m_windows.end() && it->second.target == target;
        };
        // The list is searched afresh after each handler, innermost first, because the handler may
        // have changed it; no iterator is kept across the call.
        for (;;) {
            if (!stillCurrent())
                return;
            QList<QPointer<QWidget>> &entered = m_windows[window].entered;
            entered.removeAll(nullptr);
            QPointer<QWidget> leaving;
            for (auto it = entered.crbegin(); it != entered.crend(); ++it) {
                if (!newChain.contains(it->data())) {
                    leaving = *it;
                    break;
                }
            }
            if (!leaving)
                break;
            // Taken out before the call, so a nested round can't exit it a second time.
            entered.removeAll(leaving);
            if (auto *fe = dynamic_cast<TFocusEvents *>(leaving.data()))
                fe->focusExited();
        }
        for (auto it = newChain.crbegin(); it != newChain.crend(); ++it) {
            if (!stillCurrent())
                return;
            QPointer<QWidget> w = *it;
            QList<QPointer<QWidget>> &entered = m_windows[window].entered;
            if (entered.contains(w))
                continue;
            // Recorded before the call so that a nested round can exit it. Widgets without
            // TFocusEvents are recorded too and just get no call.
            entered.append(w);
            if (auto *fe = dynamic_cast<TFocusEvents *>(w.data()))
                fe->focusEntered();
        }
    }

    std::map<QWidget *, Entry> m_windows;
};

} // namespace

void ensureFocusTracking()
{
    FocusTracker::start();
}

// ---- keys ------------------------------------------------------------------

QChar keyChar(const QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Backspace:
        return QChar(8);
    case Qt::Key_Tab:
        return QChar(9);
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return QChar(13);
    case Qt::Key_Escape:
        return QChar(27);
    default:
        break;
    }
    // Keys such as the arrows have no text and give a null QChar; Ctrl+C gives character 3 and is
    // turned away as below 32.
    const QString text = event->text();
    // Control combinations (copy, paste) are the edit's own, not characters.
    if (text.size() != 1 || text.at(0).unicode() < 32 || text.at(0).unicode() == 127)
        return QChar();
    return text.at(0);
}

// The reverse of keyChar: builds the event for a replaced character, keeping type and modifiers.
// The new event belongs to the caller.
QKeyEvent *keyEventFor(const QKeyEvent *original, QChar key)
{
    int code = original->key();
    switch (key.unicode()) {
    case 8:
        code = Qt::Key_Backspace;
        break;
    case 9:
        code = Qt::Key_Tab;
        break;
    case 13:
        code = Qt::Key_Return;
        break;
    case 27:
        code = Qt::Key_Escape;
        break;
    default:
        // Qt's codes for ASCII letters and digits equal the uppercase character: 'q' gives 81,
        // which is Key_Q. Other characters keep the original code, so a comma replaced by a point
        // has Key_Comma with the text ".".
        if (key.unicode() < 128 && key.isLetterOrNumber())
            code = key.toUpper().unicode();
        break;
    }
    const QString text = key.unicode() >= 32 ? QString(key) : QString();
    return new QKeyEvent(original->type(), code, original->modifiers(), text,
                         original->isAutoRepeat(), ushort(original->count()));
}

QObject *findComponent(const QWidget *from, const QString &name)
{
    if (!from || name.isEmpty())
        return nullptr;
    // Nearest first: the ancestors' subtrees, up to and including the window.
    for (const QObject *o = from; o; o = o->parent()) {
        if (o->objectName() == name && o != from)
            return const_cast<QObject *>(o);
        // Each step up searches a wider subtree, so of two frames with equally named fields the
        // one around from wins.
        if (QObject *found = o->findChild<QObject *>(name))
            return found;
        if (o->isWidgetType() && static_cast<const QWidget *>(o)->isWindow())
            break;
    }
    return nullptr;
}

bool borderFromVariant(const QVariant &v)
{
    if (v.typeId() == QMetaType::QString || v.typeId() == QMetaType::QByteArray) {
        const QString t = v.toString().trimmed();
        // Text is handled apart from toBool(), which would take "bsNone" as true. Unlisted text,
        // such as "bsSingle", means a border.
        return !(t == u"bsNone" || t == u"false" || t == u"0" || t.isEmpty());
    }
    return v.toBool();
}
