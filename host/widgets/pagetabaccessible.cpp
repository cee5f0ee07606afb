// The page control's tabs as a screen reader meets them. Qt's own tab
// interfaces report every tab enabled and press a disabled one open, which
// would let a screen reader reach a page the screen has locked.

#include "pagecontrol.h"
#include "pagecontrol_p.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>
#include <QTabBar>
#include <QToolButton>

namespace {

// Gives the caption as it is seen: "&File" becomes "File" and "A && B" becomes "A & B". A lone
// ampersand at the very end is kept.
QString withoutMnemonic(const QString &caption)
{
    QString text;
    text.reserve(caption.size());
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption.at(i) == u'&' && i + 1 < caption.size())
            ++i;
        text += caption.at(i);
    }
    return text;
}

// One tab, known only by its bar and position, as a tab is no QObject of its own. When tabs are
// inserted or removed, the same interface describes whichever tab now stands at that index.
class TPageTabAccessible : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    TPageTabAccessible(QTabBar *bar, int index)
        : m_bar(bar)
        , m_index(index)
    { }

    // A screen reader may hold on to this object after the bar is destroyed or has fewer tabs. The
    // QPointer then reads null or the index is past the end, and text(), rect() and state() check
    // this before they use the bar.
    bool isValid() const override { return m_bar && m_index < m_bar->count(); }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_bar ? m_bar->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override
    {
        return QAccessible::queryAccessibleInterface(m_bar.data());
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::PageTab; }

    QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return {};
        switch (t) {
        case QAccessible::Name:
            return withoutMnemonic(m_bar->tabText(m_index));
        case QAccessible::Description:
            return m_bar->tabToolTip(m_index);
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString &) override { }

    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect r = m_bar->tabRect(m_index);
        // tabRect() is in the bar's coordinates, while accessibility wants screen coordinates.
        return QRect(m_bar->mapToGlobal(r.topLeft()), r.size());
    }

    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        // A disabled bar disables its tabs as well, whatever their own flags say.
        const bool enabled = m_bar->isEnabled() && m_bar->isTabEnabled(m_index);
        s.disabled = !enabled;
        s.selectable = enabled;
        s.focusable = enabled;
        s.selected = m_index == m_bar->currentIndex();
        // The keyboard focus belongs to the bar, so the current tab is the one reported as
        // focused.
        s.focused = s.selected && m_bar->hasFocus();
        s.invisible = !m_bar->isVisible() || !m_bar->isTabVisible(m_index);
        return s;
    }

    void *interface_cast(QAccessible::InterfaceType t) override
    {
        // The cast matters: the action interface is a second base, at another address than this
        // object's first one, and the caller gets only a void pointer.
        return t == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this)
                                                 : nullptr;
    }

    QStringList actionNames() const override
    {
        if (state().disabled)
            return {};
        return { pressAction() };
    }
    void doAction(const QString &name) override
    {
        // The state is checked again, since a caller may use an action name without asking for the
        // list first. Changing the bar's index takes the same path as a click, so
        // TPageControl::changed() runs and can emit OnChange.
        if (name == pressAction() && !state().disabled)
            m_bar->setCurrentIndex(m_index);
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    QPointer<QTabBar> m_bar;
    int m_index;
};

// The tab list: the tabs first, then the bar's scroll buttons.
class TPageTabsAccessible : public QAccessibleWidget
{
public:
    explicit TPageTabsAccessible(QTabBar *bar)
        : QAccessibleWidget(bar, QAccessible::PageTabList)
    { }
    ~TPageTabsAccessible() override
    {
        // The tab interfaces were registered by child() and belong to Qt's accessibility cache, so
        // they are removed through their ids and not with delete.
        for (QAccessible::Id id : std::as_const(m_tabs))
            QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override { return int(bar()->count() + buttons().size()); }

    QAccessibleInterface *child(int index) const override
    {
        if (index < 0)
            return nullptr;
        if (index < bar()->count()) {
            // A tab's interface is made on first request and reused afterwards, so its id stays
            // the same and indexOfChild() can compare pointers. A missing entry gives 0, which is
            // no valid id.
            if (const QAccessible::Id id = m_tabs.value(index))
                return QAccessible::accessibleInterface(id);
            auto *tab = new TPageTabAccessible(bar(), index);
            m_tabs.insert(index, QAccessible::registerAccessibleInterface(tab));
            return tab;
        }
        const QList<QToolButton *> scroll = buttons();
        // Indexes after the tabs are those of the buttons: with 3 tabs, child 4 is button 1. Past
        // the last button the result is null.
        const qsizetype b = index - bar()->count();
        return b < scroll.size() ? QAccessible::queryAccessibleInterface(scroll.at(b)) : nullptr;
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        if (!child)
            return -1;
        // Tabs are looked up among those child() has made, the only place that makes them.
        for (auto it = m_tabs.cbegin(); it != m_tabs.cend(); ++it)
            if (QAccessible::accessibleInterface(it.value()) == child)
                return it.key();
        // A tab has no object, so one not found above gives a null button here and ends as -1.
        const qsizetype b = buttons().indexOf(qobject_cast<QToolButton *>(child->object()));
        return b < 0 ? -1 : int(bar()->count() + b);
    }

    QAccessibleInterface *focusChild() const override
    {
        return bar()->hasFocus() ? child(bar()->currentIndex()) : nullptr;
    }

private:
    QTabBar *bar() const { return static_cast<QTabBar *>(object()); }
    QList<QToolButton *> buttons() const
    {
        return bar()->findChildren<QToolButton *>(Qt::FindDirectChildrenOnly);
    }

    // Tab index to registered id; mutable because the const child() fills it.
    mutable QHash<int, QAccessible::Id> m_tabs;
};

// Qt offers a widget's class names to the factory in turn, base classes included, so a bar of a
// derived class also arrives as "QTabBar". Only a bar directly inside a TPageControl is taken;
// null leaves the others to Qt's own interfaces.
QAccessibleInterface *pageTabsFactory(const QString &className, QObject *object)
{
    if (className == u"QTabBar" && object && qobject_cast<TPageControl *>(object->parent()))
        return new TPageTabsAccessible(static_cast<QTabBar *>(object));
    return nullptr;
}

} // namespace

void ensurePageTabAccessibility()
{
    // Each page control calls this on construction; the static's initialiser runs a single time,
    // so the factory is not installed again.
    static const bool installed = [] {
        QAccessible::installFactory(pageTabsFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

void notifyPageTabState(QTabBar *bar, int index)
{
    if (!QAccessible::isActive())
        return;
    QAccessible::State changed;
    // The flag marks which state changed, not its new value, so it is set for enabling as well;
    // the reader gets the value from state().
    changed.disabled = true;
    QAccessibleStateChangeEvent event(bar, changed);
    // The event is sent on the bar, and the index leads to the tab through child(), where tabs
    // come first and so share the bar's numbering.
    event.setChild(index);
    QAccessible::updateAccessibility(&event);
}
