// The project list's working aids: find, totals, keyboard shortcuts.

#include "Cli_mqa08000.h"
#include "Cli_mqa08000_p.h"

#include <buttons.h>
#include <canvas.h>
#include <colors.h>
#include <containers.h>
#include <control.h>
#include <dataset.h>
#include <dbcontrols.h>
#include <dbgrid.h>
#include <edits.h>
#include <errorboundary.h>
#include <formats.h>
#include <gridfind.h>
#include <netsession.h>
#include <personseam.h>

#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QSettings>
#include <QShortcut>
#include <QStandardPaths>

#include <algorithm>
#include <optional>

namespace Cli_mqa08000 {

using namespace Qt::StringLiterals;

using namespace Detail;

namespace {
    // Gives the project list its find, totals line, column choice, timeline and keyboard
    // shortcuts. layoutLista wires them once and restores the operator's saved columns. New data
    // or changed marks run MostraTotais, which sets the shared date scale and then the totals
    // label; paintTimeline measures its bars on that scale and draws none without it. A new choice
    // of columns runs columnsChosen, which gives the timeline column its words, and then
    // saveColumns, whose INI entry restoreColumns reads back.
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
        { u"Ctrl+E", u"exportar a lista (XLSX ou CSV)" },
        { u"Ctrl+Shift+P", u"imprimir a lista como está na tela" },
        { u"Enter", u"abrir o projeto da linha (como o duplo clique)" },
        { u"Ctrl+F ou digitar na lista", u"localizar projeto por código ou nome" },
        { u"F3 / Shift+F3", u"próximo / anterior projeto encontrado" },
        { u"Esc", u"fechar a busca; cancelar a nota em edição" },
        { u"Ctrl+C", u"copiar a célula atual ou as linhas marcadas" },
        { u"Ctrl+Shift+C", u"copiar a linha atual com os títulos" },
        { u"Shift+setas ou Shift+clique", u"marcar linhas desde a atual" },
        { u"Ctrl+clique ou Ctrl+Espaço", u"marcar ou desmarcar uma linha" },
        { u"Ctrl+A", u"marcar todas as linhas" },
        { u"F4 / Shift+F4", u"ordenar pela coluna atual / acrescentar como segunda chave" },
        { u"Clique no título / Shift+clique", u"ordenar pela coluna / segunda chave" },
        { u"Shift+F10 ou tecla de menu", u"mostrar ou ocultar colunas (também no título)" },
        { u"Ctrl+Enter", u"confirmar a nota em edição" },
        { u"F1", u"esta lista de atalhos" },
    };
    // The columns the list hides at first; today's forecasts, made on demand
    // and filled from today's analysis of the branch; and the timeline, made
    // on demand in the slot of a field the list carries but never shows.
    const QStringList choosableColumns = {
        QStringLiteral("VRPERCONCPRJ"),
        QStringLiteral("HRPREV"),
        QStringLiteral("HRREAL"),
        QStringLiteral("PERESFORCO"),
        QStringLiteral("CUSTOPLANEJADO"),
        QStringLiteral("CUSTOREAL"),
        QStringLiteral("PERCUSTO"),
        QStringLiteral("CPI=CPI"),
        QStringLiteral("DTPREVCONC=Previsão de Conclusão"),
        QStringLiteral("ESFPREVISTO=Cronograma"),
    };
    // Must equal the part before "=" in the timeline's entry above: columnsChosen finds the column
    // by this name.
    const QString timelineField = QStringLiteral("ESFPREVISTO");

    // One path for the whole process, handed out by reference so that setColumnsFile can assign to
    // it. As a local static it is built on first use.
    QString &columnsPath()
    {
        static QString path;
        return path;
    }

    QString dayText(QDate d)
    {
        return d.toString(QStringLiteral("dd/MM/yyyy"));
    }

    // A null cell becomes an invalid date, which the callers test with isValid. The time of day is
    // dropped, so delays count whole days.
    QDate dateOf(const Variant &v)
    {
        return v.isNull() ? QDate() : OleToDateTime(v.toDateTime()).date();
    }
} // namespace

// An empty path brings back the default location. The change takes effect at the next save or
// restore; nothing already stored is moved.
void TfrmVisualizaProjeto::setColumnsFile(const QString &path)
{
    columnsPath() = path;
}

QString TfrmVisualizaProjeto::columnsFile()
{
    if (!columnsPath().isEmpty())
        return columnsPath();
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/mqa08000/colunas.ini");
}

