#pragma once

#include <pkg_mqa08000_global.h>

#include <padraogrid.h>
#include <variant.h>

#include <QRect>

class TADOIBQuery;
class TBtnPesquisa;
class TButtonFlat;
class TClientDataSet;
class TColumn;
class TDataSet;
class TEdit;
class TField;
class TImage;
class TMaskEdit;
class TNetConnection;
class TScrollBox;
class TSplitter;

// The viewer unit: screen MQA08000, the critical analysis of the projects
// of one branch.
namespace Cli_mqa08000 {

class PKG_MQA08000_EXPORT TfrmVisualizaProjeto : public TfrmPadraoGrid
{
    Q_OBJECT
public:
    explicit TfrmVisualizaProjeto(QWidget *parent = nullptr);

    void FormCreate(QObject *Sender) override;
    void FormClose(QObject *Sender, TCloseAction *Action) override;
    void FormDestroy(QObject *Sender) override;
    void dtsPadraoStateChange(QObject *Sender) override;
    void sbtVerificarClick(QObject *Sender) override;
    Q_INVOKABLE void FormActivate(QObject *Sender);

    void netAnCritProjBeforeConnect(TNetConnection *Sender);

    // Header: branch and project group.
    Q_INVOKABLE void panFiltroEnter(QObject *Sender);
    Q_INVOKABLE void panFiltroExit(QObject *Sender);
    Q_INVOKABLE void panFiltroMouseMove(QObject *Sender, Qt::KeyboardModifiers Shift, int X, int Y);
    Q_INVOKABLE void medFilialKeyPress(QObject *Sender, QChar *Key);
    Q_INVOKABLE void medFilialChange(QObject *Sender);
    Q_INVOKABLE void medFilialExit(QObject *Sender);
    Q_INVOKABLE void medGrupProjKeyPress(QObject *Sender, QChar *Key);
    Q_INVOKABLE void medGrupProjChange(QObject *Sender);
    Q_INVOKABLE void medGrupProjExit(QObject *Sender);
    // The project group lookup (the names are historical).
    Q_INVOKABLE void btpFilialBeforePesq(QObject *Sender);
    Q_INVOKABLE void btpFilialAfterPesq(QObject *Sender);
    // The branch lookup.
    Q_INVOKABLE void btpFilialFilBeforePesq(QObject *Sender);
    Q_INVOKABLE void btpFilialFilAfterPesq(QObject *Sender);
    // Throw (MensErro) with the focus back in the field checked.
    void Vd_Filial(bool obrigatorio);
    void Vd_GrupoProj();

    // Commands.
    Q_INVOKABLE void sbtFiltroClick(QObject *Sender);
    Q_INVOKABLE void mnuFiltroClick(QObject *Sender);
    Q_INVOKABLE void mnuAnCriticaClick(QObject *Sender);
    Q_INVOKABLE void mnuIndicadoresClick(QObject *Sender);
    Q_INVOKABLE void mnuAcompanhamentoClick(QObject *Sender);
    Q_INVOKABLE void sbtImprimirClick(QObject *Sender);
    Q_INVOKABLE void pgcPadraoChange(QObject *Sender);

    // Project list.
    // Fetches the projects of the filter state into cdsProjeto with the list
    // page shown, and closes the table when nothing matched; throws, with the
    // busy animation removed, when the server or the packet fails.
    void CarregaProjeto();
    // The analysis page, set by the program (no page-change event).
    void MostraAnaliseCritica();
    // Shows or hides the planned-conclusion column (DTFIMPLANPRJ).
    void MostraConclusaoPrevista(bool visible);
    void cdsProjetoAfterScroll(TDataSet *DataSet);
    void cdsProjetoIDSITPROJETOGetText(TField *Sender, QString &Text, bool DisplayText);
    void cdsProjetoIDSITPROJETOSetText(TField *Sender, const QString &Text);
    void cdsProjetoPERCUSTOGetText(TField *Sender, QString &Text, bool DisplayText);
    void cdsProjetoPERESFORCOGetText(TField *Sender, QString &Text, bool DisplayText);
    void cdsProjetoESFPREVISTOGetText(TField *Sender, QString &Text, bool DisplayText);
    void cdsProjetoQTTEMPREALGetText(TField *Sender, QString &Text, bool DisplayText);
    Q_INVOKABLE void dbgPadraoDrawColumnCell(QObject *Sender, const QRect &Rect, int DataCol,
                                             TColumn *Column, int State);
    Q_INVOKABLE void dbgPadraoDblClick(QObject *Sender);
    Q_INVOKABLE void dbgPadraoMouseMove(QObject *Sender, Qt::KeyboardModifiers Shift, int X, int Y);

