/*
 * Builds answer packets from a contract field list and turns database values into their cells. A
 * caller takes an empty packet from packet(), fills it through addRow and hands it to result(),
 * which shares it as const. The numeric helpers all go through optional doubles, so a missing
 * number ends as a Null cell, not as zero.
 */
#include "packets.h"

#include "derived.h"
#include "sqlvalues.h"

#include <cmath>

namespace Rdm {

namespace {

    void cutToSize(Variant &cell, int size)
    {
        if (!cell.isString())
            return;
        const QString s = cell.toString();
        // The cell is rebuilt only when the kept part is shorter, so text that fits stays
        // untouched.
        const QStringView kept = leadingCharacters(s, size);
        if (kept.size() < s.size())
            cell = Variant(kept.toString());
    }

} // namespace

std::shared_ptr<DataPacket> packet(AnCritProj::FieldList fields)
{
    auto p = std::make_shared<DataPacket>();
    p->fields = AnCritProj::packetFields(fields);
    return p;
}

void addRow(DataPacket &packet, PacketRow row)
{
    // The loop indexes row by field position, so the caller owes one cell per field.
    Q_ASSERT(qsizetype(row.size()) == packet.fields.size());
    for (qsizetype i = 0; i < packet.fields.size(); ++i) {
        const PacketField &field = packet.fields.at(i);
        if (field.kind == FieldKind::String)
            cutToSize(row[size_t(i)], field.size);
    }
    packet.rows.push_back(std::move(row));
}

Variant result(const std::shared_ptr<DataPacket> &packet)
{
    return Variant(std::shared_ptr<const DataPacket>(packet));
}

Variant text(const QVariant &v)
{
    return v.isNull() ? Variant() : Variant(v.toString());
}

std::optional<double> number(const QVariant &v)
{
    if (v.isNull())
        return std::nullopt;
    const double d = v.toDouble();
    if (!std::isfinite(d))
        return std::nullopt;
    return d;
}

Variant cell(std::optional<double> d)
{
    return d ? Variant(*d) : Variant();
}

Variant hours(const QVariant &v)
{
    return hours(number(v));
}

Variant hours(std::optional<double> d)
{
    if (!d)
        return Variant();
    const QString t = Derived::hoursText(*d);
    // A number can still yield no text; that becomes Null too.
    return t.isEmpty() ? Variant() : Variant(t);
}

QDate dateOf(const QVariant &v)
{
    return SqlValues::dateFromSql(v);
}

} // namespace Rdm
