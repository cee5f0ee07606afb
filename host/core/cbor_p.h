#pragma once

// The CBOR codec inside hostcore, along its jobs: the encoder; the reader of
// single items under the limits; the reader of packet parts (fields, rows,
// changes); the decoder of values and whole documents.

#include "cbor.h"
#include "cborpull.h"
#include "datapacket.h"
#include "rowstore.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace CborCodec {

constexpr qint64 MsecsPerDay = 86'400'000;
constexpr double OleUnixEpoch = 25569.0; // 1970-01-01 as an OLE date
// Years 100 to 9999.
constexpr double MinOleDate = -657434.0;
constexpr double MaxOleDate = 2958466.0;

// OLE dates count whole days with the time of day as a positive fraction, also
// before 1899-12-30; on the wire they become a straight count of milliseconds.
qint64 oleToUnixMsecs(double ole);
double unixMsecsToOle(qint64 ms);

// Items of outside input, one at a time, each counted and checked against the
// limits; every fault is an ECborError naming the position.
class CborItemReader
{
public:
    CborItemReader(const QByteArray &bytes, const CborLimits &limits);

    [[noreturn]] void fail(const QString &what) const;
    void checkReader() const;
    qint64 remaining() const { return m_bytes.size() - m_r.currentOffset(); }
    void countItem();
    // Adds to the memory the decoded value takes; over the budget, fails.
    void charge(qint64 bytes);
    // Estimated cost of one decoded item and of a container's own storage.
    static constexpr qint64 itemBytes = 64;
    static constexpr qint64 containerBytes = 64;
    // Capacity to reserve for a container of declared length: never more than
    // the remaining bytes can hold (each item takes at least one byte).
    qsizetype capacityFor(qint64 declared) const;
    void enter();
    void leave(qint64 count);
    bool hasNext(qint64 count);
    QString text();
    QByteArray byteString();
    // A text's UTF-8 or a byte string's bytes as they come, valid until the
    // next string is read.
    QByteArrayView rawString(bool isText);
    // checked false: the reader's state after the item is left to the next
    // hasNext or leave (rows read into a store).
    qint64 integer(bool checked = true);
    bool isFloatItem() const { return m_r.isFloating(); }
    double floating(bool checked = true);
    bool boolean(bool checked = true);
    void null(bool checked = true);
    QString key();
    // The item the reader is at as the type of a cell; Array for anything
    // no field holds (containers, tags, other simple values).
    Variant::Type itemType() const;

protected:
    const QByteArray &m_bytes;
    CborPullReader m_r;
    QByteArray m_scratch;
    CborLimits m_limits;
    qint64 m_items = 0;
    qint64 m_memory = 0;
    int m_depth = 0;

private:
    void checkStringLength();
};

// The parts of data and delta packets, read straight from the stream when the
// fields came first, or checked from already decoded values otherwise.
class CborPacketReader : public CborItemReader
{
public:
    using CborItemReader::CborItemReader;

    QList<PacketField> fields(const VariantArray &list);
    static bool EmptyName(const QString &s) { return s.trimmed().isEmpty(); }
    [[noreturn]] void badCell(const PacketField &f, qint64 row, const QString &why) const;
    Variant cell(const PacketField &f, qint64 row);
    // A number in a float or a datetime field.
    Variant numberCell(const PacketField &f, qint64 row, double d) const;
    PacketRow row(const QList<PacketField> &fieldList, qint64 index);
    std::vector<PacketRow> rows(const QList<PacketField> &fieldList);
    // The same straight into a client table's store.
    void storeCell(TRowStore &store, int column, const PacketField &f, qint64 row);
    std::shared_ptr<TRowStore> rowStore(const QList<PacketField> &fieldList);
    // The array of rows at the reader into store, numbered from first (for
    // messages and the container's limit); how many were read. rowEnded runs
    // after each row is in.
    qint64 appendRows(TRowStore &store, const QList<PacketField> &fieldList, qint64 first,
                      const std::function<void()> &rowEnded = {});
    std::vector<DeltaChange> changes(const QList<PacketField> &fieldList);
    DeltaChange::Kind changeKind(const QString &s, qint64 index) const;
    void checkChange(DeltaChange::Kind kind, bool oldNull, bool newNull, qint64 index) const;
    PacketRow rowFromVariant(const QList<PacketField> &fieldList, const Variant &v, qint64 index);
    void oleChecked(const PacketField &f, qint64 row, double d) const;
    std::vector<PacketRow> rowsFromVariant(const QList<PacketField> &fieldList,
                                           const Variant &body);
    std::vector<DeltaChange> changesFromVariant(const QList<PacketField> &fieldList,
                                                const Variant &body);

private:
    // One row's array, each of its cells read by cell(i).
    template<class Cell> void rowCells(qsizetype width, qint64 index, Cell cell);
    // The array of rows, each read by row(index).
    template<class Row> qint64 rowList(Row row, qint64 first = 0);
    [[noreturn]] void brokenOff();
};

// Whole documents: one value of any kind, maps that are packets becoming
// packets.
class CborDecoder : public CborPacketReader
{
public:
    using CborPacketReader::CborPacketReader;

    Variant document();
    double oleFromNumber(double ole);
    Variant value();
    Variant tagged();
    VariantArray array();
    Variant map();
    Variant finishMap(VariantMap m, const std::optional<QList<PacketField>> &fieldList,
                      const QString &fieldsError, std::optional<std::vector<PacketRow>> typedRows,
                      std::shared_ptr<TRowStore> store,
                      std::optional<std::vector<DeltaChange>> typedChanges);
};

} // namespace CborCodec