    // Service requests panel.
    void CarregaSoliServ();
    Q_INVOKABLE void sbtSoliServClick(QObject *Sender);
    Q_INVOKABLE void mnuSoliServClick(QObject *Sender);
    void cdsSoliServESFPREVGetText(TField *Sender, QString &Text, bool DisplayText);
    void cdsSoliServESFREALGetText(TField *Sender, QString &Text, bool DisplayText);
    void cdsSoliServPERCUSTOGetText(TField *Sender, QString &Text, bool DisplayText);
    void cdsSoliServPERESFORCOGetText(TField *Sender, QString &Text, bool DisplayText);
    Q_INVOKABLE void dbgSoliServDrawColumnCell(QObject *Sender, const QRect &Rect, int DataCol,
                                               TColumn *Column, int State);

    // Layout components of this form.
    TPanel *panFiltro = nullptr;
    TMaskEdit *medFilial = nullptr;
    TBtnPesquisa *btpFilial = nullptr;
    TEdit *edtFilial = nullptr;
    TMaskEdit *medGrupProj = nullptr;
    TBtnPesquisa *btpGrupProjeto = nullptr;
    TEdit *edtGrupProj = nullptr;
    TImage *imgConcluida = nullptr;
    TImage *imgAndamento = nullptr;
    TImage *imgParalisada = nullptr;
    TImage *imgCancelado = nullptr;
    TImage *imgSuspenso = nullptr;
    TButtonFlat *sbtFiltro = nullptr;
    TButtonFlat *sbtSoliServ = nullptr;
    TMenuItem *mnuAnCritica = nullptr;
    TMenuItem *mnuIndicadores = nullptr;
    TMenuItem *mnuAcompanhamento = nullptr;
    TMenuItem *mnuFiltro = nullptr;
    TMenuItem *mnuSoliServ = nullptr;
    TTabSheet *tshIndicadores = nullptr;
    TTabSheet *tshAcompanhamento = nullptr;
    TSplitter *splSolic = nullptr;
    TPanel *panSolic = nullptr;
    TScrollBox *scbSoliServ = nullptr;
    TDBGrid *dbgSoliServ = nullptr;

    // Made in code.
    TNetConnection *netAnCritProj;
    TClientDataSet *cdsVdFilial;
    TClientDataSet *cdsProjeto;
    TClientDataSet *cdsAcompanhamento;
    TClientDataSet *cdsRespPlativ;
    TClientDataSet *cdsSoliServ;
    TClientDataSet *cdsdbgEsforPla;
    TClientDataSet *cdsdbgPatch;
    TClientDataSet *cdsSoluPlativ;
    TDataSource *dtsSoliServ;
    TDataSource *dtsFilial;
    TDataSource *dtsGrupoProj;
    TADOIBQuery *qryFilial;
    TADOIBQuery *qryGrupoProj;
    TADOIBQuery *qryValGrupo;

    TField *cdsVdFilialNMFILIAL;
    TField *cdsProjetoCDFILIAL;
    TField *cdsProjetoCDPROJETO;
    TField *cdsProjetoIDSITPROJETO;
    TField *cdsProjetoPERDTCONC;
    TField *cdsProjetoPERCUSTO;
    TField *cdsProjetoPERESFORCO;
    TField *cdsAcompanhamentoTEMPO;

protected:
    void layoutLoaded() override;

private:
    void enableProjectTabs(bool enabled);
    int soliHeightOnPage() const; // iHeightSoli, within the page as it is now
    void loadReply(TClientDataSet *table, const char *method, const VariantArray &args);

    bool m_closing = false;
};

extern PKG_MQA08000_EXPORT TfrmVisualizaProjeto *frmVisualizaProjeto;
extern PKG_MQA08000_EXPORT bool boIdCriado;
extern PKG_MQA08000_EXPORT bool boPrimVez;
extern PKG_MQA08000_EXPORT bool boNewProj;
extern PKG_MQA08000_EXPORT qint32 iHeightSoli;

// Creates the viewer once and shows it (brings an open one to the front).
PKG_MQA08000_EXPORT void CriaVisualizaProjeto();

// The unit's parts for the package's unit table.
void Initialization();
void Finalization();

} // namespace Cli_mqa08000
