#pragma once

#include "hostcore_global.h"
#include "variant.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <vector>

class TRowStore;

enum class FieldKind { String, Float, Integer, Boolean, DateTime, Blob };

HOSTCORE_EXPORT QString fieldKindName(FieldKind kind); // "string", "float", ...
// The kind of that name; false for an unknown name.
HOSTCORE_EXPORT bool fieldKindFromName(const QString &name, FieldKind *kind);

struct PacketField
{
    QString name;
    FieldKind kind = FieldKind::String;
    int size = 0; // max characters for String, 0 otherwise
    friend bool operator==(const PacketField &, const PacketField &) = default;
};

using PacketRow = std::vector<Variant>; // one cell per field, Null or of the field's kind

// The one rule of what a cell of a field holds: Null, or a value of the
// field's kind. An Integer also fits a float field, and a number a datetime
// field, once converted (nothing is lost); a text fits when it has at most
// the field's size in characters (a text not given is not measured).
enum class CellFit { Fits, NeedsConversion, WrongKind, TooLong };
HOSTCORE_EXPORT CellFit cellFit(const PacketField &field, Variant::Type type,
                                const QString *text = nullptr);
HOSTCORE_EXPORT CellFit cellFit(const PacketField &field, const Variant &cell);

// Brings a cell to its field's kind where nothing is lost (an Integer in a
// float field, a Float in a datetime field). Returns why the cell does not
// fit (wrong kind, text longer than the size), or the empty text.
HOSTCORE_EXPORT QString normalizeCell(const PacketField &field, Variant &cell);
// Characters of a text as people count them (a surrogate pair is one).
HOSTCORE_EXPORT qsizetype characterCount(const QString &s);
// The text's first count characters (all of it when it is shorter).
HOSTCORE_EXPORT QStringView leadingCharacters(QStringView s, int count);

// Rows already in their wire form: the items of a packet's rows array back
// to back, each row's offset in starts (PacketRowWriter).
struct EncodedRows
{
    QByteArray bytes;
    std::vector<qsizetype> starts;
};

// A table of rows: {"fields": [{"name","type","size"}...], "rows": [[...], ...]}.
struct HOSTCORE_EXPORT DataPacket
{
    QList<PacketField> fields;
    std::vector<PacketRow> rows;
    // Every row has one cell per field and every cell fits its field as it
    // stands (no conversion left): the decoder checked them all, so a load
    // need not check them again.
    bool cellsFit = false;
    // Rows decoded straight into a client table's store (CborLimits::
    // rowsByColumn), one column a field: rows is then empty. Client tables
    // take it as it is; rowCount() and row() read either form.
    std::shared_ptr<TRowStore> columns;
    // Rows a server wrote as it read them: rows is then empty too, and
    // row() decodes the one asked for.
    std::shared_ptr<const EncodedRows> encoded;

    int indexOf(const QString &fieldName) const; // -1 when absent
    size_t rowCount() const;
    PacketRow row(size_t index) const;
    // Every row as values, whichever form holds them.
    std::vector<PacketRow> rowValues() const;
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
