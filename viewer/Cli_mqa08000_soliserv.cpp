// The viewer's service requests panel, under the project list.

#include "Cli_mqa08000.h"
#include "Cli_mqa08000_p.h"

#include <anacritproj.h>
#include <busyanimation.h>
#include <buttons.h>
#include <containers.h>
#include <dataset.h>
#include <dbgrid.h>
#include <menuitem.h>
#include <pagecontrol.h>

namespace Cli_mqa08000 {

using namespace Detail;

void TfrmVisualizaProjeto::CarregaSoliServ()
{
    TBusyGuard busy(saConsulta);
    loadReply(cdsSoliServ, AnCritProj::Method::GetSoliServ,
              AnCritProj::ArgsGetSoliServ(cdsProjetoCDFILIAL->AsString(),
                                          cdsProjetoCDPROJETO->AsString()));
}

void TfrmVisualizaProjeto::sbtSoliServClick(QObject *)
{
    mnuSoliServ->setCheckedState(sbtSoliServ->Down());
    if (sbtSoliServ->Down())
        CarregaSoliServ();
    // The grid's height is the person's only while the requests are shown:
    // after a failed fetch the grid still fills the page, and that height
    // must not become the one the panel comes back with.
    const bool wasShown = !panSolic->isHidden();
    splSolic->setVisible(mnuSoliServ->Checked());
    panSolic->setVisible(mnuSoliServ->Checked());
    if (mnuSoliServ->Checked()) {
        setAlign(panDbgPadrao, alTop);
        setAlign(panSolic, alClient);
        panDbgPadrao->resize(panDbgPadrao->width(), soliHeightOnPage());
        splSolic->move(splSolic->x(), panDbgPadrao->height());
    } else {
        if (wasShown)
            iHeightSoli = panDbgPadrao->height();
        setAlign(panDbgPadrao, alClient);
        setAlign(panSolic, alNone);
    }
    alignChildren(tshPadrao);
}

int TfrmVisualizaProjeto::soliHeightOnPage() const
{
    // A page that shrank since (a smaller window) still shows both grids.
    const int room = tshPadrao->height() - splSolic->height() - splSolic->MinSize();
    return qMax(qMin(iHeightSoli, room), splSolic->MinSize());
}

void TfrmVisualizaProjeto::mnuSoliServClick(QObject *)
{
    sbtSoliServ->setDown(!sbtSoliServ->Down());
    sbtSoliServClick(sbtSoliServ);
}

void TfrmVisualizaProjeto::cdsSoliServESFPREVGetText(TField *, QString &Text, bool)
{
    Text.clear();
}

void TfrmVisualizaProjeto::cdsSoliServESFREALGetText(TField *, QString &Text, bool)
{
    Text.clear();
}

void TfrmVisualizaProjeto::cdsSoliServPERCUSTOGetText(TField *Sender, QString &Text, bool)
{
    Text = overrunText(Sender);
}

void TfrmVisualizaProjeto::cdsSoliServPERESFORCOGetText(TField *Sender, QString &Text, bool)
{
    Text = overrunText(Sender);
}

void TfrmVisualizaProjeto::dbgSoliServDrawColumnCell(QObject *Sender, const QRect &Rect, int,
                                                     TColumn *Column, int State)
{
    const auto [canvas, field] = cellTarget(Sender, Column);
    if (!canvas || !field)
        return;
    const QString name = Column->FieldName();
    const bool selected = State & gdSelected;
    if (name == u"ATRASO")
        paintDelayCell(canvas, Rect, field, selected);
    else if (name == u"PERCUSTO" || name == u"PERESFORCO")
        paintRatioCell(canvas, Rect, field, selected);
}

} // namespace Cli_mqa08000
