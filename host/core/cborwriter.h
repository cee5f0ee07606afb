#pragma once

#include "hostcore_global.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QLatin1StringView>
#include <QStringView>
#include <QtEndian>

#include <bit>

// CBOR items appended straight to a byte array: each head in its shortest
// form, floating point always as a double, containers of declared length.
// It keeps no count of what a container holds: the caller writes exactly the
// items it declared. The array holds spare room while it writes and has its
// exact size again after finish() or the writer's end.
class HOSTCORE_EXPORT CborWriter
{
public:
    explicit CborWriter(QByteArray *out);
    ~CborWriter() { finish(); }
    CborWriter(const CborWriter &) = delete;
    CborWriter &operator=(const CborWriter &) = delete;

    void finish();
    // Room for n more bytes before the array grows again.
    void reserve(qsizetype n)
    {
        if (m_out->size() - m_size < n)
            makeRoom(n);
    }
    // Bytes written, including what the array held before.
    qsizetype size() const { return m_size; }

    void startArray(quint64 count) { head(Array, count); }
    void startMap(quint64 count) { head(Map, count); }
    void null() { *grow(1) = char(0xf6); }
    void boolean(bool b) { *grow(1) = char(b ? 0xf5 : 0xf4); }
    void integer(qint64 v)
    {
        // -1 - v cannot overflow for any negative v.
        v < 0 ? head(Negative, quint64(-1 - v)) : head(Unsigned, quint64(v));
    }
    void floating(double d)
    {
        char *at = grow(9);
        at[0] = char(0xfb);
        qToBigEndian(std::bit_cast<quint64>(d), at + 1);
    }
    void tag(quint64 t) { head(Tag, t); }
    void text(QStringView s);
    void text(QLatin1StringView s);
    // Bytes that are valid UTF-8 already.
    void utf8(QByteArrayView s)
    {
        head(Text, quint64(s.size()));
        raw(s);
    }
    void bytes(QByteArrayView b)
    {
        head(Bytes, quint64(b.size()));
        raw(b);
    }
    // Items encoded elsewhere, as they are.
    void raw(QByteArrayView b);

private:
    enum Major : quint8 { Unsigned, Negative, Bytes, Text, Array, Map, Tag };
    // Inline for the one-byte heads most cells have.
    void head(Major major, quint64 value)
    {
        if (value < 24)
            *grow(1) = char(quint8(major << 5) | quint8(value));
        else
            longHead(major, value);
    }
    void longHead(Major major, quint64 value);
    // Room for n more bytes at the end, growing the array geometrically.
    // QByteArray's own append goes through its general insert, which cost
    // more than the cells it wrote.
    char *grow(qsizetype n)
    {
        if (m_out->size() - m_size < n)
            makeRoom(n);
        char *at = m_data + m_size;
        m_size += n;
        return at;
    }
    void makeRoom(qsizetype n);

    QByteArray *m_out;
    char *m_data = nullptr;
    qsizetype m_size = 0;
};
