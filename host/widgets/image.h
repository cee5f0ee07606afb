#pragma once

#include "colors.h"
#include "hostwidgets_global.h"

#include <QImage>
#include <QPixmap>
#include <QWidget>

// The platform's bitmap: an image in memory.
using TBitmap = QImage;

// What a bitmap shows, in words ("Cancelado"): a canvas that draws it writes
// them for screen readers, as it does a text.
HOSTWIDGETS_EXPORT QString bitmapName(const TBitmap &bitmap);
HOSTWIDGETS_EXPORT void setBitmapName(TBitmap &bitmap, const QString &name);

// Holds a bitmap; with Transparent the pixels of the transparent colour
// (its lower-left pixel unless TransparentColor is set) show the background.
class HOSTWIDGETS_EXPORT TImage : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(bool Enabled READ isEnabled WRITE setEnabled)
    Q_PROPERTY(bool Visible READ Visible WRITE setVisible)
    Q_PROPERTY(QPixmap Picture READ PicturePixmap WRITE setPicturePixmap)
    Q_PROPERTY(bool Transparent READ Transparent WRITE setTransparent)
    Q_PROPERTY(
        QVariant TransparentColor READ TransparentColorVariant WRITE setTransparentColorVariant)
    Q_PROPERTY(bool Stretch READ Stretch WRITE setStretch)
    Q_PROPERTY(bool Center READ Center WRITE setCenter)
    Q_PROPERTY(QString Hint READ toolTip WRITE setToolTip)
public:
    bool Visible() const { return !isHidden(); } // the control's own flag
    explicit TImage(QWidget *parent = nullptr);

    // A QColor, or a colour name: "clInfoBk", "clBtnFace", "#ffffe1".
    QVariant TransparentColorVariant() const { return TransparentColor(); }
    void setTransparentColorVariant(const QVariant &v)
    {
        if (const QColor c = colorFromVariant(v); c.isValid())
            setTransparentColor(c);
    }

    // The stored bitmap, key colour pixels included, named after the image's
    // accessible name.
    const TBitmap &Picture() const;
    void setPicture(const TBitmap &picture);
    QPixmap PicturePixmap() const { return QPixmap::fromImage(m_picture); }
    void setPicturePixmap(const QPixmap &pixmap) { setPicture(pixmap.toImage()); }
    bool Transparent() const { return m_transparent; }
    void setTransparent(bool transparent);
    QColor TransparentColor() const;
    void setTransparentColor(const QColor &color);
    bool Stretch() const { return m_stretch; }
    void setStretch(bool stretch);
    bool Center() const { return m_center; }
    void setCenter(bool center);

    void Repaint() { repaint(); }

Q_SIGNALS:
    void OnClick(QObject *Sender);
    void OnDblClick(QObject *Sender);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    mutable TBitmap m_picture; // its name follows accessibleName()
    bool m_transparent = false;
    QColor m_transparentColor;
    bool m_stretch = false;
    bool m_center = false;
};
