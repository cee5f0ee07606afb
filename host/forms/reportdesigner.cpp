/*
 * Takes a report from the choice of layout to a preview, a printout or an exported file. Execute
 * shows the layouts found for the report code in a modal window; Run takes one layout, has fetch
 * turn it into a document and hands that to the preview or print dialog or to exportTo. The
 * parameter list belongs to the dialog object and is rebuilt by PrepareParams, so its values and
 * TParam pointers do not outlast the next rebuild. Dialogs go through the person seam, which must
 * be installed first.
 */
#include "reportdesigner.h"

#include "application.h"
#include "busyanimation.h"
#include "form.h"
#include "reportdesignerwindow.h"

#include <errors.h>
#include <netsession.h>
#include <personseam.h>
#include <reportdialogs.h>
#include <reportexport.h>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

TParam *TParams::Add(const QString &name)
{
    // Names match regardless of case, so adding "filial" after "FILIAL" returns the first entry
    // with its value untouched.
    if (TParam *p = FindParam(name))
        return p;
    // Each TParam is allocated on its own, so pointers given out earlier stay valid when the list
    // grows.
    m_params.push_back(std::make_unique<TParam>(name));
    return m_params.back().get();
}

TParam *TParams::FindParam(const QString &name) const
{
    for (const auto &p : m_params) {
        if (p->Name().compare(name, Qt::CaseInsensitive) == 0)
            return p.get();
    }
    return nullptr;
}

TParam *TParams::ParamByName(const QString &name) const
{
    if (TParam *p = FindParam(name))
        return p;
    throw Exception(QStringLiteral("Parâmetro %1 não encontrado.").arg(name));
}

bool ExistParam(const TParams *params, const QString &name)
{
    return params && params->FindParam(name);
}

TReportDesignerDialog::TReportDesignerDialog(QObject *parent)
    : QObject(parent)
{ }

TReportDesignerDialog::~TReportDesignerDialog() = default;

bool TReportDesignerDialog::GetQueryParams()
{
    // The counter belongs to the whole application and may already be above zero, so the test is
    // whether it changed: 3 before and 4 after gives false. Handlers fill m_params in place and
    // must run before the emit returns, which a queued connection would not do.
    const int failuresBefore = Application()->boundaryFailures();
    Q_EMIT BeforeGetQueryParams(this, &m_params);
    return Application()->boundaryFailures() == failuresBefore;
}

bool TReportDesignerDialog::PrepareParams(const TReportLayout &layout)
{
    // Clearing drops the previous run's values and invalidates TParam pointers taken from it. The
    // layout's parameters are added blank before the signal goes out, so that handlers can find
    // them with ParamByName.
    m_params.Clear();
    for (const QString &name : layout.parameters)
        m_params.Add(name)->setAsString(QString());
    return GetQueryParams();
}

QHash<QString, QString> TReportDesignerDialog::ParamValues() const
{
    QHash<QString, QString> values;
    for (int i = 0; i < m_params.Count(); ++i) {
        const TParam *p = m_params.Items(i);
        // Keys are upper-cased, so a parameter declared as "dtIni" is passed on as "DTINI"; a null
        // value becomes an empty text without asking AsString.
        values.insert(p->Name().toUpper(), p->Value().isNull() ? QString() : p->AsString());
    }
    return values;
}

namespace {

TPersonSeam &seam()
{
    TPersonSeam *s = personSeam();
    if (!s)
        throw Exception(QStringLiteral("Nenhum serviço de diálogo instalado."));
    return *s;
}

const QString caption = QStringLiteral("Relatório");

} // namespace

QList<TReportLayout> TReportDesignerDialog::Layouts(QWidget *parent)
{
    const TReportLayoutList list = TReportLayouts::forCode(m_reportCode);
    // Errors are shown but do not end the call: the layouts that could be read are still returned
    // after the warning.
    if (!list.errors.isEmpty())
        seam().messageBox(parent, list.errors.join(QStringLiteral("\n\n")), caption,
                          MB::OK | MB::ICONWARNING);
    return list.layouts;
}

int TReportDesignerDialog::Execute(QWidget *parent)
{
    const QList<TReportLayout> layouts = Layouts(parent);
    if (layouts.isEmpty())
        throw Exception(QStringLiteral("Não há layouts para o relatório %1. Verifique a pasta de "
                                       "relatórios nas configurações.")
                            .arg(m_reportCode));
    TReportDesignerWindow window(this, layouts, parent);
    return seam().showModal(&window);
}