// Measures the delay from the planned end to the real end, or to today while the project is open.
// Planned to end on 10/03 and concluded on 13/03, it reads "3 dias de atraso"; still open on
// 11/03, it reads "1 dia de atraso até hoje". Today is passed in, so the result depends on the
// arguments alone.
QString TfrmVisualizaProjeto::timelineText(QDate start, QDate end, QDate real, QDate today)
{
    if (!start.isValid() || !end.isValid())
        return QStringLiteral("Sem datas planejadas");
    QString text = QStringLiteral("Planejado de %1 a %2").arg(dayText(start), dayText(end));
    const QDate finish = real.isValid() ? real : today;
    text += real.isValid() ? QStringLiteral("; concluído em %1").arg(dayText(real))
                           : QStringLiteral("; em aberto");
    const qint64 late = end.daysTo(finish);
    // Zero or negative means finished on the day or earlier; an open project not yet past its
    // planned end gets the same words.
    if (late <= 0)
        return text + QStringLiteral(", no prazo");
    text += late == 1 ? QStringLiteral(", 1 dia de atraso")
                      : QStringLiteral(", %1 dias de atraso").arg(late);
    return real.isValid() ? text : text + QStringLiteral(" até hoje");
}

void TfrmVisualizaProjeto::saveColumns()
{
    const QString file = columnsFile();
    // The folder may not exist on the first save.
    QDir().mkpath(QFileInfo(file).absolutePath());
    QSettings settings(file, QSettings::IniFormat);
    QStringList choosable;
    // Entries may carry a title after "=", as in "CPI=CPI"; only the field name before it is
    // compared and stored.
    for (const QString &entry : choosableColumns)
        choosable << entry.section(u'=', 0, 0);
    QStringList shown;
    for (const TColumn *c : dbgPadrao->Columns())
        if (c->Visible() && choosable.contains(c->FieldName()))
            shown << c->FieldName();
    // The operator's name is the group, so people sharing the file keep separate choices. With
    // every choosable column hidden an empty text is stored, and the key still exists:
    // restoreColumns then hides them all instead of keeping the defaults.
    settings.setValue(Operador() + QStringLiteral("/dbgPadrao"), shown.join(u','));
    // Writes now, so that status() below tells of this write. A failure is only logged, and the
    // columns on screen stay as chosen.
    settings.sync();
    if (settings.status() != QSettings::NoError)
        qCWarning(lcViewer, "as colunas escolhidas não foram gravadas em %s", qPrintable(file));
}

void TfrmVisualizaProjeto::restoreColumns()
{
    QSettings settings(columnsFile(), QSettings::IniFormat);
    const QString key = Operador() + QStringLiteral("/dbgPadrao");
    // No choice saved yet for this operator: the grid keeps the columns it starts with.
    if (!settings.contains(key))
        return;
    const QStringList shown = settings.value(key).toString().split(u',', Qt::SkipEmptyParts);
    // Goes through all the choosable columns, not just the saved ones, so those missing from the
    // saved list are hidden explicitly. The second section is the title, empty for entries without
    // "=".
    for (const QString &entry : choosableColumns) {
        const QString name = entry.section(u'=', 0, 0);
        dbgPadrao->showColumn(name, entry.section(u'=', 1), shown.contains(name));
    }
    columnsChosen();
}

// Can be called repeatedly: a timeline column that already has its Describe is passed over, so a
// width set later is not pushed back to 160.
void TfrmVisualizaProjeto::columnsChosen()
{
    for (TColumn *c : dbgPadrao->Columns()) {
        if (c->FieldName() == timelineField && !c->Describe) {
            c->setWidth(qMax(160, c->Width()));
            // Takes no row: it reads the record cdsProjeto stands on, so whoever calls it must
            // have placed the table on the wanted row first. The export does so with a
            // ReadRowScope. Today is read at each call, not kept from when the column was made.
            c->Describe = [this] {
                return timelineText(dateOf(cdsProjeto->FieldByName(u"DTINIPLANPRJ"_s)->Value()),
                                    dateOf(cdsProjeto->FieldByName(u"DTFIMPLANPRJ"_s)->Value()),
                                    dateOf(cdsProjeto->FieldByName(u"DTCONCPROJ"_s)->Value()),
                                    QDate::currentDate());
            };
        }
    }
}

