#pragma once

// What the screen package takes from the host framework, in one place. The
// units include this header rather than picking host headers one by one, so
// the package's dependence on the host stays visible and reviewable.

// Data layer: values, packets, client tables, messages, routines, formats,
// errors.
#include <dataset.h>
#include <errors.h>
#include <formats.h>
#include <messages.h>
#include <routines.h>
#include <variant.h>

// Session of the logged-in operator: Operador, FiliProc, WebURL, WebPort.
#include <hostsession.h>

// Application, error boundary (MensErro, callGuarded), forms, the three base
// forms, the busy animation (ActiveShowAvi, DeactiveShowAvi) and the report
// designer dialog with its parameters (ExistParam).
#include <application.h>
#include <busyanimation.h>
#include <dadosgerrel.h>
#include <filtropadrao.h>
#include <form.h>
#include <padraogrid.h>
#include <reportdesigner.h>

// Controls the layouts create, the global screen cursor, the person seam and
// the list lookup (TBtnPesquisa, PesquisaLista).
#include <btnpesquisa.h>
#include <buttons.h>
#include <containers.h>
#include <dateeditplus.h>
#include <dbcontrols.h>
#include <dbgrid.h>
#include <edits.h>
#include <formatpanel.h>
#include <image.h>
#include <menuitem.h>
#include <pagecontrol.h>
#include <personseam.h>
#include <screen.h>

// Server connection and result checking (TNetConnection, CheckResultServ,
// VarToOle).
#include <checkresult.h>
#include <netconnection.h>

// Lookup queries on the general data module (dtmDBGeral, TADOIBQuery).
#include <adoibquery.h>
#include <dtmdbgeral.h>

// Sibling screens (LoadBPL).
#include <moduleruntime.h>
