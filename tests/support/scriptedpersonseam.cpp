/*
 * Plays the person for code that asks through the person seam: message boxes, modal forms, row
 * choices and dialogs. A request is first recorded, then takes the front entry of the queue for
 * its kind, so a test must queue answers in the order the requests will come. With an empty queue
 * a message box picks its answer from the flags, a modal form is shown and closed again, and the
 * remaining requests cancel. The constructor and destructor swap the globally installed seam, so
 * nested instances should end in reverse order.
 */
#include "scriptedpersonseam.h"

#include <form.h>

#include <dataset.h>

#include <QApplication>
#include <QEventLoop>
#include <QPointer>
#include <QWidget>

TScriptedPersonSeam::TScriptedPersonSeam()
    : m_previous(personSeam())
{
    setPersonSeam(this);
}

TScriptedPersonSeam::~TScriptedPersonSeam()
{
    // Restores the previous seam just when this one is still installed, so a seam put in place
    // later is not overwritten.
    if (personSeam() == this)
        setPersonSeam(m_previous);
}

QStringList TScriptedPersonSeam::messageTexts() const
{
    QStringList texts;
    for (const Message &m : m_messages)
        texts << m.text;
    return texts;
}

// Empties the queued answers and the records alike; the seam stays installed.
void TScriptedPersonSeam::clear()
{
    m_answers.clear();
    m_modals.clear();
    m_rows.clear();
    m_keys.clear();
    m_dialogs.clear();
    m_messages.clear();
    m_modalForms.clear();
    m_choices.clear();
    m_dialogKinds.clear();
    m_unexpected.clear();
}

int TScriptedPersonSeam::messageBox(QWidget *, const QString &text, const QString &caption,
                                    int flags)
{
    m_messages.append({ text, caption, flags });
    if (!m_answers.empty()) {
        const int answer = m_answers.front();
        m_answers.pop_front();
        return answer;
    }
    // The low four bits select the button set, so flag bits above them do not change the answer.
    switch (flags & 0xF) {
    case MB::YESNO:
    case MB::YESNOCANCEL:
        return ID::YES;
    default:
        return ID::OK;
    }
}

namespace {

// The window system activates a shown form after a round of events, which a
// scripted showing does not wait for. Taken once the form is hidden, that
// activation would leave it the active window: the owner's window stays
// inactive and a click on it no longer moves the focus.
struct StaleActivationDrop
{
    ~StaleActivationDrop()
    {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        if (QWidget *active = QApplication::activeWindow(); active && !active->isVisible())
            QApplication::setActiveWindow(nullptr);
    }
};

} // namespace

int TScriptedPersonSeam::showModal(QWidget *form)
{
    // Declared first, hence destroyed last: it runs on each return path, after the form has been
    // hidden or deleted.
    const StaleActivationDrop dropStaleActivation;
    m_modalForms << form->objectName();
    ModalScript script;
    if (!m_modals.empty()) {
        script = std::move(m_modals.front());
        m_modals.pop_front();
    } else {
        m_unexpected << QStringLiteral("showModal %1").arg(form->objectName());
    }
    auto *tform = qobject_cast<TForm *>(form);
    // The script or the closing may delete the form; the guard then turns null, and neither form
    // nor tform may be touched.
    QPointer<QWidget> guard(form);
    if (tform)
        tform->showForModal();
    else
        form->show();
    if (script)
        script(form);
    if (!guard)
        return mrCancel;
    if (form->isVisible()) {
        if (tform)
            tform->Close();
        else
            form->close();
    }
    // A form can refuse to close; it is hidden by force and reported, so that it does not stay
    // over the next step of the test.
    if (guard && form->isVisible()) {
        m_unexpected << QStringLiteral("%1 stayed open").arg(form->objectName());
        form->hide();
    }
    if (!guard)
        return mrCancel;
    return tform ? tform->finishModal() : mrCancel;
}

bool TScriptedPersonSeam::chooseRow(QWidget *, const QString &title, TDataSet *rows, int *chosenRow)
{
    m_choices.append({ title, rows ? rows->RecordCount() : 0, {}, {} });
    if (m_rows.empty()) {
        m_unexpected << QStringLiteral("chooseRow %1").arg(title);
        return false;
    }
    const std::optional<int> row = m_rows.front();
    m_rows.pop_front();
    if (!row)
        return false;
    *chosenRow = *row;
    return true;
}

bool TScriptedPersonSeam::chooseRows(QWidget *, const QString &title, TDataSet *rows,
                                     const QString &keyField, QStringList *keys)
{
    m_choices.append({ title, rows ? rows->RecordCount() : 0, keyField, *keys });
    if (m_keys.empty()) {
        m_unexpected << QStringLiteral("chooseRows %1").arg(title);
        return false;
    }
    // The pair is copied, so it outlives the pop_front below. On a cancel the caller's keys stay
    // as they were.
    const auto [choose, chosen] = m_keys.front();
    m_keys.pop_front();
    if (!choose)
        return false;
    *keys = chosen;
    return true;
}

int TScriptedPersonSeam::runDialog(QWidget *, const QString &kind, QObject *)
{
    m_dialogKinds << kind;
    if (m_dialogs.empty()) {
        m_unexpected << QStringLiteral("runDialog %1").arg(kind);
        return mrCancel;
    }
    const int result = m_dialogs.front();
    m_dialogs.pop_front();
    return result;
}
