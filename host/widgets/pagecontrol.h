#pragma once

#include "control.h"
#include "hostwidgets_global.h"

#include <QIcon>
#include <QList>
#include <QTabWidget>

class TPageControl;

// A page. Enabled false makes its tab unselectable by the person, by
// keyboard, mouse or screen reader alike, which also hears it as disabled;
// the program may still show it.
class HOSTWIDGETS_EXPORT TTabSheet : public QWidget, public TFocusEvents
{
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE setCaption)
    Q_PROPERTY(int ImageIndex READ ImageIndex WRITE setImageIndex)
    Q_PROPERTY(bool Enabled READ isEnabled WRITE setEnabled)
    Q_PROPERTY(bool TabVisible READ TabVisible WRITE setTabVisible)
public:
    explicit TTabSheet(QWidget *parent = nullptr);

    TPageControl *PageControl() const;
    // Gives -1 while the page is in no page control.
    int PageIndex() const;
    QString Caption() const;
    void setCaption(const QString &caption);
    int ImageIndex() const { return m_imageIndex; }
    void setImageIndex(int index);
    bool TabVisible() const { return m_tabVisible; }
    void setTabVisible(bool visible);

    void focusEntered() override { Q_EMIT OnEnter(this); }
    void focusExited() override { Q_EMIT OnExit(this); }

Q_SIGNALS:
    void OnEnter(QObject *Sender);
    void OnExit(QObject *Sender);
    void OnShow(QObject *Sender);

protected:
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    friend class TPageControl;
    // Does nothing until the page has a tab; tabInserted calls it again then. A null caption or
    // negative image index leaves the tab's text or icon as it is.
    void syncTab();

    QString m_caption;
    int m_imageIndex = -1;
    bool m_tabVisible = true;
};

// OnChange runs after the person changes the page (click, keyboard); a page
// set by the program (setActivePage, setActivePageIndex) raises nothing.
class HOSTWIDGETS_EXPORT TPageControl : public QTabWidget, public TFocusEvents
{
    Q_OBJECT
    Q_PROPERTY(bool Enabled READ isEnabled WRITE setEnabled)
    Q_PROPERTY(bool Visible READ Visible WRITE setVisible)
    Q_PROPERTY(int ActivePageIndex READ ActivePageIndex WRITE setActivePageIndex)
    Q_PROPERTY(int Align READ Align WRITE setAlignValue)
public:
    bool Visible() const { return !isHidden(); } // the control's own flag
    explicit TPageControl(QWidget *parent = nullptr);

    TTabSheet *ActivePage() const;
    void setActivePage(TTabSheet *page);
    int ActivePageIndex() const { return currentIndex(); }
    // An index outside 0 to PageCount() - 1 is ignored, so -1 does not clear the page.
    void setActivePageIndex(int index);
    int PageCount() const { return count(); }
    TTabSheet *Pages(int index) const;

    // Icons by image index for the tabs.
    void setImages(const QList<QIcon> &images);
    // An index outside the list gives a null icon.
    QIcon imageAt(int index) const { return m_images.value(index); }

    int Align() const { return alignOf(this); }
    void setAlignValue(int align) { setAlign(this, TAlign(align)); }

    void focusEntered() override { Q_EMIT OnEnter(this); }
    void focusExited() override { Q_EMIT OnExit(this); }

Q_SIGNALS:
    void OnChange(QObject *Sender);
    void OnEnter(QObject *Sender);
    void OnExit(QObject *Sender);

protected:
    void tabInserted(int index) override;

private:
    friend class TTabSheet;
    // Qt may leave a shown page when its tab is disabled; this switches back to it without raising
    // OnChange.
    void setPageEnabled(int index, bool enabled);
    void changed();

    // A depth rather than a flag, so nested guards don't end the silence early.
    int m_programmatic = 0;
    // Updated on silent changes too: after the program moves from 0 to 2, a click on 0 still
    // counts as a change.
    int m_lastIndex = -1;
    QList<QIcon> m_images;
};
