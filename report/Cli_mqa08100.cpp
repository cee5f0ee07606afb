#include "Cli_mqa08100.h"

#include <cursorguard.h>
#include <hostcontract.h>

namespace Cli_mqa08100 {

TfrmRelAnaliseCritProj *frmRelAnaliseCritProj = nullptr;
bool boIdCriado = false;

void Initialization()
{
    boIdCriado = false;
}

void Finalization() { }

TfrmRelAnaliseCritProj::TfrmRelAnaliseCritProj(QWidget *parent)
    : TfrmDadosGerRel(parent)
{ }

void TfrmRelAnaliseCritProj::FormClose(QObject *Sender, TCloseAction *Action)
{
    TfrmDadosGerRel::FormClose(Sender, Action);
    boIdCriado = false;
    frmRelAnaliseCritProj = nullptr;
}

void CriaRelAnaliseCritProj()
{
    Screen::setCursor(crHourGlass);
    TCursorGuard cursor;
    if (!boIdCriado) {
        frmRelAnaliseCritProj = TForm::Create<TfrmRelAnaliseCritProj>();
        boIdCriado = true;
    }
    frmRelAnaliseCritProj->setWindowState(wsNormal);
    Screen::setCursor(crDefault);
    frmRelAnaliseCritProj->ShowModal();
}

} // namespace Cli_mqa08100
