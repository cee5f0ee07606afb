// The manager's solution notes on the monitoring page: edit, confirm,
// cancel, the save to the server, and the controls locked meanwhile.

#include "Cli_mqa08000.h"

#include "Cli_mqa08000_p.h"

#include <anacritproj.h>
#include <busyanimation.h>
#include <buttons.h>
#include <checkresult.h>
#include <containers.h>
#include <control.h>
#include <dataset.h>
#include <dbcontrols.h>
#include <dbgrid.h>
#include <edits.h>
#include <errors.h>
#include <formats.h>
#include <netsession.h>
#include <menuitem.h>
#include <netsession.h>
#include <padraogrid.h>
#include <pagecontrol.h>
#include <personseam.h>
#include <screenparts.h>
#include <servicefields.h>

#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QMimeData>
#include <QTextDocument>

namespace Cli_mqa08000 {

// Connects the note's dataset to the form. The source's state change drives the locking of the
// controls, BeforePost fills in the row's key and AfterPost sends the row to the server.
// cdsSoluPlativ must already exist with its fields, because the three key fields are looked up
// once here and kept for BeforePost.
void TfrmVisualizaProjeto::bindSolucao()
{
    dtsSoluPlativ = ScreenParts::makeSource(this, "dtsSoluPlativ", cdsSoluPlativ);
    dtsSoluPlativ->OnStateChange = [this](TDataSource *s) { dtsSoluPlativStateChange(s); };
    cdsSoluPlativCDFILIAL = cdsSoluPlativ->FieldByName(QStringLiteral("CDFILIAL"));
    cdsSoluPlativNRTAREFA = cdsSoluPlativ->FieldByName(QStringLiteral("NRTAREFA"));
    cdsSoluPlativNRPLATIVTARE = cdsSoluPlativ->FieldByName(QStringLiteral("NRPLATIVTARE"));
    cdsSoluPlativ->BeforePost = [this](TDataSet *ds) { cdsSoluPlativBeforePost(ds); };
    cdsSoluPlativ->AfterPost = [this](TDataSet *ds) { cdsSoluPlativAfterPost(ds); };
    // Emptied with the note (an entry-less list, a closed project list).
    connect(cdsSoluPlativ, &TDataSet::dataReset, this, [this] {
        // A reset while the note is being edited leaves the stamp alone, even if the dataset
        // counts as empty at that moment.
        if (cdsSoluPlativ->IsEmpty() && !editingNote()) {
            m_noteStamp.clear();
            m_noteSavedAt = QDateTime();
            showNoteStamp();
        }
    });
}

// Builds the line that tells who last changed the note, aligned to the bottom of the solution tab.
// The closing showNoteStamp() hides it while there is no text to show.
void TfrmVisualizaProjeto::layoutSolucao()
{
    lblNotaAlterada = new TLabel(tshSolucao);
    lblNotaAlterada->setObjectName(QStringLiteral("lblNotaAlterada"));
    lblNotaAlterada->setAccessibleName(QStringLiteral("Última alteração da nota"));
    lblNotaAlterada->setContentsMargins(4, 2, 4, 2);
    lblNotaAlterada->setTextInteractionFlags(Qt::TextSelectableByMouse);
    setAlign(lblNotaAlterada, alBottom);
    showNoteStamp();
}

// Joins whichever parts are known, preferring the name to the code. A blank name with code " 0042
// " and no valid time gives "Alterada por 0042"; a valid time adds " em " and the formatted time.
QString TfrmVisualizaProjeto::noteStampText(const QString &name, const QString &code,
                                            const QDateTime &when)
{
    const QString who = name.trimmed().isEmpty() ? code.trimmed() : name.trimmed();
    // With neither a person nor a time the result is empty, which showNoteStamp() takes as the
    // sign to hide the line.
    if (who.isEmpty() && !when.isValid())
        return QString();
    QString text = QStringLiteral("Alterada");
    if (!who.isEmpty())
        text += QStringLiteral(" por ") + who;
    if (when.isValid())
        text += QStringLiteral(" em ") + when.toString(QStringLiteral("dd/MM/yyyy HH:mm"));
    return text;
}

// Fetches the last change of the current entry's note, keyed by the row selected in
// cdsAcompanhamento. Both stamp members are cleared first, since a save time left from another
// entry would take precedence over what is read here.
void TfrmVisualizaProjeto::loadNoteStamp()
{
    m_noteStamp.clear();
    m_noteSavedAt = QDateTime();
    if (cdsSoluPlativ->Active() && !cdsSoluPlativ->IsEmpty()) {
        // The note is shown and editable already; without its stamp the
        // line under it says so instead of standing in the way.
        try {
            TClientDataSet stamp;
            AnCritProj::DeclareFields(&stamp, AnCritProj::CamposAlteracaoNota());
            stamp.SetData(
                CheckResultServ(callServer(AnCritProj::Method::GetAlteracaoNota,
                                           AnCritProj::ArgsGetAlteracaoNota(
                                               cdsAcompanhamentoCDFILIAL->AsString(),
                                               cdsAcompanhamentoNRTAREFA->AsString(),
                                               cdsAcompanhamentoNRPLATIVTARE->AsString())),
                                true, 0));
            if (!stamp.IsEmpty()) {
                const Variant when = stamp.FieldByName(QStringLiteral("DTULTALT"))->Value();
                // A null time becomes an invalid QDateTime, so noteStampText() leaves out the " em
                // " part.
                m_noteStamp
                    = noteStampText(stamp.FieldByName(QStringLiteral("NMOPERULTALT"))->AsString(),
                                    stamp.FieldByName(QStringLiteral("CDOPERULTALT"))->AsString(),
                                    when.isNull() ? QDateTime() : OleToDateTime(when.toDateTime()));
            }
        } catch (const std::exception &e) {
            qCWarning(Detail::lcViewer, "última alteração da nota não lida: %s", e.what());
            m_noteStamp = QStringLiteral("Não foi possível ler quem alterou a nota por último.");
        }
    }
    showNoteStamp();
}

// A save made in this form wins over the stamp read from the server, until loadNoteStamp() or an
// emptied dataset clears the save time.
void TfrmVisualizaProjeto::showNoteStamp()
{
    // The stamp can be refreshed before layoutSolucao() has created the label.
    if (!lblNotaAlterada)
        return;
    const QString text = m_noteSavedAt.isValid()
        ? noteStampText(QStringLiteral("você"), QString(), m_noteSavedAt)
        : m_noteStamp;
    lblNotaAlterada->setText(text);
    lblNotaAlterada->setVisible(!text.isEmpty());
    // Showing or hiding the label changes the room left for the other controls on the tab.
    alignChildren(tshSolucao);
}

// Insert counts as editing too, because Edit() on an entry without a note starts a new row.
bool TfrmVisualizaProjeto::editingNote() const
{
    const TDataSetState state = cdsSoluPlativ->State();
    return state == TDataSetState::dsEdit || state == TDataSetState::dsInsert;
}

bool TfrmVisualizaProjeto::isManager() const
{
    // hasProject() comes first so that the responsible operator is not read without a project.
    return hasProject() && cdsProjetoCDOPERESPRJ->AsString() == Operador();
}

// The edit button, the box's read-only state and sbtAlterarClick() share this one test, so they
// cannot disagree on who may write.
bool TfrmVisualizaProjeto::mayEditNote() const
{
    return m_noteOfEntry && isManager() && hasEntry();
}

// Returns true when the caller may go on: either nothing was being edited, or the person agreed to
// lose the changes.
bool TfrmVisualizaProjeto::discardNoteEdit()
{
    if (!editingNote())
        return true;
    TPersonSeam *person = personSeam();
    // Without a person to ask, or with an answer other than yes, the edit stays open. The second
    // button is the default, so a hasty Enter does not discard the text.
    if (!person
        || person->messageBox(this, QStringLiteral("Descartar as alterações da nota?"), Caption(),
                              MB::YESNO | MB::ICONQUESTION | MB::DEFBUTTON2)
            != ID::YES)
        return false;
    cdsSoluPlativ->Cancel();
    return true;
}

// The base form is asked first; if it refuses to close, the question about the note is not put and
// the edit is untouched.
bool TfrmVisualizaProjeto::CloseQuery()
{
    return TfrmPadraoGrid::CloseQuery() && discardNoteEdit();
}

// Two page controls are involved, so both the outer and the inner page must be the active ones.
bool TfrmVisualizaProjeto::onSolutionTab() const
{
    return pgcPadrao->ActivePage() == tshAcompanhamento
        && pgcJustificativa->ActivePage() == tshSolucao;
}

// Derives the command states afresh from the list's state and the note's. The menu items mostly
// copy their buttons, so a new condition belongs on the button.
void TfrmVisualizaProjeto::applySharedCommands()
{
    const TDataSetState list = cdsProjeto->State();
    const bool editing = editingNote();
    // The filter is also available with the list closed, whereas the service requests below need
    // an open list in browse state.
    sbtFiltro->setEnabled((list == TDataSetState::dsInactive || list == TDataSetState::dsBrowse)
                          && !editing);
    mnuFiltro->setEnabled(sbtFiltro->isEnabled());
    mnuSoliServ->setEnabled(list == TDataSetState::dsBrowse && !editing);
    sbtSoliServ->setEnabled(mnuSoliServ->isEnabled());
    // The list itself is never edited: the edit button serves the note only,
    // while the box has the focus, for the manager, on an entry.
    sbtAlterar->setEnabled(!editing && dbrSolucao && ActiveControl() == dbrSolucao
                           && mayEditNote());
    mnuAlterar->setEnabled(sbtAlterar->isEnabled());
    sbtConfirmar->setEnabled(editing);
    sbtCancelar->setEnabled(editing);
    mnuCancelar->setEnabled(sbtCancelar->isEnabled());
    mnuConfirmar->setEnabled(sbtConfirmar->isEnabled());
    // Refreshing or changing page would reload the note under the edit.
    sbtVerificar->setEnabled(!editing);
    mnuAtualizar->setEnabled(!editing);
    mnuAnCritica->setEnabled(!editing);
    mnuIndicadores->setEnabled(!editing && tshIndicadores->isEnabled());
    mnuAcompanhamento->setEnabled(!editing && tshAcompanhamento->isEnabled());
}

// Locks the rest of the page while the note is edited and frees it afterwards. It runs on each
// state change of the note's source and can be called again at will, as it sets everything from
// the current state.
void TfrmVisualizaProjeto::dtsSoluPlativStateChange(QObject *)
{
    const bool free = !editingNote();
    // tshAcompanhamento and tshSolucao are not in this list: onSolutionTab() expects them to be
    // the active pages during an edit.
    for (QWidget *w : std::initializer_list<QWidget *> { tshPadrao, tshIndicadores,
                                                         tshJustificativa, dbgAcompanhamento })
        w->setEnabled(free);
    // Must follow the loop, because the menu item for tshIndicadores reads whether that page is
    // enabled.
    applySharedCommands();
    // Moving the project under an open note would reload it under the edit,
    // and entering the header would close it.
    dbnPadrao->setEnabled(free);
    panFiltro->setEnabled(free);
    dbrSolucao->setReadOnly(!mayEditNote());
}

// The edit button depends on the active control, so leaving the box calls for a new evaluation
// even though the dataset's state has not changed.
void TfrmVisualizaProjeto::dbrSolucaoExit(QObject *)
{
    dtsSoluPlativStateChange(dtsSoluPlativ);
}

// The conditions are tested again here rather than relying on the button's enabled state. Edit()
// then changes the dataset's state, which locks the other controls through
// dtsSoluPlativStateChange().
void TfrmVisualizaProjeto::sbtAlterarClick(QObject *Sender)
{
    TfrmPadraoGrid::sbtAlterarClick(Sender);
    if (!onSolutionTab() || !mayEditNote())
        return;
    cdsSoluPlativ->Edit(); // an entry without a note gets its row here
    dbrSolucao->setFocus();
}

// Post() runs the whole save: BeforePost sets the key and AfterPost calls the server, so a refused
// save surfaces here as an exception.
void TfrmVisualizaProjeto::sbtConfirmarClick(QObject *Sender)
{
    TfrmPadraoGrid::sbtConfirmarClick(Sender);
    if (onSolutionTab() && editingNote())
        cdsSoluPlativ->Post();
}

// Cancels without asking, unlike discardNoteEdit(), since pressing the button is already the
// decision.
void TfrmVisualizaProjeto::sbtCancelarClick(QObject *Sender)
{
    TfrmPadraoGrid::sbtCancelarClick(Sender);
    if (onSolutionTab() && editingNote())
        cdsSoluPlativ->Cancel();
}

void TfrmVisualizaProjeto::cdsSoluPlativBeforePost(TDataSet *)
{
    // Without an entry there is no key to store the note under; the exception stops the post.
    if (!hasEntry())
        throw Exception(QStringLiteral("Não há atividade de monitoramento selecionada para a "
                                       "nota. Escolha uma atividade e grave de novo."));
    // The key is copied from the selected entry on each post, as a newly inserted row does not
    // have one yet.
    cdsSoluPlativCDFILIAL->setAsString(cdsAcompanhamentoCDFILIAL->AsString());
    cdsSoluPlativNRTAREFA->setAsString(cdsAcompanhamentoNRTAREFA->AsString());
    cdsSoluPlativNRPLATIVTARE->setAsString(cdsAcompanhamentoNRPLATIVTARE->AsString());
}

namespace {

