#pragma once

#include "reportquery.h"

// The report queries the server holds, by name; nullptr for an unknown name.
const ReportQuery *findReportQuery(const QString &name);
QStringList reportQueryNames();

// The FROM and WHERE of the projects the viewer's header and filter choose
// (P alias PROJETO, O its manager's OPERADOR), for the queries that add to it.
const QString &reportProjectWhere();
