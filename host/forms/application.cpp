/*
 * Provides the single application object that tracks forms, passes MDI activation on to them and
 * brings uncaught errors to the person. Creating it also hooks the controls' error handler and
 * abort observer to HandleException, so their errors take the same path as those handed in
 * directly. The form list holds QPointers, which turn null when a form is destroyed elsewhere, so
 * the loops test each entry.
 */
#include "application.h"
#include "formslog_p.h"

#include "dialogpersonseam.h"
#include "form.h"

#include <errors.h>
#include <hostwidgets.h>
#include <personseam.h>

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QtDebug>

#include <stdexcept>

TApplication::TApplication(QObject *parent)
    : QObject(parent)
{ }

TApplication *TApplication::instance()
{
    static TApplication *app = [] {
        // Lives as long as the process: forms and handlers may still reach it
        // while the Qt application object is being torn down.
        auto *a = new TApplication;
        // A seam installed before first use is kept. The default one is static because only its
        // address is handed over and it must outlive this initializer.
        if (!personSeam()) {
            static TDialogPersonSeam realSeam;
            setPersonSeam(&realSeam);
        }
        // The handlers look the object up when they run; calling Application() while this static
        // is still being initialized would re-enter it, which is undefined behaviour.
        setHostErrorHandler([](const std::exception &e) { Application()->HandleException(e); });
        setHostAbortObserver([] { Application()->HandleException(EAbort()); });
        return a;
    }();
    return app;
}

TApplication *Application()
{
    return TApplication::instance();
}

QString TApplication::Title() const
{
    if (!m_title.isEmpty())
        return m_title;
    return QCoreApplication::applicationName();
}

void TApplication::setMdiArea(QMdiArea *area)
{
    // Without this, the old area would keep activating forms, and setting the same area twice
    // would activate them twice.
    if (m_mdiArea)
        disconnect(m_mdiArea, nullptr, this, nullptr);
    m_mdiArea = area;
    if (area)
        connect(area, &QMdiArea::subWindowActivated, this,
                [this](QMdiSubWindow *w) { mdiChildActivated(w); });
}

void TApplication::mdiChildActivated(QWidget *subWindow)
{
    // Qt emits the signal with null when no subwindow is active any more.
    if (!subWindow)
        return;
    for (const auto &form : std::as_const(m_forms)) {
        if (form && form->subWindow() == subWindow) {
            form->activateForm();
            return;
        }
    }
}

void TApplication::HandleException(const std::exception &error) noexcept
{
    // Counted before anything can return or fail, so boundaryFailures also covers aborts and
    // errors whose display failed.
    ++m_failures;
    if (dynamic_cast<const EAbort *>(&error))
        return;
    try {
        QString text;
        if (const auto *e = dynamic_cast<const Exception *>(&error)) {
            text = e->Message();
        } else {
            // Not one of ours: a fault in the program, whose text is not for
            // the person.
            qCCritical(lcHostForms, "Erro inesperado: %s", error.what());
            text = unexpectedErrorText();
        }
        // Runs inside the try: if the callback throws, the message box is skipped and the failure
        // is logged below.
        if (OnException)
            OnException(text);
        QWidget *parent = QApplication::activeWindow();
        if (!parent)
            parent = m_mainForm;
        if (TPersonSeam *seam = personSeam())
            seam->messageBox(parent, text, Title(), MB::OK | MB::ICONERROR);
        else
            qCCritical(lcHostForms, "%s", qUtf8Printable(text));
    } catch (const std::exception &e) {
        // Nothing may escape a noexcept function, or the process would terminate.
        qCCritical(lcHostForms, "Falha ao mostrar um erro: %s (%s)", e.what(), error.what());
    } catch (...) {
        qCCritical(lcHostForms, "Falha ao mostrar um erro: %s", error.what());
    }
}

void TApplication::HandleUnknownException() noexcept
{
    HandleException(std::runtime_error("exceção de tipo desconhecido"));
}

void TApplication::addForm(TForm *form)
{
    m_forms.append(form);
}

void TApplication::removeForm(TForm *form)
{
    // Also sweeps out entries whose form is already gone.
    m_forms.removeIf([form](const QPointer<TForm> &f) { return !f || f == form; });
}

void TApplication::FreeForms()
{
    // Iterates over a copy, because removeForm may change m_forms while forms are being freed. The
    // copied QPointers still turn null if freeing one form destroys another.
    const auto forms = m_forms;
    for (const auto &form : forms) {
        if (form)
            form->Free();
    }
    m_forms.clear();
}

bool TApplication::CloseQueryForms()
{
    const auto forms = m_forms;
    for (const auto &form : forms) {
        if (form && !form->mayClose())
            return false;
    }
    return true;
}

void MensErro(const QString &text, bool raise)
{
    // Only the throwing path can reach HandleException; with raise false, neither the failure
    // count nor OnException is touched.
    if (raise)
        throw EMensErro(text);
    if (TPersonSeam *seam = personSeam())
        seam->messageBox(QApplication::activeWindow(), text, Application()->Title(),
                         MB::OK | MB::ICONERROR);
}

void MensErro(const QString &text)
{
    throw EMensErro(text);
}
