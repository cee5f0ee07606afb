#pragma once

#include "hostforms_global.h"

#include <reportdatasource.h>

// A report's rows from the application server's report service: names the
// layout's query and sends its parameters (never SQL) to the server of the
// session (WebURL, WebPort at each run). Raises the server's or the
// transport's Portuguese message.
class HOSTFORMS_EXPORT TNetReportSource : public TReportDataSource
{
public:
    static constexpr const char *serverName = "HOST.rdmRelatorio";
    static constexpr const char *dataMethod = "GetDadosRelatorio";

protected:
    std::shared_ptr<const DataPacket> fetchRows(const QString &query,
                                                const QHash<QString, QString> &params) override;
};
