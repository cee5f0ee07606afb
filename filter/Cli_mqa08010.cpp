/*
 * Runs the modal dialog in which the operator chooses which projects to list, and turns the choice
 * into the codes the service reads. Two forms of the filter live side by side: the st and dt
 * globals hold the codes for the fetch, and Filtro holds the state of the controls for the next
 * showing. CriaFiltroVisualiza shows the dialog, FormActivate fills it from Filtro, and a
 * confirmation checks it, writes the codes, loads the list and only then updates Filtro. The
 * manager list travels apart from Filtro, in the option list slOpcoes. The dialog is hidden on
 * closing and used again, so its controls and these globals outlive a showing.
 */
#include "Cli_mqa08010.h"

#include <adoibquery.h>
#include <analysisseams.h>
#include <application.h>
#include <btnpesquisa.h>
#include <buttons.h>
#include <containers.h>
#include <cursorguard.h>
#include <dataset.h>
#include <dateeditplus.h>
#include <edits.h>
#include <errorboundary.h>
#include <errors.h>
#include <filtermemory.h>
#include <filtropadrao.h>
#include <form.h>
#include <messages.h>
#include <routines.h>
#include <screen.h>
#include <screenparts.h>

namespace Cli_mqa08010 {

// The filter as codes, written together by writeFilterState. They keep the values of the last
// confirmation attempt that passed the checks, until the next one or Finalization.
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

// The choices as the controls show them, updated after a list was loaded. It outlives the dialog,
// so a newly created one starts from it.
TRecordFilter Filtro;

// The answer of the current showing: cleared before ShowModal, set by confirma, and cleared again
// if confirma fails.
bool boConfirma = false;
// Goes together with frmFiltroVisualizaPrj: both are set on creation and both reset by the
// destructor.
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

namespace {

    using ScreenParts::addLookupField;
    using ScreenParts::makeQuery;
    using ScreenParts::makeSource;

    const QStringList gerenteSelect
        = { QStringLiteral("SELECT CDOPERADOR, NMOPERADOR"), QStringLiteral("FROM OPERADOR"),
            QStringLiteral("WHERE IDOPERATIVO = 'A'"), QStringLiteral("ORDER BY CDOPERADOR") };

    // The key of the manager list within slOpcoes. Saving, loading, restoring and CurrentChoices
    // all go through it.
    const QString optGerente = QStringLiteral("stGerente");

    QString codeIf(bool chosen, const char16_t *code)
    {
        // An unchosen criterion becomes the empty text, so codeIf(false, Medio) gives "" and
        // codeIf(true, Medio) gives "M".
        return chosen ? QString::fromUtf16(code) : QString();
    }

