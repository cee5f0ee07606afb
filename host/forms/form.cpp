/*
 * Carries a form from creation to deletion. initializeForm loads the layout, checks the event
 * handlers it names and runs OnCreate; Show or the modal calls then display the form. Closing goes
 * through closeEvent, which asks CloseQuery, runs OnClose and acts on the answer. A modal wait is
 * a local event loop in execModal that endModalShowing stops, whether the form was closed or
 * hidden. Handlers run inside callGuarded, and because they may delete the form, the modal code
 * keeps its result outside the object.
 */
#include "form.h"

#include "application.h"
#include "eventbinding.h"
#include "formloader.h"

#include <errors.h>
#include <personseam.h>
#include <screen.h>

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QHideEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMetaMethod>
#include <QScreen>
#include <QWindow>

namespace {

// The position here is also the index into m_eventHandlers, so this list, that array and the loop
// bound of 4 must change together.
const char *const formEvents[] = { "OnCreate", "OnActivate", "OnClose", "OnDestroy" };

int formEventIndex(const char *event)
{
    for (int i = 0; i < 4; ++i) {
        if (qstrcmp(formEvents[i], event) == 0)
            return i;
    }
    // Callers must pass one of the names above; any other text is undefined behaviour.
    Q_UNREACHABLE();
}

// The parameter list each form event's handler must have.
QList<QByteArray> formEventParameters(const char *event)
{
    if (qstrcmp(event, "OnClose") == 0)
        return { "QObject*", "TCloseAction*" };
    return { "QObject*" };
}

} // namespace

TForm::TForm(QWidget *parent)
    : QMainWindow(parent)
{ }

TForm::~TForm()
{
    // A form deleted during its modal wait must still end the loop, or execModal would never
    // return.
    if (m_modalLoop)
        m_modalLoop->quit();
    Application()->removeForm(this);
}

void TForm::initializeForm()
{
    loadFormLayout(this);
    for (const char *event : formEvents) {
        const QString handler = property(event).toString();
        if (handler.isEmpty())
            continue;
        const QMetaObject *mo = metaObject();
        const QByteArray name = handler.toLatin1();
        // indexOfMethod compares normalized text, so the signature has no spaces:
        // "FormClose(QObject*,TCloseAction*)".
        QByteArray signature = name + '(' + formEventParameters(event).join(',') + ')';
        if (mo->indexOfMethod(signature.constData()) < 0) {
            throw Exception(QStringLiteral("Formulário %1, evento %2, método %3: o formulário "
                                           "não tem o método Q_INVOKABLE %4.")
                                .arg(shortClassName(mo->className()), QString::fromLatin1(event),
                                     handler, QString::fromLatin1(signature)));
        }
        m_eventHandlers[formEventIndex(event)] = handler;
    }
    // Components must be found before OnCreate uses them. If this throws, the form has not been
    // added to the application and Create deletes it.
    layoutLoaded();
    Application()->addForm(this);
    runFormEvent("OnCreate");
}

void TForm::layoutLoaded() { }

void TForm::nameWithText(QLabel *label)
{
    const QString text = label->text().trimmed();
    const QString name = label->accessibleName();
    // The endsWith test keeps a second call from appending the same text again.
    if (text.isEmpty() || name.isEmpty() || name.endsWith(text))
        return;
    label->setAccessibleName(name + QStringLiteral(": ") + text);
}

void TForm::missingComponent(const QString &name, const char *type) const
{
    throw Exception(
        QStringLiteral("Formulário %1: o layout não tem o componente %2 (%3).")
            .arg(shortClassName(metaObject()->className()), name, QString::fromLatin1(type)));
}

void TForm::runFormEvent(const char *event)
{
    const QString &handler = m_eventHandlers[formEventIndex(event)];
    if (handler.isEmpty())
        return;
    // The direct connection runs the handler before invokeMethod returns, so what it throws is
    // caught by callGuarded.
    callGuarded([&] {
        QMetaObject::invokeMethod(this, handler.toLatin1().constData(), Qt::DirectConnection,
                                  Q_ARG(QObject *, this));
    });
}

TCloseAction TForm::runCloseEvent()
{
    // As the platform: an MDI child minimises unless its handler says otherwise.
    TCloseAction action = m_formStyle == fsMDIChild && m_subWindow ? caMinimize : caHide;
    const QString &handler = m_eventHandlers[formEventIndex("OnClose")];
    if (handler.isEmpty())
        return action;
    const bool ok = callGuarded([&] {
        QMetaObject::invokeMethod(this, handler.toLatin1().constData(), Qt::DirectConnection,
                                  Q_ARG(QObject *, this), Q_ARG(TCloseAction *, &action));
    });
    // A close handler that fails keeps the form open.
    return ok ? action : caNone;
}

