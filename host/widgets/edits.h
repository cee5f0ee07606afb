#pragma once

#include "colors.h"
#include "control.h"
#include "hostwidgets_global.h"

#include <QLabel>
#include <QLineEdit>

// Caption with an '&' accelerator; FocusControl is the Qt buddy.
class HOSTWIDGETS_EXPORT TLabel : public QLabel
{
    Q_OBJECT
    Q_PROPERTY(bool Enabled READ isEnabled WRITE setEnabled)
    Q_PROPERTY(bool Visible READ Visible WRITE setVisible)
    Q_PROPERTY(QString Caption READ text WRITE setText)
    Q_PROPERTY(QVariant FocusControl READ focusControlVariant WRITE setFocusControlVariant)
    Q_PROPERTY(QString Hint READ toolTip WRITE setToolTip)
public:
    bool Visible() const { return !isHidden(); } // the control's own flag
    explicit TLabel(QWidget *parent = nullptr);

    QWidget *FocusControl() const { return buddy(); }
    void setFocusControl(QWidget *w) { setBuddy(w); }
    // The control, or its name in the window (resolved at the latest when shown).
    QVariant focusControlVariant() const { return m_focusControl.variant(); }
    void setFocusControlVariant(const QVariant &v);

protected:
    void showEvent(QShowEvent *event) override;

private:
    TComponentRef<QWidget> m_focusControl;
};

// Key events: OnKeyDown(Key = Qt::Key code) runs first and may drop the key
// by setting it to 0; OnKeyPress then gets the character (8 backspace, 13
// return, 27 escape, printable characters) and may drop or change it.
// OnChange runs for every change of the text, by the person or the program.
class HOSTWIDGETS_EXPORT TEdit : public QLineEdit, public TFocusEvents
{
    Q_OBJECT
    Q_PROPERTY(bool Enabled READ isEnabled WRITE setEnabled)
    Q_PROPERTY(bool Visible READ Visible WRITE setVisible)
    Q_PROPERTY(QString Text READ text WRITE setText)
    Q_PROPERTY(int MaxLength READ maxLength WRITE setMaxLength)
    Q_PROPERTY(bool ReadOnly READ isReadOnly WRITE setReadOnly)
    Q_PROPERTY(QString Hint READ toolTip WRITE setToolTip)
    Q_PROPERTY(QVariant Color READ ColorVariant WRITE setColorVariant)
public:
    bool Visible() const { return !isHidden(); } // the control's own flag
    explicit TEdit(QWidget *parent = nullptr);

    // A QColor, or a colour name: "clInfoBk", "clBtnFace", "#ffffe1".
    QVariant ColorVariant() const { return Color(); }
    void setColorVariant(const QVariant &v)
    {
        if (const QColor c = colorFromVariant(v); c.isValid())
            setColor(c);
    }

    QColor Color() const { return widgetColor(this); }
    void setColor(const QColor &color) { setWidgetColor(this, color); }

    void focusEntered() override { Q_EMIT OnEnter(this); }
    void focusExited() override { Q_EMIT OnExit(this); }

Q_SIGNALS:
    void OnChange(QObject *Sender);
    void OnEnter(QObject *Sender);
    void OnExit(QObject *Sender);
    void OnKeyPress(QObject *Sender, QChar *Key);
    void OnKeyDown(QObject *Sender, int *Key, Qt::KeyboardModifiers Shift);

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

// Platform edit masks ("mask;saveLiterals;blank": 0 digit, 9 optional digit,
// L/l letter, A/a letter or digit, C/c any character, > < case, \ literal)
// translated to a Qt input mask. An empty mask means free text.
HOSTWIDGETS_EXPORT QString qtInputMask(const QString &editMask);

class HOSTWIDGETS_EXPORT TMaskEdit : public TEdit
{
    Q_OBJECT
    Q_PROPERTY(QString EditMask READ EditMask WRITE setEditMask)
public:
    explicit TMaskEdit(QWidget *parent = nullptr);

    QString EditMask() const { return m_editMask; }
    void setEditMask(const QString &mask);

private:
    QString m_editMask;
};
