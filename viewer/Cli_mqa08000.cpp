/*
 * Runs the project analysis screen: a header with branch and group, a filter dialog, the project
 * list, and two further pages that show indicators and follow-up for the project under the cursor.
 * Data comes from server calls whose checked replies fill client tables; the branch and group
 * lookups use local queries. Leaving the header validates it and opens the filter dialog, which
 * loads the list through the free functions at the end; each cursor move in the list then marks
 * the indicators stale and reloads the details in view. One instance exists at a time, tracked by
 * a global pointer and a flag that closing and destroying reset together. The constructor makes
 * the tables and field handlers, layoutLoaded finds the widgets, and FormCreate needs both.
 */
#include "Cli_mqa08000.h"

#include "Cli_mqa08000_p.h"
#include "icons.h"

#include <adoibquery.h>
#include <anacritproj.h>
#include <analysisseams.h>
#include <application.h>
#include <btnpesquisa.h>
#include <busyanimation.h>
#include <buttons.h>
#include <checkresult.h>
#include <containers.h>
#include <cursorguard.h>
#include <dataset.h>
#include <dbcontrols.h>
#include <dbgrid.h>
#include <edits.h>
#include <errors.h>
#include <filtermemory.h>
#include <filterstate.h>
#include <form.h>
#include <formats.h>
#include <image.h>
#include <menuitem.h>
#include <messages.h>
#include <moduleruntime.h>
#include <netconnection.h>
#include <netsession.h>
#include <padraogrid.h>
#include <pagecontrol.h>
#include <routines.h>
#include <screen.h>
#include <screenparts.h>
#include <variant.h>

#include <Cli_mqa08010.h>
#include <Cli_mqa08100.h>

#include <QApplication>
#include <QScopeGuard>

#include <optional>

namespace Cli_mqa08000 {

// The one open viewer, or null. FormClose clears it before the object itself is gone, so code
// outside the class must test it, or call RequireViewer, at each use.
TfrmVisualizaProjeto *frmVisualizaProjeto = nullptr;
bool boIdCriado = false;
// Set by FormCreate and cleared at the end of the first FormActivate, so later activations leave
// the focus and the page alone.
bool boPrimVez = false;
// True while the indicators page does not match the current project. A cursor move or an empty
// list sets it; showing the page clears it and fetches.
bool boNewProj = false;
qint32 iHeightSoli = 0;

namespace Detail {

    Q_LOGGING_CATEGORY(lcViewer, "mqa.viewer")

    // The excess keeps the decimals the value itself shows: 100.3 - 100 is
    // 0.29999999999999716 in binary, and that noise is no figure of the project.
    QString overrunText(const TField *field)
    {
        const double v = field->AsFloat();
        // Up to and including 100 the value itself is shown, so 87.5 stays 87.5. Above 100 only
        // the excess is: 112.25 is written with two decimals, so the excess is rounded to two and
        // shows as 12.25, while 130 has no separator, hence no decimals, and shows as 30.
        if (v <= 100)
            return FloatToStr(v);
        const QString shown = FloatToStr(v);
        // This must be the separator FloatToStr writes. With any other the search fails, decimals
        // becomes 0 and 112.25 would show as 12.
        const qsizetype sep = shown.indexOf(FormatSettings::current().decimalSeparator);
        const int decimals = sep < 0 ? 0 : int(shown.size() - sep - 1);
        return FloatToStr(RoundDec(v - 100, decimals));
    }

    void paintPercentCell(TCanvas *canvas, const QRect &rect, const TField *field,
                          const QColor &brush, const QColor &ink)
    {
        canvas->FillRect(rect);
        canvas->Brush.Color = brush;
        canvas->Font.Color = ink;
        const QString text = field->DisplayText() + QLatin1Char('%');
        // Right-aligns the text 4 pixels short of the cell's edge: with a cell at x 200, 60 wide,
        // and a text of 30, x is 200 + 60 - 34 = 226 and the text ends at 256. The percent sign is
        // already part of the measured text.
        const int x = rect.x() + rect.width() - (canvas->TextWidth(text) + 4);
        canvas->TextRect(rect, x, rect.y() + 3, text);
    }

    QColor percentInk(double value, double limit)
    {
        // A value exactly at the limit still counts as within it and stays green.
        return value > limit ? clRed : clGreen;
    }

    // Either half of the result can be null: the canvas when the sender is not a TDBGrid, the
    // field when there is no column. Test both before painting.
    CellTarget cellTarget(QObject *grid, TColumn *column)
    {
        auto *g = qobject_cast<TDBGrid *>(grid);
        return { g ? g->Canvas() : nullptr, column ? column->Field() : nullptr };
    }

    // Only a positive delay is red, and it stays red on a selected row. Zero and negative values
    // take the row's normal text colour, which changes with the selection so that it stays
    // readable on the highlight.
    void paintDelayCell(TCanvas *canvas, const QRect &rect, const TField *field, bool selected)
    {
        const QColor normal = selected ? clHighlightText.color() : clWindowText.color();
        paintPercentCell(canvas, rect, field, selected ? clHighlight.color() : clInfoBk.color(),
                         field->AsFloat() > 0 ? QColor(clRed) : normal);
    }

    // The ink is judged on the stored number, not on the text, because the text of a value above
    // 100 may hold only the excess: 112.25 shows as 12.25 but is coloured as 112.25.
    void paintRatioCell(TCanvas *canvas, const QRect &rect, const TField *field, bool selected)
    {
        paintPercentCell(canvas, rect, field, selected ? clHighlight.color() : clInfoBk.color(),
                         percentInk(field->AsFloat()));
    }

} // namespace Detail

using namespace Detail;

void Initialization()
{
    // No project has had its indicators fetched yet, so the first showing of that page must load
    // them.
    boNewProj = true;
    boIdCriado = false;
}

void Finalization() { }

namespace {

    using ScreenParts::addLookupField;
    using ScreenParts::makeQuery;
    using ScreenParts::makeSource;

