/*
 * Implements containers that place aligned children, and a splitter that resizes one of them. The
 * containers register with makeAlignHost in their constructors; TPanel and TScrollBox also call
 * alignChildren after changing their margins. TScrollBox adds scrolling for unaligned children:
 * events of the box or its children lead to updateScrollBars, which sets the bars, and the bars'
 * values lead to scrollTo, which moves the children. TSplitter resizes its neighbour directly and
 * lets the host's alignment place the rest.
 */
#include "containers.h"

#include "depthguard.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>

TPanel::TPanel(QWidget *parent)
    : QFrame(parent)
{
    makeAlignHost(this);
    ensureFocusTracking();
    // Without tracking, OnMouseMove would fire just while a button is held.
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

// The margin is what paintEvent draws along the edge, so aligned children stay clear of it. A
// bevel other than bvNone counts one pixel: raised outer, no inner and border width 2 give 1 + 0 +
// 2 = 3.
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
        // bvSpace draws nothing but still takes its pixel below, as updateMargins counted it.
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
        // drawText gets no mnemonic flag here, so the ampersands are taken out of a copy and
        // m_caption keeps them.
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

void TGroupBox::paintEvent(QPaintEvent *)
{
    // The platform's look: the border runs through the middle of the
    // caption, so the layouts' first row (drawn some 15 pixels down) sits
    // inside the border rather than on it, as it would under Qt's caption.
    // Styles put their own caption row above the frame, so it is drawn here.
    QPainter p(this);
    const QFontMetrics fm(font());
    // The top edge lies half a text height down: with 16 pixels, at y = 8. The shift by 0.5 puts
    // the one-pixel pen on pixel centres, which keeps straight edges sharp under antialiasing.
    const QRectF frame = QRectF(rect().adjusted(0, fm.height() / 2, -1, -1)).translated(0.5, 0.5);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(palette().color(QPalette::Mid));
    p.setBrush(palette().color(QPalette::Window).darker(102));
    p.drawRoundedRect(frame, 2, 2);
    p.setRenderHint(QPainter::Antialiasing, false);
    if (title().isEmpty())
        return;
    const QRect caption(6, 0, fm.horizontalAdvance(title()) + 4, fm.height());
    // Filling behind the caption cuts the border line where the text stands, so it must follow the
    // frame and precede the text.
    p.fillRect(caption, palette().brush(backgroundRole()));
    p.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    p.drawText(caption, Qt::AlignCenter | Qt::TextShowMnemonic, title());
}

TScrollBox::TScrollBox(QWidget *parent)
    : QFrame(parent)
    , m_h(new QScrollBar(Qt::Horizontal, this))
    , m_v(new QScrollBar(Qt::Vertical, this))
{
    makeAlignHost(this);
    ensureFocusTracking();
    setFrameShape(QFrame::StyledPanel);
    for (QScrollBar *bar : { m_h, m_v }) {
        // The bars are children of the box too; the mark keeps scrolled() from counting and moving
        // them as content.
        bar->setProperty("_scrollBar", true);
        bar->hide();
        connect(bar, &QScrollBar::valueChanged, this,
                [this] { scrollTo(QPoint(m_h->value(), m_v->value())); });
    }
}

void TScrollBox::setBorder(bool border)
{
    setFrameShape(border ? QFrame::StyledPanel : QFrame::NoFrame);
    alignChildren(this);
    updateScrollBars();
}

QList<QWidget *> TScrollBox::scrolled() const
{
    QList<QWidget *> list;
    for (QObject *o : children()) {
        auto *w = qobject_cast<QWidget *>(o);
        if (w && !w->isWindow() && !w->isHidden() && alignOf(w) == alNone
            && !w->property("_scrollBar").toBool())
            list.append(w);
    }
    return list;
}

bool TScrollBox::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::ChildAdded:
        if (auto *w = qobject_cast<QWidget *>(static_cast<QChildEvent *>(event)->child())) {
            w->removeEventFilter(this);
            w->installEventFilter(this);
        }
        break;
    case QEvent::ChildRemoved:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::LayoutRequest: {
        const bool done = QFrame::event(event);
        updateScrollBars();
        return done;
    }
    default:
        break;
    }
    return QFrame::event(event);
}

bool TScrollBox::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::ShowToParent:
    case QEvent::HideToParent:
    case QEvent::DynamicPropertyChange:
        if (watched != m_h && watched != m_v)
            updateScrollBars();
        break;
    default:
        break;
    }
    return QFrame::eventFilter(watched, event);
}

