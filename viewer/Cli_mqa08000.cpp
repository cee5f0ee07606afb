#include "Cli_mqa08000.h"

#include "icons.h"

#include <anacritproj.h>
#include <busyguard.h>
#include <cursorguard.h>
#include <filterstate.h>
#include <hostcontract.h>
#include <screenparts.h>

#include <Cli_mqa08010.h>
#include <Cli_mqa08100.h>

#include <QApplication>

namespace Cli_mqa08000 {

TfrmVisualizaProjeto *frmVisualizaProjeto = nullptr;
bool boIdCriado = false;
bool boPrimVez = false;
bool boNewProj = false;
qint32 iHeightSoli = 0;

void Initialization()
{
    boNewProj = true;
    boIdCriado = false;
}

void Finalization() { }

namespace {

    using ScreenParts::addLookupField;
    using ScreenParts::makeQuery;
    using ScreenParts::makeSource;

    TClientDataSet *makeTable(QObject *owner, const char *name, AnCritProj::FieldList fields)
    {
        auto *table = new TClientDataSet(owner);
        table->setObjectName(QString::fromLatin1(name));
        AnCritProj::DeclareFields(table, fields);
        return table;
    }

    const QStringList grupoSelect
        = { QStringLiteral("SELECT"), QStringLiteral("   CDGRUPOPROJ, NMGRUPOPROJ"),
            QStringLiteral("FROM"), QStringLiteral("   GRUPOPROJETO") };

    // A percentage above 100 shows its excess, so an overrun reads at a glance.
    // The excess keeps the decimals the value itself shows: 100.3 - 100 is
    // 0.29999999999999716 in binary, and that noise is no figure of the project.
    QString overrunText(const TField *field)
    {
        const double v = field->AsFloat();
        if (v <= 100)
            return FloatToStr(v);
        const QString shown = FloatToStr(v);
        const qsizetype sep = shown.indexOf(FormatSettings::current().decimalSeparator);
        const int decimals = sep < 0 ? 0 : int(shown.size() - sep - 1);
        return FloatToStr(RoundDec(v - 100, decimals));
    }

    // The delay and percentage cells: the display text and "%" against the
    // right edge, measured in the running font (the layouts' 7 pixels a
    // character fit only their design font). What still does not fit is
    // elided by the canvas, never cut into another number.
    void paintPercentCell(TCanvas *canvas, const QRect &rect, const TField *field, bool selected,
                          bool isDelay)
    {
        canvas->FillRect(rect);
        const double v = field->AsFloat();
        if (isDelay) {
            canvas->Brush.Color = selected ? clHighlight.color() : clInfoBk.color();
            canvas->Font.Color = v > 0 ? clRed
                : selected             ? clHighlightText.color()
                                       : clWindowText.color();
        } else {
            canvas->Brush.Color = selected ? clHighlight.color() : clInfoBk.color();
            canvas->Font.Color = v > 100 ? clRed : clGreen;
        }
        const QString text = field->DisplayText() + QLatin1Char('%');
        const int x = rect.x() + rect.width() - (canvas->TextWidth(text) + 4);
        canvas->TextRect(rect, x, rect.y() + 3, text);
    }

} // namespace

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
    netAnCritProj->BeforeConnect = [this](TNetConnection *c) { netAnCritProjBeforeConnect(c); };

    dtsFilial = makeSource(this, "dtsFilial", qryFilial);
    dtsGrupoProj = makeSource(this, "dtsGrupoProj", qryGrupoProj);
    // The base form's data source shows the project list.
    dtsPadrao->setDataSet(cdsProjeto);

    addLookupField(qryFilial, "CDFILIAL", 4, "Código");
    addLookupField(qryFilial, "NMFILIAL", 30, "Nome");
    for (TADOIBQuery *q : { qryGrupoProj, qryValGrupo }) {
        addLookupField(q, "CDGRUPOPROJ", 10, "Código");
        addLookupField(q, "NMGRUPOPROJ", 50, "Nome");
    }

