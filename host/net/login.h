#pragma once

#include "hostnet_global.h"

#include <QString>

struct TLoginResult
{
    QString token;
    QString operatorCode;
    QString branch;
};

// Logs the operator in at the application server (POST /login). Raises
// ENetError: "Operador ou senha inválidos." for refused credentials, a
// message naming host and port for transport failures. Waits like a call,
// with TNetSession::timeoutMs(). Does not touch TNetSession: the shell
// stores the result with TNetSession::setLogin.
HOSTNET_EXPORT TLoginResult Login(const QString &host, int port, const QString &operatorCode,
                                  const QString &password);
