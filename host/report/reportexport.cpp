/*
 * Sends a report document to a printer or writes it as a PDF, a spreadsheet or a CSV file.
 * Printing and PDF hand the pages to the renderer, while the other two walk the rows themselves
 * and take numbers and texts from the document. Each file is built under a temporary name and
 * takes the target's place as the last step, so a cancelled export leaves an existing file
 * untouched. The functions write to *error without testing the pointer, so callers must pass a
 * valid one.
 */
#include "reportexport.h"

#include "reportpdfwriter.h"
#include "reportrenderer.h"

#include <formats.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QSaveFile>
#include <QTemporaryFile>

#include <xlsxwriter.h>

#include <cmath>

namespace {

// Progress every this many rows while writing a spreadsheet.
constexpr qsizetype progressStep = 2000;

// True means go on. The callback is reached only at multiples of the step: rows 1 to 1999 pass
// without a call, row 2000 asks. Without a callback nothing can cancel.
bool tick(const TReportProgress &progress, qsizetype done, qsizetype total)
{
    return !progress || done % progressStep != 0 || progress(done, total);
}

QString cannotWrite(const QString &path, const QString &why)
{
    return QStringLiteral("Não foi possível gravar o arquivo %1: %2.")
        .arg(QDir::toNativeSeparators(path), why);
}

// Page numbers start at 1, and the defaults cover the whole report.
TReportResult paint(const TReportDocument &doc, QPagedPaintDevice *device,
                    const TReportProgress &progress, QString *error, int first = 1,
                    int last = INT_MAX)
{
    QPainter painter;
    if (!painter.begin(device)) {
        *error = QStringLiteral("Não foi possível iniciar a impressão do relatório.");
        return TReportResult::Failed;
    }
    const TReportResult result
        = TReportRenderer(doc).render(device, &painter, first, last, progress);
    // Ends the drawing on the device before the result is handed back.
    painter.end();
    return result;
}

// Text of a cell in a file: words for codes, the date in dd/MM/yyyy.
QString plainText(const TReportDocument &doc, qsizetype r, const TReportColumn &c)
{
    return doc.cellText(r, c);
}

} // namespace

// Must run before painting starts on the device. TReportJob and pdf() both use it, so printout and
// PDF start from the same A4 page and 12 mm margins.
void TReportExport::setUpPage(const TReportDocument &doc, QPagedPaintDevice *device)
{
    device->setPageLayout(
        QPageLayout(QPageSize(QPageSize::A4),
                    doc.layout().landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                    QMarginsF(12, 12, 12, 12), QPageLayout::Millimeter));
}

TReportResult TReportExport::print(const TReportDocument &doc, QPrinter *printer,
                                   const TReportProgress &progress, QString *error)
{
    int first = 1, last = INT_MAX;
    // A page number of 0 means not set: from 3 to 0 prints page 3 up to the last, and from 0
    // leaves the range out of account.
    if (printer->printRange() == QPrinter::PageRange && printer->fromPage() > 0) {
        first = printer->fromPage();
        last = printer->toPage() > 0 ? printer->toPage() : INT_MAX;
    }
    return paint(doc, printer, progress, error, first, last);
}

TReportResult TReportExport::pdf(const TReportDocument &doc, const QString &path,
                                 const TReportProgress &progress, QString *error, int compression)
{
    // Writes to a temporary file that replaces path only in commit(); until then an older file of
    // that name is intact.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = cannotWrite(path, file.errorString());
        return TReportResult::Failed;
    }
    // The pages are laid out for a PDF device, as the printer's PDF would
    // be, and written by a writer of our own: Qt's spends most of the time
    // on each glyph it draws.
    QBuffer nowhere;
    // Serves only as the device the renderer measures against; the drawing itself goes to the page
    // writer below.
    QPdfWriter metrics(&nowhere);
    metrics.setResolution(300);
    setUpPage(doc, &metrics);
    const QPageLayout page = metrics.pageLayout();
    // The drawing area where Qt's own PDF puts it: on whole device pixels.
    const QPointF origin = QPointF(page.paintRectPixels(300).topLeft()) * (72.0 / 300);
    TPdfPageWriter writer(&file, &metrics, { page.fullRectPoints().size(), origin, 300.0 },
                          compression < 0 ? TPdfPageWriter::defaultCompression : compression);
    writer.setCreator(QStringLiteral("MQA"));
    writer.setTitle(doc.layout().title);
    const TReportResult result
        = TReportRenderer(doc).render(&metrics, &writer, 1, INT_MAX, progress);
    // Whatever kept the pages from being completed, the partial file is dropped and the renderer's
    // result passed on.
    if (result != TReportResult::Done) {
        file.cancelWriting();
        return result;
    }
    // finish() has to succeed before commit(), or an incomplete PDF would replace the target.
    if (!writer.finish()) {
        *error = cannotWrite(path, writer.errorString());
        file.cancelWriting();
        return TReportResult::Failed;
    }
    if (!file.commit()) {
        *error = cannotWrite(path, file.errorString());
        return TReportResult::Failed;
    }
    return TReportResult::Done;
}

