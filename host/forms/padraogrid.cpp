/*
 * Keeps the commands of a grid screen in step with its data set. The constructor makes the data
 * source, layoutLoaded fills the component pointers and hooks the state change, and FormCreate
 * sets the first button states. The click handlers then just ask the data set to edit, post or
 * cancel; the state change that follows comes back through OnStateChange to followToolbar, which
 * enables or disables buttons and menu items. Since followToolbar uses those pointers unchecked,
 * it must not run before layoutLoaded has filled them.
 */
#include "padraogrid.h"

#include <buttons.h>
#include <containers.h>
#include <dataset.h>
#include <dbcontrols.h>
#include <dbgrid.h>
#include <edits.h>
#include <menuitem.h>
#include <messages.h>
#include <pagecontrol.h>

#include <QMenu>

TfrmPadraoGrid::TfrmPadraoGrid(QWidget *parent)
    : TForm(parent)
    , dtsPadrao(new TDataSource(this))
    , msgPadrao(new TMessages(this))
{
    // The layout loader finds components made in code with findChild on the object name, so both
    // names must be set before the layout is loaded; a layout property such as dtsPadrao_DataSet
    // would otherwise stop it with an error.
    dtsPadrao->setObjectName(QStringLiteral("dtsPadrao"));
    msgPadrao->setObjectName(QStringLiteral("msgPadrao"));
    setFormStyle(fsMDIChild);
    setWindowState(wsMaximized);
}

void TfrmPadraoGrid::layoutLoaded()
{
    TForm::layoutLoaded();
    panMenu = component<TPanel>(QStringLiteral("panMenu"));
    sbtImprimir = component<TSpeedButton>(QStringLiteral("sbtImprimir"));
    sbtIncluir = component<TSpeedButton>(QStringLiteral("sbtIncluir"));
    sbtAlterar = component<TSpeedButton>(QStringLiteral("sbtAlterar"));
    sbtExcluir = component<TSpeedButton>(QStringLiteral("sbtExcluir"));
    sbtConfirmar = component<TSpeedButton>(QStringLiteral("sbtConfirmar"));
    sbtCancelar = component<TSpeedButton>(QStringLiteral("sbtCancelar"));
    sbtVerificar = component<TSpeedButton>(QStringLiteral("sbtVerificar"));
    lblCodTela = component<TLabel>(QStringLiteral("lblCodTela"));
    nameWithText(lblCodTela);
    mnuOperacao = component<QMenu>(QStringLiteral("mnuOperacao"));
    mnuManutencao = component<QMenu>(QStringLiteral("mnuManutencao"));
    mnuListagem = component<TMenuItem>(QStringLiteral("mnuListagem"));
    mnuConfigImpressora = component<TMenuItem>(QStringLiteral("mnuConfigImpressora"));
    mnuIncluir = component<TMenuItem>(QStringLiteral("mnuIncluir"));
    mnuAlterar = component<TMenuItem>(QStringLiteral("mnuAlterar"));
    mnuExcluir = component<TMenuItem>(QStringLiteral("mnuExcluir"));
    mnuConfirmar = component<TMenuItem>(QStringLiteral("mnuConfirmar"));
    mnuCancelar = component<TMenuItem>(QStringLiteral("mnuCancelar"));
    pgcPadrao = component<TPageControl>(QStringLiteral("pgcPadrao"));
    tshPadrao = component<TTabSheet>(QStringLiteral("tshPadrao"));
    scbFolhaDados = component<TScrollBox>(QStringLiteral("scbFolhaDados"));
    panDbgPadrao = component<TPanel>(QStringLiteral("panDbgPadrao"));
    dbgPadrao = component<TDBGrid>(QStringLiteral("dbgPadrao"));
    panNavigator = component<TPanel>(QStringLiteral("panNavigator"));
    dbnPadrao = component<TDBNavigator>(QStringLiteral("dbnPadrao"));
    dbtNome = component<TDBText>(QStringLiteral("dbtNome"));
    // Called directly, so an error in the handler reaches whoever changed the
    // state, as with the other data-set events.
    dtsPadrao->OnStateChange = [this](TDataSource *source) { dtsPadraoStateChange(source); };
}

void TfrmPadraoGrid::FormCreate(QObject *)
{
    followToolbar();
}

void TfrmPadraoGrid::FormClose(QObject *, TCloseAction *Action)
{
    *Action = caFree;
}

void TfrmPadraoGrid::FormDestroy(QObject *) { }

void TfrmPadraoGrid::followToolbar()
{
    const TDataSet *ds = dtsPadrao->DataSet();
    // No data set counts as inactive, which leaves both flags false and the five commands off. The
    // IsEmpty calls below are reached just when browsing is true, so ds is not null there. An
    // empty data set in browse enables Incluir alone; dsInsert enables Confirmar and Cancelar
    // alone.
    const TDataSetState state = ds ? ds->State() : TDataSetState::dsInactive;
    const bool editing = state == TDataSetState::dsEdit || state == TDataSetState::dsInsert;
    const bool browsing = state == TDataSetState::dsBrowse;
    sbtIncluir->setEnabled(browsing);
    sbtAlterar->setEnabled(browsing && !ds->IsEmpty());
    sbtExcluir->setEnabled(browsing && !ds->IsEmpty());
    sbtConfirmar->setEnabled(editing);
    sbtCancelar->setEnabled(editing);
    mnuIncluir->setEnabled(sbtIncluir->isEnabled());
    mnuAlterar->setEnabled(sbtAlterar->isEnabled());
    mnuExcluir->setEnabled(sbtExcluir->isEnabled());
    mnuConfirmar->setEnabled(sbtConfirmar->isEnabled());
    mnuCancelar->setEnabled(sbtCancelar->isEnabled());
}

void TfrmPadraoGrid::dtsPadraoStateChange(QObject *)
{
    followToolbar();
}

// Empty, yet a layout that binds a button to this name needs the handler to exist, or
// loadFormLayout throws.
void TfrmPadraoGrid::sbtVerificarClick(QObject *) { }

void TfrmPadraoGrid::sbtAlterarClick(QObject *)
{
    TDataSet *ds = dtsPadrao->DataSet();
    // The browse check makes a second click during an edit do nothing, and an empty data set has
    // no row to edit.
    if (ds && ds->State() == TDataSetState::dsBrowse && !ds->IsEmpty()
        && ActiveControl() == dbgPadrao)
        ds->Edit();
}

void TfrmPadraoGrid::sbtConfirmarClick(QObject *)
{
    TDataSet *ds = dtsPadrao->DataSet();
    if (ds && (ds->State() == TDataSetState::dsEdit || ds->State() == TDataSetState::dsInsert))
        ds->Post();
}

void TfrmPadraoGrid::sbtCancelarClick(QObject *)
{
    TDataSet *ds = dtsPadrao->DataSet();
    if (ds && (ds->State() == TDataSetState::dsEdit || ds->State() == TDataSetState::dsInsert))
        ds->Cancel();
}

void TfrmPadraoGrid::dbgPadraoKeyDown(QObject *, int *Key, Qt::KeyboardModifiers Shift)
{
    // Writing 0 through Key drops the keystroke. During an edit Incluir is disabled, so Insert
    // becomes 0; Delete is held back just with Ctrl, and a plain Delete passes through.
    if (*Key == Qt::Key_Insert && !sbtIncluir->isEnabled())
        *Key = 0;
    else if (*Key == Qt::Key_Delete && (Shift & Qt::ControlModifier) && !sbtExcluir->isEnabled())
        *Key = 0;
}

void TfrmPadraoGrid::dbgPadraoKeyPress(QObject *, QChar *) { }