    cdsVdFilialNMFILIAL = cdsVdFilial->FieldByName(QStringLiteral("NMFILIAL"));
    cdsProjetoCDFILIAL = cdsProjeto->FieldByName(QStringLiteral("CDFILIAL"));
    cdsProjetoCDPROJETO = cdsProjeto->FieldByName(QStringLiteral("CDPROJETO"));
    cdsProjetoIDSITPROJETO = cdsProjeto->FieldByName(QStringLiteral("IDSITPROJETO"));
    cdsProjetoPERDTCONC = cdsProjeto->FieldByName(QStringLiteral("PERDTCONC"));
    cdsProjetoPERCUSTO = cdsProjeto->FieldByName(QStringLiteral("PERCUSTO"));
    cdsProjetoPERESFORCO = cdsProjeto->FieldByName(QStringLiteral("PERESFORCO"));
    cdsAcompanhamentoTEMPO = cdsAcompanhamento->FieldByName(QStringLiteral("TEMPO"));

    using namespace std::placeholders;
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
    cdsProjetoIDSITPROJETO->OnSetText
        = [this](TField *f, const QString &text) { cdsProjetoIDSITPROJETOSetText(f, text); };
    cdsProjeto->AfterScroll = [this](TDataSet *ds) { cdsProjetoAfterScroll(ds); };
}

void TfrmVisualizaProjeto::layoutLoaded()
{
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
    tshIndicadores = component<TTabSheet>(QStringLiteral("tshIndicadores"));
    tshAcompanhamento = component<TTabSheet>(QStringLiteral("tshAcompanhamento"));
    splSolic = component<TSplitter>(QStringLiteral("splSolic"));
    panSolic = component<TPanel>(QStringLiteral("panSolic"));
    scbSoliServ = component<TScrollBox>(QStringLiteral("scbSoliServ"));
    dbgSoliServ = component<TDBGrid>(QStringLiteral("dbgSoliServ"));
    component<TMenuItem>(QStringLiteral("mnuLinha1"))->setSeparator(true);
    component<TMenuItem>(QStringLiteral("mnuLinha4"))->setSeparator(true);

    imgConcluida->setPicture(Icons::concluida());
    imgAndamento->setPicture(Icons::andamento());
    imgParalisada->setPicture(Icons::paralisada());
    imgCancelado->setPicture(Icons::cancelado());
    imgSuspenso->setPicture(Icons::suspenso());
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
        TBusyGuard busy(saConsulta);
        netAnCritProj->Open();
        loadReply(cdsVdFilial, AnCritProj::Method::GetVdFilial,
                  AnCritProj::ArgsGetVdFilial(FiliProc()));
    }
    boPrimVez = true;
    tshIndicadores->setEnabled(false);
    tshAcompanhamento->setEnabled(false);
    mnuIndicadores->setEnabled(tshIndicadores->isEnabled());
    mnuAcompanhamento->setEnabled(tshAcompanhamento->isEnabled());
    mnuListagem->setEnabled(sbtImprimir->isEnabled());
    mnuConfigImpressora->setEnabled(sbtImprimir->isEnabled());
    medFilial->setText(FiliProc());
    edtFilial->setText(cdsVdFilial->IsEmpty() ? QString() : cdsVdFilialNMFILIAL->AsString());
    cdsAcompanhamentoTEMPO->setEditMask(QStringLiteral("99999:99;1; "));
    iHeightSoli = panDbgPadrao->height();
    sbtSoliServClick(sbtSoliServ);
}

void TfrmVisualizaProjeto::netAnCritProjBeforeConnect(TNetConnection *Sender)
{
    Sender->setHost(WebURL());
    Sender->setPort(WebPort());
}

void TfrmVisualizaProjeto::FormActivate(QObject *)
{
    Repaint();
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
    netAnCritProj->Close();
}

void TfrmVisualizaProjeto::loadReply(TClientDataSet *table, const char *method,
                                     const VariantArray &args)
{
    const Variant reply
        = VarToOle(netAnCritProj->AppServer().call(QString::fromLatin1(method), args));
    table->SetData(CheckResultServ(reply, true, 0));
}

// ---- header -----------------------------------------------------------------

void TfrmVisualizaProjeto::medFilialKeyPress(QObject *, QChar *Key)
{
    const char16_t k = Key->unicode();
    if (k == 8 || k == 13 || k == 27 || (k >= u'0' && k <= u'9'))
        return;
    *Key = QChar(0);
}

