// The dated analyses on the project list: recording today's, comparing the
// list with a recorded one (the change columns, "novo", and the line of the
// projects that left the list).

#include "Cli_mqa08000.h"
#include "Cli_mqa08000_p.h"

#include <anacritproj.h>
#include <comparison.h>
#include <filterstate.h>

#include <busyanimation.h>
#include <canvas.h>
#include <checkresult.h>
#include <colors.h>
#include <containers.h>
#include <control.h>
#include <dataset.h>
#include <dbgrid.h>
#include <edits.h>
#include <errors.h>
#include <formats.h>
#include <netconnection.h>
#include <personseam.h>
#include <routines.h>

#include <QDateTime>

namespace Cli_mqa08000 {

using namespace Qt::StringLiterals;
using namespace Detail;

namespace {

    // The change columns and their titles, shown while comparing.
    const std::pair<const char16_t *, const char16_t *> changeColumns[] = {
        { u"VARATRASO", u"Δ Atraso" },
        { u"VARCUSTO", u"Δ Custo" },
        { u"VARCPI", u"Δ CPI" },
    };

    // The situations the filter lists, as GetProjeto reads them.
    QStringList listedSituations()
    {
        QStringList codes;
        using namespace Cli_mqa08010;
        for (const QString *s : { &stSit1, &stSit2, &stSit3, &stSit4, &stSit5 }) {
            if (*s == QStringView(AnCritProj::Codigo::Todos)) {
                codes.clear();
                for (const char16_t *code : AnCritProj::Codigo::Situacoes)
                    codes << QString::fromUtf16(code);
                return codes;
            }
            if (!s->isEmpty())
                codes << *s;
        }
        return codes;
    }

