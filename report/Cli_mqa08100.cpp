/*
 * Drives the critical analysis report: it opens the report form, fills the query's parameters from
 * the viewer and the filter dialog, and previews the project list as the screen shows it. The form
 * route keeps one form at a time through two globals that CriaRelAnaliseCritProj() sets and
 * FormClose() clears. The list route, ImprimeLista(), needs no form and hands the designer a
 * TListReportSource of its own. Both routes draw on Cli_mqa08000, whose current state decides what
 * is printed.
 */
#include "Cli_mqa08100.h"

#include <analysisseams.h>
#include <buttons.h>
#include <cursorguard.h>
#include <dadosgerrel.h>
#include <errors.h>
#include <filterstate.h>
#include <form.h>
#include <reportdesigner.h>
#include <routines.h>
#include <screen.h>

#include <algorithm>

namespace Cli_mqa08100 {

// CriaRelAnaliseCritProj() tests only boIdCriado before it uses this pointer, so the flag may be
// true only while the pointer names a live form.
TfrmRelAnaliseCritProj *frmRelAnaliseCritProj = nullptr;
bool boIdCriado = false;

void Initialization()
{
    boIdCriado = false;
}

void Finalization() { }

namespace {

    const QString reportCode = QStringLiteral("MQA081");

} // namespace

TfrmRelAnaliseCritProj::TfrmRelAnaliseCritProj(QWidget *parent)
    : TfrmDadosGerRel(parent)
{
    rpddPadrao->setDataSource(std::make_unique<TListReportSource>());
}

std::unique_ptr<TReportDocument> TListReportSource::screenDocument(const TReportLayout &layout)
{
    return Cli_mqa08000::ListDocument(layout);
}

void ImprimeLista(QWidget *parent)
{
    // The first layout marked screenRows wins. Without one the exception carries the list's own
    // errors, or the general hint when it has none.
    const TReportLayoutList list = TReportLayouts::forCode(reportCode);
    const auto layout = std::find_if(list.layouts.cbegin(), list.layouts.cend(),
                                     [](const TReportLayout &l) { return l.screenRows; });
    if (layout == list.layouts.cend())
        throw Exception(list.errors.isEmpty()
                            ? QStringLiteral("Não há layout para imprimir a lista de projetos. "
                                             "Verifique a pasta de relatórios nas configurações.")
                            : list.errors.join(QStringLiteral("\n\n")));
    TReportDesignerDialog designer;
    designer.setReportCode(reportCode);
    designer.setDataSource(std::make_unique<TListReportSource>());
    // layout points into list, so list has to live until Run() returns.
    designer.Run(*layout, TReportDesignerDialog::Action::Preview, parent);
}

void TfrmRelAnaliseCritProj::rpddPadraoBeforeGetQueryParams(QObject *, TParams *Params)
{
    const QString grupo = Cli_mqa08000::HeaderGroup();
    const QString filial = Cli_mqa08000::HeaderBranch();
    const Cli_mqa08010::TFilterChoices c = Cli_mqa08010::CurrentChoices();
    const QString blank = QStringLiteral(" ");
    // A parameter is set only after has() finds it, so a query that declares just some of these
    // names gets just those.
    auto has = [Params](const char *name) { return ExistParam(Params, QLatin1String(name)); };
    auto set = [Params](const char *name, const QString &value) {
        Params->ParamByName(QLatin1String(name))->setAsString(value);
    };
    namespace Codigo = AnCritProj::Codigo;
    // A choice that is off goes out as a single space, not as an empty text.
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
    // Under todas this one and P_CANCELADO go out blank even when chosen, unlike the three
    // situations above, which todas turns on.
    if (has("P_SUSPENSO"))
        set("P_SUSPENSO", code(!c.todas && c.suspenso, Codigo::SitSuspenso));
    if (has("P_CANCELADO"))
        set("P_CANCELADO", code(!c.todas && c.cancelado, Codigo::SitCancelado));
    if (has("P_TCDOPERESPRJ") && has("P_CDOPERESPRJ")) {
        const bool all = EmptyString(c.gerente);
        set("P_TCDOPERESPRJ", all ? todos : blank);
        set("P_CDOPERESPRJ", all ? blank : c.gerente);
    }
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
    // The compared analysis is the one the list shows; blank: the latest.
    if (has("P_NRANALISE")) {
        const QString analysis = Cli_mqa08000::ComparedAnalysis();
        set("P_NRANALISE", analysis.isEmpty() ? blank : analysis);
    }
}

void TfrmRelAnaliseCritProj::FormClose(QObject *Sender, TCloseAction *Action)
{
    // The base class handles the close first; then both globals forget the form, so the next
    // CriaRelAnaliseCritProj() builds a new one.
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
        // Set only after Create() has returned, so a creation that throws leaves the flag false.
        boIdCriado = true;
    }
    frmRelAnaliseCritProj->setWindowState(wsNormal);
    // Back to the normal cursor before the modal loop, or the hourglass would stay while the
    // person works in the form.
    Screen::setCursor(crDefault);
    frmRelAnaliseCritProj->ShowModal();
}

} // namespace Cli_mqa08100
