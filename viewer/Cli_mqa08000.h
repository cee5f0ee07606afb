#pragma once

#include <pkg_mqa08000_global.h>

#include <padraogrid.h>
#include <variant.h>

#include <QDate>
#include <QDateTime>
#include <QRect>
#include <memory>

class TADOIBQuery;
class TBtnPesquisa;
class TButtonFlat;
class TCanvas;
class TClientDataSet;
class TColumn;
class TDataSet;
class TReportDocument;
struct TReportLayout;
class TDBRichEdit;
class TFormatPanel;
class TGridFind;
class TLabel;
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
    // A note being edited is dropped only when the person agrees.
    bool CloseQuery() override;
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

    // Indicators page.
    // Fetches both tables of the current project and completes the costs
    // from the project row; throws, with the busy animation removed.
    void CarregaIndicadores();
    Q_INVOKABLE void dbgEsforPlaDrawColumnCell(QObject *Sender, const QRect &Rect, int DataCol,
                                               TColumn *Column, int State);
    void cdsdbgPatchSTATUSGetText(TField *Sender, QString &Text, bool DisplayText);
    // The forecast band: earned value of the project and its requests.
    void CarregaPrevisao();
    Q_INVOKABLE void dbgPrevisaoDrawColumnCell(QObject *Sender, const QRect &Rect, int DataCol,
                                               TColumn *Column, int State);

    // Monitoring page.
    // Fetches the entries of the current project; the first one's texts
    // come with it.
    void CarregaAcompanhamento();
    // The entry step: the justification and the note of the current entry.
    void cdsAcompanhamentoAfterScroll(TDataSet *DataSet);
    void cdsAcompanhamentoBeforeInsert(TDataSet *DataSet);
    void cdsAcompanhamentoBeforeEdit(TDataSet *DataSet);
    Q_INVOKABLE void dbnPadraoClick(QObject *Sender, int Button);

    // Solution notes: only the project's manager edits them.
    void sbtAlterarClick(QObject *Sender) override;
    void sbtConfirmarClick(QObject *Sender) override;
    void sbtCancelarClick(QObject *Sender) override;
    void cdsSoluPlativBeforePost(TDataSet *DataSet);
    void cdsSoluPlativAfterPost(TDataSet *DataSet);
    void dtsSoluPlativStateChange(QObject *Sender);
    Q_INVOKABLE void dbrSolucaoExit(QObject *Sender);
    Q_INVOKABLE void pgcJustificativaChange(QObject *Sender);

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
    TMenuItem *mnuAtualizar = nullptr;
    TMenuItem *mnuAtalhos = nullptr;
    TMenuItem *mnuExportar = nullptr;
    TMenuItem *mnuImprimirLista = nullptr;
    TTabSheet *tshIndicadores = nullptr;
    TTabSheet *tshAcompanhamento = nullptr;
    TSplitter *splSolic = nullptr;
    TPanel *panSolic = nullptr;
    TScrollBox *scbSoliServ = nullptr;
    TDBGrid *dbgSoliServ = nullptr;
    TPanel *panDbgEsforcoPlan = nullptr;
    TScrollBox *scbEsforPla = nullptr;
    TDBGrid *dbgEsforPla = nullptr;
    TPanel *panDgbPatch = nullptr;
    TScrollBox *scbPatch = nullptr;
    TDBGrid *dbgPatch = nullptr;
    TPanel *panPrevisao = nullptr;
    TLabel *lblPrevisao = nullptr;
    TDBGrid *dbgPrevisao = nullptr;
    TPanel *panAcompanhamento = nullptr;
    TScrollBox *scbAcompanhamento = nullptr;
    TDBGrid *dbgAcompanhamento = nullptr;
    TSplitter *splJustificativa = nullptr;
    TPanel *panJustificativa = nullptr;
    TPageControl *pgcJustificativa = nullptr;
    TTabSheet *tshJustificativa = nullptr;
    TDBRichEdit *dbrJustificativa = nullptr;
    TTabSheet *tshSolucao = nullptr;
    TFormatPanel *fpnSolucao = nullptr;
    TDBRichEdit *dbrSolucao = nullptr;
    // Made in code: the list's search field and its totals line.
    TGridFind *dbgPadraoFind = nullptr;
    TLabel *lblTotais = nullptr;
    // Under the note: who changed it last, and when.
    TLabel *lblNotaAlterada = nullptr;
    // "Alterada por NOME em dd/mm/aaaa hh:mm"; the code when the name is
    // unknown; empty for a note nobody saved.
    static QString noteStampText(const QString &name, const QString &code, const QDateTime &when);

    Q_INVOKABLE void mnuAtalhosClick(QObject *Sender);
    // Operação → Registrar análise: today's analysis of the branch, recorded
    // by the server (a manager of the branch only).
    Q_INVOKABLE void mnuRegistrarAnaliseClick(QObject *Sender);
    // Operação → Comparar com…: a recorded analysis of the branch, or none.
    Q_INVOKABLE void mnuCompararClick(QObject *Sender);
    // The analysis the list is compared with: its number, empty for none.
    QString comparedWith() const { return m_compareWith; }
    // Compares the list with that analysis (empty: ends the comparison) and
    // loads it again; date is what the titles say of it.
    void CompararCom(const QString &analysis, const QDate &date);
    // "Saíram da lista desde …": the projects of the analysis compared with
    // that the list no longer holds.
    TLabel *lblComparacao = nullptr;
    // Operação → Exportar lista…: the list as shown to XLSX or CSV.
    Q_INVOKABLE void mnuExportarClick(QObject *Sender);
    // The list as shown, as a report document: the visible columns in order,
    // the rows in the screen's sort, the confirmed filter in words.
    std::unique_ptr<TReportDocument> listDocument() const;
    // The same on a layout's title, name and page (the printed list); the
    // rows are read from cdsProjeto as the pages need them, not copied.
    std::unique_ptr<TReportDocument> listDocument(const TReportLayout &layout) const;
    // Operação → Imprimir a lista…: the list as shown, previewed for print.
    Q_INVOKABLE void mnuImprimirListaClick(QObject *Sender);
    // "Ctrl+L: filtrar ...", one shortcut a line.
    static QString shortcutsText();
    // Projects listed, how many are late, the planned and actual costs.
    QString totalsText() const;
    // "Planejado de 02/01/2026 a 15/03/2026; em aberto, 12 dias de atraso até hoje".
    static QString timelineText(QDate start, QDate end, QDate real, QDate today);
    // Where the chosen columns of each operator are kept (tests set their own).
    static void setColumnsFile(const QString &path);
    static QString columnsFile();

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
    TClientDataSet *cdsPrevisao = nullptr;
    TDataSource *dtsPrevisao = nullptr;
    TDataSource *dtsSoliServ;
    TDataSource *dtsdbgEsforPla;
    TDataSource *dtsdbgPatch;
    TDataSource *dtsAcompanhamento;
    TDataSource *dtsRespPlativ;
    TDataSource *dtsSoluPlativ;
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
    TField *cdsProjetoCDOPERESPRJ;
    TField *cdsProjetoCUSTOREAL;
    TField *cdsProjetoCUSTOPLANEJADO;
    TField *cdsdbgEsforPlaCUSTOREAL;
    TField *cdsdbgEsforPlaCUSTOPLANEJADO;
    TField *cdsdbgEsforPlaPERCENTUALCUS;
    TField *cdsAcompanhamentoCDFILIAL;
    TField *cdsAcompanhamentoNRTAREFA;
    TField *cdsAcompanhamentoNRPLATIVTARE;
    TField *cdsAcompanhamentoTEMPO;
    TField *cdsSoluPlativCDFILIAL;
    TField *cdsSoluPlativNRTAREFA;
    TField *cdsSoluPlativNRPLATIVTARE;

