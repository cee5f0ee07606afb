#pragma once

// What the screen package takes from the host framework, in one place. The
// units include this header rather than picking host headers one by one, so
// the package's dependence on the host stays visible and reviewable.

// Data layer: values, packets, client tables, messages, routines, errors.
#include <dataset.h>
#include <errors.h>
#include <formats.h>
#include <messages.h>
#include <routines.h>
#include <variant.h>

// Session of the logged-in operator: Operador, FiliProc, WebURL, WebPort.
#include <hostsession.h>

// Application, error boundary (MensErro, callGuarded), forms and base forms.
#include <application.h>
#include <form.h>

// Global screen cursor and the person seam.
#include <personseam.h>
#include <screen.h>

// Server connection and result checking.
#include <checkresult.h>
#include <netconnection.h>

// Sibling screens.
#include <moduleruntime.h>
