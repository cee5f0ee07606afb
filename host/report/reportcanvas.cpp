/*
 * Paints report pages by passing each canvas call to a QPainter, and page breaks to the paged
 * device it was begun on. Both pointers are borrowed: the canvas never deletes them, so they must
 * outlive its use.
 */
#include "reportcanvas.h"

#include <QGlyphRun>
#include <QPagedPaintDevice>
#include <QPainter>

TReportCanvas::~TReportCanvas() = default;

TReportPainterCanvas::TReportPainterCanvas(QPagedPaintDevice *device, QPainter *painter)
    : m_device(device)
    , m_painter(painter)
{ }

void TReportPainterCanvas::fillRect(const QRectF &rect, const QColor &colour)
{
    m_painter->fillRect(rect, colour);
}

void TReportPainterCanvas::drawLine(const QPointF &from, const QPointF &to, const QColor &colour,
                                    double width)
{
    // Sets the pen anew, as each drawing method that needs one does, so no colour or width carries
    // over from an earlier call.
    m_painter->setPen(QPen(colour, width));
    m_painter->drawLine(from, to);
}

// The text goes unused: the run already holds shaped glyphs.
void TReportPainterCanvas::drawGlyphRun(const QPointF &origin, const QGlyphRun &run,
                                        const QString &, const QColor &colour)
{
    m_painter->setPen(colour);
    m_painter->drawGlyphRun(origin, run);
}

void TReportPainterCanvas::drawText(const QRectF &box, int flags, const QString &text,
                                    const QFont &font, const QColor &colour)
{
    m_painter->setPen(colour);
    m_painter->setFont(font);
    m_painter->drawText(box, flags, text);
}

void TReportPainterCanvas::newPage()
{
    m_device->newPage();
}
