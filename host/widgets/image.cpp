/*
 * Shows a bitmap as a control and keeps a descriptive name inside the bitmap itself, as image text
 * that travels with its copies. The setters store a value and ask for a repaint; paintEvent() then
 * builds the pixmap from the stored picture, so the original pixels are never altered by the
 * transparency.
 */
#include "image.h"

#include "buttons.h"

#include <QMouseEvent>
#include <QPainter>

namespace {
const QString nameKey = QStringLiteral("Description");
}

QString bitmapName(const TBitmap &bitmap)
{
    return bitmap.text(nameKey);
}

void setBitmapName(TBitmap &bitmap, const QString &name)
{
    // A null image cannot hold text, and skipping an equal name spares a shared image a needless
    // detach.
    if (!bitmap.isNull() && bitmap.text(nameKey) != name)
        bitmap.setText(nameKey, name);
}

TImage::TImage(QWidget *parent)
    : QWidget(parent)
{ }

const TBitmap &TImage::Picture() const
{
    // The name is set where the layout says, before or after the picture.
    setBitmapName(m_picture, accessibleName());
    return m_picture;
}

void TImage::setPicture(const TBitmap &picture)
{
    m_picture = picture;
    update();
}

void TImage::setTransparent(bool transparent)
{
    m_transparent = transparent;
    update();
}

QColor TImage::TransparentColor() const
{
    if (m_transparentColor.isValid() || m_picture.isNull())
        return m_transparentColor;
    // Read from the picture at each call, so it follows a new picture: in one 10 pixels high, the
    // pixel at (0, 9).
    return m_picture.pixelColor(0, m_picture.height() - 1);
}

void TImage::setTransparentColor(const QColor &color)
{
    m_transparentColor = color;
    update();
}

void TImage::setStretch(bool stretch)
{
    m_stretch = stretch;
    update();
}

void TImage::setCenter(bool center)
{
    m_center = center;
    update();
}

void TImage::paintEvent(QPaintEvent *)
{
    if (m_picture.isNull())
        return;
    QPainter p(this);
    const QPixmap pm = m_transparent ? transparentPixmap(m_picture, TransparentColor())
                                     : QPixmap::fromImage(m_picture);
    // Stretching fills the whole control without keeping proportions, and takes precedence over
    // centring.
    if (m_stretch) {
        p.drawPixmap(rect(), pm);
        return;
    }
    QPoint at(0, 0);
    if (m_center)
        at = QPoint((width() - pm.width()) / 2, (height() - pm.height()) / 2);
    p.drawPixmap(at, pm);
}

void TImage::mouseReleaseEvent(QMouseEvent *event)
{
    // Releasing the button outside the control cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT OnClick(this);
}

void TImage::mouseDoubleClickEvent(QMouseEvent *)
{
    Q_EMIT OnDblClick(this);
}