void TfrmVisualizaProjeto::medGrupProjKeyPress(QObject *, QChar *Key)
{
    *Key = Key->toUpper();
    const char16_t k = Key->unicode();
    if (k == 8 || k == 9 || k == 13 || k == 27 || k == u'-' || k == u'_' || k == 170 || k == 186
        || (k >= u'0' && k <= u'9') || (k >= u'A' && k <= u'Z'))
        return;
    *Key = QChar(0);
}

void TfrmVisualizaProjeto::medFilialChange(QObject *)
{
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
            if (obrigatorio)
                MensErro(msgPadrao->Msg(QStringLiteral("FILINF")), true);
            return;
        }
        medFilial->setText(Ajusta(medFilial->text(), 4));
        loadReply(cdsVdFilial, AnCritProj::Method::GetVdFilial,
                  AnCritProj::ArgsGetVdFilial(medFilial->text()));
        if (cdsVdFilial->IsEmpty())
            MensErro(msgPadrao->Msg(QStringLiteral("FILNCAD")), true);
        edtFilial->setText(cdsVdFilialNMFILIAL->AsString());
    } catch (...) {
        medFilial->setFocus();
        throw;
    }
}

void TfrmVisualizaProjeto::Vd_GrupoProj()
{
    try {
        if (medGrupProj->text().isEmpty())
            return;
        medGrupProj->setText(Ajusta(medGrupProj->text(), 10));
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
    medFilial->setText(qryFilial->FieldByName(QStringLiteral("CDFILIAL"))->AsString());
    edtFilial->setText(qryFilial->FieldByName(QStringLiteral("NMFILIAL"))->AsString());
}

void TfrmVisualizaProjeto::enableProjectTabs(bool enabled)
{
    tshIndicadores->setEnabled(enabled);
    tshAcompanhamento->setEnabled(enabled);
    mnuIndicadores->setEnabled(tshIndicadores->isEnabled());
    mnuAcompanhamento->setEnabled(tshAcompanhamento->isEnabled());
}

void TfrmVisualizaProjeto::panFiltroEnter(QObject *)
{
    if (m_closing)
        return;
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
    Vd_Filial(true);
    Repaint();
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
    TfrmPadraoGrid::dtsPadraoStateChange(Sender);
    const TDataSetState state = cdsProjeto->State();
    const bool hasRows = cdsProjeto->Active() && !cdsProjeto->IsEmpty();
    sbtFiltro->setEnabled(state == TDataSetState::dsInactive || state == TDataSetState::dsBrowse);
    mnuFiltro->setEnabled(sbtFiltro->isEnabled());
    sbtIncluir->setEnabled(false);
    sbtAlterar->setEnabled(false);
    sbtExcluir->setEnabled(false);
    mnuIncluir->setEnabled(sbtIncluir->isEnabled());
    mnuAlterar->setEnabled(sbtAlterar->isEnabled());
    mnuExcluir->setEnabled(sbtExcluir->isEnabled());
    tshAcompanhamento->setEnabled(hasRows);
    mnuAcompanhamento->setEnabled(tshAcompanhamento->isEnabled());
    mnuSoliServ->setEnabled(state == TDataSetState::dsBrowse);
    sbtSoliServ->setEnabled(mnuSoliServ->isEnabled());
    const TDataSetState source = dtsPadrao->State();
    sbtImprimir->setEnabled(source != TDataSetState::dsInactive && source != TDataSetState::dsEdit
                            && source != TDataSetState::dsInsert && hasRows);
    // The print items are the keyboard's way to the report.
    mnuListagem->setEnabled(sbtImprimir->isEnabled());
    mnuConfigImpressora->setEnabled(sbtImprimir->isEnabled());
}

void TfrmVisualizaProjeto::sbtFiltroClick(QObject *)
{
    Cli_mqa08010::CriaFiltroVisualiza();
}

void TfrmVisualizaProjeto::mnuFiltroClick(QObject *)
{
    sbtFiltro->Click();
}

void TfrmVisualizaProjeto::mnuAnCriticaClick(QObject *)
{
    if (pgcPadrao->ActivePageIndex() == 0)
        return;
    pgcPadrao->setActivePage(tshPadrao);
    pgcPadraoChange(pgcPadrao);
}

void TfrmVisualizaProjeto::mnuIndicadoresClick(QObject *)
{
    if (pgcPadrao->ActivePageIndex() == 1)
        return;
    pgcPadrao->setActivePage(tshIndicadores);
    pgcPadraoChange(pgcPadrao);
}

void TfrmVisualizaProjeto::mnuAcompanhamentoClick(QObject *)
{
    if (pgcPadrao->ActivePageIndex() == 2)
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
    // The fetches of the indicators and monitoring pages come with those pages.
}

// ---- project list -------------------------------------------------------------

void TfrmVisualizaProjeto::CarregaProjeto()
{
    {
        TBusyGuard busy(saConsulta);
        MostraAnaliseCritica();
        loadReply(cdsProjeto, AnCritProj::Method::GetProjeto,
                  AnCritProj::ArgsGetProjeto(medGrupProj->text()));
    }
    if (cdsProjeto->IsEmpty())
        cdsProjeto->Close();
}

void TfrmVisualizaProjeto::MostraAnaliseCritica()
{
    pgcPadrao->setActivePage(tshPadrao);
}

void TfrmVisualizaProjeto::MostraConclusaoPrevista(bool visible)
{
    if (const QList<TColumn *> &columns = dbgPadrao->Columns(); columns.size() > 5)
        columns.at(5)->setVisible(visible);
}

void TfrmVisualizaProjeto::sbtVerificarClick(QObject *Sender)
{
    TfrmPadraoGrid::sbtVerificarClick(Sender);
    if (pgcPadrao->ActivePage() != tshPadrao)
        return; // the other pages' refresh comes with those pages
    // The refresh is quiet by design: a failure leaves the list as it was.
    try {
        CarregaProjeto();
    } catch (const std::exception &e) {
        DeactiveShowAvi();
        qWarning("MQA08000: atualização da lista de projetos falhou: %s", e.what());
    } catch (...) {
        DeactiveShowAvi();
    }
}

void TfrmVisualizaProjeto::cdsProjetoAfterScroll(TDataSet *)
{
    if (sbtSoliServ->Down())
        CarregaSoliServ();
    boNewProj = true;
    // The monitoring step comes with the monitoring page.
}

void TfrmVisualizaProjeto::cdsProjetoIDSITPROJETOGetText(TField *Sender, QString &Text, bool)
{
    const QString code = Sender->AsString();
    if (code == u"P" || code == u"A" || code == u"C")
        Text = msgPadrao->Msg(code);
}

void TfrmVisualizaProjeto::cdsProjetoIDSITPROJETOSetText(TField *Sender, const QString &Text)
{
    for (const char16_t *code : { u"P", u"A", u"C" }) {
        const QString key = QString::fromUtf16(code);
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
        const QString code = cdsProjetoIDSITPROJETO->AsString();
        if (code == u"A")
            bitmap = imgAndamento->Picture();
        else if (code == u"C")
            bitmap = imgConcluida->Picture();
        else if (code == u"P")
            bitmap = imgParalisada->Picture();
        else if (code == u"E")
            bitmap = imgCancelado->Picture();
        else if (code == u"S")
            bitmap = imgSuspenso->Picture();
        canvas->FillRect(Rect);
        const QRect source(0, 0, bitmap.width(), Rect.height());
        const QRect dest(Rect.x() + 1, Rect.y(), bitmap.width(), Rect.height());
        canvas->BrushCopy(dest, bitmap, source, clOlive);
    } else if (name == u"PERDTCONC") {
        paintPercentCell(canvas, Rect, cdsProjetoPERDTCONC, selected, true);
    } else if (name == u"PERCUSTO") {
        paintPercentCell(canvas, Rect, cdsProjetoPERCUSTO, selected, false);
    } else if (name == u"PERESFORCO") {
        paintPercentCell(canvas, Rect, cdsProjetoPERESFORCO, selected, false);
    }
}

void TfrmVisualizaProjeto::dbgPadraoDblClick(QObject *)
{
    if (!cdsProjeto->Active())
        return;
    LoadBPL(QStringLiteral("MQA20000"),
            { Variant(FiliProc()), Variant(cdsProjetoCDPROJETO->AsString()), Variant(true) });
}

void TfrmVisualizaProjeto::dbgPadraoMouseMove(QObject *, Qt::KeyboardModifiers, int X, int Y)
{
    if (X > 0 && X < dbgPadrao->width() && Y < dbgPadrao->height() && !cdsProjeto->IsEmpty())
        Screen::setCursor(crHandPoint);
    else
        Screen::setCursor(crDefault);
}

// ---- service requests -----------------------------------------------------------

void TfrmVisualizaProjeto::CarregaSoliServ()
{
    TBusyGuard busy(saConsulta);
    loadReply(cdsSoliServ, AnCritProj::Method::GetSoliServ,
              AnCritProj::ArgsGetSoliServ(cdsProjetoCDFILIAL->AsString(),
                                          cdsProjetoCDPROJETO->AsString()));
}

void TfrmVisualizaProjeto::sbtSoliServClick(QObject *)
{
    mnuSoliServ->setCheckedState(sbtSoliServ->Down());
    if (sbtSoliServ->Down())
        CarregaSoliServ();
    // The grid's height is the person's only while the requests are shown:
    // after a failed fetch the grid still fills the page, and that height
    // must not become the one the panel comes back with.
    const bool wasShown = !panSolic->isHidden();
    splSolic->setVisible(mnuSoliServ->Checked());
    panSolic->setVisible(mnuSoliServ->Checked());
    if (mnuSoliServ->Checked()) {
        setAlign(panDbgPadrao, alTop);
        setAlign(panSolic, alClient);
        panDbgPadrao->resize(panDbgPadrao->width(), soliHeightOnPage());
        splSolic->move(splSolic->x(), panDbgPadrao->height());
    } else {
        if (wasShown)
            iHeightSoli = panDbgPadrao->height();
        setAlign(panDbgPadrao, alClient);
        setAlign(panSolic, alNone);
    }
    alignChildren(tshPadrao);
}

int TfrmVisualizaProjeto::soliHeightOnPage() const
{
    // A page that shrank since (a smaller window) still shows both grids.
    const int room = tshPadrao->height() - splSolic->height() - splSolic->MinSize();
    return qMax(qMin(iHeightSoli, room), splSolic->MinSize());
}

void TfrmVisualizaProjeto::mnuSoliServClick(QObject *)
{
    sbtSoliServ->setDown(!sbtSoliServ->Down());
    sbtSoliServClick(sbtSoliServ);
}

void TfrmVisualizaProjeto::cdsSoliServESFPREVGetText(TField *, QString &Text, bool)
{
    Text.clear();
}

void TfrmVisualizaProjeto::cdsSoliServESFREALGetText(TField *, QString &Text, bool)
{
    Text.clear();
}

void TfrmVisualizaProjeto::cdsSoliServPERCUSTOGetText(TField *Sender, QString &Text, bool)
{
    Text = overrunText(Sender);
}

void TfrmVisualizaProjeto::cdsSoliServPERESFORCOGetText(TField *Sender, QString &Text, bool)
{
    Text = overrunText(Sender);
}

void TfrmVisualizaProjeto::dbgSoliServDrawColumnCell(QObject *Sender, const QRect &Rect, int,
                                                     TColumn *Column, int State)
{
    auto *grid = qobject_cast<TDBGrid *>(Sender);
    TCanvas *canvas = grid ? grid->Canvas() : nullptr;
    TField *field = Column ? Column->Field() : nullptr;
    if (!canvas || !field)
        return;
    const QString name = Column->FieldName();
    const bool selected = State & gdSelected;
    if (name == u"ATRASO")
        paintPercentCell(canvas, Rect, field, selected, true);
    else if (name == u"PERCUSTO" || name == u"PERESFORCO")
        paintPercentCell(canvas, Rect, field, selected, false);
}

// ---- factory -------------------------------------------------------------------

void CriaVisualizaProjeto()
{
    Screen::setCursor(crHourGlass);
    TCursorGuard cursor;
    if (!boIdCriado) {
        frmVisualizaProjeto = TForm::Create<TfrmVisualizaProjeto>();
        boIdCriado = true;
    }
    frmVisualizaProjeto->Show();
    Screen::setCursor(crDefault);
}

} // namespace Cli_mqa08000
