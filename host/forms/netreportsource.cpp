/*
 * Fetches a report's rows with one remote call, on a connection opened for that call alone,
 * sending the query's name and its parameters. Failure comes out as an exception; success gives a
 * non-null packet.
 */
#include "netreportsource.h"

#include <checkresult.h>
#include <errors.h>
#include <netconnection.h>
#include <netsession.h>

#include <algorithm>

std::shared_ptr<const DataPacket> TNetReportSource::fetchRows(const QString &query,
                                                              const QHash<QString, QString> &params)
{
    TNetConnection connection;
    connection.setServerName(QString::fromLatin1(serverName));
    connection.setHost(WebURL());
    connection.setPort(WebPort());
    connection.setThrowException(false);
    connection.setIdempotentMethods({ QString::fromLatin1(dataMethod) }); // only reads
    connection.Open();
    QStringList names = params.keys();
    // QHash gives its keys in no fixed order; sorting them makes equal parameters go out in the
    // same sequence at each run.
    std::sort(names.begin(), names.end());
    VariantMap values;
    for (const QString &name : names)
        values.push_back({ name, Variant(params.value(name)) });
    const Variant result = connection.call(QString::fromLatin1(dataMethod),
                                           { Variant(query), Variant(std::move(values)) });
    const Variant data = CheckResultServ(result, true, 0);
    auto packet = data.toPacket();
    if (!packet)
        throw Exception(QStringLiteral(
            "O servidor de aplicação não devolveu os dados do relatório. Tente novamente."));
    return packet;
}
