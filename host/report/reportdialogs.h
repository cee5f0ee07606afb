#pragma once

#include "hostreport_global.h"
#include "reportdocument.h"

#include <QObject>
#include <QString>

class QPrinter;
class QWidget;

// The report dialogs that wait for the person. They are shown through the
// person seam's runDialog(parent, kind, subject) with these kinds, so tests
// answer them; runReportDialog is what the running program shows.
namespace TReportDialogKind {
inline constexpr const char *preview = "reportPreview"; // subject: TReportJob
inline constexpr const char *print = "reportPrint"; // subject: TReportJob
inline constexpr const char *saveFile = "reportSaveFile"; // subject: TReportFileRequest
} // namespace TReportDialogKind

// A rendered report for the preview and print dialogs.
class HOSTREPORT_EXPORT TReportJob : public QObject
{
    Q_OBJECT
public:
    TReportJob(const TReportDocument &document, TReportProgressFactory newProgress,
               QObject *parent = nullptr);
    const TReportDocument &document() const { return m_document; }
    // Sets up the printer's page for the layout (before its dialog shows).
    void setUpPrinter(QPrinter *printer) const;
    // Paints the report on printer (the preview's pages or the printout),
    // with a progress of its own.
    TReportResult print(QPrinter *printer);
    TReportResult lastResult() const { return m_result; }
    QString lastError() const { return m_error; }

private:
    const TReportDocument &m_document;
    TReportProgressFactory m_newProgress;
    TReportResult m_result = TReportResult::Done;
    QString m_error;
};

// The choice of a file to export to; the dialog fills chosenPath.
class HOSTREPORT_EXPORT TReportFileRequest : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    QString title; // "Exportar para PDF"
    QString filter; // "PDF (*.pdf)"
    QString suffix; // "pdf": added when the person typed none
    QString suggestedPath;
    QString chosenPath;
};

// The INI file the preview keeps its size in between showings; by default
// relatorio.ini in the user's configuration folder.
HOSTREPORT_EXPORT QString reportSettingsFile();
HOSTREPORT_EXPORT void setReportSettingsFile(const QString &path);

// The program's own dialogs: Qt's print preview (zoom, pages; it opens at
// its last size, at first nearly the whole screen and maximised), the
// system's print dialog, the file dialog. Returns 1 when the person went on, 2 when
// cancelled, 0 for a kind that is not a report dialog.
HOSTREPORT_EXPORT int runReportDialog(QWidget *parent, const QString &kind, QObject *subject);