void TForm::activateForm()
{
    m_lostToOwnWindow = false;
    runFormEvent("OnActivate");
}

TForm::TWindowState TForm::WindowState() const
{
    // A visible form reports the real state of its window, which for an MDI child is the
    // sub-window; a hidden one reports the state it was asked to take.
    if (isVisible()) {
        const QWidget *w = m_subWindow ? static_cast<const QWidget *>(m_subWindow.data()) : this;
        if (w->isMaximized())
            return wsMaximized;
        if (w->isMinimized())
            return wsMinimized;
        return wsNormal;
    }
    return m_windowState;
}

void TForm::setWindowState(TWindowState state)
{
    m_windowState = state;
    if (isVisible())
        applyWindowState();
}

void TForm::applyWindowState()
{
    QWidget *w = m_subWindow ? static_cast<QWidget *>(m_subWindow.data()) : this;
    switch (m_windowState) {
    case wsMaximized:
        w->showMaximized();
        break;
    case wsMinimized:
        w->showMinimized();
        break;
    case wsNormal:
        w->showNormal();
        break;
    }
}

void TForm::placeOnScreen()
{
    QRect area;
    if (m_position == poMainFormCenter && Application()->MainForm()
        && Application()->MainForm() != this)
        area = Application()->MainForm()->frameGeometry();
    else if (m_position != poDesigned && screen())
        area = screen()->availableGeometry();
    // With poDesigned the area stays invalid and the form keeps the position of its layout.
    if (area.isValid()) {
        QRect r = frameGeometry();
        r.moveCenter(area.center());
        move(r.topLeft());
    }
}

void TForm::keepAboveMainForm()
{
    // A window manager keeps a form with a transient parent above it.
    QWidget *main = Application()->MainForm();
    if (!main || main == this || parentWidget() || !main->windowHandle())
        return;
    // Forces the native window into being; before that, windowHandle() may be null and there is
    // nothing to attach the parent to.
    winId();
    if (QWindow *w = windowHandle())
        w->setTransientParent(main->windowHandle());
}

void TForm::Show()
{
    QMdiArea *area = Application()->mdiArea();
    if (m_formStyle == fsMDIChild && area) {
        if (!m_subWindow) {
            // Our own sub-window, without delete-on-close: closing is the close
            // handler's decision (hide, free or keep).
            auto *sub = new QMdiSubWindow;
            sub->setWidget(this);
            sub->setAttribute(Qt::WA_DeleteOnClose, false);
            area->addSubWindow(sub);
            m_subWindow = sub;
        }
        QWidget::show();
        applyWindowState();
        area->setActiveSubWindow(m_subWindow);
        return;
    }
    bringToFront(!isVisible());
}

void TForm::bringToFront(bool firstShowing)
{
    if (firstShowing) {
        keepAboveMainForm();
        placeOnScreen();
    }
    applyWindowState();
    raise();
    activateWindow();
    if (firstShowing)
        activateForm();
}

int TForm::ShowModal()
{
    if (isVisible() || m_subWindow)
        throw Exception(QStringLiteral("Formulário %1: uma janela já aberta não pode ser "
                                       "mostrada como modal.")
                            .arg(shortClassName(metaObject()->className())));
    TPersonSeam *seam = personSeam();
    if (!seam)
        throw Exception(QStringLiteral("Nenhum serviço de diálogo instalado."));
    // The person works in a modal form: an hour-glass set by whoever opened
    // it gives way to the default cursor while it is shown, and comes back
    // when it closes.
    struct CursorRestore
    {
        int saved = Screen::cursor();
        ~CursorRestore() { Screen::setCursor(saved); }
    } restore;
    Screen::setCursor(crDefault);
    return seam->showModal(this);
}

void TForm::showForModal()
{
    m_modalResult = mrNone;
    m_modalShowing = true;
    setWindowModality(Qt::ApplicationModal);
    bringToFront(true);
}

int TForm::execModal()
{
    // The form may be deleted before the wait ends. The guarded pointer detects that, and
    // endModalShowing writes the result to this local variable, which outlives the form.
    QPointer<TForm> self(this);
    int result = mrNone;
    m_modalResultOut = &result;
    showForModal();
    // OnActivate may already have closed the form inside showForModal; entering the loop then
    // would wait for a close that has already happened.
    if (self && m_modalShowing && isVisible()) {
        QEventLoop loop;
        m_modalLoop = &loop;
        loop.exec(QEventLoop::DialogExec);
        if (self)
            m_modalLoop = nullptr;
    }
    // The members are gone here, so only locals are used; a form that vanished without a result
    // counts as cancelled.
    if (!self)
        return result == mrNone ? mrCancel : result;
    m_modalResultOut = nullptr;
    return finishModal();
}

