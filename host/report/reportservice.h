#pragma once

#include "hostreport_global.h"

#include <datapacket.h>

#include <QHash>
#include <QString>

#include <memory>

// The client of the application server's report service: names a report
// query and sends its parameters (never SQL); answers the rows. Raises the
// server's or the transport's Portuguese message.
namespace TReportService {

inline constexpr const char *serverName = "HOST.rdmRelatorio";
inline constexpr const char *dataMethod = "GetDadosRelatorio";

HOSTREPORT_EXPORT std::shared_ptr<const DataPacket>
fetch(const QString &host, int port, const QString &query, const QHash<QString, QString> &params);

} // namespace TReportService
