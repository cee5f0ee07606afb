#include "datapacket.h"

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
    for (QChar c : s) {
        if (c.isLowSurrogate())
            --n;
    }
    return n;
}

QString normalizeCell(const PacketField &field, Variant &cell)
{
    using T = Variant::Type;
    const T t = cell.type();
    if (t == T::Null)
        return QString();
    bool fits = false;
    switch (field.kind) {
    case FieldKind::String:
        if (t == T::String) {
            const QString s = cell.toString();
            if (s.size() > field.size && characterCount(s) > field.size)
                return QStringLiteral("o texto tem %1 caracteres, mais que os %2 do campo")
                    .arg(characterCount(s))
                    .arg(field.size);
            fits = true;
        }
        break;
    case FieldKind::Float:
        if (t == T::Integer)
            cell = Variant(cell.toFloat());
        fits = t == T::Float || t == T::Integer;
        break;
    case FieldKind::Integer:
        fits = t == T::Integer;
        break;
    case FieldKind::Boolean:
        fits = t == T::Boolean;
        break;
    case FieldKind::DateTime:
        if (t == T::Float || t == T::Integer)
            cell = Variant::fromDateTime(cell.toFloat());
        fits = t == T::DateTime || t == T::Float || t == T::Integer;
        break;
    case FieldKind::Blob:
        fits = t == T::Bytes;
        break;
    }
    if (!fits)
        return QStringLiteral("valor do tipo %1 onde se espera %2")
            .arg(Variant::typeName(t), fieldKindName(field.kind));
    return QString();
}
