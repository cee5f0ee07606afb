// The viewer's indicators page: effort and cost against plan, the quality
// figures of each baseline, and the earned-value forecast.

#include "Cli_mqa08000.h"
#include "Cli_mqa08000_p.h"

#include <anacritproj.h>
#include <busyanimation.h>
#include <checkresult.h>
#include <containers.h>
#include <dataset.h>
#include <dbgrid.h>
#include <edits.h>
#include <errors.h>
#include <forecastband.h>
#include <messages.h>
#include <routines.h>
#include <screenparts.h>
#include <variant.h>

namespace Cli_mqa08000 {

using namespace Detail;

namespace {

    // Loads and paints the effort, baseline and forecast grids for the project selected in the
    // list. bindIndicadores attaches the sources and keeps the fields, layoutIndicadores finds the
    // controls, and both must have run before CarregaIndicadores. One server reply brings effort
    // and baselines together; the cost cells are then worked out from the list's own fields and
    // written over the effort row. The forecast is asked for last, in a call of its own. The draw
    // handlers repaint just the percentage and index cells and return early for the others.
    bool isIndexColumn(QStringView name)
    {
        return name == u"CPI" || name == u"SPI" || name == u"CPIHR" || name == u"SPIHR";
    }

} // namespace

void TfrmVisualizaProjeto::bindIndicadores()
{
    dtsdbgEsforPla = ScreenParts::makeSource(this, "dtsdbgEsforPla", cdsdbgEsforPla);
    dtsdbgPatch = ScreenParts::makeSource(this, "dtsdbgPatch", cdsdbgPatch);
    cdsdbgEsforPlaCUSTOREAL = cdsdbgEsforPla->FieldByName(QStringLiteral("CUSTOREAL"));
    cdsdbgEsforPlaCUSTOPLANEJADO = cdsdbgEsforPla->FieldByName(QStringLiteral("CUSTOPLANEJADO"));
    cdsdbgEsforPlaPERCENTUALCUS = cdsdbgEsforPla->FieldByName(QStringLiteral("PERCENTUALCUS"));
    // Only the text of STATUS is replaced; the stored code stays in the field as the server sent
    // it.
    cdsdbgPatch->FieldByName(QStringLiteral("STATUS"))->OnGetText
        = [this](TField *f, QString &text, bool display) {
              cdsdbgPatchSTATUSGetText(f, text, display);
          };

    // The fields are declared here, not taken from a reply, so the set can also be opened empty
    // when no project is selected.
    cdsPrevisao = new TClientDataSet(this);
    cdsPrevisao->setObjectName(QStringLiteral("cdsPrevisao"));
    AnCritProj::DeclareFields(cdsPrevisao, AnCritProj::CamposPrevisao());
    dtsPrevisao = ScreenParts::makeSource(this, "dtsPrevisao", cdsPrevisao);
    // The band lives with the baselines: entering the header closes them.
    cdsdbgPatch->AfterClose = [this](TDataSet *) { cdsPrevisao->Close(); };
}

void TfrmVisualizaProjeto::layoutIndicadores()
{
    panDbgEsforcoPlan = component<TPanel>(QStringLiteral("panDbgEsforcoPlan"));
    scbEsforPla = component<TScrollBox>(QStringLiteral("scbEsforPla"));
    dbgEsforPla = component<TDBGrid>(QStringLiteral("dbgEsforPla"));
    panDgbPatch = component<TPanel>(QStringLiteral("panDgbPatch"));
    scbPatch = component<TScrollBox>(QStringLiteral("scbPatch"));
    dbgPatch = component<TDBGrid>(QStringLiteral("dbgPatch"));
    panPrevisao = component<TPanel>(QStringLiteral("panPrevisao"));
    lblPrevisao = component<TLabel>(QStringLiteral("lblPrevisao"));
    dbgPrevisao = component<TDBGrid>(QStringLiteral("dbgPrevisao"));
    // Set once here; the other two grids become read-only at the end of CarregaIndicadores.
    dbgPrevisao->setReadOnly(true);
}

void TfrmVisualizaProjeto::CarregaIndicadores()
{
    Repaint();
    // The return also skips the cost edit below, which reads the list's current project.
    if (!hasProject()) {
        // Nothing to ask for: empty tables, not the server's "not found".
        cdsdbgEsforPla->CreateDataSet();
        cdsdbgPatch->CreateDataSet();
        cdsPrevisao->CreateDataSet();
        return;
    }
    {
        // The effort grid is repainted once, after the load; also when it fails.
        cdsdbgEsforPla->DisableControls();
        // Declared before the busy guard, so it is destroyed after it: the controls come back once
        // the busy state has ended, and also when the reply is refused.
        const auto resume = qScopeGuard([this] { cdsdbgEsforPla->EnableControls(); });
        TBusyGuard busy(saConsulta);
        const Variant reply = CheckResultServ(
            callServer(AnCritProj::Method::GetIndicadores,
                       AnCritProj::ArgsGetIndicadores(cdsProjetoCDFILIAL->AsString(),
                                                      cdsProjetoCDPROJETO->AsString())),
            true, 0);
        const VariantArray &elements = reply.toArray();
        // The packets are picked by position, so a reply of any other length is refused before
        // either table receives data.
        if (!reply.isArray() || elements.size() != AnCritProj::IndicadoresElement::Count)
            throw Exception(QStringLiteral("O servidor respondeu aos indicadores de forma "
                                           "inesperada. Atualize a página ou avise o suporte."));
        const Variant &esforco = elements.at(AnCritProj::IndicadoresElement::EsforPla);
        const Variant &patch = elements.at(AnCritProj::IndicadoresElement::Patch);
        // Each packet is tested by itself: a null one is not loaded, and the other still is.
        if (!esforco.isNull())
            cdsdbgEsforPla->SetData(esforco);
        if (!patch.isNull())
            cdsdbgPatch->SetData(patch);
    }

    // The costs are the project's, as the list shows them; a table without
    // rows gets one through the edit.
    cdsdbgEsforPla->Edit();
    try {
        const double real = cdsProjetoCUSTOREAL->AsFloat();
        const double planejado = cdsProjetoCUSTOPLANEJADO->AsFloat();
        cdsdbgEsforPlaCUSTOREAL->setAsFloat(RoundDec(real, 2));
        cdsdbgEsforPlaCUSTOPLANEJADO->setAsFloat(RoundDec(planejado, 2));
        // The ratio uses the unrounded costs: 1300 real against 1000 planned gives 130. Without a
        // plan there is nothing to divide by, so a real cost counts as 100 and none as 0. That
        // test reads the field just rounded, so 0.004 counts as no cost.
        if (planejado != 0)
            cdsdbgEsforPlaPERCENTUALCUS->setAsFloat(RoundDec(real / planejado * 100, 2));
        else
            cdsdbgEsforPlaPERCENTUALCUS->setAsFloat(cdsdbgEsforPlaCUSTOREAL->AsFloat() != 0 ? 100
                                                                                            : 0);
        cdsdbgEsforPla->Post();
    } catch (...) {
        // Left in edit, the table would refuse the next load.
        cdsdbgEsforPla->Cancel();
        // Thrown on so the caller learns of the failure; the forecast is then not requested.
        throw;
    }
    dbgEsforPla->setReadOnly(true);
    dbgPatch->setReadOnly(true);
    CarregaPrevisao();
}

// After the two tables, so a server without forecasts still shows them
// before its refusal reaches the person.
void TfrmVisualizaProjeto::CarregaPrevisao()
{
    TBusyGuard busy(saConsulta);
    const Variant reply
        = CheckResultServ(callServer(AnCritProj::Method::GetPrevisao,
                                     AnCritProj::ArgsGetPrevisao(cdsProjetoCDFILIAL->AsString(),
                                                                 cdsProjetoCDPROJETO->AsString())),
                          true, 0);
    // This reply is the table itself, not an array of tables as for the indicators, so it is
    // checked as one packet and loaded whole.
    if (!reply.isPacket())
        throw Exception(QStringLiteral("O servidor respondeu à previsão de forma inesperada. "
                                       "Atualize a página ou avise o suporte."));
    cdsPrevisao->SetData(reply);
}

void TfrmVisualizaProjeto::dbgPrevisaoDrawColumnCell(QObject *Sender, const QRect &Rect, int,
                                                     TColumn *Column, int State)
{
    const auto [canvas, field] = cellTarget(Sender, Column);
    if (!canvas || !field || field->IsNull() || !isIndexColumn(Column->FieldName()))
        return;
    // The shell's settings: red below one limit, green from the other.
    const TForecastBand &limits = TForecastBand::current();
    const double v = field->AsFloat();
    const bool selected = State & gdSelected;
    const QColor normal = selected ? clHighlightText.color() : clBlack;
    canvas->FillRect(Rect);
    canvas->Brush.Color = selected ? clHighlight.color() : clInfoBk.color();
    // Red is tested first and excludes its limit, green includes its own. With limits of 0.8 and
    // 1.0, an index of 0.75 is red, 0.8 and 0.9 keep the normal ink and 1.0 is green. The two
    // colours also apply in a selected row; only the normal ink changes there.
    canvas->Font.Color = v < limits.red ? QColor(clRed) : v >= limits.green ? clGreen : normal;
    const QString text = field->DisplayText();
    // Right-aligned with 4 pixels to spare: in a cell at x 100, 60 wide, a text of 30 starts at
    // 126.
    canvas->TextRect(Rect, Rect.x() + Rect.width() - (canvas->TextWidth(text) + 4), Rect.y() + 3,
                     text);
}

void TfrmVisualizaProjeto::dbgEsforPlaDrawColumnCell(QObject *Sender, const QRect &Rect, int,
                                                     TColumn *Column, int)
{
    const auto [canvas, field] = cellTarget(Sender, Column);
    if (!canvas || !field)
        return;
    const QString name = Column->FieldName();
    // The tooltip background in the selected row too.
    if (name == u"PERCENTUALESF" || name == u"PERCENTUALCUS")
        paintPercentCell(canvas, Rect, field, clInfoBk.color(), percentInk(field->AsFloat()));
}

void TfrmVisualizaProjeto::cdsdbgPatchSTATUSGetText(TField *Sender, QString &Text, bool)
{
    // Any value but "U", an empty one included, shows the message for "N".
    Text = msgPadrao->Msg(Sender->AsString() == u"U" ? QStringLiteral("U") : QStringLiteral("N"));
}

} // namespace Cli_mqa08000
