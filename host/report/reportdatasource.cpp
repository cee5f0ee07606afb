#include "reportdatasource.h"

#include <errors.h>

TReportDataSource::~TReportDataSource() = default;

std::shared_ptr<const DataPacket> TReportDataSource::rows(const QString &query,
                                                          const QHash<QString, QString> &params)
{
    std::shared_ptr<const DataPacket> packet = fetchRows(query, params);
    // The pages and the totals need the field list even when no row came.
    if (!packet)
        throw Exception(QStringLiteral(
            "A origem dos dados do relatório não devolveu as linhas. Tente novamente."));
    return packet;
}

std::unique_ptr<TReportDocument> TReportDataSource::screenDocument(const TReportLayout &)
{
    return nullptr;
}