int TForm::finishModal()
{
    if (m_modalShowing)
        endModalShowing();
    // Qt ignores a change of modality on a visible window, so it is reset only once the form is
    // hidden.
    if (!isVisible())
        setWindowModality(Qt::NonModal);
    return m_modalResult;
}

void TForm::endModalShowing()
{
    // Closing without choosing a result counts as cancel.
    if (m_modalResult == mrNone)
        m_modalResult = mrCancel;
    if (m_modalResultOut)
        *m_modalResultOut = m_modalResult;
    m_modalShowing = false;
    if (m_modalLoop)
        m_modalLoop->quit();
}

void TForm::hideEvent(QHideEvent *event)
{
    QMainWindow::hideEvent(event);
    // Hidden by the program while shown modally: the wait ends as if closed.
    if (m_modalShowing && !event->spontaneous())
        endModalShowing();
}

void TForm::setModalResult(int result)
{
    m_modalResult = result;
    // Inside the OnClose handler the result is only recorded, since the form is closing already.
    if (m_modalShowing && result != mrNone && !m_inClose)
        Close();
}

void TForm::Close()
{
    if (m_inClose)
        return;
    // The sub-window passes the close on to the form, so closeEvent decides in both cases.
    if (m_subWindow && !m_modalShowing)
        m_subWindow->close();
    else
        QWidget::close();
}

bool TForm::CloseQuery()
{
    return true;
}

bool TForm::mayClose()
{
    // Starts as false, so a CloseQuery that throws also refuses the close.
    bool allowed = false;
    return callGuarded([&] { allowed = CloseQuery(); }) && allowed;
}

void TForm::closeEvent(QCloseEvent *event)
{
    // A close asked for from within the OnClose handler is refused, which keeps the handler from
    // running nested.
    if (m_inClose || !mayClose()) {
        event->ignore();
        return;
    }
    m_inClose = true;
    const TCloseAction action = runCloseEvent();
    m_inClose = false;
    // The refused result is dropped: after a rejected mrOk, a later plain close gives mrCancel and
    // not the old mrOk.
    if (action == caNone) {
        if (m_modalShowing)
            m_modalResult = mrNone;
        event->ignore();
        return;
    }
    if (action == caMinimize) {
        event->ignore();
        if (m_subWindow)
            m_subWindow->showMinimized();
        else
            showMinimized();
        return;
    }
    // The modal result is handed over before Release, because the form may be gone by the time
    // execModal goes on.
    event->accept();
    if (m_modalShowing)
        endModalShowing();
    if (action == caFree)
        Release();
}

void TForm::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::ActivationChange || m_subWindow || !isVisible())
        return;
    // Only a return from another window of this application is an
    // activation, as with the platform's forms; switching programs is not.
    if (isActiveWindow()) {
        // On a first showing the flag is still false and bringToFront runs OnActivate, so it does
        // not run twice.
        if (m_lostToOwnWindow)
            activateForm();
    } else {
        m_lostToOwnWindow = QApplication::activeWindow() != nullptr;
    }
}

void TForm::Repaint()
{
    repaint();
}

QWidget *TForm::ActiveControl() const
{
    return focusWidget();
}

void TForm::setActiveControl(QWidget *control)
{
    if (control)
        control->setFocus(Qt::OtherFocusReason);
}

void TForm::Free()
{
    // The flag makes OnDestroy run once even when Free follows a Release that is still queued.
    if (!m_destroyed) {
        m_destroyed = true;
        runFormEvent("OnDestroy");
    }
    if (m_subWindow)
        delete m_subWindow.data(); // takes the form with it
    else
        delete this;
}

void TForm::Release()
{
    // Hiding at once also ends a modal showing, through hideEvent.
    hide();
    // Queued, so that the handler that called Release returns before the form is deleted. Qt drops
    // the call if the form is deleted first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!m_destroyed) {
                m_destroyed = true;
                runFormEvent("OnDestroy");
            }
            // The sub-window owns the form, so deleting it deletes both.
            if (m_subWindow)
                m_subWindow->deleteLater();
            else
                deleteLater();
        },
        Qt::QueuedConnection);
}
