#pragma once

#include "logindialog.h"

#include <login.h>

#include <optional>

// Entering an expired session again without closing any screen: the login
// dialog, shown through the person seam over the main form, asks the same
// operator for the password until the login succeeds or the person cancels.
std::optional<TLoginResult> reloginThroughDialog(const QString &host, int port,
                                                 const QString &operatorCode,
                                                 LoginDialog::LoginFunction login = &Login);

// Makes every screen's call that meets an expired session ask that way
// (TNetSession::setRelogin); removeRelogin undoes it.
void installRelogin();
void removeRelogin();
