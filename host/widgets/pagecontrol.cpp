#include "pagecontrol.h"

#include "depthguard.h"
#include "pagecontrol_p.h"

#include <QEvent>
#include <QStackedWidget>
#include <QTabBar>

TTabSheet::TTabSheet(QWidget *parent)
    : QWidget(parent)
{
    makeAlignHost(this);
    ensureFocusTracking();
}

TPageControl *TTabSheet::PageControl() const
{
    // Pages live in the tab widget's inner stack.
    for (QWidget *p = parentWidget(); p; p = p->parentWidget())
        if (auto *pc = qobject_cast<TPageControl *>(p))
            return pc;
    return nullptr;
}

int TTabSheet::PageIndex() const
{
    TPageControl *pc = PageControl();
    return pc ? pc->indexOf(const_cast<TTabSheet *>(this)) : -1;
}

QString TTabSheet::Caption() const
{
    TPageControl *pc = PageControl();
    const int i = PageIndex();
    return pc && i >= 0 ? pc->tabText(i) : m_caption;
}

void TTabSheet::setCaption(const QString &caption)
{
    m_caption = caption;
    syncTab();
}

void TTabSheet::setImageIndex(int index)
{
    m_imageIndex = index;
    syncTab();
}

void TTabSheet::setTabVisible(bool visible)
{
    m_tabVisible = visible;
    syncTab();
}

void TTabSheet::syncTab()
{
    TPageControl *pc = PageControl();
    const int i = PageIndex();
    if (!pc || i < 0)
        return;
    if (!m_caption.isNull())
        pc->setTabText(i, m_caption);
    if (m_imageIndex >= 0)
        pc->setTabIcon(i, pc->imageAt(m_imageIndex));
    pc->setPageEnabled(i, !testAttribute(Qt::WA_ForceDisabled));
    {
        DepthGuard guard(pc->m_programmatic);
        pc->setTabVisible(i, m_tabVisible);
    }
}

void TTabSheet::changeEvent(QEvent *event)
{
    // Only the page's own flag counts, not a disabled page control or an
    // outer page holding it: those would otherwise disable the tab for good.
    if (event->type() == QEvent::EnabledChange) {
        if (TPageControl *pc = PageControl(); pc && PageIndex() >= 0)
            pc->setPageEnabled(PageIndex(), !testAttribute(Qt::WA_ForceDisabled));
    }
    QWidget::changeEvent(event);
}

void TTabSheet::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // On a page change Qt hides this page before it shows the next one, and
    // a focus left here would travel the form's chain out of the control,
    // into whatever panel comes first (whose enter event may do real work).
    // Parked on the tabs, Qt then moves it into the page shown. Only on a page
    // change: when the window hides, the stack is no longer visible.
    TPageControl *pc = PageControl();
    QWidget *focus = window()->focusWidget();
    if (pc && parentWidget() && parentWidget()->isVisible() && focus && isAncestorOf(focus))
        pc->tabBar()->setFocus(Qt::OtherFocusReason);
}

void TTabSheet::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    Q_EMIT OnShow(this);
}

TPageControl::TPageControl(QWidget *parent)
    : QTabWidget(parent)
{
    ensureFocusTracking();
    ensurePageTabAccessibility();
    connect(this, &QTabWidget::currentChanged, this, &TPageControl::changed);
}

TTabSheet *TPageControl::ActivePage() const
{
    return qobject_cast<TTabSheet *>(currentWidget());
}

void TPageControl::setActivePage(TTabSheet *page)
{
    const int i = page ? indexOf(page) : -1;
    if (i >= 0)
        setActivePageIndex(i);
}

void TPageControl::setActivePageIndex(int index)
{
    if (index < 0 || index >= count())
        return;
    DepthGuard guard(m_programmatic);
    setCurrentIndex(index);
    m_lastIndex = currentIndex();
}

TTabSheet *TPageControl::Pages(int index) const
{
    return qobject_cast<TTabSheet *>(widget(index));
}

void TPageControl::setImages(const QList<QIcon> &images)
{
    m_images = images;
    for (int i = 0; i < count(); ++i)
        if (TTabSheet *page = Pages(i); page && page->m_imageIndex >= 0)
            setTabIcon(i, m_images.value(page->m_imageIndex));
}

void TPageControl::tabInserted(int index)
{
    QTabWidget::tabInserted(index);
    if (TTabSheet *page = Pages(index))
        page->syncTab();
    if (m_lastIndex < 0)
        m_lastIndex = currentIndex();
}

void TPageControl::setPageEnabled(int index, bool enabled)
{
    if (isTabEnabled(index) == enabled)
        return;
    // Disabling the shown page must not move the person to another one.
    DepthGuard guard(m_programmatic);
    const int current = currentIndex();
    setTabEnabled(index, enabled);
    if (currentIndex() != current)
        setCurrentIndex(current);
    m_lastIndex = currentIndex();
    notifyPageTabState(tabBar(), index);
}

void TPageControl::changed()
{
    const int index = currentIndex();
    if (m_programmatic > 0 || index == m_lastIndex) {
        m_lastIndex = index;
        return;
    }
    // Whatever moved the tabs, a disabled page stays shut: the screen may
    // have locked it to keep an edit from being thrown away.
    if (!isTabEnabled(index) && m_lastIndex >= 0 && m_lastIndex < count()) {
        DepthGuard guard(m_programmatic);
        setCurrentIndex(m_lastIndex);
        return;
    }
    m_lastIndex = index;
    Q_EMIT OnChange(this);
}