namespace {

// The lines above the titles of a layout that asks for them: its title, the
// branch and the filter in words, and when and by whom.
QStringList headingLines(const TReportDocument &doc)
{
    // Used by both the spreadsheet and the CSV. The title comes first, which writeTitles() relies
    // on to print it in bold; empty texts are skipped so that no blank line appears.
    if (!doc.layout().sheetHeading)
        return {};
    QStringList lines { doc.layout().title };
    for (const QString &line : { doc.branchText(), doc.filterText(), doc.printedText() })
        if (!line.isEmpty())
            lines << line;
    return lines;
}

// A number mask ("#,###,##0.00", "#####0%") in the spreadsheet's notation:
// its grouping and decimals.
QString spreadsheetNumberFormat(const QString &reportMask)
{
    QString mask = reportMask;
    // A spreadsheet multiplies by 100 under a percent format, so a 35 would show as 3500%.
    // Removing the sign first also keeps it out of the count of decimals.
    mask.remove(u'%');
    const qsizetype dot = mask.indexOf(u'.');
    // "#,###,##0.00" has its point at 9 of 12 characters, which leaves 2 decimals and gives
    // "#,##0.00"; "#####0%" has neither point nor comma and gives "0".
    const int decimals = dot < 0 ? 0 : int(mask.size() - dot - 1);
    QString excel = mask.contains(u',') ? QStringLiteral("#,##0") : QStringLiteral("0");
    if (decimals > 0)
        excel += u'.' + QString(decimals, u'0');
    return excel;
}

// One worksheet of a report: the titles in bold over frozen panes, then a
// row a record, dates and figures as the spreadsheet's own cells.
class SheetWriter
{
public:
    // Keeps references to the document and its columns, so the document must outlive the writer.
    // The sheet and the formats belong to the workbook, which frees them when it closes; nothing
    // here deletes them.
    SheetWriter(lxw_workbook *book, const TReportDocument &doc)
        : m_doc(doc)
        , m_columns(doc.layout().columns)
        , m_sheet(workbook_add_worksheet(book, doc.layout().code.toUtf8().constData()))
        , m_bold(workbook_add_format(book))
        , m_date(workbook_add_format(book))
    {
        format_set_bold(m_bold);
        format_set_num_format(m_date, "dd/mm/yyyy");
        for (const TReportColumn &c : m_columns) {
            lxw_format *f = nullptr;
            if (c.isNumber()) {
                f = workbook_add_format(book);
                format_set_num_format(f, spreadsheetNumberFormat(c.format).toUtf8().constData());
            }
            // Columns that are not numbers get a null entry, so the list can be read by column
            // index.
            m_numberFormats << f;
        }
    }

    // Must run once before the first writeRecord(), which counts its rows from m_top. With four
    // heading lines the titles go to row 4, counted from 0, and record 0 to row 5.
    void writeTitles()
    {
        const QStringList heading = headingLines(m_doc);
        for (int i = 0; i < heading.size(); ++i)
            worksheet_write_string(m_sheet, lxw_row_t(i), 0, heading.at(i).toUtf8().constData(),
                                   i == 0 ? m_bold : nullptr);
        m_top = lxw_row_t(heading.size());
        for (int c = 0; c < m_columns.size(); ++c) {
            worksheet_write_string(m_sheet, m_top, lxw_col_t(c),
                                   m_columns.at(c).title.toUtf8().constData(), m_bold);
            // Widths are scaled and kept between 6 and 60: 10 becomes 16, 2 is raised to 6 and 50
            // is held at 60.
            worksheet_set_column(m_sheet, lxw_col_t(c), lxw_col_t(c),
                                 std::clamp(m_columns.at(c).width * 1.6, 6.0, 60.0), nullptr);
        }
        // Everything down to the titles stays in view while the records scroll.
        worksheet_freeze_panes(m_sheet, m_top + 1, 0);
    }

