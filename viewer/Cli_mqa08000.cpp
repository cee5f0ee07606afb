#include "Cli_mqa08000.h"

#include <cursorguard.h>
#include <hostcontract.h>

namespace Cli_mqa08000 {

TfrmVisualizaProjeto *frmVisualizaProjeto = nullptr;
bool boIdCriado = false;
bool boPrimVez = false;
bool boNewProj = false;
qint32 iHeightSoli = 0;

void Initialization()
{
    boNewProj = true;
    boIdCriado = false;
}

void Finalization() { }

TfrmVisualizaProjeto::TfrmVisualizaProjeto(QWidget *parent)
    : TfrmPadraoGrid(parent)
{ }

void TfrmVisualizaProjeto::FormCreate(QObject *Sender)
{
    TfrmPadraoGrid::FormCreate(Sender);
}

void TfrmVisualizaProjeto::FormClose(QObject *Sender, TCloseAction *Action)
{
    TfrmPadraoGrid::FormClose(Sender, Action);
    boIdCriado = false;
    // The instance is being disposed of; nobody may reach it any more.
    frmVisualizaProjeto = nullptr;
    Screen::setCursor(crDefault);
}

void CriaVisualizaProjeto()
{
    Screen::setCursor(crHourGlass);
    TCursorGuard cursor;
    if (!boIdCriado) {
        frmVisualizaProjeto = TForm::Create<TfrmVisualizaProjeto>();
        boIdCriado = true;
    }
    frmVisualizaProjeto->Show();
    Screen::setCursor(crDefault);
}

} // namespace Cli_mqa08000
