// The project list's working aids: find, totals, keyboard shortcuts.

#include "Cli_mqa08000.h"
#include "Cli_mqa08000_p.h"

#include <containers.h>
#include <control.h>
#include <dataset.h>
#include <dbcontrols.h>
#include <dbgrid.h>
#include <edits.h>
#include <buttons.h>
#include <errorboundary.h>
#include <formats.h>
#include <gridfind.h>
#include <personseam.h>

#include <QShortcut>

namespace Cli_mqa08000 {

using namespace Detail;

namespace {
struct Shortcut
{
    const char16_t *keys;
    const char16_t *what;
};
// Every shortcut of the screen, in the words the help shows.
constexpr Shortcut shortcuts[] = {
    { u"Ctrl+L", u"filtrar a lista de projetos" },
    { u"F5", u"atualizar a página" },
    { u"Ctrl+S", u"exibir ou ocultar as solicitações" },
    { u"Ctrl+P", u"imprimir a listagem" },
    { u"Enter", u"abrir o projeto da linha (como o duplo clique)" },
    { u"Ctrl+F ou digitar na lista", u"localizar projeto por código ou nome" },
    { u"F3 / Shift+F3", u"próximo / anterior projeto encontrado" },
    { u"Esc", u"fechar a busca; cancelar a nota em edição" },
    { u"Ctrl+C", u"copiar a célula atual" },
    { u"Ctrl+Shift+C", u"copiar a linha atual com os títulos" },
    { u"F4 / Shift+F4", u"ordenar pela coluna atual / acrescentar como segunda chave" },
    { u"Clique no título / Shift+clique", u"ordenar pela coluna / segunda chave" },
    { u"Ctrl+Enter", u"confirmar a nota em edição" },
    { u"F1", u"esta lista de atalhos" },
};
} // namespace

QString TfrmVisualizaProjeto::shortcutsText()
{
    QStringList lines;
    for (const Shortcut &s : shortcuts)
        lines << QString::fromUtf16(s.keys) + QStringLiteral(": ") + QString::fromUtf16(s.what);
    return lines.join(u'\n');
}

void TfrmVisualizaProjeto::layoutLista()
{
    dbgPadraoFind = new TGridFind(dbgPadrao, { QStringLiteral("CDPROJETO"), QStringLiteral("NMPROJETO") },
                                  QStringLiteral("Nenhum projeto encontrado"));
    lblTotais = new TLabel(panDbgPadrao);
    lblTotais->setObjectName(QStringLiteral("lblTotais"));
    lblTotais->setAccessibleName(QStringLiteral("Totais da lista"));
    lblTotais->setContentsMargins(4, 2, 4, 2);
    lblTotais->setTextInteractionFlags(Qt::TextSelectableByMouse);
    setAlign(lblTotais, alBottom);
    lblTotais->show();
    alignChildren(panDbgPadrao);
    connect(cdsProjeto, &TDataSet::dataReset, this, &TfrmVisualizaProjeto::MostraTotais);
    MostraTotais();

    auto *open = new QShortcut(QKeySequence(Qt::Key_Return), dbgPadrao);
    open->setContext(Qt::WidgetShortcut);
    auto *openPad = new QShortcut(QKeySequence(Qt::Key_Enter), dbgPadrao);
    openPad->setContext(Qt::WidgetShortcut);
    for (QShortcut *s : { open, openPad })
        connect(s, &QShortcut::activated, this,
                [this] { callGuarded([this] { dbgPadraoDblClick(dbgPadrao); }); });

    for (const QKeySequence &keys :
         { QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter) }) {
        auto *confirm = new QShortcut(keys, dbrSolucao);
        confirm->setContext(Qt::WidgetShortcut);
        connect(confirm, &QShortcut::activated, this, [this] {
            if (editingNote())
                callGuarded([this] { sbtConfirmarClick(sbtConfirmar); });
        });
    }
    auto *cancel = new QShortcut(QKeySequence(Qt::Key_Escape), dbrSolucao);
    cancel->setContext(Qt::WidgetShortcut);
    connect(cancel, &QShortcut::activated, this, [this] {
        if (editingNote())
            callGuarded([this] { sbtCancelarClick(sbtCancelar); });
    });
}

void TfrmVisualizaProjeto::mnuAtalhosClick(QObject *)
{
    if (TPersonSeam *person = personSeam())
        person->messageBox(this, shortcutsText(), QStringLiteral("Atalhos do teclado"),
                           MB::OK | MB::ICONINFORMATION);
}

QString TfrmVisualizaProjeto::totalsText() const
{
    if (!cdsProjeto->Active() || cdsProjeto->IsEmpty())
        return QStringLiteral("Nenhum projeto listado");
    const int n = cdsProjeto->rowCount();
    const TField *delay = cdsProjetoPERDTCONC;
    int late = 0;
    double planned = 0, actual = 0;
    const int cDelay = delay->Index();
    const int cPlanned = cdsProjetoCUSTOPLANEJADO->Index();
    const int cActual = cdsProjetoCUSTOREAL->Index();
    for (int r = 0; r < n; ++r) {
        if (const Variant v = cdsProjeto->cellValue(r, cDelay); !v.isNull() && v.toFloat() > 0)
            ++late;
        planned += cdsProjeto->cellValue(r, cPlanned).toFloat();
        actual += cdsProjeto->cellValue(r, cActual).toFloat();
    }
    const QString money = cdsProjetoCUSTOPLANEJADO->DisplayFormat().isEmpty()
        ? QStringLiteral("#,###,##0.00")
        : cdsProjetoCUSTOPLANEJADO->DisplayFormat();
    return QStringLiteral("%1 %2 · %3 %4 · Custo prev. %5 · Custo real %6")
        .arg(n)
        .arg(n == 1 ? QStringLiteral("projeto") : QStringLiteral("projetos"))
        .arg(late)
        .arg(late == 1 ? QStringLiteral("atrasado") : QStringLiteral("atrasados"))
        .arg(FormatFloat(money, planned), FormatFloat(money, actual));
}

void TfrmVisualizaProjeto::MostraTotais()
{
    if (lblTotais)
        lblTotais->setText(totalsText());
}

} // namespace Cli_mqa08000