// Draws the record the table stands on, over a background filled first, so a row without planned
// dates or scale shows an empty cell.
void TfrmVisualizaProjeto::paintTimeline(TCanvas *canvas, const QRect &rect, bool selected)
{
    canvas->Brush.Color = selected ? clHighlight : clInfoBk;
    canvas->FillRect(rect);
    const QDate start = dateOf(cdsProjeto->FieldByName(u"DTINIPLANPRJ"_s)->Value());
    const QDate end = dateOf(cdsProjeto->FieldByName(u"DTFIMPLANPRJ"_s)->Value());
    const QDate real = dateOf(cdsProjeto->FieldByName(u"DTCONCPROJ"_s)->Value());
    const QDate today = QDate::currentDate();
    if (!start.isValid() || !end.isValid() || !m_scaleFrom.isValid())
        return;
    // At least one day, so a scale that starts and ends on the same date does not divide by zero.
    const double span = qMax<qint64>(1, m_scaleFrom.daysTo(m_scaleTo));
    const int width = qMax(1, rect.width() - 6);
    auto x = [&](QDate d) {
        // Days from the scale's start become a share of the width, inside a margin of 3 pixels a
        // side. In a cell 106 wide, 100 are usable; on a scale of 10 days, the fifth day falls at
        // left + 3 + 50.
        return rect.left() + 3 + int(double(m_scaleFrom.daysTo(d)) / span * width);
    };
    QPainter *p = canvas->painter();
    const int barTop = rect.top() + rect.height() / 4;
    const int barHeight = qMax(3, rect.height() / 2);
    // Both corners belong to the rectangle, so a project of a single day is still one pixel wide.
    // The maximum keeps the width positive when the planned end comes before the start.
    p->fillRect(
        QRect(QPoint(x(start), barTop), QPoint(qMax(x(start), x(end)), barTop + barHeight - 1)),
        selected ? clHighlightText.color() : clNavy);
    const QDate finish = real.isValid() ? real : today;
    // The delay continues the bar from the pixel after the planned end; for an open project it
    // grows up to today.
    if (finish > end)
        p->fillRect(QRect(QPoint(x(end) + 1, barTop), QPoint(x(finish), barTop + barHeight - 1)),
                    clRed);
    // The real end, or today for an open project.
    p->fillRect(QRect(x(finish) - 1, barTop - 2, 3, barHeight + 4),
                selected ? clHighlightText.color() : clWindowText.color());
    // Drawn last, at full cell height, so it stays visible over the bars; in an open project it
    // runs through the middle of the 3-pixel end mark.
    p->fillRect(QRect(x(today), rect.top(), 1, rect.height()), clGreen);
}

QString TfrmVisualizaProjeto::shortcutsText()
{
    // One line a shortcut, never broken: a message box wraps a long text
    // at its own width, which would split a line from its keys.
    QStringList lines;
    for (const Shortcut &s : shortcuts) {
        QString line
            = QString::fromUtf16(s.keys) + QStringLiteral(": ") + QString::fromUtf16(s.what);
        lines << line.replace(u' ', QChar::Nbsp);
    }
    return lines.join(u'\n');
}

