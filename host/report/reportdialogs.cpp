/*
 * Shows the preview, print and save dialogs of a report and remembers the preview's geometry in an
 * INI file. runReportDialog() picks the dialog by kind and casts the subject to the object that
 * kind works on. For a preview or a printout the printer's page is set up first; the job then
 * paints on that printer, whenever the preview asks for pages or once after the print dialog is
 * accepted. A subject of the wrong type gives 0, as an unknown kind does.
 */
#include "reportdialogs.h"

#include "reportexport.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>

// Keeps only a reference to document, so the document must outlive the job.
TReportJob::TReportJob(const TReportDocument &document, TReportProgressFactory newProgress,
                       QObject *parent)
    : QObject(parent)
    , m_document(document)
    , m_newProgress(std::move(newProgress))
{ }

void TReportJob::setUpPrinter(QPrinter *printer) const
{
    TReportExport::setUpPage(m_document, printer);
    printer->setDocName(m_document.layout().title);
}

TReportResult TReportJob::print(QPrinter *printer)
{
    // The preview can call this several times, so the text of an earlier failure must not linger.
    m_error.clear();
    const TReportProgress progress = m_newProgress ? m_newProgress() : TReportProgress();
    m_result = TReportExport::print(m_document, printer, progress, &m_error);
    return m_result;
}

namespace {

// A static inside a function exists from its first use, whatever order the program's files are
// initialised in. An empty path stands for the default place.
QString &settingsPath()
{
    static QString path;
    return path;
}

const QString previewGeometryKey = QStringLiteral("Visualizar/geometria");

// The last size, or nearly the whole screen and maximised: a window
// manager maximises it, a bare display still gets a page one can read.
void placePreview(QDialog *dialog, QWidget *parent)
{
    QSettings settings(reportSettingsFile(), QSettings::IniFormat);
    const QByteArray saved = settings.value(previewGeometryKey).toByteArray();
    // restoreGeometry() refuses data it cannot read; the dialog is then placed as on a first
    // showing.
    if (!saved.isEmpty() && dialog->restoreGeometry(saved))
        return;
    QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect room = screen->availableGeometry();
    // A free area of 1000 by 800 gives a centred frame of 920 by 736. It is set before maximising,
    // so it is the size the window returns to.
    QRect frame(QPoint(), room.size() * 0.92);
    frame.moveCenter(room.center());
    dialog->setGeometry(frame);
    dialog->setWindowState(Qt::WindowMaximized);
}

void keepPreviewSize(const QDialog *dialog)
{
    QSettings settings(reportSettingsFile(), QSettings::IniFormat);
    settings.setValue(previewGeometryKey, dialog->saveGeometry());
}

} // namespace

QString reportSettingsFile()
{
    if (!settingsPath().isEmpty())
        return settingsPath();
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation))
        .filePath(QStringLiteral("relatorio.ini"));
}

void setReportSettingsFile(const QString &path)
{
    settingsPath() = path;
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
        // The slot's result is dropped here; it stays readable through lastResult() and
        // lastError().
        QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, job, &TReportJob::print);
        placePreview(&dialog, parent);
        const int result = dialog.exec();
        keepPreviewSize(&dialog);
        return result == QDialog::Accepted ? 1 : 2;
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
        // The 1 below tells only that the person confirmed; how the printing ended is in
        // lastResult().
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
        // With the suffix pdf, vendas becomes vendas.pdf, while vendas.txt stays as typed.
        if (!request->suffix.isEmpty() && QFileInfo(path).suffix().isEmpty())
            path += u'.' + request->suffix;
        request->chosenPath = path;
        return 1;
    }
    return 0;
}