protected:
    void layoutLoaded() override;

private:
    void enableProjectTabs(bool enabled);
    int soliHeightOnPage() const; // iHeightSoli, within the page as it is now
    Variant callServer(const char *method, const VariantArray &args);
    void loadReply(TClientDataSet *table, const char *method, const VariantArray &args);
    // The pages' own wiring, called from the constructor and layoutLoaded().
    void bindIndicadores();
    void bindAcompanhamento();
    void bindSolucao();
    void layoutIndicadores();
    void layoutAcompanhamento();
    void layoutLista();
    void layoutSolucao();
    void MostraTotais();
    void loadNoteStamp(); // asks the server for the note shown
    void showNoteStamp();
    void saveColumns();
    void restoreColumns();
    void columnsChosen(); // a column made on demand gets its painting
    void paintTimeline(TCanvas *canvas, const QRect &rect, bool selected);
    // GetProjeto into cdsProjeto; beside today's figures while a forecast
    // column is shown or while comparing, and then beside the analysis
    // compared with (Cli_mqa08000_analise.cpp).
    void loadProjectList();
    // cdsProjeto gets the fields of CamposComparacao() (closing it) once.
    void ensureAnalysisFields();
    // The column CPI or the forecast conclusion is shown.
    bool forecastShown() const;
    void layoutAnalise();
    void paintChangeCell(TCanvas *canvas, const QRect &rect, TField *field, bool selected);
    // A current project, and a current entry of the monitoring list.
    bool hasProject() const;
    bool hasEntry() const;
    // Both texts emptied: what an entry-less list shows.
    void clearEntryTexts();
    // The note is being edited (edit or insert state).
    bool editingNote() const;
    // The logged-in operator manages the current project.
    bool isManager() const;
    // The manager may edit the note shown: it is the current entry's, as
    // loaded by an entry step that succeeded.
    bool mayEditNote() const;
    // True when no note is being edited, or when the person agreed to drop
    // the edit (which is then cancelled); false keeps it open.
    bool discardNoteEdit();
    // The monitoring page with the solution sub-tab shown.
    bool onSolutionTab() const;
    // The buttons both the project list and the note switch: enabled only
    // while both allow them.
    void applySharedCommands();

    void loadRememberedFilter();
    friend QString RememberedFilter();
    friend void RememberFilter(const QString &text);

    bool m_closing = false;
    QString m_rememberedFilter; // as the server holds it
    bool m_noteOfEntry = false; // see mayEditNote()
    QString m_noteStamp; // the server's words for the note shown
    QDateTime m_noteSavedAt; // this session's save of the note shown
    QDate m_scaleFrom, m_scaleTo; // the timeline's scale, set by each load
    QString m_compareWith; // NRANALISE of the analysis compared with
    QDate m_compareDate;
    bool m_analysisFields = false; // cdsProjeto holds the comparison's fields
    bool m_forecastLoaded = false; // the list loaded holds today's forecasts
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