void TfrmVisualizaProjeto::layoutLista()
{
    dbgPadraoFind
        = new TGridFind(dbgPadrao, { QStringLiteral("CDPROJETO"), QStringLiteral("NMPROJETO") },
                        QStringLiteral("Nenhum projeto encontrado"));
    lblTotais = new TLabel(panDbgPadrao);
    lblTotais->setObjectName(QStringLiteral("lblTotais"));
    lblTotais->setAccessibleName(QStringLiteral("Totais da lista"));
    lblTotais->setContentsMargins(4, 2, 4, 2);
    lblTotais->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The label joins a panel that already has its children, so the panel is aligned again below
    // to give it the bottom strip.
    setAlign(lblTotais, alBottom);
    lblTotais->show();
    alignChildren(panDbgPadrao);
    connect(cdsProjeto, &TDataSet::dataReset, this, &TfrmVisualizaProjeto::MostraTotais);
    dbgPadrao->setRowMarking(true);
    // The label also counts the marked rows, so a change of marks refreshes it as new data does.
    connect(dbgPadrao, &TDBGrid::marksChanged, this, &TfrmVisualizaProjeto::MostraTotais);
    dbgPadrao->setChoosableColumns(choosableColumns);
    connect(dbgPadrao, &TDBGrid::OnColumnsChosen, this, [this] {
        columnsChosen();
        saveColumns();
        // A forecast column shown on a list loaded without them: the list
        // again, beside today's analysis. A note being typed is not dropped
        // for it; the next load fills the column.
        if (forecastShown() && !m_forecastLoaded && cdsProjeto->Active() && !editingNote())
            callGuarded([this] { CarregaProjeto(); });
    });
    // After setChoosableColumns, whose entries it shows or hides. It calls columnsChosen itself,
    // since a restored timeline needs its words too.
    restoreColumns();
    // Fills the label before the first load; with the table closed it reads "Nenhum projeto
    // listado".
    MostraTotais();

    // Qt tells the main Return key from the keypad's Enter, so each needs a shortcut. The widget
    // context limits them to the moments when the grid itself has the focus, leaving Enter free
    // elsewhere on the screen.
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
            // Outside an edit the keys do nothing here, so no confirmation runs without a note to
            // confirm.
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
    // Without a dialog service the help is simply not shown, whereas export and printing raise an
    // error.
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
    // The column positions are looked up once, before the loop, and the cells are then read by row
    // number.
    const int cDelay = delay->Index();
    const int cPlanned = cdsProjetoCUSTOPLANEJADO->Index();
    const int cActual = cdsProjetoCUSTOREAL->Index();
    for (int r = 0; r < n; ++r) {
        // Only a delay above zero counts as late; an unknown one, stored as null, does not.
        if (const Variant v = cdsProjeto->cellValue(r, cDelay); !v.isNull() && v.toFloat() > 0)
            ++late;
        planned += cdsProjeto->cellValue(r, cPlanned).toFloat();
        actual += cdsProjeto->cellValue(r, cActual).toFloat();
    }
    const QString money = cdsProjetoCUSTOPLANEJADO->DisplayFormat().isEmpty()
        ? QStringLiteral("#,###,##0.00")
        : cdsProjetoCUSTOPLANEJADO->DisplayFormat();
    QString text = QStringLiteral("%1 %2 · %3 %4 · Custo prev. %5 · Custo real %6")
                       .arg(n)
                       .arg(n == 1 ? QStringLiteral("projeto") : QStringLiteral("projetos"))
                       .arg(late)
                       .arg(late == 1 ? QStringLiteral("atrasado") : QStringLiteral("atrasados"))
                       .arg(FormatFloat(money, planned), FormatFloat(money, actual));
    // The grid may not exist yet, which counts as no marks; with none marked, nothing is added to
    // the line.
    if (const int marked = dbgPadrao ? dbgPadrao->markedCount() : 0)
        text += marked == 1 ? QStringLiteral(" · 1 linha marcada")
                            : QStringLiteral(" · %1 linhas marcadas").arg(marked);
    return text;
}

void TfrmVisualizaProjeto::MostraTotais()
{
    // One date scale for every row of the timeline: the earliest planned
    // start to the latest end, today included.
    m_scaleFrom = m_scaleTo = QDate();
    if (cdsProjeto->Active()) {
        // Compared as OLE numbers, whose order is their dates' order: the two
        // ends become dates once, not every cell (a large list's first paint
        // waits for this).
        const int cStart = cdsProjeto->FieldByName(u"DTINIPLANPRJ"_s)->Index();
        const int cEnd = cdsProjeto->FieldByName(u"DTFIMPLANPRJ"_s)->Index();
        const int cReal = cdsProjeto->FieldByName(u"DTCONCPROJ"_s)->Index();
        // Empty until a date is found, since no number could stand for "none": every value is a
        // possible date.
        std::optional<double> from, to;
        for (int r = 0; r < cdsProjeto->rowCount(); ++r) {
            const Variant start = cdsProjeto->cellValue(r, cStart);
            // A row without a planned start gets no bar, so its end dates must not stretch the
            // scale for the others.
            if (start.isNull())
                continue;
            from = std::min(from.value_or(start.toDateTime()), start.toDateTime());
            for (const int c : { cEnd, cReal })
                if (const Variant d = cdsProjeto->cellValue(r, c); !d.isNull())
                    to = std::max(to.value_or(d.toDateTime()), d.toDateTime());
        }
        if (from) {
            m_scaleFrom = dateOf(Variant::fromDateTime(*from));
            const QDate today = QDate::currentDate();
            const QDate last = to ? dateOf(Variant::fromDateTime(*to)) : QDate();
            // Today is the least the scale reaches, so its green line fits: with a latest end of
            // 20/03 and today 25/03, it ends on 25/03. Without any end date it ends today as well.
            m_scaleTo = last.isValid() && last > today ? last : today;
        }
    }
    if (lblTotais)
        lblTotais->setText(totalsText());
}

} // namespace Cli_mqa08000
