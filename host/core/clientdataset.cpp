/*
 * Keeps a table in memory that is filled from a data packet and logs the edits made since. Loading
 * has two steps: bind matches the packet's columns to the declared fields, or plans new fields
 * from the packet, and throws before anything changes; install then rebuilds the fields if needed,
 * empties the change log, sorts, and hands the rows to the base class. Posts and deletes reach the
 * log through hooks the base class calls, and Delta, CancelUpdates and MergeChangeLog work from
 * that log. A new sort order is refused while edits are pending.
 */
#include "dataset.h"

#include "dataset_p.h"
#include "errors.h"

#include <algorithm>
#include <numeric>
#include <type_traits>

namespace {

PacketField definitionOf(const TField *f)
{
    return PacketField { f->FieldName(), f->Kind(),
                         f->Kind() == FieldKind::String ? f->Size() : 0 };
}

// Throws, naming the table and the type that came instead, so callers can dereference the result
// without a test.
std::shared_ptr<const DataPacket> packetOf(const Variant &packet, const QString &table)
{
    std::shared_ptr<const DataPacket> p = packet.toPacket();
    if (!p)
        throw EDatabaseError(
            QStringLiteral("Tabela %1: os dados recebidos não são um pacote de dados (%2)")
                .arg(table, Variant::typeName(packet.type())));
    return p;
}

// Takes the columns of the binding out of rows, in the table's order: moved
// when rows is handed over, copied when it stays with its packet.
template<class Rows>
std::vector<PacketRow> projected(Rows &&rows, const std::vector<int> &columns, bool identity)
{
    // Rows deduces to an lvalue reference when the packet keeps its rows and to a plain type when
    // they are moved in, so moving or copying is settled at compile time.
    constexpr bool handedOver = !std::is_lvalue_reference_v<Rows>;
    if (identity) {
        if constexpr (handedOver)
            return std::move(rows);
        else
            return rows;
    }
    std::vector<PacketRow> out;
    out.reserve(rows.size());
    for (auto &row : rows) {
        PacketRow r;
        r.reserve(columns.size());
        for (int c : columns) {
            if constexpr (handedOver)
                r.push_back(std::move(row[size_t(c)]));
            else
                r.push_back(row[size_t(c)]);
        }
        out.push_back(std::move(r));
    }
    return out;
}

// A packet's store with the bound columns: moved when nobody else holds it.
TRowStore storeOf(std::shared_ptr<TRowStore> columns, const std::vector<int> &bound)
{
    // The parameter is itself one holder, so a count of 1 means the caller moved its pointer in
    // and nobody else has the store. A caller that keeps its own pointer makes the count at least
    // 2, and the store is copied.
    TRowStore store = columns.use_count() == 1 ? std::move(*columns) : *columns;
    std::vector<int> all(size_t(store.columnCount()));
    std::iota(all.begin(), all.end(), 0);
    // With three columns, a binding of {0, 1, 2} leaves the store as it is, while {2, 0} goes
    // through project.
    if (bound != all)
        store.project(bound);
    return store;
}

} // namespace

TClientDataSet::TClientDataSet(QObject *parent)
    : TDataSet(parent)
{ }

void TClientDataSet::SetData(const Variant &packet)
{
    const std::shared_ptr<const DataPacket> p = packetOf(packet, objectName());
    Binding b = bind(*p);
    if (p->columns)
        install(std::move(b), storeOf(p->columns, b.columns));
    else
        install(std::move(b), projected(p->rows, b.columns, b.identity));
}

void TClientDataSet::SetData(Variant &&packet)
{
    // The binding outlives the inner block but p does not: its extra reference would keep the
    // packet from being held only once when takeSolePacket is called. A packet that does not bind
    // throws while still inside the variant.
    Binding b;
    {
        const std::shared_ptr<const DataPacket> p = packetOf(packet, objectName());
        b = bind(*p);
    }
    // The caller hands the packet over: held nowhere else, its rows are moved
    // in; shared, they are copied.
    const std::shared_ptr<DataPacket> sole = packet.takeSolePacket();
    const std::shared_ptr<const DataPacket> p = sole ? sole : packet.toPacket();
    // Moving the pointer out of sole leaves storeOf as the holder. p shares the packet object
    // itself, so it adds no reference to the store.
    if (p->columns)
        install(std::move(b), storeOf(sole ? std::move(sole->columns) : p->columns, b.columns));
    else if (sole)
        install(std::move(b), projected(std::move(sole->rows), b.columns, b.identity));
    else
        install(std::move(b), projected(p->rows, b.columns, b.identity));
}

