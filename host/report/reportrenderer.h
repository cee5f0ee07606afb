#pragma once

#include "hostreport_global.h"
#include "reportdocument.h"

class QPagedPaintDevice;
class QPainter;
class TReportCanvas;

// Lays a report out on pages of a paged device and paints it page by page:
// a first pass counts the pages (for "Página N de M") without painting, the
// second paints each page and hands it to the device, so no page is kept
// once it is done. Rows are read in place from the document.
class HOSTREPORT_EXPORT TReportRenderer
{
public:
    explicit TReportRenderer(const TReportDocument &document);

    // The pages the report takes on device.
    int pageCount(QPagedPaintDevice *device) const;
    // Paints every page on device through painter (begun on device).
    // progress gets (rows done, rows) after each page; false from it stops.
    TReportResult render(QPagedPaintDevice *device, QPainter *painter,
                         const TReportProgress &progress = {}) const;
    // Paints pages first..last (1-based) only; the others are laid out, not
    // painted (a preview or a print of some pages).
    TReportResult render(QPagedPaintDevice *device, QPainter *painter, int firstPage, int lastPage,
                         const TReportProgress &progress = {}) const;
    // The same, drawn through canvas; device gives the page and the metrics
    // and is not painted on.
    TReportResult render(QPagedPaintDevice *device, TReportCanvas *canvas, int firstPage,
                         int lastPage, const TReportProgress &progress = {}) const;

private:
    const TReportDocument &m_doc;
};