    // Record r of the document as the sheet row after the titles and r more.
    lxw_error writeRecord(qsizetype r)
    {
        const lxw_row_t row = lxw_row_t(m_top + r + 1);
        lxw_error failure = LXW_NO_ERROR;
        // Stops at the first cell that fails and returns that error.
        for (int c = 0; c < m_columns.size() && failure == LXW_NO_ERROR; ++c) {
            const TReportColumn &col = m_columns.at(c);
            const Variant v = m_doc.value(r, col.field);
            // The cell is not written at all, so it is truly empty in the sheet and not an empty
            // text.
            if (v.isNull())
                continue;
            if (col.isDate()) {
                const double d = v.toDateTime();
                if (d != 0) // the spreadsheet's serial dates count from the same day
                    failure = worksheet_write_number(m_sheet, row, lxw_col_t(c), d, m_date);
            } else if (col.isNumber()) {
                // A value that is no finite number leaves the cell empty.
                if (const auto n = m_doc.cellNumber(r, col))
                    failure = worksheet_write_number(m_sheet, row, lxw_col_t(c), *n,
                                                     m_numberFormats.at(c));
            } else {
                failure = worksheet_write_string(m_sheet, row, lxw_col_t(c),
                                                 plainText(m_doc, r, col).toUtf8().constData(),
                                                 nullptr);
            }
        }
        return failure;
    }

private:
    const TReportDocument &m_doc;
    const QList<TReportColumn> &m_columns;
    lxw_worksheet *m_sheet;
    lxw_format *m_bold;
    lxw_format *m_date;
    QList<lxw_format *> m_numberFormats;
    lxw_row_t m_top = 0; // the titles' row
};

} // namespace

TReportResult TReportExport::xlsx(const TReportDocument &doc, const QString &path,
                                  const TReportProgress &progress, QString *error)
{
    // The library writes the file when the workbook closes; it is written
    // beside the final name first.
    const QFileInfo target(path);
    // Lies in the target's own folder, so the final rename stays within one file system.
    QTemporaryFile part(target.absoluteDir().filePath(QStringLiteral(".XXXXXX.xlsx.part")));
    if (!part.open()) {
        *error = cannotWrite(path, part.errorString());
        return TReportResult::Failed;
    }
    // Closed so that the library can open the file by name. The object still owns it and removes
    // it on the early returns below.
    part.close();
    const QByteArray partName = QFile::encodeName(part.fileName());

    lxw_workbook_options options {};
    // In this mode a finished row cannot be reached again, so rows must be written from top to
    // bottom: heading, titles, then records.
    options.constant_memory = LXW_TRUE; // rows go to disk as they are written
    options.tmpdir = nullptr;
    lxw_workbook *book = workbook_new_opt(partName.constData(), &options);
    if (!book) {
        *error = cannotWrite(path, QStringLiteral("a planilha não pôde ser criada"));
        return TReportResult::Failed;
    }
    SheetWriter sheet(book, doc);
    sheet.writeTitles();
    const qsizetype rows = doc.rowCount();
    // A sheet holds 1,048,576 rows; the report never comes near.
    const qsizetype written = std::min<qsizetype>(rows, LXW_ROW_MAX - 1);
    bool cancelled = false;
    lxw_error failure = LXW_NO_ERROR;
    for (qsizetype r = 0; r < written && failure == LXW_NO_ERROR; ++r) {
        failure = sheet.writeRecord(r);
        // Leaves the loop instead of returning, because the workbook must still be closed.
        if (!tick(progress, r + 1, rows)) {
            cancelled = true;
            break;
        }
    }
    // Runs after a cancel or a failure too, since it also frees the workbook. The sheet writer's
    // pointers are dead from here on.
    const lxw_error closed = workbook_close(book);
    if (cancelled)
        return TReportResult::Cancelled;
    // An error from writing a row is the one reported, ahead of one from closing.
    if (failure != LXW_NO_ERROR || closed != LXW_NO_ERROR) {
        *error = cannotWrite(
            path, QString::fromUtf8(lxw_strerror(failure != LXW_NO_ERROR ? failure : closed)));
        return TReportResult::Failed;
    }
    // The loop reports only full steps: 4500 rows give calls at 2000 and 4000, and this one tells
    // the end. It is also the last point where a cancel leaves the old file in place.
    if (progress && !progress(rows, rows))
        return TReportResult::Cancelled;
    // QFile::rename() does not overwrite, so an existing target has to go first.
    QFile::remove(path);
    if (!QFile::rename(part.fileName(), path)) {
        *error = cannotWrite(path, QStringLiteral("o arquivo não pôde ser posto no lugar"));
        return TReportResult::Failed;
    }
    // The file now bears its final name, so the temporary object has nothing left to remove.
    part.setAutoRemove(false);
    return TReportResult::Done;
}

