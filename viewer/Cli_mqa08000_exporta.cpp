// The project list as shown, to a spreadsheet, a CSV file or the printer:
// the visible columns in the screen's order, the rows in its sort, the
// confirmed filter in words above them, through the report engine.

#include "Cli_mqa08000.h"
#include "Cli_mqa08000_p.h"

#include <Cli_mqa08100.h>
#include <analysisseams.h>

#include <busyanimation.h>
#include <dataset.h>
#include <dbgrid.h>
#include <edits.h>
#include <errors.h>
#include <listfilter.h>
#include <netsession.h>
#include <personseam.h>
#include <reportdialogs.h>
#include <reportdocument.h>
#include <reportexport.h>

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>

namespace Cli_mqa08000 {

namespace {

    // The timeline's words travel under a name of their own: its slot's
    // field holds a figure the list never shows.
    const QString timelineColumn = QStringLiteral("CRONOGRAMA");

    const QString caption = QStringLiteral("Exportar lista");

    // The list's rows for the report engine, read from the table where they
    // stand, in its order: 100,000 projects print without a second copy.
    // A table reloaded or gone meanwhile reads as no rows.
    class ListRows final : public TReportRows
    {
    public:
        struct Source
        {
            TField *field; // nullptr for the timeline
            std::function<QString()> describe;
            bool words; // a text field shown as the screen's words
        };

        ListRows(TClientDataSet *table, QList<PacketField> fields, QList<Source> sources)
            : m_table(table)
            , m_loads(table->contentLoads())
            , m_fields(std::move(fields))
            , m_sources(std::move(sources))
        { }

        QList<PacketField> fields() const override { return m_fields; }
        qsizetype rowCount() const override { return current() ? m_table->rowCount() : 0; }
        Variant value(qsizetype row, int field) const override
        {
            if (!current() || row < 0 || row >= m_table->rowCount() || field < 0
                || field >= m_sources.size())
                return Variant();
            const TDataSet::ReadRowScope scope(m_table, int(row));
            const Source &s = m_sources.at(field);
            if (!s.field)
                return Variant(s.describe());
            return s.words ? Variant(s.field->DisplayText()) : s.field->Value();
        }

    private:
        bool current() const
        {
            return m_table && m_table->Active() && m_table->contentLoads() == m_loads;
        }

        QPointer<TClientDataSet> m_table;
        quint32 m_loads;
        QList<PacketField> m_fields;
        QList<Source> m_sources;
    };

    // The screen's inks of the delay and the ratios, in the report layouts'
    // red and green (the sheets carry no colours).
    QList<TReportColourRule> inkOf(const QString &field)
    {
        using Op = TReportColourRule::Op;
        const QColor red(0xc0, 0x00, 0x00), green(0x00, 0x7a, 0x33);
        if (field == u"PERDTCONC")
            return { { Op::Greater, 0, red } };
        if (field == u"PERCUSTO" || field == u"PERESFORCO")
            return { { Op::Greater, 100, red }, { Op::LessEqual, 100, green } };
        return {};
    }

} // namespace

std::unique_ptr<TReportDocument> TfrmVisualizaProjeto::listDocument() const
{
    TReportLayout layout;
    layout.code = QStringLiteral("MQA080");
    layout.fileName = QStringLiteral("lista");
    layout.name = layout.title = QStringLiteral("Análise Crítica de Projeto - lista de projetos");
    layout.sheetHeading = true;
    return listDocument(layout);
}

std::unique_ptr<TReportDocument> TfrmVisualizaProjeto::listDocument(const TReportLayout &base) const
{
    TReportLayout layout = base;
    layout.filter = ListFilter::items();
    layout.columns.clear();
    layout.groups.clear();
    layout.chart = {};
    layout.totalLabel.clear();

    QList<PacketField> fields;
    QList<ListRows::Source> sources;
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
            fields.append({ col.field, FieldKind::String, 0 });
            sources.append({ nullptr, column->Describe, false });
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
            col.colours = inkOf(field->FieldName());
            // The screen's "%" goes with the stored figure (5.025,00 under a
            // bare "Atraso" would read as days), as the report's own titles do.
            if (!col.colours.isEmpty() && !col.title.endsWith(u'%'))
                col.title += QStringLiteral(" %");
            break;
        default:
            col.format = QStringLiteral("text");
            break;
        }
        if (field == cdsProjetoIDSITPROJETO) {
            // The screen's icon column is too narrow for the words; this share
            // holds "Em Planejamento" beside the list's default columns.
            col.width = qMax(col.width, 14.0);
            col.values = { { QStringLiteral("A"), QStringLiteral("Em Andamento") },
                           { QStringLiteral("P"), QStringLiteral("Em Planejamento") },
                           { QStringLiteral("C"), QStringLiteral("Concluído") },
                           { QStringLiteral("S"), QStringLiteral("Suspenso") },
                           { QStringLiteral("E"), QStringLiteral("Cancelado") } };
        }
        fields.append({ col.field, field->Kind(), field->Size() });
        // The screen's words for texts; the situation's code becomes words
        // through the column's values.
        sources.append(
            { field, {}, field->Kind() == FieldKind::String && field != cdsProjetoIDSITPROJETO });
        layout.columns.append(col);
    }

    const QString branch = edtFilial->text().trimmed().isEmpty()
        ? medFilial->text()
        : medFilial->text() + QStringLiteral(" - ") + edtFilial->text().trimmed();
    return std::make_unique<TReportDocument>(
        layout,
        std::shared_ptr<const TReportRows>(
            std::make_shared<ListRows>(cdsProjeto, std::move(fields), std::move(sources))),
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

void TfrmVisualizaProjeto::mnuImprimirListaClick(QObject *)
{
    TPersonSeam *person = personSeam();
    if (!person)
        throw Exception(QStringLiteral("Nenhum serviço de diálogo instalado."));
    if (!cdsProjeto->Active() || cdsProjeto->IsEmpty()) {
        person->messageBox(this, QStringLiteral("Não há projetos listados para imprimir."),
                           QStringLiteral("Imprimir a lista"), MB::OK | MB::ICONINFORMATION);
        return;
    }
    Cli_mqa08100::ImprimeLista(this);
}

std::unique_ptr<TReportDocument> ListDocument(const TReportLayout &layout)
{
    return ViewerIsOpen() ? frmVisualizaProjeto->listDocument(layout) : nullptr;
}

} // namespace Cli_mqa08000