std::unique_ptr<TReportDocument> TReportDesignerDialog::fetch(const TReportLayout &layout,
                                                              QWidget *parent)
{
    if (!m_source)
        throw Exception(QStringLiteral("O relatório %1 não tem de onde ler os dados. "
                                       "Avise o suporte do sistema.")
                            .arg(m_reportCode));
    // Rows offered by the screen come as a ready document, so no parameters are gathered and no
    // query runs.
    if (layout.screenRows) {
        std::unique_ptr<TReportDocument> doc = m_source->screenDocument(layout);
        if (!doc)
            throw Exception(QStringLiteral("O layout \"%1\" imprime a lista da tela que abriu o "
                                           "relatório, e nenhuma tela a ofereceu.")
                                .arg(layout.name));
        return doc;
    }
    // Null tells Run to stop quietly. A failed parameter handler is the one case for it; a missing
    // source or screen list throws.
    if (!PrepareParams(layout))
        return nullptr;
    std::shared_ptr<const DataPacket> rows, chartRows;
    {
        // The inner block ends the busy animation before the document is built, and also when a
        // query throws.
        TBusyGuard busy(saConsulta, parent);
        rows = m_source->rows(layout.query, ParamValues());
        if (!layout.chart.query.isEmpty())
            chartRows = m_source->rows(layout.chart.query, ParamValues());
    }
    auto doc = std::make_unique<TReportDocument>(layout, std::move(rows), ParamValues(), Operador(),
                                                 QDateTime::currentDateTime());
    if (chartRows)
        doc->setChartRows(std::move(chartRows));
    return doc;
}

void TReportDesignerDialog::Run(const TReportLayout &layout, Action action, QWidget *parent)
{
    const std::unique_ptr<TReportDocument> doc = fetch(layout, parent);
    if (!doc)
        return;
    if (doc->rowCount() == 0) {
        seam().messageBox(parent,
                          layout.screenRows
                              ? QStringLiteral("A lista da tela está vazia: não há o que imprimir.")
                              : QStringLiteral("Nenhum registro atende às escolhas do relatório."),
                          caption, MB::OK | MB::ICONINFORMATION);
        return;
    }
    if (action == Action::Preview || action == Action::Print) {
        TReportJob job(
            *doc, TReportProgressWindow::factory(parent, QStringLiteral("Montando as páginas...")));
        seam().runDialog(parent,
                         QLatin1String(action == Action::Preview ? TReportDialogKind::preview
                                                                 : TReportDialogKind::print),
                         &job);
        // The dialog leaves its outcome in the job, so a failure is raised here, after runDialog
        // has returned; other results end without a message.
        if (job.lastResult() == TReportResult::Failed)
            throw Exception(job.lastError());
        return;
    }
    exportTo(*doc, action, parent);
}

void TReportDesignerDialog::exportTo(const TReportDocument &doc, Action action, QWidget *parent)
{
    struct Kind
    {
        const char *title, *filter, *suffix;
    };
    // An action other than Pdf and Xlsx falls to CSV; Run has already dealt with Preview and
    // Print.
    const Kind kind = action == Action::Pdf
        ? Kind { "Exportar para PDF", "Documento PDF (*.pdf)", "pdf" }
        : action == Action::Xlsx
        ? Kind { "Exportar para planilha", "Planilha XLSX (*.xlsx)", "xlsx" }
        : Kind { "Exportar para CSV", "Texto CSV (*.csv)", "csv" };
    TReportFileRequest request;
    request.title = QString::fromUtf8(kind.title);
    request.filter = QString::fromUtf8(kind.filter);
    request.suffix = QString::fromLatin1(kind.suffix);
    // Code "R10" and layout file "vendas.mensal.xml" exported to PDF suggest "R10
    // vendas.mensal.pdf", since completeBaseName drops just the last suffix.
    QString base = doc.layout().code + u' ' + QFileInfo(doc.layout().fileName).completeBaseName();
    // The file dialog starts in the working folder when its folder is
    // missing, which is no place for a person's files.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::homePath();
    request.suggestedPath = QDir(folder).filePath(base + u'.' + request.suffix);
    if (seam().runDialog(parent, QLatin1String(TReportDialogKind::saveFile), &request) != mrOk
        || request.chosenPath.isEmpty())
        return;
    QString error;
    TReportResult result;
    {
        // Closed before the message that follows.
        TReportProgressWindow progress(
            parent, QStringLiteral("Gravando %1...").arg(QFileInfo(request.chosenPath).fileName()));
        result = action == Action::Pdf
            ? TReportExport::pdf(doc, request.chosenPath, progress.callback(), &error)
            : action == Action::Xlsx
            ? TReportExport::xlsx(doc, request.chosenPath, progress.callback(), &error)
            : TReportExport::csv(doc, request.chosenPath, progress.callback(), &error);
    }
    // A result that is neither Failed nor Done returns with no message.
    if (result == TReportResult::Failed)
        throw Exception(error);
    if (result == TReportResult::Done)
        seam().messageBox(parent,
                          QStringLiteral("Relatório gravado em %1.")
                              .arg(QDir::toNativeSeparators(request.chosenPath)),
                          caption, MB::OK | MB::ICONINFORMATION);
}