    // Empty reads as 0; text that is not a date is refused with the focus
    // on it, so a half-typed date never passes as "no period".
    double dateOf(TDateEditPlus *edit)
    {
        try {
            return edit->Date();
        } catch (...) {
            edit->setFocus();
            // Passes the same error on, so confirma stops here and does not go on with a wrong
            // date.
            throw;
        }
    }

} // namespace

// The sources take the queries as arguments, and members are initialized in the order the class
// declares them, so the two queries must be declared before the two sources.
TfrmFiltroVisualizaPrj::TfrmFiltroVisualizaPrj(QWidget *parent)
    : TfrmFiltroPadrao(parent)
    , qryGerente(makeQuery(this, "qryGerente", gerenteSelect))
    , qryCliente(makeQuery(
          this, "qryCliente",
          { QStringLiteral("SELECT CDCLIENTE, NMFANTCLIE"), QStringLiteral("FROM CLIENTE") }))
    , dtsGerente(makeSource(this, "dtsGerente", qryGerente))
    , dtsCliente(makeSource(this, "dtsCliente", qryCliente))
{
    // The statement is the same for the three databases, so each variant gets the same text.
    qryGerente->SQL_ORACLE = gerenteSelect;
    qryGerente->SQL_MSSQL = gerenteSelect;
    qryGerente->SQL_IB = gerenteSelect;
    addLookupField(qryGerente, "CDOPERADOR", 12, "Código")->setDisplayWidth(15);
    addLookupField(qryGerente, "NMOPERADOR", 40, "Nome");
    addLookupField(qryCliente, "CDCLIENTE", 21, "Código");
    addLookupField(qryCliente, "NMFANTCLIE", 50, "Nome");
}

void TfrmFiltroVisualizaPrj::layoutLoaded()
{
    // The base class goes first, since the lookups below and the placing of btfPadrao need the
    // controls of the loaded layout. The names must match those in the layout.
    TfrmFiltroPadrao::layoutLoaded();
    grbGerente = component<TGroupBox>(QStringLiteral("grbGerente"));
    rbtTdGerente = component<TRadioButton>(QStringLiteral("rbtTdGerente"));
    rbtListaGer = component<TRadioButton>(QStringLiteral("rbtListaGer"));
    btpGerente = component<TBtnPesquisa>(QStringLiteral("btpGerente"));
    grbSituacao = component<TGroupBox>(QStringLiteral("grbSituacao"));
    ckbTodas = component<TCheckBox>(QStringLiteral("ckbTodas"));
    ckbPendente = component<TCheckBox>(QStringLiteral("ckbPendente"));
    ckbAndamento = component<TCheckBox>(QStringLiteral("ckbAndamento"));
    ckbConcluido = component<TCheckBox>(QStringLiteral("ckbConcluido"));
    ckbSuspenso = component<TCheckBox>(QStringLiteral("ckbSuspenso"));
    ckbCancelado = component<TCheckBox>(QStringLiteral("ckbCancelado"));
    grbPeriodo = component<TGroupBox>(QStringLiteral("grbPeriodo"));
    lblDe = component<TLabel>(QStringLiteral("lblDe"));
    depIniPlan = component<TDateEditPlus>(QStringLiteral("depIniPlan"));
    lblAte = component<TLabel>(QStringLiteral("lblAte"));
    depFinPlan = component<TDateEditPlus>(QStringLiteral("depFinPlan"));
    grbTipoProj = component<TGroupBox>(QStringLiteral("grbTipoProj"));
    ckbCorretiva = component<TCheckBox>(QStringLiteral("ckbCorretiva"));
    ckbEvolutiva = component<TCheckBox>(QStringLiteral("ckbEvolutiva"));
    ckbEspecificacao = component<TCheckBox>(QStringLiteral("ckbEspecificacao"));
    ckbOperacional = component<TCheckBox>(QStringLiteral("ckbOperacional"));
    ckbHomologacao = component<TCheckBox>(QStringLiteral("ckbHomologacao"));
    GroupBox1 = component<TGroupBox>(QStringLiteral("GroupBox1"));
    rbtClienteTd = component<TRadioButton>(QStringLiteral("rbtClienteTd"));
    rbtClienteLt = component<TRadioButton>(QStringLiteral("rbtClienteLt"));
    btpCliente = component<TBtnPesquisa>(QStringLiteral("btpCliente"));
    grbPorte = component<TGroupBox>(QStringLiteral("grbPorte"));
    chbPequeno = component<TCheckBox>(QStringLiteral("chbPequeno"));
    chbMedio = component<TCheckBox>(QStringLiteral("chbMedio"));
    chbGrande = component<TCheckBox>(QStringLiteral("chbGrande"));

    // Under "Sair", as far below it as the buttons are from each other.
    btfPadrao = new TButtonFlat(panMenu);
    btfPadrao->setObjectName(QStringLiteral("btfPadrao"));
    btfPadrao->setText(QStringLiteral("Padrão"));
    btfPadrao->setGlyphName(QStringLiteral("view-refresh"));
    btfPadrao->setToolTip(QStringLiteral("Restaurar padrão"));
    btfPadrao->setAccessibleName(QStringLiteral("Restaurar padrão"));
    // QRect::bottom() is the last row inside the button, so the gap counts one more than the blank
    // rows. With btfSaveOpc at y 40 and 30 high, bottom is 69; btfLoadOpc at 75 gives a gap of 6.
    // Under a sbtSair that ends at 139 the new button starts at 145, again with five blank rows
    // between.
    const int gap = btfLoadOpc->y() - btfSaveOpc->geometry().bottom();
    btfPadrao->setGeometry(sbtSair->x(), sbtSair->geometry().bottom() + gap, sbtSair->width(),
                           sbtSair->height());
    connect(btfPadrao, &QAbstractButton::clicked, this,
            [this] { callGuarded([this] { btfPadraoClick(btfPadrao); }); });
    // A child added to a parent that is already visible stays hidden until it is shown.
    btfPadrao->show();
}

void TfrmFiltroVisualizaPrj::FormCreate(QObject *Sender)
{
    TfrmFiltroPadrao::FormCreate(Sender);
    boConfirma = false;
    depIniPlan->setDate(0);
    depFinPlan->setDate(0);
    // The defaults come before the remembered filter, which replaces the whole record when there
    // is one. Without one, the fields the defaults do not touch keep what Filtro already held.
    ApplyCreationDefaults(Filtro);
    // What the operator last confirmed, in an earlier session too.
    if (const auto r = FilterMemory::fromText(Cli_mqa08000::RememberedFilter())) {
        Filtro = r->filter;
        // The record has no place for the manager list, so it goes to the option list, where
        // FormActivate picks it up.
        setOptionValue(slOpcoes, optGerente, r->gerente);
    }
}

// Sets the situations, the client sizes and, of the project types, only boEvolutiva. The other
// four types, the dates and the client list are left as the caller had them, so the outcome
// depends on the record passed in.
void ApplyCreationDefaults(TRecordFilter &filter)
{
    filter.boTodas = false;
    filter.boAndamento = true;
    filter.boPendente = true;
    filter.boConcluido = false;
    filter.boEvolutiva = true;
    filter.boSuspenso = false;
    filter.boCancelado = false;
    filter.boPequeno = true;
    filter.boMedio = false;
    filter.boGrande = false;
}

TFilterChoices CurrentChoices()
{
    TFilterChoices c;
    if (!boIdCriado || !frmFiltroVisualizaPrj) {
        // Works on a copy: asking for the choices before the dialog exists must not change Filtro.
        TRecordFilter f = Filtro;
        ApplyCreationDefaults(f);
        // The values are positional and must follow the order of the members of TFilterChoices;
        // the manager list is last and empty here.
        c = { f.boTodas,         f.boAndamento,   f.boPendente,    f.boConcluido,
              f.boSuspenso,      f.boCancelado,   f.boCorretiva,   f.boEvolutiva,
              f.boEspecificacao, f.boOperacional, f.boHomologacao, QString() };
        return c;
    }
    const TfrmFiltroVisualizaPrj *d = frmFiltroVisualizaPrj;
    c.todas = d->ckbTodas->isChecked();
    c.andamento = d->ckbAndamento->isChecked();
    c.pendente = d->ckbPendente->isChecked();
    c.concluido = d->ckbConcluido->isChecked();
    c.suspenso = d->ckbSuspenso->isChecked();
    c.cancelado = d->ckbCancelado->isChecked();
    c.corretiva = d->ckbCorretiva->isChecked();
    c.evolutiva = d->ckbEvolutiva->isChecked();
    c.especificacao = d->ckbEspecificacao->isChecked();
    c.operacional = d->ckbOperacional->isChecked();
    c.homologacao = d->ckbHomologacao->isChecked();
    // Read from the option list and not from stGerente, so managers picked but not yet saved or
    // confirmed do not count.
    c.gerente = optionValue(d->slOpcoes, optGerente);
    return c;
}

void TfrmFiltroVisualizaPrj::FormActivate(QObject *)
{
    // Once per showing: the dialog is activated again when a lookup list
    // closes, and that must not undo the choice just made.
    if (m_restored)
        return;
    // Set before the controls are filled, so a second activation during the work returns at once.
    // FormClose clears it for the next showing.
    m_restored = true;

    stGerente = optionValue(slOpcoes, optGerente);
    if (!stGerente.isEmpty())
        rbtListaGer->setChecked(true);

    // Brings back the last confirmed choices, which discards ticks left over from a showing that
    // was closed without confirming.
    showRecord(Filtro);

    stCliente = Filtro.stCliente;
    if (!stCliente.isEmpty())
        rbtClienteLt->setChecked(true);
}

void TfrmFiltroVisualizaPrj::showRecord(const TRecordFilter &f)
{
    // "Todas" goes first: its rule would otherwise clear the boxes set before it.
    ckbTodas->setChecked(f.boTodas);
    // When "Todas" is being set, its handler has already cleared these boxes, and setting them to
    // false again changes nothing, so "Todas" stays ticked.
    ckbAndamento->setChecked(f.boAndamento);
    ckbPendente->setChecked(f.boPendente);
    ckbConcluido->setChecked(f.boConcluido);
    ckbSuspenso->setChecked(f.boSuspenso);
    ckbCancelado->setChecked(f.boCancelado);
    ckbCorretiva->setChecked(f.boCorretiva);
    ckbEvolutiva->setChecked(f.boEvolutiva);
    ckbEspecificacao->setChecked(f.boEspecificacao);
    ckbOperacional->setChecked(f.boOperacional);
    ckbHomologacao->setChecked(f.boHomologacao);

    // Dates are numbers here, and 0 stands for an empty field.
    depIniPlan->setDate(f.dtIniPlan);
    depFinPlan->setDate(f.dtFinPlan);

    chbPequeno->setChecked(f.boPequeno);
    chbMedio->setChecked(f.boMedio);
    chbGrande->setChecked(f.boGrande);
}

void TfrmFiltroVisualizaPrj::btfPadraoClick(QObject *)
{
    // Starts from a fresh record, not from Filtro, because ApplyCreationDefaults leaves some
    // fields alone and those would keep the last confirmed values. Filtro itself is not changed,
    // so closing without confirming still brings the old choices back at the next showing.
    TRecordFilter defaults;
    ApplyCreationDefaults(defaults);
    showRecord(defaults);
    rbtTdGerente->setChecked(true);
    // Called directly because checking a button that is already checked raises no signal, and the
    // handler is what empties stGerente and disables the search button. The client pair below
    // needs the same.
    rbtTdGerenteClick(rbtTdGerente);
    rbtClienteTd->setChecked(true);
    rbtClienteTdClick(rbtClienteTd);
    ckbAndamento->setFocus();
}

TfrmFiltroVisualizaPrj::~TfrmFiltroVisualizaPrj()
{
    // Freed with the application's forms: the next showing makes a new one.
    if (frmFiltroVisualizaPrj == this) {
        // Without this reset CriaFiltroVisualiza would show, and CurrentChoices would read, a
        // dialog that is gone.
        frmFiltroVisualizaPrj = nullptr;
        boIdCriado = false;
    }
}

void TfrmFiltroVisualizaPrj::FormClose(QObject *Sender, TCloseAction *Action)
{
    // The base class runs first, so that caHide below has the last word. The form has to stay
    // alive: the next showing uses it again and CurrentChoices reads its boxes.
    TfrmFiltroPadrao::FormClose(Sender, Action);
    *Action = caHide;
    m_restored = false;
}

// ---- situations -------------------------------------------------------------

void TfrmFiltroVisualizaPrj::ckbTodasClick(QObject *)
{
    // Also reached when another box unticks "Todas"; in that case the other boxes must stay as
    // they are.
    if (!ckbTodas->isChecked())
        return;
    // Each unchecking clears "Todas" through its own handler; set it again.
    for (TCheckBox *box : { ckbAndamento, ckbPendente, ckbConcluido, ckbSuspenso, ckbCancelado })
        box->setChecked(false);
    // Example: "Andamento" is on and "Todas" gets ticked. Clearing "Andamento" runs its handler,
    // which unticks "Todas"; this line ticks it again. The handler then runs once more, finds no
    // box to clear and changes nothing, so the chain ends.
    ckbTodas->setChecked(true);
}

void TfrmFiltroVisualizaPrj::ckbAndamentoClick(QObject *)
{
    // Applies to ticking and unticking alike: "Todas" and the single situations exclude each
    // other. The four handlers below do the same for their boxes.
    ckbTodas->setChecked(false);
}

void TfrmFiltroVisualizaPrj::ckbPendenteClick(QObject *)
{
    ckbTodas->setChecked(false);
}

void TfrmFiltroVisualizaPrj::ckbConcluidoClick(QObject *)
{
    ckbTodas->setChecked(false);
}

void TfrmFiltroVisualizaPrj::ckbSuspensoClick(QObject *)
{
    ckbTodas->setChecked(false);
}

void TfrmFiltroVisualizaPrj::ckbCanceladoClick(QObject *)
{
    ckbTodas->setChecked(false);
}

// ---- managers and clients ---------------------------------------------------

void TfrmFiltroVisualizaPrj::rbtTdGerenteClick(QObject *)
{
    btpGerente->setEnabled(!rbtTdGerente->isChecked());
    // Emptying the list is what makes writeFilterState send "T" for all managers; it looks at the
    // text, not at the radio button.
    stGerente.clear();
}

void TfrmFiltroVisualizaPrj::rbtListaGerClick(QObject *)
{
    // Leaves stGerente alone, so a list restored or loaded before this button is checked survives.
    btpGerente->setEnabled(rbtListaGer->isChecked());
}

void TfrmFiltroVisualizaPrj::rbtClienteTdClick(QObject *)
{
    btpCliente->setEnabled(!rbtClienteTd->isChecked());
    // As with the managers, the empty text is what stands for all clients.
    stCliente.clear();
}

void TfrmFiltroVisualizaPrj::rbtClienteLtClick(QObject *)
{
    btpCliente->setEnabled(!rbtClienteTd->isChecked());
}

void TfrmFiltroVisualizaPrj::btpGerenteClick(QObject *)
{
    // Closing and opening again runs the query anew, so the list shows the operators as they are
    // now.
    qryGerente->Close();
    qryGerente->Open();
    PesquisaLista(dtsGerente, QStringLiteral("CDOPERADOR"),
                  msgPadrao->Msg(QStringLiteral("Gerente")), false, stGerente);
}

void TfrmFiltroVisualizaPrj::btpClienteClick(QObject *)
{
    qryCliente->Close();
    qryCliente->Open();
    PesquisaLista(dtsCliente, QStringLiteral("CDCLIENTE"),
                  msgPadrao->Msg(QStringLiteral("Cliente")), false, stCliente);
}

// ---- saved options ----------------------------------------------------------

void TfrmFiltroVisualizaPrj::btfSaveOpcClick(QObject *Sender)
{
    // The list must be in slOpcoes before the base class handles the options; loading goes the
    // other way and reads it afterwards.
    setOptionValue(slOpcoes, optGerente, stGerente);
    TfrmFiltroPadrao::btfSaveOpcClick(Sender);
}

void TfrmFiltroVisualizaPrj::btfLoadOpcClick(QObject *Sender)
{
    TfrmFiltroPadrao::btfLoadOpcClick(Sender);
    stGerente = optionValue(slOpcoes, optGerente);
    // A loaded list must show as a list: under "Todos" it would still
    // restrict the projects without the person seeing why.
    if (!stGerente.isEmpty())
        rbtListaGer->setChecked(true);
}

// ---- confirmation -----------------------------------------------------------

void TfrmFiltroVisualizaPrj::sbtConfirmaClick(QObject *)
{
    try {
        confirma();
    } catch (...) {
        // Only a pass that got to the end counts as a confirmation: closing the
        // dialog after a refused check or a failed call must not tell the
        // viewer a list was loaded.
        boConfirma = false;
        throw;
    }
}

bool TfrmFiltroVisualizaPrj::planningOnly() const
{
    // Looks at four of the six boxes: "Suspenso" and "Cancelado" ticked beside "Pendente" do not
    // change the answer.
    return !ckbTodas->isChecked() && !ckbAndamento->isChecked() && !ckbConcluido->isChecked()
        && ckbPendente->isChecked();
}

void TfrmFiltroVisualizaPrj::confirma()
{
    // Set ahead of the checks. A refused check or a failed call leaves by exception, and
    // sbtConfirmaClick takes the value back.
    boConfirma = true;

    // "Lista" without a single manager is refused, because an empty list would be sent as all
    // managers.
    if (rbtListaGer->isChecked() && EmptyString(stGerente)) {
        rbtListaGer->setFocus();
        MensErro(msgPadrao->Msg(QStringLiteral("Gerente_inf")), true);
    }

    const double inicio = dateOf(depIniPlan);
    const double fim = dateOf(depFinPlan);
    // A period needs both ends or neither: 45000 and 0 lacks the end, 0 and 45000 lacks the start,
    // 45010 and 45000 is reversed. 0 and 0 means no period, and two equal dates pass as a single
    // day.
    if (inicio > 0 && fim == 0) {
        depFinPlan->setFocus();
        MensErro(msgPadrao->Msg(QStringLiteral("DataFim_inf")), true);
    } else if (inicio == 0 && fim > 0) {
        depIniPlan->setFocus();
        MensErro(msgPadrao->Msg(QStringLiteral("DataIni_inf")), true);
    } else if (fim < inicio) {
        MensErro(msgPadrao->Msg(QStringLiteral("DATA_MAIOR")), true);
    }

    if (!ckbTodas->isChecked() && !ckbAndamento->isChecked() && !ckbPendente->isChecked()
        && !ckbConcluido->isChecked() && !ckbCancelado->isChecked() && !ckbSuspenso->isChecked()) {
        ckbTodas->setFocus();
        MensErro(msgPadrao->Msg(QStringLiteral("Sit_inf")), true);
    }

    // Projects still in planning have no planned conclusion worth a column.
    Cli_mqa08000::RequireViewer();
    Cli_mqa08000::ShowPlannedConclusion(!planningOnly());

    if (!ckbEvolutiva->isChecked() && !ckbCorretiva->isChecked() && !ckbEspecificacao->isChecked()
        && !ckbOperacional->isChecked() && !ckbHomologacao->isChecked())
        MensErro(msgPadrao->Msg(QStringLiteral("Tipo_inf")), true);

    // The same rule as for the managers: an empty client list would be sent as all clients.
    if (rbtClienteLt->isChecked() && EmptyString(stCliente)) {
        rbtClienteLt->setFocus();
        MensErro(msgPadrao->Msg(QStringLiteral("Cliente_inf")), true);
    }

    if (!chbPequeno->isChecked() && !chbMedio->isChecked() && !chbGrande->isChecked())
        MensErro(msgPadrao->Msg(QStringLiteral("Porte_inf")), true);

    // The old list is closed before the codes change, and the codes are complete before the new
    // list is loaded.
    Cli_mqa08000::CloseProjectList();
    writeFilterState();

    // Busy animation, the list page, the fetch, and an empty list closed.
    Cli_mqa08000::LoadProjectList();
    Cli_mqa08000::ProjectPageChanged(this);

    // Reached only if no step above threw, so after a failed load the remembered filter is still
    // the last one that worked.
    setOptionValue(slOpcoes, optGerente, stGerente);
    rememberChoices();
    // Must follow rememberChoices, since it writes out Filtro. The managers, branch and group go
    // beside it in the text.
    Cli_mqa08000::RememberFilter(
        FilterMemory::toText({ Filtro, stGerente, stFilial, Cli_mqa08000::HeaderGroup() }));
    Close();
}

void TfrmFiltroVisualizaPrj::writeFilterState()
{
    using namespace Codigo;
    Cli_mqa08000::RequireViewer();
    stFilial = Cli_mqa08000::HeaderBranch();

    // Read without dateOf, since confirma has already refused text that is not a date.
    const double inicio = depIniPlan->Date();
    const double fim = depFinPlan->Date();
    // Either the dates carry the period and stTData is empty, or both dates are 0 and stTData is
    // "T".
    if (inicio != 0 || fim != 0) {
        dtInicial = inicio;
        dtFinal = fim;
        stTData.clear();
    } else {
        dtInicial = 0;
        dtFinal = 0;
        stTData = QString::fromUtf16(Todos);
    }

    const bool todosGerentes = EmptyString(stGerente);
    // Each list goes with a flag and only one of the two is filled: no managers gives "" and "T",
    // a chosen list gives the list and "".
    stCdOperador = todosGerentes ? QString() : stGerente;
    stTCdOperador = codeIf(todosGerentes, Todos);

    if (ckbTodas->isChecked()) {
        // "Todas" sends "A", "P" and "C" and leaves the last two situations empty. Suspended and
        // cancelled projects are asked for by ticking their own boxes, which turns "Todas" off.
        stSit1 = QString::fromUtf16(SitAndamento);
        stSit2 = QString::fromUtf16(SitPlanejamento);
        stSit3 = QString::fromUtf16(SitConcluido);
        stSit4.clear();
        stSit5.clear();
    } else {
        // Each box has its own fixed variable, so unticked ones leave gaps: "Andamento" and
        // "Suspenso" give "A", "", "", "S", "".
        stSit1 = codeIf(ckbAndamento->isChecked(), SitAndamento);
        stSit2 = codeIf(ckbPendente->isChecked(), SitPlanejamento);
        stSit3 = codeIf(ckbConcluido->isChecked(), SitConcluido);
        stSit4 = codeIf(ckbSuspenso->isChecked(), SitSuspenso);
        stSit5 = codeIf(ckbCancelado->isChecked(), SitCancelado);
    }

    stIdp1 = codeIf(ckbCorretiva->isChecked(), TipoCorretiva);
    stIdp2 = codeIf(ckbEvolutiva->isChecked(), TipoEvolutiva);
    stIdp3 = codeIf(ckbEspecificacao->isChecked(), TipoEspecificacao);
    stIdp4 = codeIf(ckbOperacional->isChecked(), TipoOperacional);
    stIdp5 = codeIf(ckbHomologacao->isChecked(), TipoHomologacao);

    const bool todosClientes = EmptyString(stCliente);
    stCdCliente = todosClientes ? QString() : stCliente;
    stTCdCliente = codeIf(todosClientes, Todos);

    stPequeno = codeIf(chbPequeno->isChecked(), Pequeno);
    stMedio = codeIf(chbMedio->isChecked(), Medio);
    stGrande = codeIf(chbGrande->isChecked(), Grande);
}

void TfrmFiltroVisualizaPrj::rememberChoices()
{
    // Stores the state of the controls, not the codes: "Todas" cannot be told from its three
    // situations once writeFilterState has run. A control added to the dialog needs a line here
    // and one in showRecord.
    Filtro.boTodas = ckbTodas->isChecked();
    Filtro.boAndamento = ckbAndamento->isChecked();
    Filtro.boPendente = ckbPendente->isChecked();
    Filtro.boConcluido = ckbConcluido->isChecked();
    Filtro.boCorretiva = ckbCorretiva->isChecked();
    Filtro.boSuspenso = ckbSuspenso->isChecked();
    Filtro.boCancelado = ckbCancelado->isChecked();
    Filtro.boEvolutiva = ckbEvolutiva->isChecked();
    Filtro.boEspecificacao = ckbEspecificacao->isChecked();
    Filtro.boOperacional = ckbOperacional->isChecked();
    Filtro.boHomologacao = ckbHomologacao->isChecked();
    Filtro.dtIniPlan = depIniPlan->Date();
    Filtro.dtFinPlan = depFinPlan->Date();
    Filtro.stCliente = stCliente;
    Filtro.boPequeno = chbPequeno->isChecked();
    Filtro.boMedio = chbMedio->isChecked();
    Filtro.boGrande = chbGrande->isChecked();
}

bool CriaFiltroVisualiza()
{
    Screen::setCursor(crHourGlass);
    TCursorGuard cursor;
    // Created at the first showing only; later ones find the hidden form, unless its destructor
    // has reset the flag.
    if (!boIdCriado) {
        frmFiltroVisualizaPrj = TForm::Create<TfrmFiltroVisualizaPrj>();
        boIdCriado = true;
    }
    // Each showing answers for itself: a showing closed without confirming
    // returns False even after an earlier confirmation.
    boConfirma = false;
    // Returns once the dialog is closed. The confirmation, with the loading of the list, runs
    // inside this call, so boConfirma is settled by the time it is returned.
    frmFiltroVisualizaPrj->ShowModal();
    Screen::setCursor(crDefault);
    return boConfirma;
}

} // namespace Cli_mqa08010
