#pragma once

#include "form.h"
#include "hostforms_global.h"

class QMenu;
class TDataSource;
class TDBGrid;
class TDBNavigator;
class TDBText;
class TLabel;
class TMenuItem;
class TMessages;
class TPageControl;
class TPanel;
class TScrollBox;
class TSpeedButton;
class TTabSheet;

// The grid screen: toolbar, the Operação and Manutenção menus, a page control
// whose first page shows dtsPadrao in a grid, a navigator at the foot. An MDI
// child, maximised. A derived form's layout starts from TFRMPADRAOGRID.ui and
// keeps these components by name; the handlers below are virtual, and an
// override calls the base one first.
class HOSTFORMS_EXPORT TfrmPadraoGrid : public TForm
{
    Q_OBJECT
public:
    explicit TfrmPadraoGrid(QWidget *parent = nullptr);

    Q_INVOKABLE virtual void FormCreate(QObject *Sender);
    // Frees the form.
    Q_INVOKABLE virtual void FormClose(QObject *Sender, TCloseAction *Action);
    Q_INVOKABLE virtual void FormDestroy(QObject *Sender);
    // Toolbar and Manutenção items follow the state of dtsPadrao.
    Q_INVOKABLE virtual void dtsPadraoStateChange(QObject *Sender);
    // The base form has nothing of its own to reload.
    Q_INVOKABLE virtual void sbtVerificarClick(QObject *Sender);
    // Edits the current row of dtsPadrao when the grid has the focus.
    Q_INVOKABLE virtual void sbtAlterarClick(QObject *Sender);
    // Post or cancel an edit of dtsPadrao's data set; nothing otherwise.
    Q_INVOKABLE virtual void sbtConfirmarClick(QObject *Sender);
    Q_INVOKABLE virtual void sbtCancelarClick(QObject *Sender);
    // Keeps the grid from inserting or deleting rows by keyboard while the
    // toolbar does not allow it.
    Q_INVOKABLE virtual void dbgPadraoKeyDown(QObject *Sender, int *Key,
                                              Qt::KeyboardModifiers Shift);
    Q_INVOKABLE virtual void dbgPadraoKeyPress(QObject *Sender, QChar *Key);

    TPanel *panMenu = nullptr;
    TSpeedButton *sbtImprimir = nullptr;
    TSpeedButton *sbtIncluir = nullptr;
    TSpeedButton *sbtAlterar = nullptr;
    TSpeedButton *sbtExcluir = nullptr;
    TSpeedButton *sbtConfirmar = nullptr;
    TSpeedButton *sbtCancelar = nullptr;
    TSpeedButton *sbtVerificar = nullptr;
    TLabel *lblCodTela = nullptr;
    QMenu *mnuOperacao = nullptr;
    QMenu *mnuManutencao = nullptr;
    TMenuItem *mnuListagem = nullptr;
    TMenuItem *mnuConfigImpressora = nullptr;
    TMenuItem *mnuIncluir = nullptr;
    TMenuItem *mnuAlterar = nullptr;
    TMenuItem *mnuExcluir = nullptr;
    TMenuItem *mnuConfirmar = nullptr;
    TMenuItem *mnuCancelar = nullptr;
    TPageControl *pgcPadrao = nullptr;
    TTabSheet *tshPadrao = nullptr;
    TScrollBox *scbFolhaDados = nullptr;
    TPanel *panDbgPadrao = nullptr;
    TDBGrid *dbgPadrao = nullptr;
    TPanel *panNavigator = nullptr;
    TDBNavigator *dbnPadrao = nullptr;
    TDBText *dbtNome = nullptr;
    TDataSource *dtsPadrao; // made in code; the layout refers to it by name
    TMessages *msgPadrao;

protected:
    void layoutLoaded() override;

private:
    void followToolbar();
};
