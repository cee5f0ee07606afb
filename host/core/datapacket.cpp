/*
 * Decides what a cell of a typed field may hold and reads packet rows whatever their form. A
 * packet keeps its rows as values, as a column store or as encoded bytes, and rowCount, row and
 * rowValues hide which one it is. cellFit judges a value against a field without changing it;
 * normalizeCell acts on that verdict by converting the cell or returning why it is refused. Text
 * sizes are limits in characters, not in UTF-16 units.
 */
#include "datapacket.h"

#include "cbor_p.h"
#include "rowstore.h"

QString fieldKindName(FieldKind kind)
{
    switch (kind) {
    case FieldKind::String:
        return QStringLiteral("string");
    case FieldKind::Float:
        return QStringLiteral("float");
    case FieldKind::Integer:
        return QStringLiteral("integer");
    case FieldKind::Boolean:
        return QStringLiteral("boolean");
    case FieldKind::DateTime:
        return QStringLiteral("datetime");
    case FieldKind::Blob:
        return QStringLiteral("blob");
    }
    return QString();
}

int DataPacket::indexOf(const QString &fieldName) const
{
    // Field names are case-insensitive, as in the database.
    for (int i = 0; i < fields.size(); ++i) {
        if (fields.at(i).name.compare(fieldName, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

size_t DataPacket::rowCount() const
{
    if (columns)
        return columns->size();
    return encoded ? encoded->starts.size() : rows.size();
}

// The caller keeps index below rowCount().
PacketRow DataPacket::row(size_t index) const
{
    if (columns)
        return columns->row(index);
    if (!encoded)
        return rows[index];
    // A row ends where the next one starts, and the last at the end of the bytes: with starts {0,
    // 9, 20} and 31 bytes, row 1 is bytes 9 to 19 and row 2 is bytes 20 to 30.
    const qsizetype start = encoded->starts[index];
    const qsizetype end
        = index + 1 < encoded->starts.size() ? encoded->starts[index + 1] : encoded->bytes.size();
    // fromRawData borrows the bytes without copying them, which holds because the packet keeps
    // encoded alive during the call.
    const QByteArray one = QByteArray::fromRawData(encoded->bytes.constData() + start, end - start);
    return CborCodec::CborPacketReader(one, CborLimits {}).row(fields, qint64(index));
}

std::vector<PacketRow> DataPacket::rowValues() const
{
    if (!columns && !encoded)
        return rows;
    std::vector<PacketRow> out;
    out.reserve(rowCount());
    for (size_t i = 0; i < rowCount(); ++i)
        out.push_back(row(i));
    return out;
}

// Compares with the exact names fieldKindName gives, case included, so a name written by one is
// read back by the other. On false, *kind keeps its value.
bool fieldKindFromName(const QString &name, FieldKind *kind)
{
    static const FieldKind kinds[] = { FieldKind::String,  FieldKind::Float,    FieldKind::Integer,
                                       FieldKind::Boolean, FieldKind::DateTime, FieldKind::Blob };
    for (FieldKind k : kinds) {
        if (name == fieldKindName(k)) {
            *kind = k;
            return true;
        }
    }
    return false;
}

qsizetype characterCount(const QString &s)
{
    qsizetype n = s.size();
    // A surrogate pair has one low half, so leaving those out counts the pair once: a letter
    // followed by a pair is 3 units and 2 characters.
    for (QChar c : s) {
        if (c.isLowSurrogate())
            --n;
    }
    return n;
}

QStringView leadingCharacters(QStringView s, int count)
{
    // UTF-16 units never undercount characters: most texts stop here.
    if (s.size() <= count)
        return s;
    qsizetype cut = 0;
    // A pair is stepped over whole, so the cut does not split it: for 2 characters of a letter, a
    // pair and a letter, cut goes to 1 and then 3. The result is a view into the caller's text,
    // which must outlive it.
    for (int n = 0; n < count && cut < s.size(); ++n)
        cut += (s.at(cut).isHighSurrogate() && cut + 1 < s.size()) ? 2 : 1;
    return s.first(cut);
}

CellFit cellFit(const PacketField &field, Variant::Type type, const QString *text)
{
    using T = Variant::Type;
    if (type == T::Null)
        return CellFit::Fits;
    switch (field.kind) {
    case FieldKind::String:
        if (type != T::String)
            return CellFit::WrongKind;
        // Units are compared first because they are at least as many as the characters; counting
        // is left for texts above the size. With a size of 3, a text of 4 units that holds one
        // pair still fits.
        return !text || text->size() <= field.size || characterCount(*text) <= field.size
            ? CellFit::Fits
            : CellFit::TooLong;
    case FieldKind::Float:
        return type == T::Float  ? CellFit::Fits
            : type == T::Integer ? CellFit::NeedsConversion
                                 : CellFit::WrongKind;
    case FieldKind::Integer:
        return type == T::Integer ? CellFit::Fits : CellFit::WrongKind;
    case FieldKind::Boolean:
        return type == T::Boolean ? CellFit::Fits : CellFit::WrongKind;
    case FieldKind::DateTime:
        return type == T::DateTime                     ? CellFit::Fits
            : (type == T::Float || type == T::Integer) ? CellFit::NeedsConversion
                                                       : CellFit::WrongKind;
    case FieldKind::Blob:
        return type == T::Bytes ? CellFit::Fits : CellFit::WrongKind;
    }
    return CellFit::WrongKind;
}

CellFit cellFit(const PacketField &field, const Variant &cell)
{
    if (cell.type() != Variant::Type::String)
        return cellFit(field, cell.type());
    const QString s = cell.toString();
    return cellFit(field, Variant::Type::String, &s);
}

// An empty result means the cell now fits. A refused cell is left unchanged.
QString normalizeCell(const PacketField &field, Variant &cell)
{
    switch (cellFit(field, cell)) {
    case CellFit::Fits:
        break;
    case CellFit::NeedsConversion:
        // Integer and Float cells both pass through toFloat, so a datetime field takes either by
        // the same path.
        cell = field.kind == FieldKind::DateTime ? Variant::fromDateTime(cell.toFloat())
                                                 : Variant(cell.toFloat());
        break;
    case CellFit::TooLong: {
        const qsizetype n = characterCount(cell.toString());
        return QStringLiteral("o texto tem %1 caracteres, mais que os %2 do campo")
            .arg(n)
            .arg(field.size);
    }
    case CellFit::WrongKind:
        return QStringLiteral("valor do tipo %1 onde se espera %2")
            .arg(Variant::typeName(cell.type()), fieldKindName(field.kind));
    }
    return QString();
}