TClientDataSet::Binding TClientDataSet::bind(const DataPacket &p) const
{
    // Everything is checked before the table is touched.
    Binding b;
    const QList<TField *> &declared = Fields();
    // Fields made from an earlier packet are replaced by the next one; otherwise the declared
    // fields are held against the packet.
    b.makeFields = declared.isEmpty() || m_dynamicFields;
    if (b.makeFields) {
        b.fields = p.fields;
        b.columns.resize(size_t(b.fields.size()));
        std::iota(b.columns.begin(), b.columns.end(), 0);
    } else {
        for (TField *f : declared) {
            const int c = p.indexOf(f->FieldName());
            if (c < 0)
                fieldError(f, QStringLiteral("não existe no pacote de dados recebido"));
            const PacketField &pf = p.fields.at(c);
            if (pf.kind != f->Kind())
                fieldError(f,
                           QStringLiteral("o pacote traz o tipo %1, a tabela espera %2")
                               .arg(fieldKindName(pf.kind), fieldKindName(f->Kind())));
            // The sizes must be equal, not merely sufficient: a packet size of 20 is refused by a
            // field of 30 as well as the reverse.
            if (f->Kind() == FieldKind::String && pf.size != f->Size())
                fieldError(f,
                           QStringLiteral("o pacote traz o tamanho %1, a tabela espera %2")
                               .arg(pf.size)
                               .arg(f->Size()));
            b.fields.append(definitionOf(f));
            // b.fields and b.columns grow together: entry i of one describes the field whose
            // packet position is entry i of the other.
            b.columns.push_back(c);
        }
    }
    const size_t width = size_t(p.fields.size());
    // Identity lets rows through whole. For a width of 3, {0, 1, 2} passes, while {0, 2, 1} is not
    // sorted and {0, 1} is too short.
    b.identity = b.columns.size() == width && std::is_sorted(b.columns.begin(), b.columns.end())
        && (b.columns.empty() || (b.columns.front() == 0 && b.columns.back() == int(width) - 1));

    // The bound fields have the packet's kinds and sizes: cells that fit the
    // packet's fields fit the table's.
    if (p.cellsFit)
        return b;
    for (size_t r = 0; r < p.rows.size(); ++r) {
        const PacketRow &row = p.rows[r];
        // The width is checked before the cells, because the columns index straight into the row.
        if (row.size() != width)
            throw EDatabaseError(
                QStringLiteral("Tabela %1: a linha %2 do pacote tem %3 valores para %4 campos")
                    .arg(objectName())
                    .arg(r + 1)
                    .arg(row.size())
                    .arg(width));
        for (size_t i = 0; i < b.columns.size(); ++i) {
            const Variant &cell = row[size_t(b.columns[i])];
            const PacketField &def = b.fields.at(qsizetype(i));
            switch (cellFit(def, cell)) {
            case CellFit::Fits:
                break;
            case CellFit::NeedsConversion:
                // The packet is const, so the need is only noted here; install converts the cells
                // once the rows are projected.
                b.needsNormalizing = true;
                break;
            case CellFit::WrongKind:
            case CellFit::TooLong: {
                // normalizeCell wants a cell it may change, hence the copy; for these two outcomes
                // it only returns the reason.
                Variant copy = cell;
                throw EDatabaseError(QStringLiteral("Campo %1, linha %2: %3")
                                         .arg(def.name)
                                         .arg(r + 1)
                                         .arg(normalizeCell(def, copy)));
            }
            }
        }
    }
    return b;
}

void TClientDataSet::install(Binding b, std::vector<PacketRow> rows)
{
    // The rows are already projected, so cell i belongs to field i of the binding. The returned
    // reasons can be ignored, as bind has refused the cells that cannot be converted.
    if (b.needsNormalizing) {
        for (PacketRow &row : rows) {
            for (size_t i = 0; i < row.size(); ++i)
                normalizeCell(b.fields.at(qsizetype(i)), row[i]);
        }
    }
    install(b, TRowStore::fromRows(TRowStore::kindsOf(b.fields), std::move(rows)));
}

