/*
 * Binds widgets to a field or data set through TFieldDataLink, which follows the data source to
 * its data set and boils the set's signals down to dataChanged and stateChanged. The controls keep
 * no field pointer: on each signal they ask the link again and redraw. Changes in the rich edit go
 * the other way: the data set must be in edit or insert state before the text changes, and the new
 * text is then written to the field. A source given by a name that does not resolve yet is looked
 * up again when the control is shown.
 */
#include "dbcontrols.h"

#include "depthguard.h"
#include "errorboundary.h"
#include "keyhandlers.h"

#include <dataset.h>
#include <errors.h>

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMimeData>
#include <QStyle>
#include <QToolButton>

#include <memory>

// ---- TFieldDataLink --------------------------------------------------------

TFieldDataLink::TFieldDataLink(QObject *parent)
    : QObject(parent)
{ }

void TFieldDataLink::setDataSource(TDataSource *source)
{
    if (m_source == source)
        return;
    // Drops the old source's dataSetChanged; the data set's own connections are dropped in
    // attach().
    if (m_source)
        disconnect(m_source, nullptr, this, nullptr);
    m_source = source;
    if (source)
        connect(source, &TDataSource::dataSetChanged, this, &TFieldDataLink::attach);
    // Also runs for a null source, which detaches the data set and lets the controls go blank.
    attach();
}

void TFieldDataLink::setFieldName(const QString &name)
{
    m_fieldName = name;
    Q_EMIT dataChanged();
}

TDataSet *TFieldDataLink::dataSet() const
{
    return m_dataSet;
}

TField *TFieldDataLink::field() const
{
    // Looked up anew on each call, so a closed set or a changed name takes effect at once. Callers
    // must expect nullptr and should not keep the result.
    if (!m_dataSet || !m_dataSet->Active() || m_fieldName.isEmpty())
        return nullptr;
    return m_dataSet->FindField(m_fieldName);
}

bool TFieldDataLink::editing() const
{
    return m_dataSet
        && (m_dataSet->State() == TDataSetState::dsEdit
            || m_dataSet->State() == TDataSetState::dsInsert);
}

// Brings the data set into edit state if it is not there yet, and tells whether a change may go
// ahead. With AutoEdit off it succeeds only when the set is already being edited.
bool TFieldDataLink::edit()
{
    if (editing())
        return true;
    if (!m_source || !m_source->AutoEdit() || !m_dataSet || !m_dataSet->Active())
        return false;
    if (!callGuarded([this] { m_dataSet->Edit(); }))
        return false;
    // Edit() returning without an error is not taken as proof; the state itself decides.
    return editing();
}

void TFieldDataLink::attach()
{
    // Only the data set's connections are in this list, so the link to the source's dataSetChanged
    // survives. Without this step, attaching again to the same set would deliver each signal
    // twice.
    for (const auto &c : m_connections)
        disconnect(c);
    m_connections.clear();
    m_dataSet = m_source ? m_source->DataSet() : nullptr;
    if (TDataSet *ds = m_dataSet) {
        auto changed = [this] { Q_EMIT dataChanged(); };
        m_connections << connect(ds, &TDataSet::dataReset, this, changed);
        m_connections << connect(ds, &TDataSet::currentRowChanged, this, changed);
        m_connections << connect(ds, &TDataSet::rowRemoved, this, changed);
        m_connections << connect(ds, &TDataSet::rowInserted, this, changed);
        m_connections << connect(ds, &TDataSet::rowChanged, this, [this](int row) {
            // Changes to other rows are not shown by the controls and would only cause needless
            // reloads.
            if (m_dataSet && row == m_dataSet->currentRow())
                Q_EMIT dataChanged();
        });
        m_connections << connect(ds, &TDataSet::stateChanged, this, [this] {
            Q_EMIT stateChanged();
            Q_EMIT dataChanged();
        });
        // Queued, so that attach() runs from the event loop after the destructor has finished, not
        // in the middle of it.
        m_connections << connect(ds, &QObject::destroyed, this, &TFieldDataLink::attach,
                                 Qt::QueuedConnection);
    }
    // Sent even when there is no data set, so the controls drop what they showed before.
    Q_EMIT stateChanged();
    Q_EMIT dataChanged();
}

// ---- TDBText ---------------------------------------------------------------

TDBText::TDBText(QWidget *parent)
    : QLabel(parent)
{
    connect(&m_link, &TFieldDataLink::dataChanged, this, &TDBText::refresh);
}

void TDBText::setDataSource(TDataSource *source)
{
    m_sourceRef.object = source;
    // A name left from an earlier setting would be looked up at the next show if this source is
    // null or has been destroyed by then.
    m_sourceRef.name.clear();
    m_link.setDataSource(source);
}

