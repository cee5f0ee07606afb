/*
 * Declares layout containers and a splitter whose settings are exposed as Qt properties, so they
 * can be set by name as well as by call. The three containers take TFocusEvents as a second base
 * and turn its focusEntered and focusExited calls into OnEnter and OnExit signals. Align is kept
 * on the widget as a dynamic property by setAlign, and the parent reacts to its change if it is an
 * align host.
 */
#pragma once

#include "colors.h"
#include "control.h"
#include "hostwidgets_global.h"

#include <QColor>
#include <QFrame>
#include <QGroupBox>

class QScrollBar;

// The bevel properties carry these as plain int. bvSpace takes up a pixel like the drawn kinds but
// paints nothing.
enum TBevelCut : int { bvNone = 0, bvLowered, bvRaised, bvSpace };

// A container with the platform's two bevels and border width; places its
// aligned children.
class HOSTWIDGETS_EXPORT TPanel : public QFrame, public TFocusEvents
{
    Q_OBJECT
    Q_PROPERTY(bool Enabled READ isEnabled WRITE setEnabled)
    Q_PROPERTY(bool Visible READ Visible WRITE setVisible)
    Q_PROPERTY(QString Caption READ Caption WRITE setCaption)
    Q_PROPERTY(QString Hint READ toolTip WRITE setToolTip)
    Q_PROPERTY(int BevelInner READ BevelInner WRITE setBevelInner)
    Q_PROPERTY(int BevelOuter READ BevelOuter WRITE setBevelOuter)
    Q_PROPERTY(int BorderWidth READ BorderWidth WRITE setBorderWidth)
    Q_PROPERTY(QVariant Color READ ColorVariant WRITE setColorVariant)
    Q_PROPERTY(int Align READ Align WRITE setAlignValue)
public:
    // Stays true while a parent is hidden, which isVisible() would not do.
    bool Visible() const { return !isHidden(); } // the control's own flag
    explicit TPanel(QWidget *parent = nullptr);

    // A QColor, or a colour name: "clInfoBk", "clBtnFace", "#ffffe1".
    QVariant ColorVariant() const { return Color(); }
    // Text that names no colour is ignored and the present one stays.
    void setColorVariant(const QVariant &v)
    {
        if (const QColor c = colorFromVariant(v); c.isValid())
            setColor(c);
    }

    QString Caption() const { return m_caption; }
    void setCaption(const QString &caption);
    int BevelInner() const { return m_bevelInner; }
    void setBevelInner(int bevel);
    int BevelOuter() const { return m_bevelOuter; }
    void setBevelOuter(int bevel);
    int BorderWidth() const { return m_borderWidth; }
    void setBorderWidth(int width);
    QColor Color() const { return ::widgetColor(this); }
    void setColor(const QColor &color);
    int Align() const { return alignOf(this); }
    // Just stores the value; the placing follows from the property change, if the parent is an
    // align host.
    void setAlignValue(int align) { setAlign(this, TAlign(align)); }

    void Repaint() { repaint(); }

    // Called when the focus comes to the panel or a control inside it from elsewhere in the form;
    // moving between its children calls neither this nor focusExited.
    void focusEntered() override { Q_EMIT OnEnter(this); }
    void focusExited() override { Q_EMIT OnExit(this); }

Q_SIGNALS:
    void OnEnter(QObject *Sender);
    void OnExit(QObject *Sender);
    void OnMouseMove(QObject *Sender, Qt::KeyboardModifiers Shift, int X, int Y);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    // Has to follow a change of the bevels or the border width, or children would be placed by the
    // old margins.
    void updateMargins();

    QString m_caption;
    int m_bevelInner = bvNone;
    int m_bevelOuter = bvRaised;
    int m_borderWidth = 0;
};

// A group box that paints its own frame and caption; Caption is QGroupBox's title under another
// name.
class HOSTWIDGETS_EXPORT TGroupBox : public QGroupBox, public TFocusEvents
{
    Q_OBJECT
    Q_PROPERTY(bool Enabled READ isEnabled WRITE setEnabled)
    Q_PROPERTY(bool Visible READ Visible WRITE setVisible)
    Q_PROPERTY(QString Caption READ title WRITE setTitle)
public:
    bool Visible() const { return !isHidden(); } // the control's own flag
    explicit TGroupBox(QWidget *parent = nullptr);

