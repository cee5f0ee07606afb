#pragma once

#include "hostreport_global.h"
#include "reportcanvas.h"

#include <QSizeF>

#include <memory>

class QIODevice;
class QPaintDevice;

// Writes a report's pages as PDF straight to a file: each page's content
// stream is compressed and written when the page ends, so memory does not
// grow with the pages; the fonts (the glyphs used, cut from their TrueType
// files, with a map back to their characters so the text can be searched
// and copied), the page tree and the cross-reference table follow at the
// end. Coordinates are pixels of the metrics device inside the margins.
class HOSTREPORT_EXPORT TPdfPageWriter final : public TReportCanvas
{
public:
    struct Page
    {
        QSizeF size; // points
        QPointF origin; // the drawing area's top-left corner, in points from the page's
        double dpi = 72; // the metrics device's pixels per inch
    };

    // The deflate level of the report's files: level 6 takes 40 % longer
    // for a file a third smaller, level 0 writes one five times as large
    // (bench_reportpdf, MQA_BENCH_PDF_LEVELS).
    static constexpr int defaultCompression = 1;

    // metrics: the device the texts of drawText are laid out for; out must
    // stay open until finish().
    TPdfPageWriter(QIODevice *out, QPaintDevice *metrics, const Page &page,
                   int compression = defaultCompression);
    ~TPdfPageWriter() override;

    void setTitle(const QString &title);
    void setCreator(const QString &creator);

    void fillRect(const QRectF &rect, const QColor &colour) override;
    void drawLine(const QPointF &from, const QPointF &to, const QColor &colour,
                  double width) override;
    void drawGlyphRun(const QPointF &origin, const QGlyphRun &run, const QString &text,
                      const QColor &colour) override;
    void drawText(const QRectF &box, int flags, const QString &text, const QFont &font,
                  const QColor &colour) override;
    void newPage() override;

    // Ends the last page and writes the rest of the file; false when a
    // write failed (errorString() says why).
    bool finish();
    QString errorString() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