void TClientDataSet::install(const Binding &b, TRowStore rows)
{
    if (b.makeFields) {
        // Fields follow the packet; the table closes quietly to swap them.
        if (Active())
            Close();
        clearFields();
        for (const PacketField &pf : std::as_const(b.fields))
            AddField(pf.name, pf.kind, pf.size);
        m_dynamicFields = true;
    }
    // The logged changes refer to the rows being replaced. Sorting follows the field swap because
    // keys are looked up by name in the current fields, and precedes loadRows so that views get
    // one reset in the final order.
    m_log.clear();
    sortStore(rows);
    loadRows(std::move(rows));
}

void TClientDataSet::sortStore(TRowStore &store) const
{
    QList<TSortColumn> columns;
    // A key whose field is absent is skipped, so keys may be set before a packet arrives and take
    // effect when it is loaded.
    for (const TSortKey &k : m_sortKeys)
        if (const TField *f = FindField(k.fieldName))
            columns.append({ f->Index(), f->Kind(), k.descending });
    if (!columns.isEmpty() && store.size() > 1)
        store.setOrder(sortedSlots(store, columns));
}

void TClientDataSet::setSortKeys(const QList<TSortKey> &keys)
{
    // The edited row and the positions given to the log are row numbers, which a new order would
    // turn to other rows.
    if (Active() && (State() != TDataSetState::dsBrowse || ChangeCount() > 0))
        throw EDatabaseError(
            QStringLiteral("Conclua ou cancele a alteração antes de ordenar a lista."));
    m_sortKeys = keys;
    if (!Active() || rows().size() < 2)
        return;
    // The slot identifies the row whatever its position: if the current row is slot 4 and sorting
    // puts that slot at position 3, row 3 becomes current.
    const quint32 current = currentRow() >= 0 ? rows().slotOf(size_t(currentRow())) : 0;
    sortStore(rows());
    int at = -1;
    for (size_t i = 0; i < rows().size() && currentRow() >= 0; ++i)
        if (rows().slotOf(i) == current)
            at = int(i);
    rowsReplaced(at);
}

// Reads the stored rows, so values still in the edit buffer are absent until Post. A closed table
// gives its fields and no rows.
Variant TClientDataSet::Data() const
{
    auto p = std::make_shared<DataPacket>();
    for (const TField *f : Fields())
        p->fields.append(definitionOf(f));
    if (Active()) {
        const TRowStore &store = rows();
        p->rows.reserve(store.size());
        for (size_t r = 0; r < store.size(); ++r)
            p->rows.push_back(store.row(r));
    }
    return Variant(std::shared_ptr<const DataPacket>(std::move(p)));
}

void TClientDataSet::Open()
{
    if (Active())
        return;
    if (Fields().isEmpty())
        throw EDatabaseError(
            QStringLiteral("Tabela %1 sem campos: carregue um pacote de dados antes de abrir")
                .arg(objectName()));
    m_log.clear();
    TDataSet::Open();
}

// Starts over with an empty table: closing drops the rows and the log, and Open loads an empty
// store. Without fields, Open throws.
void TClientDataSet::CreateDataSet()
{
    if (Active())
        Close();
    Open();
}

int TClientDataSet::ChangeCount() const
{
    return m_log.count();
}

Variant TClientDataSet::Delta() const
{
    auto d = std::make_shared<DeltaPacket>();
    for (const TField *f : Fields())
        d->fields.append(definitionOf(f));
    d->changes = m_log.changes(rows());
    return Variant(std::shared_ptr<const DeltaPacket>(std::move(d)));
}

// Accepts the edits: the rows stay as they are, and CancelUpdates can no longer take them back.
void TClientDataSet::MergeChangeLog()
{
    m_log.clear();
}

void TClientDataSet::CancelUpdates()
{
    // A row still in the buffer is not in the log, so it is dropped first and the undo works on
    // stored rows alone.
    if (State() == TDataSetState::dsEdit || State() == TDataSetState::dsInsert)
        Cancel();
    if (m_log.isEmpty())
        return;
    m_log.undoAll(rows());
    rowsReplaced();
}

// Post calls this with the store already updated, so the size counts an inserted row and the new
// values are read back from the store.
void TClientDataSet::rowPosted(int row, bool inserted, const PacketRow &before)
{
    if (inserted)
        m_log.inserted(row, rows().size());
    else
        m_log.modified(row, before, rows().row(size_t(row)));
}

// The row is already gone from the store: the size is the number of rows left, and the old values
// come from before.
void TClientDataSet::rowDeleted(int row, const PacketRow &before)
{
    m_log.deleted(row, before, rows().size());
}

void TClientDataSet::contentClosed()
{
    m_log.clear();
}
