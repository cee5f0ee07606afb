/*
 * Appends heads and payloads to a QByteArray that is kept larger than its contents: m_size counts
 * the bytes in use, m_out->size() the room, and m_data caches the array's pointer. Writes go
 * through grow, which calls makeRoom when the room is short, and finish cuts the array back to
 * m_size.
 */
#include "cborwriter.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

CborWriter::CborWriter(QByteArray *out)
    : m_out(out)
    , m_data(out->data())
    , m_size(out->size())
{ }

void CborWriter::makeRoom(qsizetype n)
{
    // With 250 of 256 bytes used and n = 600, this gives 850. The resize may move the array, so
    // m_data is fetched again.
    m_out->resize(std::max({ 2 * m_out->size(), m_size + n, qsizetype(256) }));
    m_data = m_out->data();
}

void CborWriter::finish()
{
    if (m_out->size() != m_size)
        m_out->resize(m_size);
}

void CborWriter::raw(QByteArrayView b)
{
    // b must not point into the output array, which grow may move.
    if (!b.isEmpty())
        std::memcpy(grow(b.size()), b.data(), size_t(b.size()));
}

void CborWriter::longHead(Major major, quint64 value)
{
    const auto type = quint8(major << 5);
    char buf[9];
    qsizetype n = 2;
    // An array head for 500 becomes 0x80 | 25 = 0x99, then 01 f4.
    if (value <= 0xff) {
        buf[0] = char(type | 24);
        buf[1] = char(value);
    } else if (value <= 0xffff) {
        buf[0] = char(type | 25);
        qToBigEndian(quint16(value), buf + 1);
        n = 3;
    } else if (value <= 0xffffffffu) {
        buf[0] = char(type | 26);
        qToBigEndian(quint32(value), buf + 1);
        n = 5;
    } else {
        buf[0] = char(type | 27);
        qToBigEndian(value, buf + 1);
        n = 9;
    }
    std::memcpy(grow(n), buf, size_t(n));
}

namespace {

template<typename Char> bool isAscii(const Char *p, qsizetype n)
{
    for (qsizetype i = 0; i < n; ++i) {
        if (quint32(p[i]) >= 0x80)
            return false;
    }
    return true;
}

} // namespace

void CborWriter::text(QStringView s)
{
    // Most texts are ASCII: their UTF-16 units are their UTF-8 bytes.
    if (!isAscii(s.utf16(), s.size())) {
        utf8(s.toUtf8());
        return;
    }
    // The unit count is the byte count for ASCII only: é is one unit but two UTF-8 bytes.
    head(Text, quint64(s.size()));
    char *out = grow(s.size());
    for (qsizetype i = 0; i < s.size(); ++i)
        out[i] = char(s.utf16()[i]);
}

void CborWriter::text(QLatin1StringView s)
{
    if (isAscii(reinterpret_cast<const uchar *>(s.data()), s.size()))
        utf8(QByteArrayView(s.data(), s.size()));
    else
        utf8(QString(s).toUtf8());
}
