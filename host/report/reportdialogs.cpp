/*
 * Shows the preview, print and save-file dialogs and turns their outcome into a number. The kind
 * picks the dialog, and the subject carries data both ways: a job paints its document and keeps
 * the last result and error, while a file request supplies the texts and receives the chosen path.
 * A null subject, or one of the wrong type, gives 0 before a dialog is shown.
 */
#include "reportdialogs.h"

#include "reportexport.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>

// The document is kept by reference, so it must outlive the job.
TReportJob::TReportJob(const TReportDocument &document, TReportProgress progress, QObject *parent)
    : QObject(parent)
    , m_document(document)
    , m_progress(std::move(progress))
{ }

void TReportJob::setUpPrinter(QPrinter *printer) const
{
    TReportExport::setUpPage(m_document, printer);
    printer->setDocName(m_document.layout().title);
}

TReportResult TReportJob::print(QPrinter *printer)
{
    // The preview can ask for its pages several times, so the error of an earlier run is cleared
    // first.
    m_error.clear();
    m_result = TReportExport::print(m_document, printer, m_progress, &m_error);
    return m_result;
}

int runReportDialog(QWidget *parent, const QString &kind, QObject *subject)
{
    if (kind == QLatin1String(TReportDialogKind::preview)) {
        auto *job = qobject_cast<TReportJob *>(subject);
        if (!job)
            return 0;
        QPrinter printer(QPrinter::HighResolution);
        job->setUpPrinter(&printer);
        QPrintPreviewDialog dialog(&printer, parent);
        dialog.setWindowTitle(QStringLiteral("Visualizar - ") + job->document().layout().title);
        QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, job, &TReportJob::print);
        dialog.setWindowState(Qt::WindowMaximized);
        return dialog.exec() == QDialog::Accepted ? 1 : 2;
    }
    if (kind == QLatin1String(TReportDialogKind::print)) {
        auto *job = qobject_cast<TReportJob *>(subject);
        if (!job)
            return 0;
        QPrinter printer(QPrinter::HighResolution);
        job->setUpPrinter(&printer);
        QPrintDialog dialog(&printer, parent);
        dialog.setWindowTitle(QStringLiteral("Imprimir - ") + job->document().layout().title);
        dialog.setOption(QAbstractPrintDialog::PrintPageRange);
        if (dialog.exec() != QDialog::Accepted)
            return 2;
        // The 1 returned next tells that the person accepted, not that the printing worked; that
        // outcome is in lastResult() and lastError().
        job->print(&printer);
        return 1;
    }
    if (kind == QLatin1String(TReportDialogKind::saveFile)) {
        auto *request = qobject_cast<TReportFileRequest *>(subject);
        if (!request)
            return 0;
        QString path = QFileDialog::getSaveFileName(parent, request->title, request->suggestedPath,
                                                    request->filter);
        if (path.isEmpty())
            return 2;
        // With the suffix "pdf", "vendas" becomes "vendas.pdf", while "vendas.txt" stays as it is.
        if (!request->suffix.isEmpty() && QFileInfo(path).suffix().isEmpty())
            path += u'.' + request->suffix;
        request->chosenPath = path;
        return 1;
    }
    return 0;
}
