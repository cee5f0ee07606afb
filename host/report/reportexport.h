#pragma once

#include "hostreport_global.h"
#include "reportdocument.h"

class QPagedPaintDevice;
class QPrinter;

// A report's pages on a printer or in a PDF file, and its rows in a
// spreadsheet (XLSX, with number and date cells) or a CSV file (UTF-8, ';'
// between fields, decimal comma). A file is written beside its final name
// and only put in place when complete; a failed or cancelled export leaves
// no file behind. *error gets a Portuguese reason on Failed.
namespace TReportExport {

HOSTREPORT_EXPORT TReportResult print(const TReportDocument &doc, QPrinter *printer,
                                      const TReportProgress &progress, QString *error);
// compression: the deflate level, 0-9; -1 the one the files are written with.
HOSTREPORT_EXPORT TReportResult pdf(const TReportDocument &doc, const QString &path,
                                    const TReportProgress &progress, QString *error,
                                    int compression = -1);
HOSTREPORT_EXPORT TReportResult xlsx(const TReportDocument &doc, const QString &path,
                                     const TReportProgress &progress, QString *error);
HOSTREPORT_EXPORT TReportResult csv(const TReportDocument &doc, const QString &path,
                                    const TReportProgress &progress, QString *error);

// The page size and orientation of the layout on a device (A4).
HOSTREPORT_EXPORT void setUpPage(const TReportDocument &doc, QPagedPaintDevice *device);

} // namespace TReportExport
