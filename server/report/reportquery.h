#pragma once

#include "datapacket.h"
#include "modulecall.h"
#include "sqlcells.h"
#include "variant.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <memory>

// The query behind report layouts: its statement in each dialect with :P_
// parameters, the parameters that carry a selection text (expanded key by
// key, never pasted), and the packet it answers.
struct ReportQuery
{
    QString name; // "MQA081.projetos"
    QString sqlite;
    QString postgres;
    QStringList selectionParameters; // upper case
    int maxKeyLength = 0; // of a selection's keys; 0: no limit
    QList<PacketField> fields;
    // One packet row from the current row of the executed statement.
    std::function<PacketRow(const SqlCells &c, const QDate &today)> row;
    // Set: the rows are made here, from several reads and the server's own
    // figures of today, instead of by the statements above (left empty).
    // values: every parameter sent (upper-case names).
    std::function<std::shared_ptr<DataPacket>(
        CallContext &ctx, const QHash<QString, QString> &values, const QDate &today)>
        compute;
};

// A statement ready to run: '?' marks and their values in order.
struct BoundStatement
{
    QString sql;
    QVariantList values;
};

// Binds every :P_ parameter of the query's statement from values (upper-case
// names); a selection parameter becomes one mark per key, or NULL for a blank
// or empty selection, so "IN (:P_X)" then matches nothing. Throws
// Rdm::Refusal naming the missing or malformed parameter.
BoundStatement bindReportQuery(const QString &sql, const ReportQuery &query,
                               const QHash<QString, QString> &values);
