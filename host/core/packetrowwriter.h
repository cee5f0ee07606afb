#pragma once

#include "cborwriter.h"
#include "datapacket.h"
#include "hostcore_global.h"

#include <QList>

#include <memory>
#include <optional>

// A packet's rows written in their wire form as a server reads them, for its
// large answers: no row of values is built, so the packet costs its bytes.
// Cells go in field order, each of its field's kind; texts are cut to their
// field's size.
class HOSTCORE_EXPORT PacketRowWriter
{
public:
    explicit PacketRowWriter(QList<PacketField> fields);
    // Rows appended to out, one after the other, for an answer sent while
    // it is read: no row offsets are kept, and finish() is not for it.
    PacketRowWriter(QList<PacketField> fields, QByteArray *out);

    void beginRow();
    void endRow();

    // The most frequent cells inline: a large answer has millions.
    void null()
    {
        Q_ASSERT(m_column < m_fields.size());
        ++m_column;
        m_w->null();
    }
    void text(QStringView s);
    // Text as it came from the database: valid UTF-8 goes as it is, anything
    // else through QString, which mends it.
    void text(QByteArrayView utf8);
    void number(std::optional<double> d) // a float field; nullopt: Null
    {
        next(FieldKind::Float);
        d ? m_w->floating(*d) : m_w->null();
    }
    void dateTime(std::optional<double> ole) // a datetime field; nullopt: Null
    {
        next(FieldKind::DateTime);
        ole ? m_w->floating(*ole) : m_w->null();
    }
    void integer(qint64 v);
    void boolean(bool b);
    // A cell of any kind, as the packet encoder writes it.
    void cell(const Variant &v);

    // The packet of every row written; the writer is empty after it.
    std::shared_ptr<DataPacket> finish();

    // Writing into an array of its own: the bytes there so far.
    qsizetype size() const { return m_w->size(); }
    // Takes them; writing goes on into an empty array with room for as many.
    QByteArray take();
    // Room for bytes more before the array grows again.
    void reserve(qsizetype bytes) { m_w->reserve(bytes); }

private:
    const PacketField &next(FieldKind kind)
    {
        Q_ASSERT(m_column < m_fields.size());
        const PacketField &f = m_fields.at(m_column++);
        Q_ASSERT(f.kind == kind);
        Q_UNUSED(kind);
        return f;
    }

    QList<PacketField> m_fields;
    std::shared_ptr<EncodedRows> m_rows; // null when writing into m_out
    QByteArray *m_out = nullptr;
    std::unique_ptr<CborWriter> m_w;
    qsizetype m_column = 0;
};
