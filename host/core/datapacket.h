#pragma once

#include "hostcore_global.h"
#include "variant.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <vector>

enum class FieldKind { String, Float, Integer, Boolean, DateTime, Blob };

HOSTCORE_EXPORT QString fieldKindName(FieldKind kind); // "string", "float", ...

struct PacketField
{
    QString name;
    FieldKind kind = FieldKind::String;
    int size = 0; // max characters for String, 0 otherwise
    friend bool operator==(const PacketField &, const PacketField &) = default;
};

using PacketRow = std::vector<Variant>; // one cell per field, Null or of the field's kind

// A table of rows: {"fields": [{"name","type","size"}...], "rows": [[...], ...]}.
struct HOSTCORE_EXPORT DataPacket
{
    QList<PacketField> fields;
    std::vector<PacketRow> rows;

    int indexOf(const QString &fieldName) const; // -1 when absent
};

struct HOSTCORE_EXPORT DeltaChange
{
    enum class Kind { Insert, Modify, Delete };
    Kind kind = Kind::Modify;
    PacketRow oldRow; // empty for Insert: the values as loaded
    PacketRow newRow; // empty for Delete
};

// {"fields": [...], "changes": [{"kind", "old", "new"}...]}
struct HOSTCORE_EXPORT DeltaPacket
{
    QList<PacketField> fields;
    std::vector<DeltaChange> changes;
};