void TDBText::setDataSourceObject(const QVariant &source)
{
    // An unresolved name leaves the object null, so the link is detached until showEvent finds the
    // source.
    m_sourceRef.set(this, source);
    m_link.setDataSource(m_sourceRef.object);
}

void TDBText::showEvent(QShowEvent *event)
{
    // True only when a pending name has just been found; once the object is set, later shows skip
    // this.
    if (m_sourceRef.resolve(this))
        m_link.setDataSource(m_sourceRef.object);
    QLabel::showEvent(event);
}

void TDBText::refresh()
{
    TField *f = m_link.field();
    setText(f ? f->DisplayText() : QString());
}

// ---- TDBRichEdit -----------------------------------------------------------

namespace {
// Tells whether a key would alter the text, so that moving and copying do not put the data set
// into edit state. The shortcuts are matched first because the last test refuses anything with
// Ctrl: "a" (code 97) counts, while Ctrl+C and the arrow keys do not.
bool modifies(const QKeyEvent *e)
{
    if (e->matches(QKeySequence::Paste) || e->matches(QKeySequence::Cut)
        || e->matches(QKeySequence::Undo) || e->matches(QKeySequence::Redo)
        || e->matches(QKeySequence::DeleteEndOfWord) || e->matches(QKeySequence::DeleteStartOfWord))
        return true;
    switch (e->key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab:
        return true;
    default:
        break;
    }
    return !e->text().isEmpty() && e->text().at(0).unicode() >= 32
        && !(e->modifiers() & Qt::ControlModifier);
}
} // namespace

TDBRichEdit::TDBRichEdit(QWidget *parent)
    : QTextEdit(parent)
{
    ensureFocusTracking();
    setAcceptRichText(true);
    connect(&m_link, &TFieldDataLink::dataChanged, this, &TDBRichEdit::load);
    connect(&m_link, &TFieldDataLink::stateChanged, this, &TDBRichEdit::updateReadOnly);
    connect(this, &QTextEdit::textChanged, this, &TDBRichEdit::contentChanged);
    // No signal has come from the link yet; without a field the edit starts read-only.
    updateReadOnly();
}

void TDBRichEdit::setDataSource(TDataSource *source)
{
    m_sourceRef.object = source;
    m_sourceRef.name.clear();
    m_link.setDataSource(source);
}

void TDBRichEdit::setDataSourceObject(const QVariant &source)
{
    m_sourceRef.set(this, source);
    m_link.setDataSource(m_sourceRef.object);
}

void TDBRichEdit::showEvent(QShowEvent *event)
{
    if (m_sourceRef.resolve(this))
        m_link.setDataSource(m_sourceRef.object);
    QTextEdit::showEvent(event);
}

void TDBRichEdit::setReadOnly(bool readOnly)
{
    m_readOnly = readOnly;
    updateReadOnly();
}

void TDBRichEdit::updateReadOnly()
{
    // Read-only for the person also when there is nothing to edit; the
    // keyboard still moves and selects.
    const bool readOnly = m_readOnly || !m_link.field();
    // Compared before the call below overwrites the old state, so editableChanged is sent only on
    // a real switch.
    const bool changed = readOnly != QTextEdit::isReadOnly();
    QTextEdit::setReadOnly(readOnly);
    if (changed)
        Q_EMIT editableChanged();
    // Must follow setReadOnly, which sets interaction flags of its own and would take away
    // selecting by keyboard.
    setTextInteractionFlags(QTextEdit::isReadOnly()
                                ? Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse
                                : Qt::TextEditorInteraction);
}

QByteArray TDBRichEdit::toBlob(const QTextDocument *document)
{
    // An empty document would still give an HTML skeleton. Empty bytes let contentChanged clear
    // the field instead.
    if (document->isEmpty())
        return QByteArray();
    return document->toHtml().toUtf8();
}

void TDBRichEdit::fromBlob(QTextDocument *document, const QByteArray &blob)
{
    const QString text = QString::fromUtf8(blob);
    // A field may hold HTML or plain text. Plain text turns into HTML once it is edited, as toBlob
    // writes nothing else.
    if (Qt::mightBeRichText(text))
        document->setHtml(text);
    else
        document->setPlainText(text);
}

void TDBRichEdit::load()
{
    // Needed here too, because a new field name sends dataChanged without stateChanged.
    updateReadOnly();
    TField *f = m_link.field();
    const QByteArray blob = f && !f->IsNull() ? f->AsBytes() : QByteArray();
    // Entering edit state, or our own write coming back, changes nothing
    // shown; reloading would lose the cursor and the selection.
    if (m_shown && *m_shown == blob)
        return;
    // While this is held, contentChanged ignores the textChanged signals caused by loading;
    // otherwise showing a row would write it back.
    DepthGuard l(m_loading);
    fromBlob(document(), blob);
    document()->setModified(false);
    m_shown = blob;
}

