/*
 * Reads the parts of a packet, namely its fields, rows and changes, and checks each cell against
 * its field. There are two routes. When the fields are known first, rows, rowStore and changes
 * pull items straight from the reader m_r; when the body came first, rowsFromVariant and
 * changesFromVariant convert values already decoded. Both apply the same rules for dates, change
 * kinds and row width. CborAnswerFeed takes the first route a batch at a time through appendRows,
 * so row numbers can start above zero.
 */
#include "cbor_p.h"

#include "errors.h"
#include "resultenvelope.h"

#include <QSet>

#include <cmath>

namespace CborCodec {

// Turns the decoded "fields" list into typed definitions, in list order, which is also the order
// of the cells in each row. A fault throws, and CborDecoder::map may hold that error back until it
// knows the map is a packet.
QList<PacketField> CborPacketReader::fields(const VariantArray &list)
{
    QList<PacketField> out;
    out.reserve(list.size());
    QSet<QString> names;
    for (qsizetype i = 0; i < list.size(); ++i) {
        const Variant &def = list.at(i);
        if (def.type() != Variant::Type::Map)
            fail(QStringLiteral("a definição do campo %1 não é um mapa").arg(i + 1));
        PacketField f;
        const Variant name = def.value(QStringLiteral("name"));
        const Variant type = def.value(QStringLiteral("type"));
        const Variant size = def.value(QStringLiteral("size"));
        if (name.type() != Variant::Type::String || EmptyName(name.toString()))
            fail(QStringLiteral("o campo %1 não tem nome").arg(i + 1));
        f.name = name.toString();
        if (type.type() != Variant::Type::String || !fieldKindFromName(type.toString(), &f.kind))
            fail(QStringLiteral("campo %1 de tipo desconhecido").arg(f.name));
        if (!size.isNull() && size.type() != Variant::Type::Integer)
            fail(QStringLiteral("campo %1 com tamanho que não é inteiro").arg(f.name));
        // An absent size counts as 0, which is fine for most kinds but fails the lower limit of 1
        // for a string.
        const qint64 n = size.isNull() ? 0 : size.toInteger();
        if (f.kind == FieldKind::String) {
            // The upper limit also bounds the number before it is narrowed to int.
            if (n < 1 || n > m_limits.maxStringBytes)
                fail(QStringLiteral("campo %1 com tamanho %2 inválido").arg(f.name).arg(n));
            f.size = int(n);
        }
        // Names are compared without regard to case, so "Code" and "CODE" in one packet count as a
        // repeat. The field keeps its own spelling.
        const QString folded = f.name.toCaseFolded();
        if (names.contains(folded))
            fail(QStringLiteral("campo %1 repetido").arg(f.name));
        names.insert(folded);
        out.append(std::move(f));
    }
    return out;
}

// Adds the place to a cell's fault and throws. Rows are counted from zero inside and from one in
// messages, so row 0 is reported as "linha 1".
void CborPacketReader::badCell(const PacketField &f, qint64 row, const QString &why) const
{
    fail(QStringLiteral("linha %1, campo %2: %3").arg(row + 1).arg(f.name, why));
}

// Reads one cell into a Variant. The kind is checked from the item's type before anything is
// consumed; the length of a text can be checked only after it is read, hence the second call of
// cellFit.
Variant CborPacketReader::cell(const PacketField &f, qint64 row)
{
    checkReader();
    const Variant::Type type = itemType();
    if (cellFit(f, type) == CellFit::WrongKind)
        badCell(f, row, QStringLiteral("valor que não é do tipo %1").arg(fieldKindName(f.kind)));
    switch (type) {
    case Variant::Type::Null:
        null();
        return Variant();
    case Variant::Type::Boolean:
        return Variant(boolean());
    case Variant::Type::Integer:
        if (f.kind == FieldKind::Integer)
            return Variant(integer());
        // An integer in a float or datetime field is widened, so 5 becomes 5.0, or the OLE day 5.
        return numberCell(f, row, double(integer()));
    case Variant::Type::Float:
        return numberCell(f, row, floating());
    case Variant::Type::String: {
        QString s = text();
        if (cellFit(f, type, &s) == CellFit::TooLong)
            badCell(f, row, QStringLiteral("texto maior que %1 caracteres").arg(f.size));
        return Variant(std::move(s));
    }
    case Variant::Type::Bytes:
        return Variant(byteString());
    default:
        break;
    }
    badCell(f, row, QStringLiteral("valor que não é do tipo %1").arg(fieldKindName(f.kind)));
}

// A number in a float or a datetime field.
Variant CborPacketReader::numberCell(const PacketField &f, qint64 row, double d) const
{
    // Float fields take the number as it is; a datetime field takes it as an OLE date, which must
    // pass the range check before it is wrapped.
    if (f.kind != FieldKind::DateTime)
        return Variant(d);
    oleChecked(f, row, d);
    return Variant::fromDateTime(d);
}

// Walks the array of one row and calls cell with each column number from 0 to width - 1. Both ways
// of reading rows go through here, so neither can get a row with too few or too many cells.
template<class Cell> void CborPacketReader::rowCells(qsizetype width, qint64 index, Cell cell)
{
    checkReader();
    if (!m_r.isArray())
        fail(QStringLiteral("a linha %1 não é uma lista").arg(index + 1));
    countItem();
    // A declared length that is wrong is refused before any cell is read.
    if (m_r.isLengthKnown() && m_r.length() != quint64(width))
        fail(QStringLiteral("a linha %1 tem %2 valores, o pacote tem %3 campos")
                 .arg(index + 1)
                 .arg(m_r.length())
                 .arg(width));
    qsizetype n = 0;
    enter();
    while (hasNext(qint64(n))) {
        // Guards rows of unknown length. With three fields and four values, cells 0 to 2 are read
        // and the fourth stops here, before the callback could ask for a field that does not
        // exist.
        if (n == width)
            fail(QStringLiteral("a linha %1 tem mais valores que os %2 campos")
                     .arg(index + 1)
                     .arg(width));
        cell(n++);
    }
    // The other side of the check: a row of unknown length that ended early.
    if (n != width)
        fail(QStringLiteral("a linha %1 tem %2 valores, o pacote tem %3 campos")
                 .arg(index + 1)
                 .arg(n)
                 .arg(width));
    leave(qint64(n));
}

// Reads one row as a list of Variants. The row number serves the error messages.
PacketRow CborPacketReader::row(const QList<PacketField> &fieldList, qint64 index)
{
    PacketRow r;
    r.reserve(size_t(fieldList.size()));
    rowCells(fieldList.size(), index,
             [&](qsizetype i) { r.push_back(cell(fieldList.at(i), index)); });
    return r;
}

// Walks the rows array and calls row for each element. The count starts at first, the number of
// rows read by earlier calls, so numbering runs on over batches: with first = 100 and three rows,
// the callback gets 100 to 102 and the result is 3.
template<class Row> qint64 CborPacketReader::rowList(Row row, qint64 first)
{
    checkReader();
    if (!m_r.isArray())
        fail(QStringLiteral("\"rows\" do pacote não é uma lista"));
    countItem();
    qint64 n = first;
    enter();
    while (hasNext(n)) {
        // Must be looked for before the row is read, as rowCells would report the tag as a row
        // that is not a list.
        if (m_r.isTag() && m_r.toTag() == Envelope::brokenOffTag)
            brokenOff();
        row(n++);
    }
    leave(n);
    return n - first;
}

// The server's failure in place of the next row: what came before is no
// answer.
void CborPacketReader::brokenOff()
{
    countItem();
    // Steps over the tag to the text it marks.
    m_r.next();
    checkReader();
    if (!m_r.isString())
        fail(QStringLiteral("marca de resposta interrompida sem texto"));
    // The server's own message, thrown with its own type so that callers can tell a broken-off
    // answer from malformed data.
    throw EAnswerBrokenOff(text());
}

std::vector<PacketRow> CborPacketReader::rows(const QList<PacketField> &fieldList)
{
    std::vector<PacketRow> out;
    // Room is reserved when the array declares its length; with an unknown length the vector grows
    // as rows arrive.
    if (m_r.isArray() && m_r.isLengthKnown())
        out.reserve(size_t(capacityFor(qint64(m_r.length()))));
    rowList([&](qint64 index) { out.push_back(row(fieldList, index)); });
    return out;
}

// The counterpart of cell for the column store: the value is appended to its column with no
// Variant made. A throw can leave the row half written, so the caller must drop the store or, as
// CborAnswerFeed::readRows does, take it back to a mark set after the last whole row.
void CborPacketReader::storeCell(TRowStore &store, int column, const PacketField &f, qint64 row)
{
    // The reader was checked by hasNext just before.
    const Variant::Type type = itemType();
    if (cellFit(f, type) == CellFit::WrongKind)
        badCell(f, row, QStringLiteral("valor que não é do tipo %1").arg(fieldKindName(f.kind)));
    switch (type) {
    case Variant::Type::Null:
        null(false);
        store.appendNull(column);
        return;
    case Variant::Type::Boolean:
        store.appendBoolean(column, boolean(false));
        return;
    case Variant::Type::Integer:
        // An integer in a field of another kind goes on to the next case and is stored as a
        // double.
        if (f.kind == FieldKind::Integer) {
            store.appendInteger(column, integer(false));
            return;
        }
        [[fallthrough]];
    case Variant::Type::Float: {
        const double d = type == Variant::Type::Integer ? double(integer(false)) : floating(false);
        // The date is checked here and stored as its plain OLE number; cell wraps it as a date
        // Variant instead.
        if (f.kind == FieldKind::DateTime)
            oleChecked(f, row, d);
        store.appendFloat(column, d);
        return;
    }
    case Variant::Type::String: {
        qsizetype characters = 0;
        // The first cellFit call had no text to measure, so the length is judged from the
        // character count that appendUtf8 reports. The limit is in characters, not in bytes of
        // UTF-8.
        if (!store.appendUtf8(column, rawString(true), f.size, &characters))
            fail(QStringLiteral("texto com codificação UTF-8 inválida"));
        if (characters > f.size)
            badCell(f, row, QStringLiteral("texto maior que %1 caracteres").arg(f.size));
        return;
    }
    case Variant::Type::Bytes: {
        const QByteArrayView bytes = rawString(false);
        store.appendBytes(column, bytes.data(), bytes.size());
        return;
    }
    default:
        break;
    }
    badCell(f, row, QStringLiteral("valor que não é do tipo %1").arg(fieldKindName(f.kind)));
}

// Reads the whole rows array into a new store. If a row is bad, the exception drops the store with
// everything in it.
std::shared_ptr<TRowStore> CborPacketReader::rowStore(const QList<PacketField> &fieldList)
{
    auto store = std::make_shared<TRowStore>(TRowStore::kindsOf(fieldList));
    // Texts take at most a UTF-16 unit per byte of input: room that is never
    // written is never paged in.
    if (m_r.isArray() && m_r.isLengthKnown())
        store->reserve(size_t(capacityFor(qint64(m_r.length()))), size_t(remaining()),
                       size_t(remaining()));
    appendRows(*store, fieldList, 0);
    return store;
}

// Adds the rows of the array under the reader to a store that may already hold some, and returns
// how many were added. The fields must be those the store was made for, since column i takes field
// i.
qint64 CborPacketReader::appendRows(TRowStore &store, const QList<PacketField> &fieldList,
                                    qint64 first, const std::function<void()> &rowEnded)
{
    return rowList(
        [&](qint64 index) {
            rowCells(fieldList.size(), index,
                     [&](qsizetype i) { storeCell(store, int(i), fieldList.at(i), index); });
            // The row is closed before rowEnded runs, so a mark or reader offset taken in the
            // callback stands on a row boundary. CborAnswerFeed relies on this to resume after
            // bytes that stop within a row.
            store.endRow();
            if (rowEnded)
                rowEnded();
        },
        first);
}

// Reads the changes straight from the reader. Each is a map with "kind", "old" and "new" in any
// order, so whether the rows suit the kind can be checked only when the map has ended.
std::vector<DeltaChange> CborPacketReader::changes(const QList<PacketField> &fieldList)
{
    checkReader();
    if (!m_r.isArray())
        fail(QStringLiteral("\"changes\" do pacote não é uma lista"));
    countItem();
    std::vector<DeltaChange> out;
    enter();
    while (hasNext(qint64(out.size()))) {
        const qint64 index = qint64(out.size());
        checkReader();
        if (!m_r.isMap())
            fail(QStringLiteral("a alteração %1 não é um mapa").arg(index + 1));
        countItem();
        enter();
        DeltaChange c;
        bool hasKind = false, hasOld = false, hasNew = false;
        // A missing "old" or "new" counts as null: an insert may leave out "old", while a modify
        // without "new" fails in checkChange.
        bool oldNull = true, newNull = true;
        qint64 count = 0;
        while (hasNext(count)) {
            const QString k = key();
            // Maps the key to its flag. No flag means an unknown key; a flag already set means a
            // repeated one.
            bool *seen = k == QLatin1String("kind") ? &hasKind
                : k == QLatin1String("old")         ? &hasOld
                : k == QLatin1String("new")         ? &hasNew
                                                    : nullptr;
            if (!seen)
                fail(QStringLiteral("alteração %1 com a chave inesperada '%2'")
                         .arg(index + 1)
                         .arg(k));
            if (*seen)
                fail(QStringLiteral("chave '%1' repetida").arg(k));
            *seen = true;
            if (k == QLatin1String("kind")) {
                if (!m_r.isString())
                    fail(QStringLiteral("alteração %1 de tipo desconhecido").arg(index + 1));
                c.kind = changeKind(text(), index);
            } else {
                checkReader();
                const bool isNull = m_r.isNull();
                PacketRow r;
                if (isNull)
                    null();
                else
                    r = row(fieldList, index);
                // Either key may hold null, and then the row stays empty; the null is remembered
                // apart from the row, because a packet without fields has empty rows that are not
                // null.
                if (k == QLatin1String("old")) {
                    oldNull = isNull;
                    c.oldRow = std::move(r);
                } else {
                    newNull = isNull;
                    c.newRow = std::move(r);
                }
            }
            ++count;
        }
        leave(count);
        // Must come before checkChange, which would otherwise judge the rows by a kind that was
        // not given.
        if (!hasKind)
            fail(QStringLiteral("alteração %1 sem \"kind\"").arg(index + 1));
        checkChange(c.kind, oldNull, newNull, index);
        out.push_back(std::move(c));
    }
    leave(qint64(out.size()));
    return out;
}

// Accepts the three names that Encoder::delta writes, compared exactly, so "Insert" is refused.
DeltaChange::Kind CborPacketReader::changeKind(const QString &s, qint64 index) const
{
    if (s == QLatin1String("insert"))
        return DeltaChange::Kind::Insert;
    if (s == QLatin1String("modify"))
        return DeltaChange::Kind::Modify;
    if (s == QLatin1String("delete"))
        return DeltaChange::Kind::Delete;
    fail(QStringLiteral("alteração %1 de tipo '%2' desconhecido").arg(index + 1).arg(s));
}

void CborPacketReader::checkChange(DeltaChange::Kind kind, bool oldNull, bool newNull,
                                   qint64 index) const
{
    const bool wantOld = kind != DeltaChange::Kind::Insert;
    const bool wantNew = kind != DeltaChange::Kind::Delete;
    // Each row must be there exactly when its kind wants it, so equal flags are the fault. An
    // insert with an old row has wantOld false and oldNull false and fails; a delete with a null
    // new row has wantNew false and newNull true and passes.
    if (wantOld == oldNull || wantNew == newNull)
        fail(QStringLiteral("alteração %1: \"old\" e \"new\" não combinam com o tipo")
                 .arg(index + 1));
}

// Converts a row that was decoded before its fields were known, with the checks that cell makes on
// the direct route. For changes, index is the number of the change, and messages count by it.
PacketRow CborPacketReader::rowFromVariant(const QList<PacketField> &fieldList, const Variant &v,
                                           qint64 index)
{
    if (!v.isArray())
        fail(QStringLiteral("a linha %1 não é uma lista").arg(index + 1));
    const VariantArray &a = v.toArray();
    // The loop below indexes both lists by field, so their sizes must agree first.
    if (a.size() != fieldList.size())
        fail(QStringLiteral("a linha %1 tem %2 valores, o pacote tem %3 campos")
                 .arg(index + 1)
                 .arg(a.size())
                 .arg(fieldList.size()));
    PacketRow r(a.begin(), a.end());
    for (qsizetype i = 0; i < fieldList.size(); ++i) {
        Variant &c = r[size_t(i)];
        // Dates inside packets are plain OLE numbers, never the tagged form.
        if (c.isDateTime())
            badCell(fieldList.at(i), index, QStringLiteral("data marcada dentro de um pacote"));
        // May change the cell in place to suit the field; a text that comes back is the reason for
        // refusal.
        const QString why = normalizeCell(fieldList.at(i), c);
        if (!why.isEmpty())
            badCell(fieldList.at(i), index, why);
        // Tagged dates were refused above, so a date here was a number that normalizeCell turned
        // into one and whose range is still to be checked.
        if (c.isDateTime())
            oleChecked(fieldList.at(i), index, c.toDateTime());
    }
    return r;
}

// The range of CborDecoder::oleFromNumber, but with the row and field in the message. NaN passes
// both comparisons, so it needs the finite test.
void CborPacketReader::oleChecked(const PacketField &f, qint64 row, double d) const
{
    if (!std::isfinite(d) || d < MinOleDate || d >= MaxOleDate)
        badCell(f, row, QStringLiteral("data fora do intervalo dos anos 100 a 9999"));
}

// The route for "rows" ahead of "fields". The rows already read give the index of the next one.
std::vector<PacketRow> CborPacketReader::rowsFromVariant(const QList<PacketField> &fieldList,
                                                         const Variant &body)
{
    if (!body.isArray())
        fail(QStringLiteral("\"rows\" do pacote não é uma lista"));
    std::vector<PacketRow> out;
    out.reserve(size_t(body.toArray().size()));
    for (const Variant &v : body.toArray())
        out.push_back(rowFromVariant(fieldList, v, qint64(out.size())));
    return out;
}

// The route for "changes" ahead of "fields". Repeated keys need no check here, as CborDecoder::map
// refused them while decoding.
std::vector<DeltaChange> CborPacketReader::changesFromVariant(const QList<PacketField> &fieldList,
                                                              const Variant &body)
{
    if (!body.isArray())
        fail(QStringLiteral("\"changes\" do pacote não é uma lista"));
    std::vector<DeltaChange> out;
    for (const Variant &v : body.toArray()) {
        const qint64 index = qint64(out.size());
        if (v.type() != Variant::Type::Map)
            fail(QStringLiteral("a alteração %1 não é um mapa").arg(index + 1));
        for (const auto &entry : v.toMap()) {
            if (entry.first != QLatin1String("kind") && entry.first != QLatin1String("old")
                && entry.first != QLatin1String("new"))
                fail(QStringLiteral("alteração %1 com a chave inesperada '%2'")
                         .arg(index + 1)
                         .arg(entry.first));
        }
        const Variant kind = v.value(QStringLiteral("kind"));
        if (!kind.isString())
            fail(QStringLiteral("alteração %1 sem \"kind\"").arg(index + 1));
        DeltaChange c;
        c.kind = changeKind(kind.toString(), index);
        const Variant oldRow = v.value(QStringLiteral("old"));
        const Variant newRow = v.value(QStringLiteral("new"));
        // Checked before the rows are converted, so a change with the wrong rows for its kind is
        // reported as such and not by a fault in one of their cells.
        checkChange(c.kind, oldRow.isNull(), newRow.isNull(), index);
        if (!oldRow.isNull())
            c.oldRow = rowFromVariant(fieldList, oldRow, index);
        if (!newRow.isNull())
            c.newRow = rowFromVariant(fieldList, newRow, index);
        out.push_back(std::move(c));
    }
    return out;
}

} // namespace CborCodec
