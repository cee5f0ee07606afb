#pragma once

#include "cbor.h"
#include "datapacket.h"
#include "hostcore_global.h"
#include "variant.h"

#include <QByteArray>
#include <QByteArrayView>

#include <exception>
#include <memory>
#include <optional>

class TRowStore;

// Decodes an answer while its bytes arrive. A packet answer the server
// streams ({"ok": true, "data": {"fields": [...], "rows": [_ ...]}}) has its
// rows decoded into a client table's store a batch at a time, so that only
// the bytes of rows not yet complete are kept; any other answer is kept
// whole and decoded at the end. finish() gives what Cbor::decode gives for
// all the bytes with the same limits (rowsByColumn is implied), or throws
// what it throws: ECborError, or EAnswerBrokenOff for a streamed answer the
// server broke off. add() never throws.
class HOSTCORE_EXPORT CborAnswerFeed
{
public:
    explicit CborAnswerFeed(const CborLimits &limits = {});
    ~CborAnswerFeed();
    CborAnswerFeed(const CborAnswerFeed &) = delete;
    CborAnswerFeed &operator=(const CborAnswerFeed &) = delete;

    void add(QByteArrayView bytes);
    Variant finish();

    // Rows decoded so far (for a streamed packet answer).
    qint64 rowCount() const { return m_rows; }

private:
    enum class State { Head, Rows, Tail, Whole, Failed };
    void readHead();
    // Decodes the whole rows that came, once a batch of them is in (last:
    // whatever is in).
    void readRows(bool last);
    void readWholeRows();

    CborLimits m_limits;
    State m_state = State::Head;
    QByteArray m_bytes; // not yet decoded (Rows: the rows array's head, then the rows)
    qsizetype m_nextTry = 0; // Rows: the bytes to wait for before reading again
    Variant m_head; // the answer with its packet, whose store takes the rows
    std::shared_ptr<const DataPacket> m_packet;
    qint64 m_rows = 0;
    qint64 m_items = 0;
    qint64 m_memory = 0;
    std::exception_ptr m_error;
};
