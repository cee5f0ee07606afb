#pragma once

#include "hostreport_global.h"

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QString>

class QFont;
class QGlyphRun;
class QPagedPaintDevice;
class QPainter;

// What the pages are drawn with: the few things a report page holds. The
// renderer lays the pages out on a paged device (its metrics, its page) and
// draws through a canvas: a painter on that device (printer, preview), or a
// writer of its own that puts the pages straight into a file. Coordinates
// are the device's pixels inside its margins.
class HOSTREPORT_EXPORT TReportCanvas
{
public:
    virtual ~TReportCanvas();

    virtual void fillRect(const QRectF &rect, const QColor &colour) = 0;
    virtual void drawLine(const QPointF &from, const QPointF &to, const QColor &colour,
                          double width)
        = 0;
    // run was shaped from text; origin as QPainter::drawGlyphRun takes it.
    virtual void drawGlyphRun(const QPointF &origin, const QGlyphRun &run, const QString &text,
                              const QColor &colour)
        = 0;
    // As QPainter::drawText(rect, flags, text) draws it.
    virtual void drawText(const QRectF &box, int flags, const QString &text, const QFont &font,
                          const QColor &colour)
        = 0;
    // The page drawn so far is complete; the next one begins.
    virtual void newPage() = 0;
};

// A canvas that paints through a painter begun on device.
class HOSTREPORT_EXPORT TReportPainterCanvas final : public TReportCanvas
{
public:
    TReportPainterCanvas(QPagedPaintDevice *device, QPainter *painter);

    void fillRect(const QRectF &rect, const QColor &colour) override;
    void drawLine(const QPointF &from, const QPointF &to, const QColor &colour,
                  double width) override;
    void drawGlyphRun(const QPointF &origin, const QGlyphRun &run, const QString &text,
                      const QColor &colour) override;
    void drawText(const QRectF &box, int flags, const QString &text, const QFont &font,
                  const QColor &colour) override;
    void newPage() override;

private:
    QPagedPaintDevice *m_device;
    QPainter *m_painter;
};
