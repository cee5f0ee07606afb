#include "Cli_mqa08010.h"

#include <cursorguard.h>
#include <hostcontract.h>

namespace Cli_mqa08010 {

QString stFilial;
double dtInicial = 0.0;
double dtFinal = 0.0;
QString stTData;
QString stCdOperador;
QString stTCdOperador;
QString stSit1;
QString stSit2;
QString stSit3;
QString stSit4;
QString stSit5;
QString stIdp1;
QString stIdp2;
QString stIdp3;
QString stIdp4;
QString stIdp5;
QString stCdCliente;
QString stTCdCliente;
QString stPequeno;
QString stMedio;
QString stGrande;

TRecordFilter Filtro;

bool boConfirma = false;
bool boIdCriado = false;
TfrmFiltroVisualizaPrj *frmFiltroVisualizaPrj = nullptr;

void Initialization()
{
    boIdCriado = false;
}

void Finalization()
{
    // Gives back the text buffers the filter held.
    for (QString *s : { &stFilial, &stTData, &stCdOperador, &stTCdOperador, &stSit1, &stSit2,
                        &stSit3, &stSit4, &stSit5, &stIdp1, &stIdp2, &stIdp3, &stIdp4, &stIdp5,
                        &stCdCliente, &stTCdCliente, &stPequeno, &stMedio, &stGrande })
        *s = QString();
    Filtro = TRecordFilter();
}

TfrmFiltroVisualizaPrj::TfrmFiltroVisualizaPrj(QWidget *parent)
    : TfrmFiltroPadrao(parent)
{ }

void TfrmFiltroVisualizaPrj::FormCreate(QObject *Sender)
{
    TfrmFiltroPadrao::FormCreate(Sender);
    boConfirma = false;
    Filtro.boTodas = false;
    Filtro.boAndamento = true;
    Filtro.boPendente = true;
    Filtro.boConcluido = false;
    Filtro.boEvolutiva = true;
    Filtro.boSuspenso = false;
    Filtro.boCancelado = false;
    Filtro.boPequeno = true;
    Filtro.boMedio = false;
    Filtro.boGrande = false;
}

void TfrmFiltroVisualizaPrj::FormClose(QObject *Sender, TCloseAction *Action)
{
    TfrmFiltroPadrao::FormClose(Sender, Action);
    *Action = caHide;
}

bool CriaFiltroVisualiza()
{
    Screen::setCursor(crHourGlass);
    TCursorGuard cursor;
    if (!boIdCriado) {
        frmFiltroVisualizaPrj = TForm::Create<TfrmFiltroVisualizaPrj>();
        boIdCriado = true;
    }
    frmFiltroVisualizaPrj->ShowModal();
    Screen::setCursor(crDefault);
    return boConfirma;
}

} // namespace Cli_mqa08010
