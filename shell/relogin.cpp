#include "relogin.h"

#include <application.h>
#include <netsession.h>
#include <personseam.h>
#include <screen.h>

std::optional<TLoginResult> reloginThroughDialog(const QString &host, int port,
                                                 const QString &operatorCode,
                                                 LoginDialog::LoginFunction login)
{
    LoginDialog dialog(host, port, Application()->MainForm());
    dialog.setLoginFunction(std::move(login));
    dialog.setOperatorFixed(operatorCode);

    // The call that met the expiry may have set the hour-glass; the person
    // types with the normal cursor, and the caller's comes back afterwards.
    struct CursorRestore
    {
        int saved = Screen::cursor();
        ~CursorRestore() { Screen::setCursor(saved); }
    } cursor;
    Screen::setCursor(crDefault);

    personSeam()->showModal(&dialog);
    if (dialog.result() != QDialog::Accepted)
        return std::nullopt;
    return dialog.loginResult();
}

void installRelogin()
{
    TNetSession::setRelogin([](const QString &host, int port, const QString &operatorCode) {
        return reloginThroughDialog(host, port, operatorCode);
    });
}

void removeRelogin()
{
    TNetSession::setRelogin({});
}