namespace {

// Quotes only what would break the line apart: a;b becomes "a;b", and a quote inside the text is
// doubled. Other text passes unchanged.
QString csvField(const QString &text)
{
    if (!text.contains(u';') && !text.contains(u'"') && !text.contains(u'\n')
        && !text.contains(u'\r'))
        return text;
    QString quoted = text;
    quoted.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

// A number as a pt_BR spreadsheet reads it: decimal comma, no grouping.
QString csvNumber(double v)
{
    // 1234.5 starts as 1234.5000000000 and ends as 1234,5; 100 loses its zeros, then the point.
    // The test for a point keeps the zeros of a whole number from being cut.
    QString s = QString::number(v, 'f', 10);
    if (s.contains(u'.')) {
        while (s.endsWith(u'0'))
            s.chop(1);
        if (s.endsWith(u'.'))
            s.chop(1);
    }
    // A tiny negative value such as -0.00000000001 rounds to -0 at ten places; it is written as
    // plain 0.
    if (s == u"-0")
        s = QStringLiteral("0");
    return s.replace(u'.', u',');
}

} // namespace

TReportResult TReportExport::csv(const TReportDocument &doc, const QString &path,
                                 const TReportProgress &progress, QString *error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = cannotWrite(path, file.errorString());
        return TReportResult::Failed;
    }
    const QList<TReportColumn> &columns = doc.layout().columns;
    QStringList line;
    QByteArray out("\xEF\xBB\xBF"); // lets spreadsheets know it is UTF-8
    for (const QString &heading : headingLines(doc))
        out += csvField(heading).toUtf8() + "\r\n";
    for (const TReportColumn &c : columns)
        line << csvField(c.title);
    out += line.join(u';').toUtf8() + "\r\n";
    const qsizetype rows = doc.rowCount();
    for (qsizetype r = 0; r < rows; ++r) {
        line.clear();
        for (const TReportColumn &c : columns) {
            if (c.isNumber()) {
                const auto n = doc.cellNumber(r, c);
                // Needs no quoting: the decimal comma cannot be taken for the semicolon between
                // fields. A missing number leaves the field empty but keeps its place.
                line << (n ? csvNumber(*n) : QString());
            } else {
                line << csvField(plainText(doc, r, c));
            }
        }
        out += line.join(u';').toUtf8() + "\r\n";
        // Text is gathered up to about 1 MiB, which spares a write for each row while keeping
        // memory bounded.
        if (out.size() > 1 << 20) {
            // A short write only ends the loop; QSaveFile remembers the error, so commit() below
            // fails and the target is not replaced.
            if (file.write(out) != out.size())
                break;
            out.clear();
        }
        if (!tick(progress, r + 1, rows)) {
            file.cancelWriting();
            return TReportResult::Cancelled;
        }
    }
    // Writes what is left since the last full block, or the whole file when it is small.
    file.write(out);
    if (!file.commit()) {
        *error = cannotWrite(path, file.errorString());
        return TReportResult::Failed;
    }
    return TReportResult::Done;
}
