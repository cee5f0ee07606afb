#pragma once

#include "hostforms_global.h"

#include <QLabel>
#include <QMainWindow>
#include <QMdiSubWindow>
#include <QPointer>
#include <QString>

#include <memory>

class QEventLoop;

// What the close handler lets happen to a form.
enum TCloseAction { caNone, caHide, caFree, caMinimize };

// Modal results.
enum : int {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrAbort = 3,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7
};

// A screen. Its layout comes from the Qt Designer resource named after its
// class (see formloader.h); the layout binds the form's events (OnCreate,
// OnActivate, OnClose, OnDestroy on the form itself, OnClick and friends on
// its controls) to Q_INVOKABLE methods by name. Create forms with
// TForm::Create<T>(), which loads the layout and runs OnCreate; free them with
// Free() or Release() (never plain delete), so that OnDestroy runs while the
// derived class is still whole.
class HOSTFORMS_EXPORT TForm : public QMainWindow
{
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE setCaption)
    Q_PROPERTY(TFormStyle FormStyle READ FormStyle WRITE setFormStyle)
    Q_PROPERTY(TWindowState WindowState READ WindowState WRITE setWindowState)
    Q_PROPERTY(TPosition Position READ Position WRITE setPosition)
    Q_PROPERTY(int Left READ Left WRITE setLeft)
    Q_PROPERTY(int Top READ Top WRITE setTop)
    Q_PROPERTY(int ModalResult READ ModalResult WRITE setModalResult)
public:
    enum TFormStyle { fsNormal, fsMDIChild, fsStayOnTop };
    Q_ENUM(TFormStyle)
    enum TWindowState { wsNormal, wsMinimized, wsMaximized };
    Q_ENUM(TWindowState)
    enum TPosition { poDesigned, poScreenCenter, poMainFormCenter };
    Q_ENUM(TPosition)

    ~TForm() override;

    // Creates a form owned by the application: loads its layout, binds its
    // events and runs OnCreate at the error boundary (an error there is shown
    // and the form still comes up). A layout that cannot be loaded or bound
    // throws, and no form is left behind.
    template<class T, class... Args> static T *Create(Args &&...args)
    {
        std::unique_ptr<T> form(new T(std::forward<Args>(args)...));
        form->initializeForm();
        return form.release();
    }

    QString Caption() const { return windowTitle(); }
    void setCaption(const QString &caption) { setWindowTitle(caption); }
    TFormStyle FormStyle() const { return m_formStyle; }
    void setFormStyle(TFormStyle style) { m_formStyle = style; }
    TWindowState WindowState() const;
    void setWindowState(TWindowState state);
    TPosition Position() const { return m_position; }
    void setPosition(TPosition position) { m_position = position; }
    int Left() const { return x(); }
    void setLeft(int left) { move(left, y()); }
    int Top() const { return y(); }
    void setTop(int top) { move(x(), top); }

    // Non-modal showing; an MDI child opens in (or is brought to the front
    // of) the application's MDI area.
    void Show();
    // Modal showing through the person seam; returns the modal result.
    int ShowModal();
    int ModalResult() const { return m_modalResult; }
    // While shown modally, a non-zero result closes the form.
    void setModalResult(int result);
    // Runs OnClose and does what its action says.
    void Close();
    // Asked first whenever the form is about to close, by the person, by
    // Close() or by the shell quitting: false keeps it open. Runs at the
    // error boundary; a failure keeps the form open too.
    virtual bool CloseQuery();
    // CloseQuery at the error boundary.
    bool mayClose();
    void Repaint();
    // Runs OnDestroy and deletes the form now. Not from inside its own handlers.
    void Free();
    // Free, later: safe from the form's own handlers.
    void Release();

    QWidget *ActiveControl() const;
    void setActiveControl(QWidget *control);

    bool isModal() const { return m_modalShowing; }
    QMdiSubWindow *subWindow() const { return m_subWindow; }

    // For the person seams: shows the form as a modal window and runs
    // OnActivate, without waiting; and the waiting part, which returns when
    // the form closes.
    void showForModal();
    int execModal();
    // Ends a modal showing (a form still shown stays visible); the modal result.
    int finishModal();
    // Runs OnActivate at the error boundary.
    void activateForm();

    // A child by name and type; throws naming the form and the component when
    // the layout lacks it, so a form that needs a component fails at creation.
    template<class T = QObject> T *component(const QString &name) const
    {
        T *c = findChild<T *>(name);
        if (!c)
            missingComponent(name, T::staticMetaObject.className());
        return c;
    }

protected:
    explicit TForm(QWidget *parent = nullptr);

    // Called after the layout is loaded and bound, before OnCreate: the place
    // where base forms look up their components and wire code-made parts.
    virtual void layoutLoaded();
    // A label whose layout names what it shows ("Código da tela") is heard
    // with what it shows: "Código da tela: MQA080".
    static void nameWithText(QLabel *label);

    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void initializeForm();
    [[noreturn]] void missingComponent(const QString &name, const char *type) const;
    void runFormEvent(const char *event);
    void endModalShowing();
    TCloseAction runCloseEvent();
    void applyWindowState();
    void placeOnScreen();
    void keepAboveMainForm();
    // A first showing also places the form and runs OnActivate.
    void bringToFront(bool firstShowing);

    TFormStyle m_formStyle = fsNormal;
    TWindowState m_windowState = wsNormal;
    TPosition m_position = poDesigned;
    int m_modalResult = mrNone;
    bool m_modalShowing = false;
    bool m_destroyed = false;
    bool m_inClose = false;
    bool m_lostToOwnWindow = false;
    QEventLoop *m_modalLoop = nullptr;
    int *m_modalResultOut = nullptr;
    QPointer<QMdiSubWindow> m_subWindow;
    QString m_eventHandlers[4]; // OnCreate, OnActivate, OnClose, OnDestroy
};

inline constexpr TForm::TFormStyle fsNormal = TForm::fsNormal;
inline constexpr TForm::TFormStyle fsMDIChild = TForm::fsMDIChild;
inline constexpr TForm::TWindowState wsNormal = TForm::wsNormal;
inline constexpr TForm::TWindowState wsMinimized = TForm::wsMinimized;
inline constexpr TForm::TWindowState wsMaximized = TForm::wsMaximized;
