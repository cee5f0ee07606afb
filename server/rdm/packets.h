#pragma once

#include <datapacket.h>
#include <servicefields.h>

#include <QDate>
#include <QVariant>

#include <memory>
#include <optional>

// The module's answers, declared from the contract's field lists, and the
// cells it fills them with from database values.
namespace Rdm {

std::shared_ptr<DataPacket> packet(AnCritProj::FieldList fields);
// Appends one row, cells in field order. Text cells are cut to their
// field's size: SQLite does not enforce varchar lengths, and the client
// refuses a packet whose text does not fit.
void addRow(DataPacket &packet, PacketRow row);
Variant result(const std::shared_ptr<DataPacket> &packet);

// Database values as cells; Null stays Null.
Variant text(const QVariant &v);
// A finite number, or nullopt for Null and non-finite values.
std::optional<double> number(const QVariant &v);
Variant cell(std::optional<double> d);
// Hours as the grids show them; Null for a missing number.
Variant hours(const QVariant &v);
Variant hours(std::optional<double> d);
QDate dateOf(const QVariant &v);

} // namespace Rdm