    void focusEntered() override { Q_EMIT OnEnter(this); }
    void focusExited() override { Q_EMIT OnExit(this); }

Q_SIGNALS:
    void OnEnter(QObject *Sender);
    void OnExit(QObject *Sender);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// Places aligned controls like a panel; unaligned controls that reach past
// the box make scroll bars appear, which scroll them by moving them.
class HOSTWIDGETS_EXPORT TScrollBox : public QFrame, public TFocusEvents
{
    Q_OBJECT
    Q_PROPERTY(bool Enabled READ isEnabled WRITE setEnabled)
    Q_PROPERTY(bool Visible READ Visible WRITE setVisible)
    Q_PROPERTY(QVariant BorderStyle READ hasBorder WRITE setBorderStyle)
    Q_PROPERTY(int Align READ Align WRITE setAlignValue)
public:
    bool Visible() const { return !isHidden(); } // the control's own flag
    explicit TScrollBox(QWidget *parent = nullptr);

    bool hasBorder() const { return frameShape() != QFrame::NoFrame; }
    void setBorder(bool border);
    // "bsNone"/"bsSingle", or a number or flag.
    void setBorderStyle(const QVariant &v) { setBorder(borderFromVariant(v)); }
    int Align() const { return alignOf(this); }
    void setAlignValue(int align) { setAlign(this, TAlign(align)); }

    // The bars belong to the box. Setting a value scrolls the content, but their ranges are
    // overwritten by updateScrollBars.
    QScrollBar *HorzScrollBar() const { return m_h; }
    QScrollBar *VertScrollBar() const { return m_v; }
    QPoint scrollOffset() const { return m_offset; }

    void focusEntered() override { Q_EMIT OnEnter(this); }
    void focusExited() override { Q_EMIT OnExit(this); }

Q_SIGNALS:
    void OnEnter(QObject *Sender);
    void OnExit(QObject *Sender);

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    QList<QWidget *> scrolled() const; // the unaligned controls
    void updateScrollBars();
    void scrollTo(QPoint offset);

    QScrollBar *m_h;
    QScrollBar *m_v;
    // How far the unaligned children have been moved left and up; a child's pos() plus this is its
    // unscrolled place.
    QPoint m_offset;
    // Nonzero while geometry is being changed, when updateScrollBars returns at once. A count and
    // not a flag, because scrollTo also runs inside updateScrollBars.
    int m_updating = 0;
};

// Dragging resizes the aligned control it stands against (the one directly
// above a top splitter, below a bottom one, ...).
class HOSTWIDGETS_EXPORT TSplitter : public QFrame
{
    Q_OBJECT
    Q_PROPERTY(bool Enabled READ isEnabled WRITE setEnabled)
    Q_PROPERTY(bool Visible READ Visible WRITE setVisible)
    Q_PROPERTY(int MinSize READ MinSize WRITE setMinSize)
    Q_PROPERTY(int Align READ Align WRITE setAlignValue)
public:
    bool Visible() const { return !isHidden(); } // the control's own flag
    explicit TSplitter(QWidget *parent = nullptr);

    int MinSize() const { return m_minSize; }
    // A lower bound for the resized control, not the splitter. It is applied at the next drag
    // movement; nothing is resized here.
    void setMinSize(int size) { m_minSize = size; }
    int Align() const { return alignOf(this); }
    void setAlignValue(int align);

    // The control this splitter resizes now; nullptr when none touches it.
    QWidget *resizedControl() const;

Q_SIGNALS:
    void OnMoved(QObject *Sender);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool vertical() const; // the splitter moves up and down
    void updateCursor();

    int m_minSize = 30;
    QPoint m_pressPos;
    // -1 when no drag is under way, otherwise the control's height or width at the press.
    int m_startSize = -1;
    // Not owned; set at a press and cleared at a release.
    QWidget *m_control = nullptr;
};