void TScrollBox::wheelEvent(QWheelEvent *event)
{
    QScrollBar *bar = m_v->isVisible() ? m_v : m_h->isVisible() ? m_h : nullptr;
    if (!bar) {
        QFrame::wheelEvent(event);
        return;
    }
    // A usual wheel notch is 120 units and so scrolls 60 pixels; setValue keeps the result within
    // the bar's range.
    bar->setValue(bar->value() - event->angleDelta().y() / 2);
    event->accept();
}

void TScrollBox::updateScrollBars()
{
    // Moving children and changing margins below sends events that lead back here; this check ends
    // those nested calls.
    if (m_updating)
        return;
    DepthGuard u(m_updating);
    // The content as if not scrolled, against the box without the bars.
    QRect content;
    // Adding the offset undoes the scrolling: a child at y = -40 with an offset of 40 counts as
    // being at 0.
    for (QWidget *w : scrolled())
        content |= w->geometry().translated(m_offset);
    const int f = frameWidth();
    const QRect inner = rect().adjusted(f, f, -f, -f);
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    bool needH = false, needV = false;
    // One bar takes room that can make the other necessary, hence the second pass. Inner 100 by
    // 100, bar 16, content from the corner 90 wide and 150 high: the first pass finds needV, the
    // second has 84 pixels of width left and finds needH as well.
    for (int pass = 0; pass < 2; ++pass) {
        const int w = inner.width() - (needV ? bar : 0);
        const int h = inner.height() - (needH ? bar : 0);
        needH = content.isValid() && content.right() + 1 > inner.left() + w;
        needV = content.isValid() && content.bottom() + 1 > inner.top() + h;
    }
    setContentsMargins(0, 0, needV ? bar : 0, needH ? bar : 0);
    const QRect view = contentsRect();
    m_h->setVisible(needH);
    m_v->setVisible(needV);
    m_h->setGeometry(inner.left(), inner.bottom() + 1 - bar, view.width(), bar);
    m_v->setGeometry(inner.right() + 1 - bar, inner.top(), bar, view.height());
    m_h->raise();
    m_v->raise();
    // The range is the overshoot in pixels, so a bar's value is directly the offset: content
    // ending at 149 in a view ending at 83 gives 0 to 66.
    m_h->setRange(0, needH ? content.right() - view.right() : 0);
    m_v->setRange(0, needV ? content.bottom() - view.bottom() : 0);
    m_h->setPageStep(view.width());
    m_v->setPageStep(view.height());
    m_h->setSingleStep(20);
    m_v->setSingleStep(20);
    // Shrinking content scrolls back as the bars' values follow the range.
    scrollTo(QPoint(m_h->value(), m_v->value()));
    alignChildren(this);
}

void TScrollBox::scrollTo(QPoint offset)
{
    const QPoint delta = m_offset - offset;
    if (delta.isNull())
        return;
    // m_offset changes before the children follow one by one; recomputing the content on a Move
    // event in between would mix old and new positions.
    DepthGuard u(m_updating);
    m_offset = offset;
    for (QWidget *w : scrolled())
        w->move(w->pos() + delta);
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
        // right() and bottom() are the last pixel inside, hence the + 1: a control at y = 0 with
        // height 50 touches a top splitter at y = 50.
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
    // m_startSize stays at -1 until a left press finds a control, and the move and release
    // handlers test for that.
    if (!m_control || event->button() != Qt::LeftButton)
        return;
    m_pressPos = event->globalPosition().toPoint();
    m_startSize = vertical() ? m_control->height() : m_control->width();
}

void TSplitter::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_control || m_startSize < 0 || !(event->buttons() & Qt::LeftButton))
        return;
    // Global positions are used because the splitter moves under the pointer. Working from the
    // size at the press, not the last one, lets the pointer meet the edge again after passing the
    // minimum.
    const QPoint d = event->globalPosition().toPoint() - m_pressPos;
    const TAlign a = alignOf(this);
    int delta = vertical() ? d.y() : d.x();
    // These controls grow as the splitter moves up or left: 20 pixels to the left turn -20 into
    // +20, so a width of 100 becomes 120.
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
    // A left click without movement also gets here and emits OnMoved.
    if (m_control && m_startSize >= 0)
        Q_EMIT OnMoved(this);
    m_control = nullptr;
    m_startSize = -1;
}