// Empties only what is shown: the guard keeps the field untouched and OnChange silent. Forgetting
// m_shown makes the next dataChanged load the field again, even if its bytes are the same.
void TDBRichEdit::Clear()
{
    DepthGuard l(m_loading);
    QTextEdit::clear();
    m_shown.reset();
}

// The gate for keys and pasted or dropped content. It must be passed before the text changes,
// since contentChanged writes nothing unless the data set is being edited.
bool TDBRichEdit::beginChange()
{
    if (m_readOnly || !m_link.field())
        return false;
    return m_link.edit();
}

void TDBRichEdit::contentChanged()
{
    if (m_loading)
        return;
    Q_EMIT OnChange(this);
    // Asked after OnChange, so a handler that closes the data set or ends the edit is taken into
    // account.
    TField *f = m_link.field();
    if (!f || !m_link.editing())
        return;
    DepthGuard l(m_loading);
    const QByteArray blob = toBlob(document());
    // Set before the write, because the field's change comes back through dataChanged. load() then
    // finds equal bytes and leaves the document and cursor alone.
    m_shown = blob;
    callGuarded([&] {
        if (blob.isEmpty())
            f->Clear();
        else
            f->setAsBytes(blob);
    });
}

void TDBRichEdit::keyPressEvent(QKeyEvent *event)
{
    // Owns the event that the handlers may put in place of the original, so it must live until the
    // base class has used it.
    std::unique_ptr<QKeyEvent> replacement;
    QKeyEvent *e = runKeyHandlers(this, event, replacement);
    if (!e)
        return;
    // Judges the key as the handlers left it, not as it was pressed. If editing is refused, the
    // key is accepted and dropped, so it does not travel on to the parent widget.
    if (!QTextEdit::isReadOnly() && modifies(e) && !beginChange()) {
        event->accept();
        return;
    }
    QTextEdit::keyPressEvent(e);
}

bool TDBRichEdit::canInsertFromMimeData(const QMimeData *source) const
{
    return !m_readOnly && QTextEdit::canInsertFromMimeData(source);
}

void TDBRichEdit::insertFromMimeData(const QMimeData *source)
{
    // Pasting from the context menu and dropping do not pass through keyPressEvent, so the gate
    // stands here as well. After Ctrl+V the set is already in edit state and the second call
    // returns at once.
    if (beginChange())
        QTextEdit::insertFromMimeData(source);
}

// ---- TDBNavigator ----------------------------------------------------------

namespace {
// These names, the hints and the icons in the constructor are indexed by TNavigateBtn, as is
// m_buttons, so all must keep the order of the enum. The names also serve as the object names and
// as the words of the visible buttons text.
const char *const buttonNames[] = { "nbFirst",  "nbPrior", "nbNext", "nbLast",   "nbInsert",
                                    "nbDelete", "nbEdit",  "nbPost", "nbCancel", "nbRefresh" };
const char *const buttonHints[] = { "Primeiro", "Anterior", "Próximo",   "Último",   "Incluir",
                                    "Excluir",  "Alterar",  "Confirmar", "Cancelar", "Atualizar" };
} // namespace

TDBNavigator::TDBNavigator(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const QStyle::StandardPixmap icons[] = {
        QStyle::SP_MediaSkipBackward,      QStyle::SP_MediaSeekBackward,
        QStyle::SP_MediaSeekForward,       QStyle::SP_MediaSkipForward,
        QStyle::SP_FileDialogNewFolder,    QStyle::SP_TrashIcon,
        QStyle::SP_FileDialogDetailedView, QStyle::SP_DialogApplyButton,
        QStyle::SP_DialogCancelButton,     QStyle::SP_BrowserReload,
    };
    for (int i = nbFirst; i <= nbRefresh; ++i) {
        auto *b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(buttonNames[i]));
        b->setToolTip(QString::fromUtf8(buttonHints[i]));
        b->setAccessibleName(QString::fromUtf8(buttonHints[i]));
        b->setIcon(style()->standardIcon(icons[i]));
        // A click leaves the focus in the control being edited.
        b->setFocusPolicy(Qt::NoFocus);
        layout->addWidget(b);
        connect(b, &QToolButton::clicked, this, [this, i] { BtnClick(TNavigateBtn(i)); });
        m_buttons.append(b);
    }
    // Must follow the loop, as it works on m_buttons. Insert, delete, edit, post and cancel stay
    // hidden until a setting names them.
    setVisibleButtonsText(QStringLiteral("nbFirst,nbPrior,nbNext,nbLast,nbRefresh"));
    // dataChanged alone is enough, since the link sends it after every stateChanged.
    connect(&m_link, &TFieldDataLink::dataChanged, this, &TDBNavigator::updateButtons);
    updateButtons();
}