    // What the manager typed, on the clipboard as rich text and as plain
    // text, so a refused save loses nothing.
    void keepOnClipboard(const QByteArray &note)
    {
        QTextDocument document;
        TDBRichEdit::fromBlob(&document, note);
        // The clipboard takes ownership of the data object, so it is not deleted here.
        auto *data = new QMimeData;
        data->setHtml(document.toHtml());
        data->setText(document.toPlainText());
        QGuiApplication::clipboard()->setMimeData(data);
    }

} // namespace

// Sends the posted row to the server. On success the change is merged locally; on failure it is
// undone, the text goes to the clipboard and an exception tells the person why.
void TfrmVisualizaProjeto::cdsSoluPlativAfterPost(TDataSet *)
{
    // A post that changed nothing makes no server call and leaves the stamp as it was.
    if (cdsSoluPlativ->ChangeCount() == 0)
        return;
    // Read before the call, because CancelUpdates() in the failure path takes the typed text out
    // of the dataset.
    const QByteArray typed
        = cdsSoluPlativ->FieldByName(QStringLiteral("DSSOLUCMONIPROJ"))->AsBytes();
    try {
        // The guard lives inside the try block, so the busy state has ended before the failure
        // handling starts.
        TBusyGuard busy(saGravacao);
        CheckResultServ(callServer(AnCritProj::Method::SetSoluPlativ,
                                   AnCritProj::ArgsSetSoluPlativ(cdsSoluPlativ->Delta())),
                        true, 0);
    } catch (...) {
        // Whatever failed, the typed text survives on the clipboard.
        cdsSoluPlativ->CancelUpdates();
        keepOnClipboard(typed);
        QString reason = QStringLiteral("Não foi possível gravar a nota de solução.");
        try {
            // Rethrown to sort the failure by type: an Exception's message is shown to the person,
            // while other errors go to the log and the general sentence stands.
            throw;
        } catch (const Exception &e) {
            reason = e.Message();
        } catch (const std::exception &e) {
            qCWarning(Detail::lcViewer, "gravação da nota falhou: %s", e.what());
        } catch (...) {
            qCWarning(Detail::lcViewer, "gravação da nota falhou: erro de tipo desconhecido");
        }
        throw Exception(reason
                        + QStringLiteral("\n\nO texto que você digitou foi copiado para a área de "
                                         "transferência; cole-o na nota para não perdê-lo."));
    }
    // Empties the change log, so the next save's Delta() does not carry this change again.
    cdsSoluPlativ->MergeChangeLog();
    // The server stamped the save; the time here is near enough to show it.
    m_noteSavedAt = QDateTime::currentDateTime();
    showNoteStamp();
}

// The page has already changed when this runs, so a refusal to discard has to switch back to the
// note.
void TfrmVisualizaProjeto::pgcJustificativaChange(QObject *)
{
    if (!discardNoteEdit()) {
        // Back to the note, still being edited.
        pgcJustificativa->setActivePage(tshSolucao);
        dbrSolucao->setFocus();
        return;
    }
    if (pgcJustificativa->ActivePage() == tshJustificativa)
        dbrJustificativa->setFocus();
    else if (pgcJustificativa->ActivePage() == tshSolucao)
        dbrSolucao->setFocus();
}

} // namespace Cli_mqa08000
