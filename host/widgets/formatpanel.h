#pragma once

#include "control.h"
#include "hostwidgets_global.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

class QComboBox;
class QFontComboBox;
class QTextCharFormat;
class QToolButton;
class TDBRichEdit;

// Format bar of a rich edit: bold, italic, underline, font, size, colour,
// paragraph alignment and bullets of the selection. A change puts the bound box's data
// set into edit state first; where it may not be edited, nothing changes.
class HOSTWIDGETS_EXPORT TFormatPanel : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(bool Enabled READ isEnabled WRITE setEnabled)
    Q_PROPERTY(bool Visible READ Visible WRITE setVisible)
    Q_PROPERTY(QVariant RichEdit READ richEditVariant WRITE setRichEditVariant)
    Q_PROPERTY(int Align READ Align WRITE setAlignValue)
public:
    bool Visible() const { return !isHidden(); } // the control's own flag
    explicit TFormatPanel(QWidget *parent = nullptr);

    TDBRichEdit *RichEdit() const;
    void setRichEdit(TDBRichEdit *edit);
    QVariant richEditVariant() const;
    void setRichEditVariant(const QVariant &v);
    int Align() const { return alignOf(this); }
    void setAlignValue(int align) { setAlign(this, TAlign(align)); }

    // The bar's actions, also used by its buttons.
    void setBold(bool on);
    void setItalic(bool on);
    void setUnderline(bool on);
    void setFontFamily(const QString &family);
    void setFontSize(int points);
    void setColor(const QColor &color);
    void setAlignment(Qt::Alignment alignment);
    void setBullets(bool on);

    QToolButton *button(const QString &name) const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void bind();
    bool apply(const QTextCharFormat &format);
    void updateState();

    mutable TComponentRef<TDBRichEdit> m_edit;
    QPointer<TDBRichEdit> m_bound;
    QToolButton *m_bold;
    QToolButton *m_italic;
    QToolButton *m_underline;
    QFontComboBox *m_font;
    QComboBox *m_size;
    QToolButton *m_color;
    QToolButton *m_left;
    QToolButton *m_center;
    QToolButton *m_right;
    QToolButton *m_justify;
    QToolButton *m_bullets;
    int m_updating = 0;
};