void TDBNavigator::setDataSource(TDataSource *source)
{
    m_sourceRef.object = source;
    m_sourceRef.name.clear();
    m_link.setDataSource(source);
}

void TDBNavigator::setDataSourceObject(const QVariant &source)
{
    m_sourceRef.set(this, source);
    m_link.setDataSource(m_sourceRef.object);
}

void TDBNavigator::showEvent(QShowEvent *event)
{
    if (m_sourceRef.resolve(this))
        m_link.setDataSource(m_sourceRef.object);
    QWidget::showEvent(event);
}

QString TDBNavigator::VisibleButtonsText() const
{
    QStringList names;
    for (int i = nbFirst; i <= nbRefresh; ++i)
        if (!m_buttons.at(i)->isHidden())
            names << QString::fromLatin1(buttonNames[i]);
    return names.join(u',');
}

void TDBNavigator::setVisibleButtonsText(const QString &text)
{
    QString t = text;
    // Takes the list with or without brackets: "[nbFirst, nbNext]" shows those two and hides the
    // rest. Case matters, unknown names are ignored, and empty text hides every button.
    const QStringList names = t.remove(u'[').remove(u']').split(u',', Qt::SkipEmptyParts);
    for (int i = nbFirst; i <= nbRefresh; ++i) {
        bool shown = false;
        for (const QString &n : names)
            shown = shown || n.trimmed() == QLatin1String(buttonNames[i]);
        m_buttons.at(i)->setHidden(!shown);
    }
}

QToolButton *TDBNavigator::button(TNavigateBtn which) const
{
    // value() gives nullptr for an index outside the list.
    return m_buttons.value(which);
}

void TDBNavigator::updateButtons()
{
    TDataSet *ds = m_link.dataSet();
    const bool active = ds && ds->Active();
    // False without an open data set, so the tests below that begin with it do not touch a null
    // ds. In an empty set insert stays enabled while delete and edit do not; during an edit only
    // post, cancel and refresh are left.
    const bool browsing = active && ds->State() == TDataSetState::dsBrowse;
    const bool editing = m_link.editing();
    const bool empty = !active || ds->IsEmpty();
    m_buttons[nbFirst]->setEnabled(browsing && !ds->Bof());
    m_buttons[nbPrior]->setEnabled(browsing && !ds->Bof());
    m_buttons[nbNext]->setEnabled(browsing && !ds->Eof());
    m_buttons[nbLast]->setEnabled(browsing && !ds->Eof());
    m_buttons[nbInsert]->setEnabled(browsing);
    m_buttons[nbDelete]->setEnabled(browsing && !empty);
    m_buttons[nbEdit]->setEnabled(browsing && !empty);
    m_buttons[nbPost]->setEnabled(editing);
    m_buttons[nbCancel]->setEnabled(editing);
    m_buttons[nbRefresh]->setEnabled(active);
}

// Runs a button's action, then emits OnNavClick. The signal comes even without an open data set,
// but not after an action that failed. Whether the button is enabled is not checked here, so a
// call from code can reach any action.
void TDBNavigator::BtnClick(TNavigateBtn which)
{
    TDataSet *ds = m_link.dataSet();
    if (ds && ds->Active()) {
        // The buttons show the data set's new state before its error does.
        const bool done = callGuarded(
            [&] {
                switch (which) {
                case nbFirst:
                    ds->First();
                    break;
                case nbPrior:
                    ds->Prior();
                    break;
                case nbNext:
                    ds->Next();
                    break;
                case nbLast:
                    ds->Last();
                    break;
                case nbInsert:
                    ds->Insert();
                    break;
                case nbDelete:
                    ds->Delete();
                    break;
                case nbEdit:
                    ds->Edit();
                    break;
                case nbPost:
                    ds->Post();
                    break;
                case nbCancel:
                    ds->Cancel();
                    break;
                case nbRefresh:
                    // The click still reaches OnNavClick, where a handler can load the data again.
                    break; // client tables hold no source to read again
                }
            },
            [this](const std::exception &e) {
                updateButtons();
                reportHostError(e);
            });
        if (!done) {
            updateButtons();
            return;
        }
    }
    updateButtons();
    Q_EMIT OnNavClick(this, int(which));
}
