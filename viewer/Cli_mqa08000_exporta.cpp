// The project list as shown, to a spreadsheet or a CSV file: the visible
// columns in the screen's order, the rows in its sort, the confirmed filter
// in words above them, through the report engine's exporters.

#include "Cli_mqa08000.h"
#include "Cli_mqa08000_p.h"

#include <busyanimation.h>
#include <dataset.h>
#include <dbgrid.h>
#include <edits.h>
#include <errors.h>
#include <netsession.h>
#include <listfilter.h>
#include <personseam.h>
#include <reportdialogs.h>
#include <reportdocument.h>
#include <reportexport.h>

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace Cli_mqa08000 {

namespace {

    // The timeline's words travel under a name of their own: its slot's
    // field holds a figure the list never shows.
    const QString timelineColumn = QStringLiteral("CRONOGRAMA");

    const QString caption = QStringLiteral("Exportar lista");

} // namespace

std::unique_ptr<TReportDocument> TfrmVisualizaProjeto::listDocument() const
{
    TReportLayout layout;
    layout.code = QStringLiteral("MQA080");
    layout.fileName = QStringLiteral("lista");
    layout.name = layout.title = QStringLiteral("Análise Crítica de Projeto - lista de projetos");
    layout.sheetHeading = true;
    layout.filter = ListFilter::items();
    layout.totalLabel.clear();

    auto rows = std::make_shared<DataPacket>();
    struct Source
    {
        const TColumn *column;
        TField *field; // nullptr for the timeline
    };
    QList<Source> sources;
    for (int c = 0; c < dbgPadrao->columnCount(); ++c) {
        const TColumn *column = dbgPadrao->columnAt(c);
        TField *field = column->Field();
        if (!field)
            continue;
        TReportColumn col;
        col.title = column->Title();
        col.width = qMax(4.0, column->Width() / 7.0);
        if (column->Describe) {
            col.field = timelineColumn;
            rows->fields.append({ col.field, FieldKind::String, 0 });
            sources.append({ column, nullptr });
            layout.columns.append(col);
            continue;
        }
        col.field = field->FieldName();
        switch (field->Kind()) {
        case FieldKind::DateTime:
            col.format = QStringLiteral("date");
            col.align = TReportColumn::Align::Center;
            break;
        case FieldKind::Float:
        case FieldKind::Integer:
            // The stored figure: a cost of 130 % is 130 here, where the
            // screen paints the 30 over the budget in red.
            col.format = field->DisplayFormat().isEmpty() ? QStringLiteral("#,###,##0.00")
                                                          : field->DisplayFormat();
            col.align = TReportColumn::Align::Right;
            break;
        default:
            col.format = QStringLiteral("text");
            break;
        }
        if (field == cdsProjetoIDSITPROJETO)
            col.values = { { QStringLiteral("A"), QStringLiteral("Em Andamento") },
                           { QStringLiteral("P"), QStringLiteral("Em Planejamento") },
                           { QStringLiteral("C"), QStringLiteral("Concluído") },
                           { QStringLiteral("S"), QStringLiteral("Suspenso") },
                           { QStringLiteral("E"), QStringLiteral("Cancelado") } };
        rows->fields.append({ col.field, field->Kind(), field->Size() });
        sources.append({ column, field });
        layout.columns.append(col);
    }

    const int count = cdsProjeto->Active() ? cdsProjeto->rowCount() : 0;
    rows->rows.reserve(size_t(count));
    for (int r = 0; r < count; ++r) {
        const TDataSet::ReadRowScope scope(cdsProjeto, r);
        PacketRow row;
        row.reserve(size_t(sources.size()));
        for (const Source &s : std::as_const(sources)) {
            if (!s.field)
                row.push_back(Variant(s.column->Describe()));
            else if (s.field->Kind() == FieldKind::String && s.field != cdsProjetoIDSITPROJETO)
                row.push_back(Variant(s.field->DisplayText())); // the screen's words
            else
                row.push_back(s.field->Value());
        }
        rows->rows.push_back(std::move(row));
    }
    const QString branch = edtFilial->text().trimmed().isEmpty()
        ? medFilial->text()
        : medFilial->text() + QStringLiteral(" - ") + edtFilial->text().trimmed();
    return std::make_unique<TReportDocument>(
        layout, std::shared_ptr<const DataPacket>(std::move(rows)),
        ListFilter::params(branch, medGrupProj->text()), Operador(), QDateTime::currentDateTime());
}

void TfrmVisualizaProjeto::mnuExportarClick(QObject *)
{
    TPersonSeam *person = personSeam();
    if (!person)
        throw Exception(QStringLiteral("Nenhum serviço de diálogo instalado."));
    if (!cdsProjeto->Active() || cdsProjeto->IsEmpty()) {
        person->messageBox(this, QStringLiteral("Não há projetos listados para exportar."), caption,
                           MB::OK | MB::ICONINFORMATION);
        return;
    }
    TReportFileRequest request;
    request.title = caption;
    request.filter = QStringLiteral("Planilha XLSX (*.xlsx);;Texto CSV (*.csv)");
    request.suffix = QStringLiteral("xlsx");
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::homePath();
    request.suggestedPath = QDir(folder).filePath(QStringLiteral("projetos.xlsx"));
    if (person->runDialog(this, QLatin1String(TReportDialogKind::saveFile), &request) != mrOk
        || request.chosenPath.isEmpty())
        return;
    const bool csv
        = QFileInfo(request.chosenPath).suffix().compare(u"csv", Qt::CaseInsensitive) == 0;
    QString error;
    TReportResult result;
    {
        TBusyGuard busy(saConsulta);
        const std::unique_ptr<TReportDocument> doc = listDocument();
        result = csv ? TReportExport::csv(*doc, request.chosenPath, {}, &error)
                     : TReportExport::xlsx(*doc, request.chosenPath, {}, &error);
    }
    if (result == TReportResult::Failed)
        throw Exception(error);
    person->messageBox(this,
                       QStringLiteral("Lista exportada para %1.")
                           .arg(QDir::toNativeSeparators(request.chosenPath)),
                       caption, MB::OK | MB::ICONINFORMATION);
}

} // namespace Cli_mqa08000
