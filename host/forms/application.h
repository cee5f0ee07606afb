#pragma once

#include "hostforms_global.h"

#include <errorboundary.h>

#include <QList>
#include <QMdiArea>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <exception>
#include <functional>

class TForm;

// The application object of the host: owns the screens' forms, knows the main
// window and its MDI area, and is where every error that no handler caught
// ends up (HandleException).
class HOSTFORMS_EXPORT TApplication : public QObject
{
    Q_OBJECT
public:
    static TApplication *instance();

    QString Title() const;
    void setTitle(const QString &title) { m_title = title; }

    QWidget *MainForm() const { return m_mainForm; }
    void setMainForm(QWidget *mainForm) { m_mainForm = mainForm; }
    // The shell's MDI area; forms with FormStyle fsMDIChild open in it.
    QMdiArea *mdiArea() const { return m_mdiArea; }
    void setMdiArea(QMdiArea *area);

    // Shows the error's message to the person (EAbort shows nothing). Never
    // throws: a failure of the display itself is logged.
    void HandleException(const std::exception &error) noexcept;
    void HandleUnknownException() noexcept;
    // How many errors reached HandleException (aborts included): lets code that
    // raised an event through the boundary tell whether its handler failed.
    int boundaryFailures() const { return m_failures; }
    // Called with every error before it is shown, e.g. for the shell's log.
    std::function<void(const QString &message)> OnException;

    // Forms owned by the application; freed (with their OnDestroy) by
    // FreeForms, which the shell calls before it quits.
    const QList<QPointer<TForm>> &forms() const { return m_forms; }
    void FreeForms();
    // Asks every form whether it may close (TForm::CloseQuery), stopping at
    // the first that refuses; the shell asks before it quits.
    bool CloseQueryForms();

private:
    explicit TApplication(QObject *parent = nullptr);
    friend class TForm;
    void addForm(TForm *form);
    void removeForm(TForm *form);
    void mdiChildActivated(QWidget *subWindow);

    QString m_title;
    int m_failures = 0;
    QPointer<QWidget> m_mainForm;
    QPointer<QMdiArea> m_mdiArea;
    QList<QPointer<TForm>> m_forms;
};

// The application object; created on first use, which also installs the real
// person seam when none is set and routes the controls' errors to
// HandleException.
HOSTFORMS_EXPORT TApplication *Application();

// The error boundary (callGuarded) is the controls' own, in errorboundary.h:
// the application object routes its errors to HandleException.

// Shows text as an error. With raise true it does not return: it throws
// EMensErro carrying the text, which the error boundary shows, so the running
// handler ends there. With raise false the message is shown and it returns.
HOSTFORMS_EXPORT void MensErro(const QString &text, bool raise);
[[noreturn]] HOSTFORMS_EXPORT void MensErro(const QString &text);