    // An invalid date gives an empty string, as QDate::toString does, so callers need no check of
    // their own.
    QString dayText(const QDate &d)
    {
        return d.toString(u"dd/MM/yyyy"_s);
    }

} // namespace

// The label starts hidden and takes no part in the page until loadProjectList() has a comparison
// to report. Each change of its visibility there is followed by alignChildren(), which lays the
// panel out again.
void TfrmVisualizaProjeto::layoutAnalise()
{
    lblComparacao = new TLabel(panDbgPadrao);
    lblComparacao->setObjectName(u"lblComparacao"_s);
    lblComparacao->setAccessibleName(u"Projetos que saíram da lista"_s);
    lblComparacao->setContentsMargins(4, 2, 4, 2);
    lblComparacao->setWordWrap(true);
    lblComparacao->setTextInteractionFlags(Qt::TextSelectableByMouse);
    setAlign(lblComparacao, alBottom);
    lblComparacao->hide();
    alignChildren(panDbgPadrao);
}

// Looks at the grid's columns as they are now, so the answer follows what the operator has chosen
// to show. loadProjectList() uses it to decide whether the second server call is worth its cost.
bool TfrmVisualizaProjeto::forecastShown() const
{
    for (const TColumn *c : dbgPadrao->Columns())
        if (c->Visible() && (c->FieldName() == u"CPI" || c->FieldName() == u"DTPREVCONC"))
            return true;
    return false;
}

// Runs its body once and is never undone: after it, loadProjectList() stays on the path through
// compareAnalyses(), even with no comparison and no forecast column. The table is closed before
// its fields are extended, so the rows on screen are gone until the next load.
void TfrmVisualizaProjeto::ensureAnalysisFields()
{
    if (m_analysisFields)
        return;
    cdsProjeto->Close();
    AnCritProj::AppendFields(cdsProjeto, AnCritProj::CamposComparacao());
    // The text handlers below keep this pointer, so the field has to live as long as they do. It
    // belongs to the same row as the value, which is why reading it inside the handler gives the
    // mark of the row being shown.
    const TField *mark = cdsProjeto->FieldByName(u"IDCOMPARA"_s);
    for (const auto &[name, title] : changeColumns) {
        Q_UNUSED(title);
        cdsProjeto->FieldByName(QString::fromUtf16(name))->OnGetText
            = [mark](TField *field, QString &text, bool) {
                  text = AnCritProj::changeText(field->Value(), mark->Value(), 2);
              };
    }
    m_analysisFields = true;
}

void TfrmVisualizaProjeto::loadProjectList()
{
    const bool comparing = !m_compareWith.isEmpty();
    // Today's analysis of the whole branch costs about as much as the list
    // itself: asked for only when something shown needs it.
    const bool forecast = comparing || forecastShown();
    if (forecast)
        ensureAnalysisFields();
    // Cleared before anything is asked for, so a load that throws midway does not leave the flag
    // claiming forecasts; it is set again only after the new rows are in.
    m_forecastLoaded = false;
    // Without the added fields the server's packet fits the table as it is and needs no merging.
    if (!m_analysisFields) {
        loadReply(cdsProjeto, AnCritProj::Method::GetProjeto,
                  AnCritProj::ArgsGetProjeto(medGrupProj->text()));
        return;
    }
    // The list and the analyses are independent: asked for at once, each
    // read on its own server worker; nothing is taken unless all answered.
    const QString branch = medFilial->text();
    // The order of the calls is the order in which the replies are read below: 0 is the list, 1
    // today's analysis, 2 the one compared with. Comparing implies forecast, so index 2 never
    // shifts to 1.
    QList<TNetCall> calls { { QString::fromLatin1(AnCritProj::Method::GetProjeto),
                              AnCritProj::ArgsGetProjeto(medGrupProj->text()) } };
    if (forecast)
        calls.append({ QString::fromLatin1(AnCritProj::Method::GetAnalise),
                       AnCritProj::ArgsGetAnalise(branch, QString()) });
    if (comparing)
        calls.append({ QString::fromLatin1(AnCritProj::Method::GetAnalise),
                       AnCritProj::ArgsGetAnalise(branch, m_compareWith) });
    QList<Variant> replies = netAnCritProj->AppServer().callAll(calls);
    std::vector<std::shared_ptr<const DataPacket>> packets;
    for (Variant &reply : replies) {
        // Every reply is checked and unpacked before cdsProjeto is touched, so an exception in
        // this loop leaves the rows shown before in place.
        auto packet = CheckResultServ(std::move(reply), true, 0).toPacket();
        if (!packet)
            throw EDatabaseError(u"O servidor respondeu sem a lista esperada."_s);
        packets.push_back(std::move(packet));
    }
    replies.clear();
    const auto list = packets.front();
    const std::shared_ptr<const DataPacket> today = forecast ? packets.at(1) : nullptr;
    const std::shared_ptr<const DataPacket> then = comparing ? packets.at(2) : nullptr;
    // Plain pointers are passed, and a null one stands for an analysis that was not asked for. The
    // shared pointers above keep the packets alive during the call.
    AnCritProj::Comparison c
        = AnCritProj::compareAnalyses(*list, today.get(), then.get(), listedSituations());
    cdsProjeto->SetData(Variant(std::shared_ptr<const DataPacket>(std::move(c.list))));
    m_forecastLoaded = forecast;
    if (!comparing) {
        lblComparacao->hide();
        alignChildren(panDbgPadrao);
        return;
    }
    QStringList gone;
    for (const AnCritProj::GoneProject &p : c.gone)
        gone << p.code + u" - "_s + p.name;
    // The joined names go in last, so a percent sign with a digit inside a project name is not
    // taken for a placeholder. Two projects gone since 2 January 2026 read "Saíram da lista desde
    // 02/01/2026 (2): 10 - A; 20 - B".
    lblComparacao->setText(
        gone.isEmpty() ? u"Nenhum projeto saiu da lista desde %1."_s.arg(dayText(m_compareDate))
                       : u"Saíram da lista desde %1 (%2): %3"_s.arg(dayText(m_compareDate))
                             .arg(gone.size())
                             .arg(gone.join(u"; "_s)));
    lblComparacao->show();
    alignChildren(panDbgPadrao);
}

// The fields must exist before their columns are shown, and the analysis must be stored before
// CarregaProjeto() loads the list with it. An empty analysis takes the same route: the change
// columns are hidden and the list is fetched again without the comparison.
void TfrmVisualizaProjeto::CompararCom(const QString &analysis, const QDate &date)
{
    ensureAnalysisFields();
    m_compareWith = analysis;
    m_compareDate = date;
    for (const auto &[name, title] : changeColumns) {
        const QString field = QString::fromUtf16(name);
        const QString text = QString::fromUtf16(title) + u" desde "_s + dayText(date);
        dbgPadrao->showColumn(field, text, !analysis.isEmpty());
        // The title whole, with room for the sort arrow.
        for (TColumn *c : dbgPadrao->Columns())
            if (c->FieldName() == field)
                c->setWidth(
                    qMax(c->Width(), dbgPadrao->fontMetrics().horizontalAdvance(text) + 28));
    }
    if (analysis.isEmpty())
        lblComparacao->hide();
    CarregaProjeto();
}

void TfrmVisualizaProjeto::mnuCompararClick(QObject *)
{
    const QString branch = medFilial->text();
    TClientDataSet analyses;
    AnCritProj::DeclareFields(&analyses, AnCritProj::CamposAnalises());
    // The date, its projects and indices are what tells them apart.
    for (const QString &name : { u"NRANALISE"_s, u"DTREGISTRO"_s, u"CDOPERADOR"_s })
        analyses.FieldByName(name)->setVisible(false);
    {
        // The inner block ends the guard before either dialog opens, so the wait does not span the
        // person's answer.
        TBusyGuard busy(saConsulta);
        loadReply(&analyses, AnCritProj::Method::GetAnalises, AnCritProj::ArgsGetAnalises(branch));
    }
    if (analyses.IsEmpty()) {
        personSeam()->messageBox(
            this,
            u"A filial %1 ainda não tem análises registradas. Use Operação → Registrar "
            u"análise para registrar a de hoje."_s.arg(branch),
            Caption(), MB::OK | MB::ICONINFORMATION);
        return;
    }
    int row = 0;
    if (!personSeam()->chooseRow(this, u"Comparar com a análise de…"_s, &analyses, &row))
        return;
    // The chosen row counts from zero, so the cursor goes back to the first record before moving,
    // wherever it stood.
    analyses.First();
    analyses.MoveBy(row);
    // The field holds a day count from 30 December 1899, with the time as its fraction: 46024.5 is
    // noon on 2 January 2026, and date() drops the noon.
    const QDate date = OleToDateTime(analyses.FieldByName(u"DTANALISE"_s)->AsFloat()).date();
    CompararCom(analyses.FieldByName(u"NRANALISE"_s)->AsString(), date);
}

// The reply describes the analysis just recorded, and the message takes its number and project
// count from there. An exception from the call skips the message. The list and the comparison in
// progress are left as they are.
void TfrmVisualizaProjeto::mnuRegistrarAnaliseClick(QObject *)
{
    const QString branch = medFilial->text();
    TClientDataSet taken;
    AnCritProj::DeclareFields(&taken, AnCritProj::CamposAnalises());
    {
        TBusyGuard busy(saConsulta);
        loadReply(&taken, AnCritProj::Method::SetAnalise, AnCritProj::ArgsSetAnalise(branch));
    }
    personSeam()->messageBox(this,
                             u"Análise %1 da filial %2 registrada com %3 projeto(s)."_s
                                 .arg(taken.FieldByName(u"NRANALISE"_s)->AsString(), branch)
                                 .arg(taken.FieldByName(u"QTPROJETOS"_s)->AsInteger()),
                             Caption(), MB::OK | MB::ICONINFORMATION);
}

void TfrmVisualizaProjeto::paintChangeCell(TCanvas *canvas, const QRect &rect, TField *field,
                                           bool selected)
{
    if (!field)
        return;
    // The colour comes from the same value and mark as the text made in ensureAnalysisFields(), so
    // the two agree. IDCOMPARA is one of the fields added there, so that method must have run
    // before such a cell is painted.
    const AnCritProj::Change change
        = AnCritProj::changeOf(field->Value(), cdsProjeto->FieldByName(u"IDCOMPARA"_s)->Value());
    canvas->Brush.Color = selected ? clHighlight.color() : clWindow.color();
    canvas->FillRect(rect);
    // Red and green win over the selection colour, so a change stays readable as such on the
    // highlighted row.
    canvas->Font.Color = change == AnCritProj::Change::Worse ? QColor(clRed)
        : change == AnCritProj::Change::Better               ? QColor(clGreen)
        : selected                                           ? clHighlightText.color()
                                                             : clWindowText.color();
    const QString text = field->DisplayText();
    // Right-aligned with a margin of 4 pixels: a cell at 100, 80 wide, with a text of 30 starts it
    // at 146.
    const int x = rect.x() + rect.width() - (canvas->TextWidth(text) + 4);
    canvas->TextRect(rect, x, rect.y() + 3, text);
}

} // namespace Cli_mqa08000
