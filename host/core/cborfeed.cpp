#include "cborfeed.h"

#include "cbor_p.h"
#include "errors.h"
#include "resultenvelope.h"

#include <cstring>

namespace {

// How a streamed packet answer starts, up to its fields, and what follows
// them: the rows array of unknown length.
constexpr char answerStart[] = "\xa2\x62ok\xf5\x64"
                               "data\xa2\x66"
                               "fields";
constexpr qsizetype answerStartBytes = sizeof answerStart - 1;
constexpr char rowsStart[] = "\x64rows\x9f";
constexpr qsizetype rowsStartBytes = sizeof rowsStart - 1;
// A head that is not whole by then is no streamed answer's.
constexpr qsizetype maxHeadBytes = 1024 * 1024;
// Rows are decoded once this many bytes of whole rows wait.
constexpr qsizetype batchBytes = 64 * 1024;

using CborCodec::CborPullReader;

// Whether what starts at 'at' is one complete item; its end in *end.
// A tag counts with its item (the broken-off marker).
bool wholeItem(QByteArrayView bytes, qsizetype at, qsizetype *end)
{
    CborPullReader r(bytes.sliced(at));
    if (r.isTag() && !r.next())
        return false;
    if (!r.next())
        return false;
    *end = at + r.currentOffset();
    return true;
}

} // namespace

namespace CborCodec {

// The rows of one batch, read into the packet's store.
class CborBatchReader : public CborPacketReader
{
public:
    CborBatchReader(const QByteArray &bytes, const CborLimits &limits, qint64 items, qint64 memory)
        : CborPacketReader(bytes, limits)
    {
        m_items = items;
        m_memory = memory;
    }
    qint64 items() const { return m_items; }
    qint64 memory() const { return m_memory; }
    qsizetype offset() const { return m_r.currentOffset(); }
};

} // namespace CborCodec

CborAnswerFeed::CborAnswerFeed(const CborLimits &limits)
    : m_limits(limits)
{
    m_limits.rowsByColumn = true;
}

CborAnswerFeed::~CborAnswerFeed() = default;

void CborAnswerFeed::add(QByteArrayView bytes)
{
    if (m_state == State::Failed || bytes.isEmpty())
        return;
    m_bytes.append(bytes);
    try {
        if (m_state == State::Head)
            readHead();
        if (m_state == State::Rows)
            readRows(false);
    } catch (...) {
        m_error = std::current_exception();
        m_state = State::Failed;
        m_bytes = QByteArray();
    }
}

void CborAnswerFeed::readHead()
{
    const qsizetype known = std::min(m_bytes.size(), answerStartBytes);
    if (std::memcmp(m_bytes.constData(), answerStart, size_t(known)) != 0) {
        m_state = State::Whole;
        return;
    }
    qsizetype fieldsEnd = 0;
    if (known < answerStartBytes || !wholeItem(m_bytes, answerStartBytes, &fieldsEnd)
        || m_bytes.size() < fieldsEnd + rowsStartBytes) {
        if (m_bytes.size() > maxHeadBytes)
            m_state = State::Whole;
        return;
    }
    if (std::memcmp(m_bytes.constData() + fieldsEnd, rowsStart, size_t(rowsStartBytes)) != 0) {
        m_state = State::Whole;
        return;
    }
    // The head with no rows is a whole answer: the one decoder checks its
    // fields and makes the packet and its store.
    const qsizetype headEnd = fieldsEnd + rowsStartBytes;
    QByteArray head = m_bytes.first(headEnd);
    head.append(char(0xff));
    m_head = Cbor::decode(head, m_limits);
    m_packet = Envelope::read(m_head).data.toPacket();
    Q_ASSERT(m_packet && m_packet->columns);
    // The rows array's head stays in front of the rows not yet read.
    m_bytes.remove(0, headEnd - 1);
    m_nextTry = batchBytes;
    m_state = State::Rows;
}

void CborAnswerFeed::readRows(bool last)
{
    if (!last && m_bytes.size() < m_nextTry)
        return;
    // The rows are read straight from what came until the bytes run out,
    // most often within a row: the rows before it stay, that one is dropped
    // and read again when more bytes are in.
    TRowStore &store = *m_packet->columns;
    struct Progress
    {
        qsizetype offset;
        qint64 rows, items, memory;
        TRowStore::Mark mark;
    };
    Progress done { 1, m_rows, m_items, m_memory, store.mark() };
    try {
        CborCodec::CborBatchReader reader(m_bytes, m_limits, m_items, m_memory);
        reader.appendRows(store, m_packet->fields, m_rows, [&] {
            done
                = { reader.offset(), done.rows + 1, reader.items(), reader.memory(), store.mark() };
        });
        m_rows = done.rows;
        m_items = reader.items();
        m_memory = reader.memory();
        m_bytes.remove(0, reader.offset());
        m_state = State::Tail;
        return;
    } catch (const ECborError &) {
        store.backTo(done.mark);
        m_rows = done.rows;
        m_items = done.items;
        m_memory = done.memory;
        m_bytes.remove(0, done.offset - 1);
        m_bytes[0] = char(0x9f);
    }
    readWholeRows();
    m_nextTry = m_bytes.size() + batchBytes;
}

void CborAnswerFeed::readWholeRows()
{
    // What stopped the reading: the end of the bytes within an item, or a
    // fault in an item that is whole, which reading the whole ones shows.
    bool ended = false;
    qsizetype scanned = 1;
    for (qsizetype end = 0; scanned < m_bytes.size(); scanned = end) {
        if (uchar(m_bytes[scanned]) == 0xff) {
            ended = true;
            break;
        }
        if (!wholeItem(m_bytes, scanned, &end))
            break;
    }
    if (scanned > 1) {
        QByteArray batch = m_bytes.first(scanned);
        batch.append(char(0xff));
        CborCodec::CborBatchReader reader(batch, m_limits, m_items, m_memory);
        m_rows += reader.appendRows(*m_packet->columns, m_packet->fields, m_rows);
        m_items = reader.items();
        m_memory = reader.memory();
        m_bytes.remove(0, scanned - 1);
        m_bytes[0] = char(0x9f);
    }
    if (ended) {
        m_bytes.remove(0, 2);
        m_state = State::Tail;
    }
}

Variant CborAnswerFeed::finish()
{
    switch (m_state) {
    case State::Failed:
        std::rethrow_exception(m_error);
    case State::Head:
    case State::Whole:
        return Cbor::decode(std::exchange(m_bytes, QByteArray()), m_limits);
    case State::Rows:
        readRows(true);
        if (m_state == State::Rows)
            throw ECborError(QStringLiteral("Dados recebidos inválidos: os dados terminam no "
                                            "meio de um valor."));
        [[fallthrough]];
    case State::Tail:
        break;
    }
    // The packet and the envelope were whole: nothing follows the rows.
    if (!m_bytes.isEmpty())
        throw ECborError(
            QStringLiteral("Dados recebidos inválidos: há bytes a mais depois do valor."));
    // The table that takes the packet takes its rows without a copy only when
    // nobody else holds it.
    m_packet.reset();
    return std::exchange(m_head, Variant());
}