    // The fields are declared here, before any data arrives, because the constructor takes
    // pointers to them and hangs handlers on them. The owner deletes the table.
    TClientDataSet *makeTable(QObject *owner, const char *name, AnCritProj::FieldList fields)
    {
        auto *table = new TClientDataSet(owner);
        table->setObjectName(QString::fromLatin1(name));
        AnCritProj::DeclareFields(table, fields);
        return table;
    }

    // Shared start of the two group queries, so both give the same columns. One adds an ORDER BY
    // for the search list, the other a WHERE on a single code for validation.
    const QStringList grupoSelect
        = { QStringLiteral("SELECT"), QStringLiteral("   CDGRUPOPROJ, NMGRUPOPROJ"),
            QStringLiteral("FROM"), QStringLiteral("   GRUPOPROJETO") };

} // namespace

// Members are initialised in the order the class declares them, not in the order written here, so
// cdsSoliServ must be declared before dtsSoliServ, which is given its pointer. The widgets are not
// known yet; anything that touches them belongs in layoutLoaded or later.
TfrmVisualizaProjeto::TfrmVisualizaProjeto(QWidget *parent)
    : TfrmPadraoGrid(parent)
    , netAnCritProj(new TNetConnection(this))
    , cdsVdFilial(makeTable(this, "cdsVdFilial", AnCritProj::CamposVdFilial()))
    , cdsProjeto(makeTable(this, "cdsProjeto", AnCritProj::CamposProjeto()))
    , cdsAcompanhamento(makeTable(this, "cdsAcompanhamento", AnCritProj::CamposAcompanhamento()))
    , cdsRespPlativ(makeTable(this, "cdsRespPlativ", AnCritProj::CamposRespPlativ()))
    , cdsSoliServ(makeTable(this, "cdsSoliServ", AnCritProj::CamposSoliServ()))
    , cdsdbgEsforPla(makeTable(this, "cdsdbgEsforPla", AnCritProj::CamposEsforPla()))
    , cdsdbgPatch(makeTable(this, "cdsdbgPatch", AnCritProj::CamposPatch()))
    , cdsSoluPlativ(makeTable(this, "cdsSoluPlativ", AnCritProj::CamposSoluPlativ()))
    , dtsSoliServ(makeSource(this, "dtsSoliServ", cdsSoliServ))
    , qryFilial(
          makeQuery(this, "qryFilial",
                    { QStringLiteral("SELECT CDFILIAL, NMFILIAL"), QStringLiteral("  FROM FILIAL"),
                      QStringLiteral(" ORDER BY CDFILIAL") }))
    , qryGrupoProj(makeQuery(
          this, "qryGrupoProj",
          grupoSelect
              + QStringList { QStringLiteral("ORDER BY"), QStringLiteral("   CDGRUPOPROJ") }))
    , qryValGrupo(makeQuery(this, "qryValGrupo",
                            grupoSelect
                                + QStringList { QStringLiteral("WHERE"),
                                                QStringLiteral("   CDGRUPOPROJ = :CDGRUPOPROJ") }))
{
    netAnCritProj->setObjectName(QStringLiteral("netAnCritProj"));
    netAnCritProj->setServerName(QString::fromLatin1(AnCritProj::ServerName));
    netAnCritProj->setThrowException(false);
    netAnCritProj->setIdempotentMethods(AnCritProj::readMethodNames());
    // Host and port are filled in just before a connection is made, not here, so they are the
    // values current at that moment.
    netAnCritProj->BeforeConnect = [this](TNetConnection *c) { netAnCritProjBeforeConnect(c); };

    dtsFilial = makeSource(this, "dtsFilial", qryFilial);
    dtsGrupoProj = makeSource(this, "dtsGrupoProj", qryGrupoProj);
    // The base form's data source shows the project list.
    dtsPadrao->setDataSet(cdsProjeto);

    addLookupField(qryFilial, "CDFILIAL", 4, "Código");
    addLookupField(qryFilial, "NMFILIAL", 30, "Nome");
    // Both queries select the same two columns, so they get the same field definitions.
    for (TADOIBQuery *q : { qryGrupoProj, qryValGrupo }) {
        addLookupField(q, "CDGRUPOPROJ", 10, "Código");
        addLookupField(q, "NMGRUPOPROJ", 50, "Nome");
    }

    // These pointers are kept for the life of the form and used by the painting and scrolling
    // code, so the tables must keep the field objects declared above when new data is loaded.
    cdsVdFilialNMFILIAL = cdsVdFilial->FieldByName(QStringLiteral("NMFILIAL"));
    cdsProjetoCDFILIAL = cdsProjeto->FieldByName(QStringLiteral("CDFILIAL"));
    cdsProjetoCDPROJETO = cdsProjeto->FieldByName(QStringLiteral("CDPROJETO"));
    cdsProjetoIDSITPROJETO = cdsProjeto->FieldByName(QStringLiteral("IDSITPROJETO"));
    cdsProjetoPERDTCONC = cdsProjeto->FieldByName(QStringLiteral("PERDTCONC"));
    cdsProjetoPERCUSTO = cdsProjeto->FieldByName(QStringLiteral("PERCUSTO"));
    cdsProjetoPERESFORCO = cdsProjeto->FieldByName(QStringLiteral("PERESFORCO"));
    cdsAcompanhamentoTEMPO = cdsAcompanhamento->FieldByName(QStringLiteral("TEMPO"));

    using namespace std::placeholders;
    // Hangs a member function on a field's OnGetText. The field is looked up at once, so its table
    // must already have its fields declared.
    auto bindGetText = [this](TDataSet *table, const char *field,
                              void (TfrmVisualizaProjeto::*handler)(TField *, QString &, bool)) {
        table->FieldByName(QString::fromLatin1(field))->OnGetText
            = std::bind(handler, this, _1, _2, _3);
    };
    bindGetText(cdsProjeto, "IDSITPROJETO", &TfrmVisualizaProjeto::cdsProjetoIDSITPROJETOGetText);
    bindGetText(cdsProjeto, "PERCUSTO", &TfrmVisualizaProjeto::cdsProjetoPERCUSTOGetText);
    bindGetText(cdsProjeto, "PERESFORCO", &TfrmVisualizaProjeto::cdsProjetoPERESFORCOGetText);
    bindGetText(cdsProjeto, "ESFPREVISTO", &TfrmVisualizaProjeto::cdsProjetoESFPREVISTOGetText);
    bindGetText(cdsProjeto, "QTTEMPREAL", &TfrmVisualizaProjeto::cdsProjetoQTTEMPREALGetText);
    bindGetText(cdsSoliServ, "ESFPREV", &TfrmVisualizaProjeto::cdsSoliServESFPREVGetText);
    bindGetText(cdsSoliServ, "ESFREAL", &TfrmVisualizaProjeto::cdsSoliServESFREALGetText);
    bindGetText(cdsSoliServ, "PERCUSTO", &TfrmVisualizaProjeto::cdsSoliServPERCUSTOGetText);
    bindGetText(cdsSoliServ, "PERESFORCO", &TfrmVisualizaProjeto::cdsSoliServPERESFORCOGetText);
    // The situation is shown as a catalogue text rather than its code, so writing needs the
    // reverse step too; otherwise the shown text would be stored as the code.
    cdsProjetoIDSITPROJETO->OnSetText
        = [this](TField *f, const QString &text) { cdsProjetoIDSITPROJETOSetText(f, text); };
    // The list's cursor drives the rest of the screen: requests, indicators, follow-up and note
    // all follow from this handler.
    cdsProjeto->AfterScroll = [this](TDataSet *ds) { cdsProjetoAfterScroll(ds); };
    cdsProjetoCDOPERESPRJ = cdsProjeto->FieldByName(QStringLiteral("CDOPERESPRJ"));
    cdsProjetoCUSTOREAL = cdsProjeto->FieldByName(QStringLiteral("CUSTOREAL"));
    cdsProjetoCUSTOPLANEJADO = cdsProjeto->FieldByName(QStringLiteral("CUSTOPLANEJADO"));

    bindIndicadores();
    bindAcompanhamento();
    bindSolucao();
}

void TfrmVisualizaProjeto::layoutLoaded()
{
    // The base form takes its own widgets first. The names below must match those in the form's
    // layout, and this has to run before FormCreate, which uses the pointers.
    TfrmPadraoGrid::layoutLoaded();
    panFiltro = component<TPanel>(QStringLiteral("panFiltro"));
    medFilial = component<TMaskEdit>(QStringLiteral("medFilial"));
    btpFilial = component<TBtnPesquisa>(QStringLiteral("btpFilial"));
    edtFilial = component<TEdit>(QStringLiteral("edtFilial"));
    medGrupProj = component<TMaskEdit>(QStringLiteral("medGrupProj"));
    btpGrupProjeto = component<TBtnPesquisa>(QStringLiteral("btpGrupProjeto"));
    edtGrupProj = component<TEdit>(QStringLiteral("edtGrupProj"));
    imgConcluida = component<TImage>(QStringLiteral("imgConcluida"));
    imgAndamento = component<TImage>(QStringLiteral("imgAndamento"));
    imgParalisada = component<TImage>(QStringLiteral("imgParalisada"));
    imgCancelado = component<TImage>(QStringLiteral("imgCancelado"));
    imgSuspenso = component<TImage>(QStringLiteral("imgSuspenso"));
    sbtFiltro = component<TButtonFlat>(QStringLiteral("sbtFiltro"));
    sbtSoliServ = component<TButtonFlat>(QStringLiteral("sbtSoliServ"));
    mnuAnCritica = component<TMenuItem>(QStringLiteral("mnuAnCritica"));
    mnuIndicadores = component<TMenuItem>(QStringLiteral("mnuIndicadores"));
    mnuAcompanhamento = component<TMenuItem>(QStringLiteral("mnuAcompanhamento"));
    mnuFiltro = component<TMenuItem>(QStringLiteral("mnuFiltro"));
    mnuSoliServ = component<TMenuItem>(QStringLiteral("mnuSoliServ"));
    mnuAtualizar = component<TMenuItem>(QStringLiteral("mnuAtualizar"));
    mnuAtalhos = component<TMenuItem>(QStringLiteral("mnuAtalhos"));
    mnuExportar = component<TMenuItem>(QStringLiteral("mnuExportar"));
    mnuImprimirLista = component<TMenuItem>(QStringLiteral("mnuImprimirLista"));
    tshIndicadores = component<TTabSheet>(QStringLiteral("tshIndicadores"));
    tshAcompanhamento = component<TTabSheet>(QStringLiteral("tshAcompanhamento"));
    splSolic = component<TSplitter>(QStringLiteral("splSolic"));
    panSolic = component<TPanel>(QStringLiteral("panSolic"));
    scbSoliServ = component<TScrollBox>(QStringLiteral("scbSoliServ"));
    dbgSoliServ = component<TDBGrid>(QStringLiteral("dbgSoliServ"));
    layoutIndicadores();
    layoutAcompanhamento();
    layoutSolucao();
    layoutLista();
    layoutAnalise();
    component<TMenuItem>(QStringLiteral("mnuLinha1"))->setSeparator(true);
    component<TMenuItem>(QStringLiteral("mnuLinha4"))->setSeparator(true);

    imgConcluida->setPicture(Icons::concluida());
    imgAndamento->setPicture(Icons::andamento());
    imgParalisada->setPicture(Icons::paralisada());
    imgCancelado->setPicture(Icons::cancelado());
    imgSuspenso->setPicture(Icons::suspenso());
    // clOlive is the background colour of these pictures. dbgPadraoDrawColumnCell passes the same
    // colour to BrushCopy, so a picture with another background needs both places changed.
    for (TImage *img : { imgConcluida, imgAndamento, imgParalisada, imgCancelado, imgSuspenso })
        img->setTransparentColor(clOlive);
    sbtFiltro->setGlyph(QPixmap::fromImage(Icons::filtro()));
    sbtSoliServ->setGlyph(QPixmap::fromImage(Icons::soliServ()));
}

// ---- life -------------------------------------------------------------------

void TfrmVisualizaProjeto::FormCreate(QObject *Sender)
{
    TfrmPadraoGrid::FormCreate(Sender);
    {
        // The guard's own block ends the busy display as soon as the branch is read, before the
        // rest of the screen is set up.
        TBusyGuard busy(saConsulta);
        netAnCritProj->Open();
        loadReply(cdsVdFilial, AnCritProj::Method::GetVdFilial,
                  AnCritProj::ArgsGetVdFilial(FiliProc()));
    }
    boPrimVez = true;
    // Both pages start disabled and stay so until panFiltroExit has a confirmed filter; without
    // one there is no project for them to show.
    tshIndicadores->setEnabled(false);
    tshAcompanhamento->setEnabled(false);
    mnuIndicadores->setEnabled(tshIndicadores->isEnabled());
    mnuAcompanhamento->setEnabled(tshAcompanhamento->isEnabled());
    mnuListagem->setEnabled(sbtImprimir->isEnabled());
    mnuConfigImpressora->setEnabled(sbtImprimir->isEnabled());
    // The operator's own branch is the default. loadRememberedFilter runs after these two lines,
    // because it compares against this branch and replaces it only when the remembered one still
    // exists.
    medFilial->setText(FiliProc());
    edtFilial->setText(cdsVdFilial->IsEmpty() ? QString() : cdsVdFilialNMFILIAL->AsString());
    loadRememberedFilter();
    cdsAcompanhamentoTEMPO->setEditMask(QStringLiteral("99999:99;1; "));
    // Keeps the height of the list panel as the layout made it. It is read before the call below,
    // which may change the arrangement.
    iHeightSoli = panDbgPadrao->height();
    sbtSoliServClick(sbtSoliServ);
}

void TfrmVisualizaProjeto::loadRememberedFilter()
{
    // The screen opens as the operator left it: a remembered branch and group
    // that no longer exist leave the operator's own branch and no group.
    m_rememberedFilter.clear();
    try {
        TBusyGuard busy(saConsulta);
        const Variant text = CheckResultServ(
            callServer(AnCritProj::Method::GetUltimoFiltro, AnCritProj::ArgsGetUltimoFiltro()),
            true, 0);
        // A reply that is not text counts as nothing remembered. The raw text is kept even if it
        // cannot be parsed, since RememberFilter compares the next filter with it.
        m_rememberedFilter = text.isString() ? text.toString() : QString();
        const std::optional<FilterMemory::TRemembered> r
            = FilterMemory::fromText(m_rememberedFilter);
        if (!r)
            return;
        // The operator's own branch is already loaded, so an equal code saves a call to the
        // server.
        if (!r->filial.isEmpty() && r->filial != medFilial->text()) {
            // The answer goes into a table of its own first. If the remembered branch is gone, the
            // reply is empty and cdsVdFilial still holds the operator's branch, in step with the
            // header.
            TClientDataSet branch;
            AnCritProj::DeclareFields(&branch, AnCritProj::CamposVdFilial());
            branch.SetData(CheckResultServ(
                callServer(AnCritProj::Method::GetVdFilial, AnCritProj::ArgsGetVdFilial(r->filial)),
                true, 0));
            if (!branch.IsEmpty()) {
                cdsVdFilial->SetData(branch.Data());
                // The code goes in before the name: medFilialChange clears the name box whenever
                // the code changes, so the other order would leave it blank.
                medFilial->setText(r->filial);
                edtFilial->setText(cdsVdFilialNMFILIAL->AsString());
            }
        }
        if (!r->grupo.isEmpty()) {
            qryValGrupo->Close();
            qryValGrupo->ParamByName(QStringLiteral("CDGRUPOPROJ"))->setAsString(r->grupo);
            qryValGrupo->Open();
            if (!qryValGrupo->IsEmpty()) {
                medGrupProj->setText(r->grupo);
                edtGrupProj->setText(
                    qryValGrupo->FieldByName(QStringLiteral("NMGRUPOPROJ"))->AsString());
            }
            qryValGrupo->Close();
        }
    } catch (const std::exception &e) {
        // The screen still opens, on the creation defaults.
        qCWarning(lcViewer, "o último filtro confirmado não foi lido: %s", e.what());
    }
}

void TfrmVisualizaProjeto::netAnCritProjBeforeConnect(TNetConnection *Sender)
{
    Sender->setHost(WebURL());
    Sender->setPort(WebPort());
}

void TfrmVisualizaProjeto::FormActivate(QObject *)
{
    Repaint();
    // The steps below are for the first activation only. Repeating them would pull the operator
    // back to the branch box and the first page each time the window is activated again.
    if (!boPrimVez)
        return;
    medFilial->setFocus();
    MostraAnaliseCritica();
    boPrimVez = false;
}

void TfrmVisualizaProjeto::FormClose(QObject *Sender, TCloseAction *Action)
{
    TfrmPadraoGrid::FormClose(Sender, Action);
    // A closing screen checks nothing more: leaving the header now would
    // open the filter dialog, and its refocusing fights the hiding window.
    m_closing = true;
    // Only focus inside this form is dropped; a control of another window keeps it. The exit
    // handlers this sets off return early because m_closing is already true.
    if (QWidget *focused = QApplication::focusWidget(); focused && isAncestorOf(focused))
        focused->clearFocus();
    boIdCriado = false;
    // The instance is being disposed of; nobody may reach it any more.
    frmVisualizaProjeto = nullptr;
    Screen::setCursor(crDefault);
}

void TfrmVisualizaProjeto::FormDestroy(QObject *Sender)
{
    TfrmPadraoGrid::FormDestroy(Sender);
    // The connection opened in FormCreate is held for the whole life of the form and closed here,
    // not in FormClose.
    netAnCritProj->Close();
    // Freed without a close (the shell quitting): the next opening makes a new one.
    if (frmVisualizaProjeto == this) {
        frmVisualizaProjeto = nullptr;
        boIdCriado = false;
    }
}

// All server calls of this class shown here pass through this function, which makes it the place
// for anything that has to apply to each of them.
Variant TfrmVisualizaProjeto::callServer(const char *method, const VariantArray &args)
{
    return VarToOle(netAnCritProj->AppServer().call(QString::fromLatin1(method), args));
}

void TfrmVisualizaProjeto::loadReply(TClientDataSet *table, const char *method,
                                     const VariantArray &args)
{
    // The reply is checked before it is handed over, so if the call or the check throws, the table
    // keeps what it held before.
    table->SetData(CheckResultServ(callServer(method, args), true, 0));
}

// ---- header -----------------------------------------------------------------

void TfrmVisualizaProjeto::medFilialKeyPress(QObject *, QChar *Key)
{
    // Lets through digits and the control codes for Backspace, Enter and Escape. Any other key is
    // turned into the null character.
    const char16_t k = Key->unicode();
    if (k == 8 || k == 13 || k == 27 || (k >= u'0' && k <= u'9'))
        return;
    *Key = QChar(0);
}

void TfrmVisualizaProjeto::medGrupProjKeyPress(QObject *, QChar *Key)
{
    *Key = Key->toUpper();
    // Tested after the upper-casing, so typed a to z pass as A to Z. Codes 170 and 186 are the
    // ordinal signs ª and º, which have no upper case and pass unchanged. Unlike the branch box,
    // this one also accepts Tab, hyphen and underscore.
    const char16_t k = Key->unicode();
    if (k == 8 || k == 9 || k == 13 || k == 27 || k == u'-' || k == u'_' || k == 170 || k == 186
        || (k >= u'0' && k <= u'9') || (k >= u'A' && k <= u'Z'))
        return;
    *Key = QChar(0);
}

void TfrmVisualizaProjeto::medFilialChange(QObject *)
{
    // A name never stays beside a code it does not belong to. Every writer of the code must
    // therefore set the name afterwards.
    edtFilial->clear();
}

void TfrmVisualizaProjeto::medGrupProjChange(QObject *)
{
    edtGrupProj->clear();
}

void TfrmVisualizaProjeto::medFilialExit(QObject *)
{
    if (m_closing)
        return;
    // Moving between the header's boxes may leave the branch empty. It becomes mandatory when the
    // whole header is left, where panFiltroExit passes true.
    Vd_Filial(false);
}

void TfrmVisualizaProjeto::medGrupProjExit(QObject *)
{
    if (m_closing)
        return;
    Vd_GrupoProj();
}

void TfrmVisualizaProjeto::Vd_Filial(bool obrigatorio)
{
    try {
        if (medFilial->text().isEmpty()) {
            // An empty code ends here in either mode, so it never reaches the server. With
            // obrigatorio the operator is told that a branch is needed.
            if (obrigatorio)
                MensErro(msgPadrao->Msg(QStringLiteral("FILINF")), true);
            return;
        }
        // The box is rewritten with the adjusted code before the lookup, so the code searched for
        // is the one the operator sees. The same line clears the name, which is set again once the
        // branch is found.
        medFilial->setText(Ajusta(medFilial->text(), 4));
        loadReply(cdsVdFilial, AnCritProj::Method::GetVdFilial,
                  AnCritProj::ArgsGetVdFilial(medFilial->text()));
        if (cdsVdFilial->IsEmpty())
            MensErro(msgPadrao->Msg(QStringLiteral("FILNCAD")), true);
        edtFilial->setText(cdsVdFilialNMFILIAL->AsString());
    } catch (...) {
        // Whatever goes wrong, the focus returns to the box to be corrected, and the exception
        // travels on. In panFiltroExit this is what keeps the filter dialog from opening on a bad
        // branch.
        medFilial->setFocus();
        throw;
    }
}

void TfrmVisualizaProjeto::Vd_GrupoProj()
{
    try {
        // The group is optional: an empty box is valid and means no group, so nothing is looked
        // up.
        if (medGrupProj->text().isEmpty())
            return;
        medGrupProj->setText(Ajusta(medGrupProj->text(), 10));
        // Closed first, so that the query runs again with the new parameter instead of keeping the
        // rows of the last code.
        qryValGrupo->Close();
        qryValGrupo->ParamByName(QStringLiteral("CDGRUPOPROJ"))->setAsString(medGrupProj->text());
        qryValGrupo->Open();
        if (qryValGrupo->IsEmpty())
            MensErro(msgPadrao->Msg(QStringLiteral("GRUPNCAD")), true);
        edtGrupProj->setText(qryValGrupo->FieldByName(QStringLiteral("NMGRUPOPROJ"))->AsString());
    } catch (...) {
        medGrupProj->setFocus();
        throw;
    }
}

void TfrmVisualizaProjeto::btpFilialBeforePesq(QObject *)
{
    // Despite the name, this and the next handler serve the group search. The branch search has
    // the pair with Fil in the name. Reopening makes the search list show the table's present
    // rows.
    qryGrupoProj->Close();
    qryGrupoProj->Open();
}

void TfrmVisualizaProjeto::btpFilialAfterPesq(QObject *)
{
    // The code first: changing it clears the name.
    medGrupProj->setText(qryGrupoProj->FieldByName(QStringLiteral("CDGRUPOPROJ"))->AsString());
    edtGrupProj->setText(qryGrupoProj->FieldByName(QStringLiteral("NMGRUPOPROJ"))->AsString());
}

void TfrmVisualizaProjeto::btpFilialFilBeforePesq(QObject *)
{
    qryFilial->Close();
    qryFilial->Open();
}

void TfrmVisualizaProjeto::btpFilialFilAfterPesq(QObject *)
{
    // As with the group, the code is set before the name, because the change handler clears the
    // name.
    medFilial->setText(qryFilial->FieldByName(QStringLiteral("CDFILIAL"))->AsString());
    edtFilial->setText(qryFilial->FieldByName(QStringLiteral("NMFILIAL"))->AsString());
}

void TfrmVisualizaProjeto::enableProjectTabs(bool enabled)
{
    tshIndicadores->setEnabled(enabled);
    tshAcompanhamento->setEnabled(enabled);
    // The menu items copy the state of their pages, so the keyboard cannot reach a page that the
    // tabs refuse.
    mnuIndicadores->setEnabled(tshIndicadores->isEnabled());
    mnuAcompanhamento->setEnabled(tshAcompanhamento->isEnabled());
}

void TfrmVisualizaProjeto::panFiltroEnter(QObject *)
{
    if (m_closing)
        return;
    // Going back to the header discards the results of the last filter, so no rows stand under a
    // branch or group that is being changed. cdsVdFilial is left open, since it belongs to the
    // header itself.
    for (TClientDataSet *table : { cdsProjeto, cdsAcompanhamento, cdsRespPlativ, cdsSoliServ,
                                   cdsdbgEsforPla, cdsdbgPatch, cdsSoluPlativ })
        table->Close();
    MostraAnaliseCritica();
    enableProjectTabs(false);
}

void TfrmVisualizaProjeto::panFiltroExit(QObject *)
{
    if (m_closing)
        return;
    // If this throws, nothing below runs: no dialog opens and the pages stay disabled.
    Vd_Filial(true);
    Repaint();
    // Without a confirmed filter the operator is put back in the header, and the pages
    // panFiltroEnter disabled stay that way.
    if (!Cli_mqa08010::CriaFiltroVisualiza()) {
        medFilial->setFocus();
        return;
    }
    dtsPadraoStateChange(dtsPadrao);
    enableProjectTabs(true);
}

void TfrmVisualizaProjeto::panFiltroMouseMove(QObject *, Qt::KeyboardModifiers, int, int)
{
    Screen::setCursor(crDefault);
}

// ---- toolbar, menus, pages ---------------------------------------------------

void TfrmVisualizaProjeto::dtsPadraoStateChange(QObject *Sender)
{
    // The base class sets its buttons by the usual rules first. The lines below overrule it, so
    // this call has to stay at the top.
    TfrmPadraoGrid::dtsPadraoStateChange(Sender);
    const bool hasRows = cdsProjeto->Active() && !cdsProjeto->IsEmpty();
    // Projects are neither added nor deleted on this screen, whatever state the data source is in.
    sbtIncluir->setEnabled(false);
    sbtExcluir->setEnabled(false);
    mnuIncluir->setEnabled(sbtIncluir->isEnabled());
    mnuExcluir->setEnabled(sbtExcluir->isEnabled());
    tshAcompanhamento->setEnabled(hasRows);
    mnuAcompanhamento->setEnabled(tshAcompanhamento->isEnabled());
    // Filter, requests and edit: what the list allows, and the note too.
    applySharedCommands();
    const TDataSetState source = dtsPadrao->State();
    // Printing needs an open list with rows and no edit in progress.
    sbtImprimir->setEnabled(source != TDataSetState::dsInactive && source != TDataSetState::dsEdit
                            && source != TDataSetState::dsInsert && hasRows);
    // The print items are the keyboard's way to the report.
    mnuListagem->setEnabled(sbtImprimir->isEnabled());
    mnuConfigImpressora->setEnabled(sbtImprimir->isEnabled());
}

bool TfrmVisualizaProjeto::hasProject() const
{
    return cdsProjeto->Active() && !cdsProjeto->IsEmpty();
}

void TfrmVisualizaProjeto::sbtFiltroClick(QObject *)
{
    // The result is ignored: from the toolbar a cancelled dialog simply leaves the screen as it
    // is, unlike in panFiltroExit, where it sends the focus back.
    Cli_mqa08010::CriaFiltroVisualiza();
}

void TfrmVisualizaProjeto::mnuFiltroClick(QObject *)
{
    sbtFiltro->Click();
}

// The page commands are off while a note is edited; the checks below keep
// a caller that does not look from reloading the page under the edit.
void TfrmVisualizaProjeto::mnuAnCriticaClick(QObject *)
{
    // Choosing the page already in view does nothing, so the command does not reload it; that is
    // the job of sbtVerificarClick. The indexes 0, 1 and 2 in these three handlers must follow the
    // order of the tabs.
    if (editingNote() || pgcPadrao->ActivePageIndex() == 0)
        return;
    pgcPadrao->setActivePage(tshPadrao);
    pgcPadraoChange(pgcPadrao);
}

void TfrmVisualizaProjeto::mnuIndicadoresClick(QObject *)
{
    if (editingNote() || pgcPadrao->ActivePageIndex() == 1)
        return;
    pgcPadrao->setActivePage(tshIndicadores);
    pgcPadraoChange(pgcPadrao);
}

void TfrmVisualizaProjeto::mnuAcompanhamentoClick(QObject *)
{
    if (editingNote() || pgcPadrao->ActivePageIndex() == 2)
        return;
    pgcPadrao->setActivePage(tshAcompanhamento);
    pgcPadraoChange(pgcPadrao);
}

void TfrmVisualizaProjeto::sbtImprimirClick(QObject *)
{
    Cli_mqa08100::CriaRelAnaliseCritProj();
}

void TfrmVisualizaProjeto::pgcPadraoChange(QObject *)
{
    Screen::setCursor(crDefault);
    TTabSheet *page = pgcPadrao->ActivePage();
    mnuAnCritica->setCheckedState(page == tshPadrao);
    mnuIndicadores->setCheckedState(page == tshIndicadores);
    mnuAcompanhamento->setCheckedState(page == tshAcompanhamento);
    // Follow-up is fetched each time its page is shown, the indicators only when boNewProj says
    // that the project has changed. In the remaining cases the note's text is cleared.
    if (page == tshAcompanhamento) {
        CarregaAcompanhamento();
    } else if (page == tshIndicadores && boNewProj) {
        // Cleared first: a failed fetch is retried by the refresh or the next
        // project, not by showing the page again.
        boNewProj = false;
        CarregaIndicadores();
    } else {
        dbrJustificativa->Clear();
    }
}

// ---- project list -------------------------------------------------------------

void TfrmVisualizaProjeto::CarregaProjeto()
{
    {
        TBusyGuard busy(saConsulta);
        // The list's page is brought forward before loading, so the other two pages are not in
        // view while their project changes.
        MostraAnaliseCritica();
        loadProjectList();
    }
    if (cdsProjeto->IsEmpty()) {
        // No cursor move tells the indicators that their project is gone.
        boNewProj = true;
        // An empty list is closed, so that an open list normally means there are rows; hasProject
        // and the double click then find nothing to act on.
        cdsProjeto->Close();
    }
}

void TfrmVisualizaProjeto::MostraAnaliseCritica()
{
    pgcPadrao->setActivePage(tshPadrao);
}

void TfrmVisualizaProjeto::MostraConclusaoPrevista(bool visible)
{
    // The column is found by position, the sixth in the grid, and not by field name: moving
    // columns in the layout changes which one is hidden. A grid with fewer columns is left alone.
    if (const QList<TColumn *> &columns = dbgPadrao->Columns(); columns.size() > 5)
        columns.at(5)->setVisible(visible);
}

void TfrmVisualizaProjeto::sbtVerificarClick(QObject *Sender)
{
    TfrmPadraoGrid::sbtVerificarClick(Sender);
    // Reloading would replace the row under a note that is being edited.
    if (editingNote())
        return;
    // The refresh is quiet by design: a failure leaves the page as it was and
    // goes to the log only.
    const bool refreshed = callGuarded(
        [this] {
            TTabSheet *page = pgcPadrao->ActivePage();
            if (page == tshPadrao) {
                CarregaProjeto();
            } else if (page == tshIndicadores) {
                // Called directly, past the boNewProj test in pgcPadraoChange. That makes the
                // refresh work for an unchanged project and lets it retry a fetch that failed.
                CarregaIndicadores();
            } else if (page == tshAcompanhamento) {
                // The page change reloads the follow-up rows; the scroll handler is then run by
                // hand for the row the cursor stands on.
                pgcPadraoChange(pgcPadrao);
                cdsAcompanhamentoAfterScroll(cdsAcompanhamento);
            }
        },
        [](const std::exception &e) {
            qCWarning(lcViewer, "atualização da página falhou: %s", e.what());
        });
    // A failure can leave the busy animation running, so it is ended here.
    if (!refreshed)
        DeactiveShowAvi();
}

void TfrmVisualizaProjeto::cdsProjetoAfterScroll(TDataSet *)
{
    // The note shown is another project's until an entry step of this one
    // succeeds, and the manager may have changed: the note's rule follows.
    m_noteOfEntry = false;
    // Runs when the function is left, even by an exception from one of the loads below, so the
    // note's commands never keep the rule of the previous project.
    const auto noteRule = qScopeGuard([this] { dtsSoluPlativStateChange(dtsSoluPlativ); });
    // The requests are fetched only while their button is down, which spares a server call per
    // cursor move when their panel is not wanted.
    if (sbtSoliServ->Down())
        CarregaSoliServ();
    // The indicators are only marked stale. pgcPadraoChange fetches them when their page is next
    // shown, so moving through the list does not load them for each project passed.
    boNewProj = true;
    if (pgcPadrao->ActivePage() == tshAcompanhamento)
        CarregaAcompanhamento();
    // Without a follow-up entry, or with one that has no time, there is no note to show, and the
    // text of the previous project must not stay.
    if (!hasEntry() || cdsAcompanhamentoTEMPO->IsNull())
        dbrJustificativa->Clear();
}

// The situations with a text of their own in the catalogue, keyed by their
// code, in the order the text is matched back.
static constexpr const char16_t *situationTextKeys[]
    = { AnCritProj::Codigo::SitPlanejamento, AnCritProj::Codigo::SitAndamento,
        AnCritProj::Codigo::SitConcluido };

void TfrmVisualizaProjeto::cdsProjetoIDSITPROJETOGetText(TField *Sender, QString &Text, bool)
{
    const QString code = Sender->AsString();
    // A code outside the table leaves Text as it came in. Cancelled and suspended are such codes:
    // they have a picture in the list but no catalogue text here.
    for (const char16_t *key : situationTextKeys)
        if (code == key)
            Text = msgPadrao->Msg(code);
}

void TfrmVisualizaProjeto::cdsProjetoIDSITPROJETOSetText(TField *Sender, const QString &Text)
{
    for (const char16_t *code : situationTextKeys) {
        const QString key = QString::fromUtf16(code);
        // Compares with the same catalogue texts the reading side shows. A text that matches none
        // leaves the field as it was, and if two texts were equal the first in the table would
        // win.
        if (Text == msgPadrao->Msg(key)) {
            Sender->setAsString(key);
            return;
        }
    }
}

void TfrmVisualizaProjeto::cdsProjetoPERCUSTOGetText(TField *Sender, QString &Text, bool)
{
    Text = overrunText(Sender);
}

void TfrmVisualizaProjeto::cdsProjetoPERESFORCOGetText(TField *Sender, QString &Text, bool)
{
    Text = overrunText(Sender);
}

// The efforts show through the server's texts HRPREV and HRREAL.
void TfrmVisualizaProjeto::cdsProjetoESFPREVISTOGetText(TField *, QString &Text, bool)
{
    // Blank on purpose: in the list this column's cell is drawn as a timeline, and a number would
    // only get in its way.
    Text.clear();
}

void TfrmVisualizaProjeto::cdsProjetoQTTEMPREALGetText(TField *, QString &Text, bool)
{
    Text.clear();
}

void TfrmVisualizaProjeto::dbgPadraoDrawColumnCell(QObject *Sender, const QRect &Rect, int,
                                                   TColumn *Column, int State)
{
    auto *grid = qobject_cast<TDBGrid *>(Sender);
    TCanvas *canvas = grid ? grid->Canvas() : nullptr;
    if (!canvas || !Column)
        return;
    const QString name = Column->FieldName();
    const bool selected = State & gdSelected;
    if (name == u"IDSITPROJETO") {
        TBitmap bitmap;
        // Reads the dataset's current record, so this relies on the grid having moved the dataset
        // to the row being painted.
        const QString code = cdsProjetoIDSITPROJETO->AsString();
        using namespace AnCritProj::Codigo;
        if (code == SitAndamento)
            bitmap = imgAndamento->Picture();
        else if (code == SitConcluido)
            bitmap = imgConcluida->Picture();
        else if (code == SitPlanejamento)
            bitmap = imgParalisada->Picture();
        else if (code == SitCancelado)
            bitmap = imgCancelado->Picture();
        else if (code == SitSuspenso)
            bitmap = imgSuspenso->Picture();
        canvas->FillRect(Rect);
        // Source and destination have the same size, so the picture is cut to the row's height and
        // not scaled. For a picture 16 wide in a cell at (10, 40) of height 18, the source is (0,
        // 0, 16, 18) and the destination (11, 40, 16, 18). An unknown code leaves the bitmap empty
        // with width 0, and the cell is just filled.
        const QRect source(0, 0, bitmap.width(), Rect.height());
        const QRect dest(Rect.x() + 1, Rect.y(), bitmap.width(), Rect.height());
        canvas->BrushCopy(dest, bitmap, source, clOlive);
    } else if (name == u"PERDTCONC") {
        paintDelayCell(canvas, Rect, cdsProjetoPERDTCONC, selected);
    } else if (name == u"PERCUSTO") {
        paintRatioCell(canvas, Rect, cdsProjetoPERCUSTO, selected);
    } else if (name == u"PERESFORCO") {
        paintRatioCell(canvas, Rect, cdsProjetoPERESFORCO, selected);
    } else if (name == u"ESFPREVISTO") {
        paintTimeline(canvas, Rect, selected);
    } else if (name.startsWith(u"VAR")) {
        paintChangeCell(canvas, Rect, Column->Field(), selected);
    }
}

void TfrmVisualizaProjeto::dbgPadraoDblClick(QObject *)
{
    // CarregaProjeto closes a list that came back empty, so this test also covers a list without
    // rows.
    if (!cdsProjeto->Active())
        return;
    LoadBPL(QStringLiteral("MQA20000"),
            { Variant(FiliProc()), Variant(cdsProjetoCDPROJETO->AsString()), Variant(true) });
}

void TfrmVisualizaProjeto::dbgPadraoMouseMove(QObject *, Qt::KeyboardModifiers, int X, int Y)
{
    // The hand appears only over the grid's area and while there are rows, as the sign that a
    // double click opens something.
    if (X > 0 && X < dbgPadrao->width() && Y < dbgPadrao->height() && !cdsProjeto->IsEmpty())
        Screen::setCursor(crHandPoint);
    else
        Screen::setCursor(crDefault);
}

// ---- factory -------------------------------------------------------------------

void CriaVisualizaProjeto()
{
    Screen::setCursor(crHourGlass);
    TCursorGuard cursor;
    // A second request shows the form that is already there. FormClose and FormDestroy reset the
    // flag, after which a new one is made.
    if (!boIdCriado) {
        frmVisualizaProjeto = TForm::Create<TfrmVisualizaProjeto>();
        boIdCriado = true;
    }
    frmVisualizaProjeto->Show();
    Screen::setCursor(crDefault);
}

// ---- what the filter dialog and the report ask of the viewer -------------------

bool ViewerIsOpen()
{
    // Both the flag and the pointer are tested, so a form that is closing no longer counts as
    // open.
    return boIdCriado && frmVisualizaProjeto;
}

void RequireViewer()
{
    // Used by the functions that act on the viewer: they cannot do their work without it and so
    // throw. Those that only read from it return an empty text instead.
    if (!frmVisualizaProjeto)
        throw Exception(QStringLiteral("A tela Análise Critica de Projeto não está aberta. "
                                       "Abra-a e filtre de novo."));
}

QString HeaderBranch()
{
    return ViewerIsOpen() ? frmVisualizaProjeto->medFilial->text() : QString();
}

QString HeaderGroup()
{
    return ViewerIsOpen() ? frmVisualizaProjeto->medGrupProj->text() : QString();
}

QString ComparedAnalysis()
{
    return ViewerIsOpen() ? frmVisualizaProjeto->comparedWith() : QString();
}

QString RememberedFilter()
{
    return ViewerIsOpen() ? frmVisualizaProjeto->m_rememberedFilter : QString();
}

void RememberFilter(const QString &text)
{
    // An unchanged filter costs no server call.
    if (!ViewerIsOpen() || text == frmVisualizaProjeto->m_rememberedFilter)
        return;
    try {
        CheckResultServ(frmVisualizaProjeto->callServer(AnCritProj::Method::SetUltimoFiltro,
                                                        AnCritProj::ArgsSetUltimoFiltro(text)),
                        true, 0);
        // Updated only once the server has taken the filter. After a failure the old text remains,
        // so confirming the same filter again makes another attempt.
        frmVisualizaProjeto->m_rememberedFilter = text;
    } catch (const std::exception &e) {
        qCWarning(lcViewer, "o filtro confirmado não foi guardado no servidor: %s", e.what());
    }
}

void CloseProjectList()
{
    RequireViewer();
    // Closes the table only; the page in view and the header stay as they are.
    frmVisualizaProjeto->cdsProjeto->Close();
}

void LoadProjectList()
{
    RequireViewer();
    frmVisualizaProjeto->CarregaProjeto();
}

void ProjectPageChanged(QObject *sender)
{
    RequireViewer();
    frmVisualizaProjeto->pgcPadraoChange(sender);
}

void ShowPlannedConclusion(bool visible)
{
    RequireViewer();
    frmVisualizaProjeto->MostraConclusaoPrevista(visible);
}

} // namespace Cli_mqa08000
