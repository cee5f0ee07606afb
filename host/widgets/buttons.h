#pragma once

#include "control.h"
#include "hostwidgets_global.h"

#include <QCheckBox>
#include <QImage>
#include <QRadioButton>
#include <QToolButton>

// OnClick runs whenever the checked state changes, by the person or the program.
class HOSTWIDGETS_EXPORT TCheckBox : public QCheckBox, public TFocusEvents
{
    Q_OBJECT
    Q_PROPERTY(bool Enabled READ isEnabled WRITE setEnabled)
    Q_PROPERTY(bool Visible READ Visible WRITE setVisible)
    Q_PROPERTY(QString Caption READ text WRITE setText)
    Q_PROPERTY(bool Checked READ isChecked WRITE setChecked)
    Q_PROPERTY(QString Hint READ toolTip WRITE setToolTip)
public:
    bool Visible() const { return !isHidden(); } // the control's own flag
    explicit TCheckBox(QWidget *parent = nullptr);

    void focusEntered() override { Q_EMIT OnEnter(this); }
    void focusExited() override { Q_EMIT OnExit(this); }

Q_SIGNALS:
    void OnClick(QObject *Sender);
    void OnEnter(QObject *Sender);
    void OnExit(QObject *Sender);
};

// OnClick runs when the button becomes checked, by the person or the program;
// the button of the group that is unchecked on the way gets no event.
class HOSTWIDGETS_EXPORT TRadioButton : public QRadioButton, public TFocusEvents
{
    Q_OBJECT
    Q_PROPERTY(bool Enabled READ isEnabled WRITE setEnabled)
    Q_PROPERTY(bool Visible READ Visible WRITE setVisible)
    Q_PROPERTY(QString Caption READ text WRITE setText)
    Q_PROPERTY(bool Checked READ isChecked WRITE setChecked)
    Q_PROPERTY(QString Hint READ toolTip WRITE setToolTip)
public:
    bool Visible() const { return !isHidden(); } // the control's own flag
    explicit TRadioButton(QWidget *parent = nullptr);

    void focusEntered() override { Q_EMIT OnEnter(this); }
    void focusExited() override { Q_EMIT OnExit(this); }

Q_SIGNALS:
    void OnClick(QObject *Sender);
    void OnEnter(QObject *Sender);
    void OnExit(QObject *Sender);
};

// Toolbar button that takes no focus. With a GroupIndex it stays down: a
// person's click puts it down (raising the others of its group under the same
// parent) or, with AllowAllUp, flips it; OnClick runs after that flip.
// Setting Down by program raises no OnClick; Click() runs OnClick only.
// The glyph's lower-left pixel colour is its transparent colour.
class HOSTWIDGETS_EXPORT TSpeedButton : public QToolButton
{
    Q_OBJECT
    Q_PROPERTY(bool Enabled READ isEnabled WRITE setEnabled)
    Q_PROPERTY(bool Visible READ Visible WRITE setVisible)
    Q_PROPERTY(QString Hint READ toolTip WRITE setToolTip)
    Q_PROPERTY(bool Down READ Down WRITE setDown)
    Q_PROPERTY(int GroupIndex READ GroupIndex WRITE setGroupIndex)
    Q_PROPERTY(bool AllowAllUp READ AllowAllUp WRITE setAllowAllUp)
    Q_PROPERTY(bool Flat READ autoRaise WRITE setAutoRaise)
    Q_PROPERTY(QPixmap Glyph READ Glyph WRITE setGlyph)
    Q_PROPERTY(QString GlyphName READ GlyphName WRITE setGlyphName)
    Q_PROPERTY(QString Caption READ text WRITE setCaption)
public:
    bool Visible() const { return !isHidden(); } // the control's own flag
    explicit TSpeedButton(QWidget *parent = nullptr);

    bool Down() const { return m_down; }
    void setDown(bool down);
    int GroupIndex() const { return m_groupIndex; }
    void setGroupIndex(int index);
    bool AllowAllUp() const { return m_allowAllUp; }
    void setAllowAllUp(bool allow);
    QPixmap Glyph() const { return m_glyph; }
    void setGlyph(const QPixmap &glyph);
    // A glyph of the host's icon theme (themeicons.h) by name, 16 pixels at
    // the layout's scale; the caption, when there is one, stays beside it.
    QString GlyphName() const { return m_glyphName; }
    void setGlyphName(const QString &name);
    void setCaption(const QString &caption);

    void Click() { Q_EMIT OnClick(this); }

Q_SIGNALS:
    void OnClick(QObject *Sender);

protected:
    void nextCheckState() override { }
    void resizeEvent(QResizeEvent *event) override;

private:
    void personClicked();
    void updateStyle();

    QString m_glyphName;
    bool m_down = false;
    int m_groupIndex = 0;
    bool m_allowAllUp = false;
    QPixmap m_glyph;
};

class HOSTWIDGETS_EXPORT TButtonFlat : public TSpeedButton
{
    Q_OBJECT
public:
    explicit TButtonFlat(QWidget *parent = nullptr);
};

// A plain push button with the same events.
class HOSTWIDGETS_EXPORT TButton : public QToolButton, public TFocusEvents
{
    Q_OBJECT
    Q_PROPERTY(bool Enabled READ isEnabled WRITE setEnabled)
    Q_PROPERTY(bool Visible READ Visible WRITE setVisible)
    Q_PROPERTY(QString Caption READ text WRITE setText)
    Q_PROPERTY(QString Hint READ toolTip WRITE setToolTip)
public:
    bool Visible() const { return !isHidden(); } // the control's own flag
    explicit TButton(QWidget *parent = nullptr);
    void Click() { Q_EMIT OnClick(this); }

    void focusEntered() override { Q_EMIT OnEnter(this); }
    void focusExited() override { Q_EMIT OnExit(this); }

Q_SIGNALS:
    void OnClick(QObject *Sender);
    void OnEnter(QObject *Sender);
    void OnExit(QObject *Sender);
};

// Pixmap whose pixels of the key colour are see-through.
HOSTWIDGETS_EXPORT QPixmap transparentPixmap(const QImage &image, const QColor &key);
