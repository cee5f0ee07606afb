#pragma once

#include <filterstate.h>
#include <pkg_mqa08000_global.h>

#include <filtropadrao.h>

class TADOIBQuery;
class TBtnPesquisa;
class TCheckBox;
class TDataSource;
class TDateEditPlus;
class TGroupBox;
class TLabel;
class TRadioButton;

// The filter unit: screen MQA08010, the modal dialog that sets the project
// filter. Its state variables are declared in filterstate.h.
namespace Cli_mqa08010 {

class PKG_MQA08000_EXPORT TfrmFiltroVisualizaPrj : public TfrmFiltroPadrao
{
    Q_OBJECT
public:
    explicit TfrmFiltroVisualizaPrj(QWidget *parent = nullptr);
    ~TfrmFiltroVisualizaPrj() override;

    void FormCreate(QObject *Sender) override;
    void FormClose(QObject *Sender, TCloseAction *Action) override;
    Q_INVOKABLE void FormActivate(QObject *Sender);

    // Situations: "Todas" excludes the five others.
    Q_INVOKABLE void ckbTodasClick(QObject *Sender);
    Q_INVOKABLE void ckbAndamentoClick(QObject *Sender);
    Q_INVOKABLE void ckbPendenteClick(QObject *Sender);
    Q_INVOKABLE void ckbConcluidoClick(QObject *Sender);
    Q_INVOKABLE void ckbSuspensoClick(QObject *Sender);
    Q_INVOKABLE void ckbCanceladoClick(QObject *Sender);

    // Managers and clients: all, or a list chosen through the lookup.
    Q_INVOKABLE void rbtTdGerenteClick(QObject *Sender);
    Q_INVOKABLE void rbtListaGerClick(QObject *Sender);
    Q_INVOKABLE void rbtClienteTdClick(QObject *Sender);
    Q_INVOKABLE void rbtClienteLtClick(QObject *Sender);
    Q_INVOKABLE void btpGerenteClick(QObject *Sender);
    Q_INVOKABLE void btpClienteClick(QObject *Sender);

    // Only the manager selection travels with the saved options.
    void btfSaveOpcClick(QObject *Sender) override;
    void btfLoadOpcClick(QObject *Sender) override;

    // Checks the choices, writes the filter state, loads the viewer's
    // project list and closes; a failing check leaves everything as it was.
    void sbtConfirmaClick(QObject *Sender) override;

    // Puts the creation defaults back on the controls (the header stays);
    // nothing is kept until the filter is confirmed.
    Q_INVOKABLE void btfPadraoClick(QObject *Sender);

    // The selections as the list lookup left them (selection text).
    QString Gerentes() const { return stGerente; }
    QString Clientes() const { return stCliente; }

    // Layout components of this form.
    TGroupBox *grbGerente = nullptr;
    TRadioButton *rbtTdGerente = nullptr;
    TRadioButton *rbtListaGer = nullptr;
    TBtnPesquisa *btpGerente = nullptr;
    TGroupBox *grbSituacao = nullptr;
    TCheckBox *ckbTodas = nullptr;
    TCheckBox *ckbPendente = nullptr;
    TCheckBox *ckbAndamento = nullptr;
    TCheckBox *ckbConcluido = nullptr;
    TCheckBox *ckbSuspenso = nullptr;
    TCheckBox *ckbCancelado = nullptr;
    TGroupBox *grbPeriodo = nullptr;
    TLabel *lblDe = nullptr;
    TDateEditPlus *depIniPlan = nullptr;
    TLabel *lblAte = nullptr;
    TDateEditPlus *depFinPlan = nullptr;
    TGroupBox *grbTipoProj = nullptr;
    TCheckBox *ckbCorretiva = nullptr;
    TCheckBox *ckbEvolutiva = nullptr;
    TCheckBox *ckbEspecificacao = nullptr;
    TCheckBox *ckbOperacional = nullptr;
    TCheckBox *ckbHomologacao = nullptr;
    TGroupBox *GroupBox1 = nullptr;
    TRadioButton *rbtClienteTd = nullptr;
    TRadioButton *rbtClienteLt = nullptr;
    TBtnPesquisa *btpCliente = nullptr;
    TGroupBox *grbPorte = nullptr;
    TCheckBox *chbPequeno = nullptr;
    TCheckBox *chbMedio = nullptr;
    TCheckBox *chbGrande = nullptr;
    // Made in code, under the menu's buttons: "Restaurar padrão".
    TButtonFlat *btfPadrao = nullptr;

    // Made in code: the lookup lists, read from the database at each click.
    TADOIBQuery *qryGerente;
    TADOIBQuery *qryCliente;
    TDataSource *dtsGerente;
    TDataSource *dtsCliente;

protected:
    void layoutLoaded() override;

private:
    void confirma();
    void writeFilterState();
    void rememberChoices();
    // The record's check boxes and dates on the controls, "Todas" first.
    void showRecord(const TRecordFilter &f);
    bool planningOnly() const;

    QString stGerente;
    QString stCliente;
    bool m_restored = false; // this showing's choices were restored
};

// Shows the dialog modally (created on first use, then reused); returns
// whether the showing ended in a confirmation.
PKG_MQA08000_EXPORT bool CriaFiltroVisualiza();

// The choices a newly created dialog gives filter (its FormCreate applies
// them to Filtro); the rest of filter is left as it is.
PKG_MQA08000_EXPORT void ApplyCreationDefaults(TRecordFilter &filter);

void Initialization();
void Finalization();

} // namespace Cli_mqa08010
