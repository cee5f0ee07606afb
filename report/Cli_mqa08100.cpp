/*
 * Shows the report form modally and fills its query's parameters from two other units, the
 * viewer's header fields and the filter dialog. filterChoices gathers the dialog's state into one
 * Choices value, and rpddPadraoBeforeGetQueryParams turns that into the codes sent to the query.
 * frmRelAnaliseCritProj and boIdCriado belong together: CriaRelAnaliseCritProj sets both and
 * FormClose clears both.
 */
#include "Cli_mqa08100.h"

#include <Cli_mqa08000.h>
#include <Cli_mqa08010.h>
#include <cursorguard.h>
#include <filterstate.h>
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

namespace {

    // The filter dialog's choices the report reads: its check boxes as they
    // stand and its saved manager selection.
    struct Choices
    {
        // filterChoices fills these by position in one braced list, so a change of order here must
        // be made there too.
        bool todas = false, andamento = false, pendente = false, concluido = false,
             suspenso = false, cancelado = false;
        bool corretiva = false, evolutiva = false, especificacao = false, operacional = false,
             homologacao = false;
        QString gerente;
    };

    Choices filterChoices()
    {
        Choices c;
        if (!Cli_mqa08010::boIdCriado || !Cli_mqa08010::frmFiltroVisualizaPrj) {
            // No dialog yet: the choices it shows when first created, and no
            // manager selection (nothing has been saved or confirmed).
            Cli_mqa08010::TRecordFilter f = Cli_mqa08010::Filtro;
            // f is a copy, so the defaults applied here leave the shared Filtro as it is.
            Cli_mqa08010::ApplyCreationDefaults(f);
            c = { f.boTodas,         f.boAndamento,   f.boPendente,    f.boConcluido,
                  f.boSuspenso,      f.boCancelado,   f.boCorretiva,   f.boEvolutiva,
                  f.boEspecificacao, f.boOperacional, f.boHomologacao, QString() };
            return c;
        }
        const Cli_mqa08010::TfrmFiltroVisualizaPrj *d = Cli_mqa08010::frmFiltroVisualizaPrj;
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
        c.gerente = optionValue(d->slOpcoes, QStringLiteral("stGerente"));
        return c;
    }

    QString textOf(const TMaskEdit *edit)
    {
        return edit ? edit->text() : QString();
    }

} // namespace

void TfrmRelAnaliseCritProj::rpddPadraoBeforeGetQueryParams(QObject *, TParams *Params)
{
    using Cli_mqa08000::frmVisualizaProjeto;
    // Without a viewer both texts stay empty, and the group pair below then asks for all groups.
    const bool viewer = Cli_mqa08000::boIdCriado && frmVisualizaProjeto;
    const QString grupo = textOf(viewer ? frmVisualizaProjeto->medGrupProj : nullptr);
    const QString filial = textOf(viewer ? frmVisualizaProjeto->medFilial : nullptr);
    const Choices c = filterChoices();
    const QString blank = QStringLiteral(" ");
    // A query may declare only some of the parameters; each name is tested first so that
    // ParamByName is asked only for those that exist.
    auto has = [Params](const char *name) { return ExistParam(Params, QLatin1String(name)); };
    auto set = [Params](const char *name, const QString &value) {
        Params->ParamByName(QLatin1String(name))->setAsString(value);
    };
    namespace Codigo = AnCritProj::Codigo;
    // A choice that is on sends its code, one that is off a single space: with only pendente
    // ticked, P_PENDENTE gets Codigo::SitPlanejamento and P_ANDAMENTO a space.
    auto code = [&blank](bool on, const char16_t *value) {
        return on ? QString::fromUtf16(value) : blank;
    };
    const QString todos = QString::fromUtf16(Codigo::Todos);

    if (has("P_CDGRUPOPROJ") && has("P_TCDGRUPOPROJ")) {
        const bool all = EmptyString(grupo);
        set("P_CDGRUPOPROJ", all ? blank : grupo);
        set("P_TCDGRUPOPROJ", all ? todos : blank);
    }
    if (has("P_CDFILIAL"))
        set("P_CDFILIAL", filial);
    if (has("P_ANDAMENTO"))
        set("P_ANDAMENTO", code(c.todas || c.andamento, Codigo::SitAndamento));
    if (has("P_PENDENTE"))
        set("P_PENDENTE", code(c.todas || c.pendente, Codigo::SitPlanejamento));
    if (has("P_CONCLUIDO"))
        set("P_CONCLUIDO", code(c.todas || c.concluido, Codigo::SitConcluido));
    // todas switches on the three states above but keeps these two off: with todas and suspenso
    // both ticked, P_SUSPENSO still gets a space.
    if (has("P_SUSPENSO"))
        set("P_SUSPENSO", code(!c.todas && c.suspenso, Codigo::SitSuspenso));
    if (has("P_CANCELADO"))
        set("P_CANCELADO", code(!c.todas && c.cancelado, Codigo::SitCancelado));
    if (has("P_TCDOPERESPRJ") && has("P_CDOPERESPRJ")) {
        const bool all = EmptyString(c.gerente);
        set("P_TCDOPERESPRJ", all ? todos : blank);
        set("P_CDOPERESPRJ", all ? blank : c.gerente);
    }
    // The type codes depend on their own boxes alone; todas plays no part here.
    if (has("P_MANUCOR"))
        set("P_MANUCOR", code(c.corretiva, Codigo::TipoCorretiva));
    if (has("P_MANUEV"))
        set("P_MANUEV", code(c.evolutiva, Codigo::TipoEvolutiva));
    if (has("P_ESPEC"))
        set("P_ESPEC", code(c.especificacao, Codigo::TipoEspecificacao));
    if (has("P_OPERAC"))
        set("P_OPERAC", code(c.operacional, Codigo::TipoOperacional));
    if (has("P_HOMOL"))
        set("P_HOMOL", code(c.homologacao, Codigo::TipoHomologacao));
}

void TfrmRelAnaliseCritProj::FormClose(QObject *Sender, TCloseAction *Action)
{
    TfrmDadosGerRel::FormClose(Sender, Action);
    // Cleared whatever Action the base class chose, so the next CriaRelAnaliseCritProj builds a
    // new form instead of using this one.
    boIdCriado = false;
    frmRelAnaliseCritProj = nullptr;
}

void CriaRelAnaliseCritProj()
{
    Screen::setCursor(crHourGlass);
    TCursorGuard cursor;
    if (!boIdCriado) {
        frmRelAnaliseCritProj = TForm::Create<TfrmRelAnaliseCritProj>();
        // Set only after Create has returned, so an exception while the form is built leaves the
        // flag false.
        boIdCriado = true;
    }
    frmRelAnaliseCritProj->setWindowState(wsNormal);
    // ShowModal returns only once the form is closed, so the hourglass has to go before it.
    Screen::setCursor(crDefault);
    frmRelAnaliseCritProj->ShowModal();
}

} // namespace Cli_mqa08100
