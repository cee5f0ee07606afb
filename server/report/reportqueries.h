#pragma once

#include "reportquery.h"

// The report queries the server holds, by name; nullptr for an unknown name.
const ReportQuery *findReportQuery(const QString &name);
QStringList reportQueryNames();
