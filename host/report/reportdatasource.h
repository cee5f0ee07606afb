#pragma once

#include "hostreport_global.h"

#include "reportdocument.h"
#include "reportlayout.h"

#include <datapacket.h>

#include <QHash>
#include <QString>

#include <memory>

// Where a report's rows come from. The engine names the layout's query and
// hands over its parameters as texts (name in capitals -> value); a source
// answers the rows, or raises a Portuguese message the person can act on.
// The engine knows no transport: the form that drives a report installs the
// source (hostforms' TNetReportSource asks the application server).
class HOSTREPORT_EXPORT TReportDataSource
{
public:
    virtual ~TReportDataSource();

    // Every row of query under params, in one packet; never null.
    std::shared_ptr<const DataPacket> rows(const QString &query,
                                           const QHash<QString, QString> &params);
    // The report of a layout of the screen's own rows (screenRows): the
    // columns, filter in words and rows of the screen behind the source, read
    // where the screen keeps them. nullptr when no screen offers them.
    virtual std::unique_ptr<TReportDocument> screenDocument(const TReportLayout &layout);

protected:
    virtual std::shared_ptr<const DataPacket> fetchRows(const QString &query,
                                                        const QHash<QString, QString> &params)
        = 0;
};
