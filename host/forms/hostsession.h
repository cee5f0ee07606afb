#pragma once

#include "hostforms_global.h"

#include <QString>

// What the shell knows about the logged-in session. The shell fills it after
// the login; screens only read it through the routines below.
struct HostSession
{
    QString operador; // operator code
    QString filiProc; // the operator's branch code
    QString webUrl; // application server host
    int webPort = 0;
    // Where an earned-value index turns red (below) and green (from).
    double previsaoVermelho = 0.95;
    double previsaoVerde = 1.0;

    HOSTFORMS_EXPORT static void set(const HostSession &session);
    HOSTFORMS_EXPORT static const HostSession &current();
};

HOSTFORMS_EXPORT QString Operador();
HOSTFORMS_EXPORT QString FiliProc();
HOSTFORMS_EXPORT QString WebURL();
HOSTFORMS_EXPORT int WebPort();
