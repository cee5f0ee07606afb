#include "containers.h"

#include <QMouseEvent>
#include <QPainter>

TPanel::TPanel(QWidget *parent)
    : QFrame(parent)
{
    makeAlignHost(this);
    ensureFocusTracking();
    setMouseTracking(true);
    updateMargins();
}

void TPanel::setCaption(const QString &caption)
{
    m_caption = caption;
    update();
}

void TPanel::setBevelInner(int bevel)
{
    m_bevelInner = bevel;
    updateMargins();
}

void TPanel::setBevelOuter(int bevel)
{
    m_bevelOuter = bevel;
    updateMargins();
}

void TPanel::setBorderWidth(int width)
{
    m_borderWidth = qMax(0, width);
    updateMargins();
}

void TPanel::setColor(const QColor &color)
{
    setWidgetColor(this, color);
}

void TPanel::updateMargins()
{
    const int m
        = (m_bevelOuter != bvNone ? 1 : 0) + (m_bevelInner != bvNone ? 1 : 0) + m_borderWidth;
    setContentsMargins(m, m, m, m);
    alignChildren(this);
    update();
}

void TPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QColor light = palette().color(QPalette::Light);
    const QColor dark = palette().color(QPalette::Dark);
    QRect r = rect();
    auto bevel = [&](int cut) {
        if (cut == bvNone)
            return;
        if (cut != bvSpace) {
            const bool raised = cut == bvRaised;
            p.setPen(raised ? light : dark);
            p.drawLine(r.topLeft(), r.topRight());
            p.drawLine(r.topLeft(), r.bottomLeft());
            p.setPen(raised ? dark : light);
            p.drawLine(r.bottomLeft(), r.bottomRight());
            p.drawLine(r.topRight(), r.bottomRight());
        }
        r.adjust(1, 1, -1, -1);
    };
    bevel(m_bevelOuter);
    r.adjust(m_borderWidth, m_borderWidth, -m_borderWidth, -m_borderWidth);
    bevel(m_bevelInner);
    if (!m_caption.isEmpty()) {
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(r, Qt::AlignCenter, QString(m_caption).remove(QLatin1Char('&')));
    }
}

void TPanel::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    Q_EMIT OnMouseMove(this, event->modifiers(), pos.x(), pos.y());
    QFrame::mouseMoveEvent(event);
}

TGroupBox::TGroupBox(QWidget *parent)
    : QGroupBox(parent)
{
    makeAlignHost(this);
    ensureFocusTracking();
}

TScrollBox::TScrollBox(QWidget *parent)
    : QFrame(parent)
{
    makeAlignHost(this);
    ensureFocusTracking();
    setFrameShape(QFrame::StyledPanel);
}

void TScrollBox::setBorder(bool border)
{
    setFrameShape(border ? QFrame::StyledPanel : QFrame::NoFrame);
    alignChildren(this);
}

TSplitter::TSplitter(QWidget *parent)
    : QFrame(parent)
{
    setAlignValue(alLeft);
    resize(3, 100);
}

void TSplitter::setAlignValue(int align)
{
    setAlign(this, TAlign(align));
    updateCursor();
}

bool TSplitter::vertical() const
{
    const TAlign a = alignOf(this);
    return a == alTop || a == alBottom;
}

void TSplitter::updateCursor()
{
    setCursor(vertical() ? Qt::SizeVerCursor : Qt::SizeHorCursor);
}

QWidget *TSplitter::resizedControl() const
{
    QWidget *host = parentWidget();
    if (!host)
        return nullptr;
    const TAlign a = alignOf(this);
    for (QObject *o : host->children()) {
        auto *w = qobject_cast<QWidget *>(o);
        if (!w || w == this || w->isHidden() || alignOf(w) != a)
            continue;
        const QRect g = w->geometry();
        const bool touches = (a == alTop && g.bottom() + 1 == y())
            || (a == alBottom && g.top() == y() + height()) || (a == alLeft && g.right() + 1 == x())
            || (a == alRight && g.left() == x() + width());
        if (touches)
            return w;
    }
    return nullptr;
}

void TSplitter::mousePressEvent(QMouseEvent *event)
{
    m_control = resizedControl();
    if (!m_control || event->button() != Qt::LeftButton)
        return;
    m_pressPos = event->globalPosition().toPoint();
    m_startSize = vertical() ? m_control->height() : m_control->width();
}

void TSplitter::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_control || m_startSize < 0 || !(event->buttons() & Qt::LeftButton))
        return;
    const QPoint d = event->globalPosition().toPoint() - m_pressPos;
    const TAlign a = alignOf(this);
    int delta = vertical() ? d.y() : d.x();
    if (a == alBottom || a == alRight)
        delta = -delta;
    const int size = qMax(m_minSize, m_startSize + delta);
    if (vertical())
        m_control->resize(m_control->width(), size);
    else
        m_control->resize(size, m_control->height());
    // Keep the splitter against the control while the host re-places both.
    if (a == alTop)
        move(x(), m_control->y() + size);
    else if (a == alLeft)
        move(m_control->x() + size, y());
    if (parentWidget())
        alignChildren(parentWidget());
}

void TSplitter::mouseReleaseEvent(QMouseEvent *)
{
    if (m_control && m_startSize >= 0)
        Q_EMIT OnMoved(this);
    m_control = nullptr;
    m_startSize = -1;
}
