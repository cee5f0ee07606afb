// The viewer's monitoring page: the entries of the current project, each
// with its justification and its solution note.

#include "Cli_mqa08000.h"

#include <anacritproj.h>
#include <busyanimation.h>
#include <containers.h>
#include <dataset.h>
#include <dbcontrols.h>
#include <dbgrid.h>
#include <errors.h>
#include <formatpanel.h>
#include <pagecontrol.h>
#include <screenparts.h>
#include <variant.h>

#include <QScopeGuard>

namespace Cli_mqa08000 {

void TfrmVisualizaProjeto::bindAcompanhamento()
{
    dtsAcompanhamento = ScreenParts::makeSource(this, "dtsAcompanhamento", cdsAcompanhamento);
    dtsRespPlativ = ScreenParts::makeSource(this, "dtsRespPlativ", cdsRespPlativ);
    cdsAcompanhamentoCDFILIAL = cdsAcompanhamento->FieldByName(QStringLiteral("CDFILIAL"));
    cdsAcompanhamentoNRTAREFA = cdsAcompanhamento->FieldByName(QStringLiteral("NRTAREFA"));
    cdsAcompanhamentoNRPLATIVTARE = cdsAcompanhamento->FieldByName(QStringLiteral("NRPLATIVTARE"));
    cdsAcompanhamento->AfterScroll = [this](TDataSet *ds) { cdsAcompanhamentoAfterScroll(ds); };
    cdsAcompanhamento->BeforeInsert = [this](TDataSet *ds) { cdsAcompanhamentoBeforeInsert(ds); };
    cdsAcompanhamento->BeforeEdit = [this](TDataSet *ds) { cdsAcompanhamentoBeforeEdit(ds); };
}

void TfrmVisualizaProjeto::layoutAcompanhamento()
{
    panAcompanhamento = component<TPanel>(QStringLiteral("panAcompanhamento"));
    scbAcompanhamento = component<TScrollBox>(QStringLiteral("scbAcompanhamento"));
    dbgAcompanhamento = component<TDBGrid>(QStringLiteral("dbgAcompanhamento"));
    splJustificativa = component<TSplitter>(QStringLiteral("splJustificativa"));
    panJustificativa = component<TPanel>(QStringLiteral("panJustificativa"));
    pgcJustificativa = component<TPageControl>(QStringLiteral("pgcJustificativa"));
    tshJustificativa = component<TTabSheet>(QStringLiteral("tshJustificativa"));
    dbrJustificativa = component<TDBRichEdit>(QStringLiteral("dbrJustificativa"));
    tshSolucao = component<TTabSheet>(QStringLiteral("tshSolucao"));
    fpnSolucao = component<TFormatPanel>(QStringLiteral("fpnSolucao"));
    dbrSolucao = component<TDBRichEdit>(QStringLiteral("dbrSolucao"));
    pgcJustificativa->setActivePage(tshJustificativa);
}

bool TfrmVisualizaProjeto::hasEntry() const
{
    return cdsAcompanhamento->Active() && !cdsAcompanhamento->IsEmpty();
}

void TfrmVisualizaProjeto::clearEntryTexts()
{
    cdsRespPlativ->CreateDataSet();
    cdsSoluPlativ->CreateDataSet();
    dbrJustificativa->Clear();
}

void TfrmVisualizaProjeto::CarregaAcompanhamento()
{
    if (hasProject()) {
        loadReply(cdsAcompanhamento, AnCritProj::Method::GetAcompanhamento,
                  AnCritProj::ArgsGetAcompanhamento(cdsProjetoCDPROJETO->AsString()));
    } else {
        // Nothing to ask for: an empty list, not the server's "not found".
        cdsAcompanhamento->CreateDataSet();
    }
    // A list without entries runs no entry step; the texts of the entry
    // shown before must not stay, let alone be edited under another entry.
    if (!hasEntry())
        clearEntryTexts();
}

void TfrmVisualizaProjeto::cdsAcompanhamentoAfterScroll(TDataSet *)
{
    // A failed step keeps the earlier note on screen, but not editable.
    m_noteOfEntry = false;
    const auto noteRule = qScopeGuard([this] { dtsSoluPlativStateChange(dtsSoluPlativ); });
    dbrJustificativa->Clear();
    if (!hasEntry()) {
        clearEntryTexts(); // no call with empty keys
        return;
    }
    const Variant reply
        = callServer(AnCritProj::Method::GetRespAtiv,
                     AnCritProj::ArgsGetRespAtiv(cdsAcompanhamentoCDFILIAL->AsString(),
                                                 cdsAcompanhamentoNRTAREFA->AsString(),
                                                 cdsAcompanhamentoNRPLATIVTARE->AsString()));
    // This method answers a failure with its text instead of the envelope.
    if (reply.isString()) {
        DeactiveShowAvi();
        throw Exception(reply.toString());
    }
    const VariantArray &elements = reply.toArray();
    if (!reply.isArray() || elements.size() != AnCritProj::RespAtivElement::Count)
        throw Exception(QStringLiteral("O servidor respondeu à justificativa de forma inesperada. "
                                       "Atualize a página ou avise o suporte."));
    cdsRespPlativ->SetData(elements.at(AnCritProj::RespAtivElement::RespPlativ));
    cdsSoluPlativ->SetData(elements.at(AnCritProj::RespAtivElement::SoluPlativ));
    m_noteOfEntry = true;
    loadNoteStamp();
}

// The list is read only, although its grid allows editing.
void TfrmVisualizaProjeto::cdsAcompanhamentoBeforeInsert(TDataSet *)
{
    Abort();
}

void TfrmVisualizaProjeto::cdsAcompanhamentoBeforeEdit(TDataSet *)
{
    Abort();
}

void TfrmVisualizaProjeto::dbnPadraoClick(QObject *, int)
{
    if (pgcPadrao->ActivePage() != tshAcompanhamento)
        return;
    dbrJustificativa->Clear();
    CarregaAcompanhamento();
}

} // namespace Cli_mqa08000
