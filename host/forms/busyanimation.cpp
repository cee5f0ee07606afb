/*
 * Covers a window with a translucent spinner during a long operation. ActiveShowAvi and
 * DeactiveShowAvi manage a single global overlay: asking for the same window updates it, asking
 * for another window replaces it. The overlay's timer advances a frame counter from which
 * paintEvent works out the shade of each spoke, and an event filter keeps the cover as large as
 * its window.
 */
#include "busyanimation.h"

#include "application.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>

namespace {
// The overlay is a child of the covered window and dies with it; the QPointer then turns null
// instead of dangling.
QPointer<TBusyOverlay> g_overlay;
constexpr int spokes = 12;
} // namespace

TBusyOverlay::TBusyOverlay(QWidget *target, int kind)
    : QWidget(target)
    , m_target(target)
    , m_kind(kind)
{
    setObjectName(QStringLiteral("qt_busyoverlay"));
    setAccessibleName(text());
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(target->rect());
    // Qt does not resize a child without a layout along with its parent, so the overlay watches
    // the target's resize events.
    target->installEventFilter(this);
    // At 80 ms a step, the 12 spokes make a full turn in 960 ms.
    m_timer.setInterval(80);
    connect(&m_timer, &QTimer::timeout, this, &TBusyOverlay::step);
    m_timer.start();
}

TBusyOverlay *TBusyOverlay::current()
{
    return g_overlay.data();
}

void TBusyOverlay::setKind(int kind)
{
    m_kind = kind;
    setAccessibleName(text());
    update();
}

QString TBusyOverlay::text() const
{
    switch (m_kind) {
    case saGravacao:
        return tr("Gravando... Aguarde.");
    case saConsulta:
        return tr("Consultando... Aguarde.");
    default:
        return tr("Aguarde...");
    }
}

void TBusyOverlay::step()
{
    ++m_frame;
    update();
}

bool TBusyOverlay::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_target && event->type() == QEvent::Resize)
        setGeometry(m_target->rect());
    // The filter only observes; the base implementation lets the event go on to the target.
    return QWidget::eventFilter(watched, event);
}

void TBusyOverlay::paintEvent(QPaintEvent *)
{
    ++m_paints;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QColor(0, 0, 0, 70));

    const QString caption = text();
    const QFontMetrics fm(font());
    // The box grows with the caption, 20 pixels spare on each side: a 200-pixel caption gives 240,
    // while a 90-pixel one stays at the minimum of 160.
    const int boxWidth = qMax(160, fm.horizontalAdvance(caption) + 40);
    const QRect box(rect().center() - QPoint(boxWidth / 2, 60), QSize(boxWidth, 120));
    QPainterPath path;
    path.addRoundedRect(box, 10, 10);
    p.fillPath(path, palette().color(QPalette::Window));
    p.setPen(palette().color(QPalette::Mid));
    p.drawPath(path);

    const QPointF centre(box.center().x(), box.top() + 45);
    const int head = m_frame % spokes;
    for (int i = 0; i < spokes; ++i) {
        // The spoke at the head is darkest; the trail fades behind it.
        const int age = (head - i + spokes) % spokes;
        QColor c = palette().color(QPalette::Highlight);
        // Integer division makes each step 200 / 12 = 16, so alpha falls from 255 at the head to
        // 255 - 11 * 16 = 79 at the oldest spoke.
        c.setAlpha(255 - age * (200 / spokes));
        // Every spoke is the same line drawn in a coordinate system turned by 30 degrees more;
        // save and restore stop the translations and rotations from adding up.
        p.save();
        p.translate(centre);
        p.rotate(i * 360.0 / spokes);
        p.setPen(QPen(c, 4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(0, -12), QPointF(0, -24));
        p.restore();
    }
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(QRect(box.left(), box.top() + 80, box.width(), 30), Qt::AlignCenter, caption);
}

void ActiveShowAvi(QWidget *form, int kind)
{
    // A null form falls back to the main form, and a missing main form to the active window.
    QWidget *target = form ? form->window() : Application()->MainForm();
    if (!target)
        target = QApplication::activeWindow();
    if (!target)
        return; // nothing on screen to cover
    if (g_overlay && g_overlay->parentWidget() == target) {
        g_overlay->setKind(kind);
    } else {
        DeactiveShowAvi();
        g_overlay = new TBusyOverlay(target, kind);
    }
    // Widgets added to the window after the overlay would otherwise lie above it.
    g_overlay->raise();
    g_overlay->show();
    // Painted now: the caller may block without an event loop.
    if (target->isVisible())
        g_overlay->repaint();
}

void DeactiveShowAvi()
{
    if (TBusyOverlay *overlay = g_overlay.data()) {
        // Cleared before the deferred deletion, so current() reports nothing at once and a
        // following ActiveShowAvi creates a new overlay instead of reusing one about to be
        // deleted. Hiding it removes it from view without waiting for the event loop.
        g_overlay.clear();
        overlay->hide();
        overlay->deleteLater();
    }
}
