/*
 * Tests the CBOR codec against Qt's own CBOR classes in both directions: Qt reads the bytes the
 * codec writes, and the codec decodes bytes built with Qt or by hand. In the walk namespace two
 * parallel walkers turn an input into a text trace, one through Qt's stream reader and one through
 * the codec's pull reader, so a string comparison shows where the two part. Packets are also
 * written row by row, decoded by column and fed in pieces, and each of these paths is held to the
 * result of the plain one. The refusal cases compare message text, so a reworded error has to be
 * changed here too.
 */
#include "cbor.h"
#include "cborfeed.h"
#include "cborpull.h"
#include "datapacket.h"
#include "errors.h"
#include "formats.h"
#include "packetrowwriter.h"
#include "resultenvelope.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborStreamReader>
#include <QCborStreamWriter>
#include <QCborValue>
#include <QFloat16>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QTest>

#include <functional>

using namespace Qt::StringLiterals;

// Packets and hand-made CBOR are built with Qt's own CBOR classes, an encoder
// independent of the one under test.
Q_DECLARE_METATYPE(CborLimits)

static QCborMap field(const char *name, const char *type, int size = 0)
{
    // The size is written for types that have none as well, as 0. A string field left at 0 is
    // itself a refused input, see "string without size".
    return QCborMap { { QStringLiteral("name"), QString::fromUtf8(name) },
                      { QStringLiteral("type"), QString::fromLatin1(type) },
                      { QStringLiteral("size"), size } };
}

// QCborMap keeps insertion order, so "fields" reaches the decoder ahead of "rows". Cases that need
// the reverse order build their bytes by hand.
static QByteArray packetBytes(const QCborArray &fields, const QCborArray &rows)
{
    return QCborValue(
               QCborMap { { QStringLiteral("fields"), fields }, { QStringLiteral("rows"), rows } })
        .toCbor();
}

// One QCborArray in braces would be copied, not wrapped: rows go through here.
static QCborArray rowsOf(std::initializer_list<QCborValue> rows)
{
    QCborArray a;
    for (const QCborValue &r : rows)
        a.append(r);
    return a;
}

// The message of a refused input; empty when it is accepted.
static QString refusal(const QByteArray &bytes, const CborLimits &limits)
{
    // Only ECborError becomes a message; another exception type passes through to the test. An
    // error with an empty message would look the same as accepted input.
    try {
        Cbor::decode(bytes, limits);
    } catch (const ECborError &e) {
        return e.Message();
    }
    return QString();
}

// One item (and what it holds) as a line of text per item, read by Qt's
// stream reader and by the codec's own reader: the two must agree on every
// value and on whether the input is valid. Texts are checked chunk by chunk,
// as the stream reader does.
namespace walk {

// Bounds the recursion of both walkers, so that random input cannot nest without end. The
// outermost item is at depth 0, and tags use up a level just as containers do. Both must share the
// value, or a deep input would be "invalid" in one trace only.
constexpr int maxDepth = 40;

// Seventeen significant digits tell any two different doubles apart, so equal text means equal
// value. Every NaN gives the same text, whatever its sign or payload.
QString number(double d)
{
    return std::isnan(d) ? u"nan"_s : QString::number(d, 'g', 17);
}

bool validUtf8(QByteArrayView chunk)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    (void)decoder.decode(chunk);
    return !decoder.hasError();
}

// Writes an item's line before moving on, then recurses into what it holds, so the trace is in
// document order. False means the input was refused or is too deep; the lines already written stay
// in out.
bool qt(QCborStreamReader &r, const QByteArray &bytes, QStringList &out, int depth)
{
    if (r.lastError() != QCborError::NoError || depth > maxDepth)
        return false;
    // Simple values to the stream reader, too.
    if (r.isBool() || r.isNull() || r.isUndefined()) {
        // Qt's type() reports these as SimpleType, so they are taken out before the switch.
        // Otherwise true would be traced as "simple 21" here and as "true" by the other walker.
        out << (r.isBool() ? (r.toBool() ? u"true"_s : u"false"_s)
                           : (r.isNull() ? u"null"_s : u"undefined"_s));
        return r.next();
    }
    switch (r.type()) {
    case QCborStreamReader::UnsignedInteger:
        out << u"u %1"_s.arg(r.toUnsignedInteger());
        return r.next();
    case QCborStreamReader::NegativeInteger:
        // The enum holds the magnitude, with -2^64 wrapping to 0: byte 20 (the value -1) gives "n
        // 1", and 3b followed by eight ff bytes gives "n 0".
        out << u"n %1"_s.arg(quint64(r.toNegativeInteger()));
        return r.next();
    case QCborStreamReader::ByteArray:
    case QCborStreamReader::String: {
        const bool text = r.isString();
        QByteArray all;
        // One pass per chunk. A string of known length is a single chunk; an indefinite one gives
        // as many as it has, then EndOfString.
        for (;;) {
            // The size comes from the chunk's head, which may declare far more than is there, up
            // to 2^63 - 1 in "string longer than the input".
            const qsizetype n = r.currentStringChunkSize();
            // A length beyond the input cannot be read: no buffer for it.
            if (n > bytes.size())
                return false;
            // The size is -1 on an error, which must not reach the QByteArray constructor. With an
            // empty buffer the status of readStringChunk decides what happens next.
            QByteArray chunk(std::max<qsizetype>(n, 0), Qt::Uninitialized);
            const auto c = r.readStringChunk(chunk.data(), chunk.size());
            if (c.status == QCborStreamReader::EndOfString)
                break;
            if (c.status == QCborStreamReader::Error)
                return false;
            chunk.truncate(c.data);
            if (text && !validUtf8(chunk))
                return false;
            all += chunk;
        }
        // Hex keeps line breaks and control characters out of the trace, which has one line per
        // item. Chunk borders are not shown: 7f 61 61 61 62 ff gives "t 6162", the same as 62 61
        // 62.
        out << (text ? u"t "_s : u"b "_s) + QString::fromLatin1(all.toHex());
        // Reading up to EndOfString has already moved the reader past the string. A next() here
        // would skip the item that follows.
        return r.lastError() == QCborError::NoError;
    }
    case QCborStreamReader::Array:
    case QCborStreamReader::Map: {
        // The count stands in the trace so that the readers must agree on it too: 82 gives "[2",
        // a2 gives "{2" for two pairs, and the indefinite 9f gives "[*".
        out << (r.isArray() ? u"["_s : u"{"_s)
                + (r.isLengthKnown() ? QString::number(r.length()) : u"*"_s);
        if (!r.enterContainer())
            return false;
        // Keys and values of a map come as separate items, so a map of two pairs makes four nested
        // calls.
        while (r.lastError() == QCborError::NoError && r.hasNext()) {
            if (!qt(r, bytes, out, depth + 1))
                return false;
        }
        if (r.lastError() != QCborError::NoError)
            return false;
        // Marks where the container closes. Without it [[1], 2] and [[1, 2]] would differ only in
        // their counts, and indefinite ones hardly at all.
        out << u"end"_s;
        return r.leaveContainer();
    }
    case QCborStreamReader::Tag:
        out << u"tag %1"_s.arg(quint64(r.toTag()));
        // A tag is only the head of the item after it, so both are read as one. The extra depth
        // also stops a long chain of tags.
        return r.next() && qt(r, bytes, out, depth + 1);
    case QCborStreamReader::SimpleType:
        out << u"simple %1"_s.arg(int(r.toSimpleType()));
        return r.next();
    case QCborStreamReader::Float16:
        // Widening to double is exact, so the trace does not depend on the width: f93e00 and
        // fa3fc00000 both give "f 1.5".
        out << u"f "_s + number(double(float(r.toFloat16())));
        return r.next();
    case QCborStreamReader::Float:
        out << u"f "_s + number(double(r.toFloat()));
        return r.next();
    case QCborStreamReader::Double:
        out << u"f "_s + number(r.toDouble());
        return r.next();
    default:
        break;
    }
    return false;
}

// The counterpart of qt() for the codec's reader. It must write the same lines at the same points,
// including those ahead of a refusal, so a change to one walker's format belongs in both.
bool ours(CborCodec::CborPullReader &r, QStringList &out, int depth)
{
    using R = CborCodec::CborPullReader;
    if (r.lastError() != QCborError::NoError || depth > maxDepth)
        return false;
    switch (r.type()) {
    case R::UnsignedInteger:
        out << u"u %1"_s.arg(r.toUnsignedInteger());
        return r.next();
    case R::NegativeInteger:
        // For the traces to agree, this reader has to follow Qt's convention of magnitudes, with 0
        // for -2^64.
        out << u"n %1"_s.arg(r.toNegativeInteger());
        return r.next();
    case R::ByteString:
    case R::TextString: {
        const bool text = r.isString();
        QByteArray all;
        for (;;) {
            // The chunk arrives with its data, so unlike in qt() no buffer has to be sized from a
            // declared length.
            const R::Chunk c = r.readStringChunk();
            if (c.status == R::EndOfString)
                break;
            if (c.status == R::Error)
                return false;
            if (text && !validUtf8(c.data))
                return false;
            all += c.data;
        }
        out << (text ? u"t "_s : u"b "_s) + QString::fromLatin1(all.toHex());
        return r.lastError() == QCborError::NoError;
    }
    case R::Array:
    case R::Map: {
        out << (r.isArray() ? u"["_s : u"{"_s)
                + (r.isLengthKnown() ? QString::number(r.length()) : u"*"_s);
        if (!r.enterContainer())
            return false;
        // An error between two items is caught either on entry to the nested call or by the check
        // after the loop, whichever way hasNext answers then.
        while (r.hasNext()) {
            if (!ours(r, out, depth + 1))
                return false;
        }
        if (r.lastError() != QCborError::NoError)
            return false;
        out << u"end"_s;
        return r.leaveContainer();
    }
    case R::Tag:
        out << u"tag %1"_s.arg(r.toTag());
        return r.next() && ours(r, out, depth + 1);
    case R::SimpleType:
        out << u"simple %1"_s.arg(int(r.toSimpleType()));
        return r.next();
    case R::Float16:
    case R::Float:
    case R::Double:
        // One accessor serves the three widths and gives a double, which matches the widening done
        // in qt().
        out << u"f "_s + number(r.toFloating());
        return r.next();
    // This reader has types of its own for the two booleans, null and undefined, so no test ahead
    // of the switch is needed.
    case R::False:
    case R::True:
        out << (r.toBool() ? u"true"_s : u"false"_s);
        return r.next();
    case R::Null:
        out << u"null"_s;
        return r.next();
    case R::Undefined:
        out << u"undefined"_s;
        return r.next();
    case R::Invalid:
        break;
    }
    return false;
}

// The trace of the input's first item, "invalid" at its end when either
// reader refuses it.
QString trace(const QByteArray &bytes, bool qtReader)
{
    QStringList out;
    bool ok = false;
    if (qtReader) {
        QCborStreamReader r(bytes);
        ok = qt(r, bytes, out, 0);
    } else {
        CborCodec::CborPullReader r(bytes);
        ok = ours(r, out, 0);
    }
    // The items seen before the refusal remain in front of the word, so the readers must agree on
    // how far they got and not just on the refusal.
    if (!ok)
        out << u"invalid"_s;
    return out.join(u'\n');
}

} // namespace walk

// CD takes two characters at most, so "ab" fits and "abc" is refused. The expected messages in
// malformed_data name these fields and their number.
static const QCborArray twoFields { field("CD", "string", 2), field("VR", "float") };

// Qt Test runs these private slots in the order declared. Before a test it calls the slot of the
// same name ending in _data, whose rows the test then fetches by column name.
class tst_Cbor : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void scalarRoundTrip_data();
    void scalarRoundTrip();
    void dateTimeIsTaggedSeconds_data();
    void dateTimeIsTaggedSeconds();
    void packetRoundTrip();
    void packetFromOtherEncoder();
    void packetWrittenByRow();
    void writtenTextCut_data();
    void writtenTextCut();
    void deltaRoundTrip();
    void packetByColumn_data();
    void packetByColumn();
    void malformed_data();
    void malformed();
    void limits_data();
    void limits();
    void pullReaderAsStreamReader_data();
    void pullReaderAsStreamReader();
    void pullReaderOnMutations();
    void answerFeed_data();
    void answerFeed();
};

void tst_Cbor::pullReaderAsStreamReader_data()
{
    const auto hex = [](const char *h) { return QByteArray::fromHex(h); };
    QTest::addColumn<QByteArray>("bytes");
    // Covers heads with 0, 1, 2, 4 and 8 bytes of argument: 0, 23, 24, 256, 65535, 65536 and 2^64
    // - 1. The last ff closes the array.
    QTest::newRow("integers of every width")
        << hex("9f0017181819010019ffff1a000100001bffffffffffffffffff");
    // The values are -1, -60, -(2^64 - 1) and -2^64. The last two lie beyond a signed 64-bit
    // integer, and the very last one is where the magnitude wraps to 0.
    QTest::newRow("negative integers") << hex("8420383b3bfffffffffffffffe3bffffffffffffffff");
    // The value 1.5 as a half, a single and a double, which must give three equal lines.
    QTest::newRow("floats of three widths") << hex("83f93e00fa3fc00000fb3ff8000000000000");
    // Infinity, minus infinity, NaN and the smallest subnormal half, 2^-24.
    QTest::newRow("half float specials") << hex("84f97c00f9fc00f97e00f90001");
    // False, true, null, undefined, simple 16 within the head byte and simple 32 in a byte of its
    // own.
    QTest::newRow("simple values") << hex("86f4f5f6f7f0f820");
    // CBOR reserves the two-byte form for simple values from 32 on, so 24 written this way is not
    // well-formed.
    QTest::newRow("one-byte simple below 32") << hex("f818");
    QTest::newRow("chunked text and bytes") << hex("827f616161626263ff5f41014102ff");
    // The chunks of a text string must be text themselves; here a byte string stands inside one.
    QTest::newRow("chunk of another kind") << hex("7f4161ff");
    // A chunk must have a definite length, so an indefinite text inside another is not allowed.
    QTest::newRow("nested indefinite chunk") << hex("7f7f6161ffff");
    QTest::newRow("invalid utf-8") << hex("62c328");
    // Empty text, empty bytes and an indefinite text without a single chunk.
    QTest::newRow("empty strings") << hex("8360407fff");
    QTest::newRow("maps") << hex("a26161016162bf616382f6f5ff");
    QTest::newRow("tags") << hex("c1fb41d4f8c2c0000000c0c16161");
    QTest::newRow("truncated in a head") << hex("19ff");
    QTest::newRow("truncated in a string") << hex("6461");
    QTest::newRow("truncated in an array") << hex("830102");
    QTest::newRow("truncated in an indefinite array") << hex("9f01");
    // The low five bits are 28, a value CBOR reserves. In the next rows they are 31, the mark of
    // indefinite length, which an integer or a tag cannot have.
    QTest::newRow("reserved additional information") << hex("1c");
    QTest::newRow("indefinite integer") << hex("1f");
    QTest::newRow("indefinite tag") << hex("df01");
    QTest::newRow("stray break") << hex("ff");
    QTest::newRow("break in a definite array") << hex("8201ff");
    QTest::newRow("break inside a map's pair") << hex("bf61ff");
    // Declares 2^63 - 1 bytes and holds one. A reader that adds the length to its position could
    // overflow here.
    QTest::newRow("string longer than the input") << hex("7b7fffffffffffffff41");
    QTest::newRow("array of 2^64 - 1 items") << hex("9bffffffffffffffff");
    QTest::newRow("packet") << Cbor::encode(Variant(
        VariantMap { { u"ok"_s, true },
                     { u"data"_s, VariantArray { u"Análise"_s, 1.5, qint64(-7), Variant() } } }));
}

void tst_Cbor::pullReaderAsStreamReader()
{
    QFETCH(QByteArray, bytes);
    QCOMPARE(walk::trace(bytes, false), walk::trace(bytes, true));
}

// Every byte changed, cut or dropped at random in real documents: the two
// readers see the same items and refuse the same inputs.
void tst_Cbor::pullReaderOnMutations()
{
    auto p = std::make_shared<DataPacket>();
    p->fields = { { u"CD"_s, FieldKind::String, 12 },
                  { u"VR"_s, FieldKind::Float, 0 },
                  { u"DT"_s, FieldKind::DateTime, 0 },
                  { u"B"_s, FieldKind::Blob, 0 } };
    // The first row has a value in every column, with accents, a character outside the BMP and a
    // NUL byte. The second has nulls and an empty blob, so that mutations strike both forms.
    p->rows.push_back({ Variant(u"çãõ😀"_s), Variant(1.25), Variant::fromDateTime(45000.5),
                        Variant(QByteArray("\x00\xff", 2)) });
    p->rows.push_back({ Variant(), Variant(-1e300), Variant(), Variant(QByteArray()) });
    const QList<QByteArray> seeds {
        Cbor::encode(Variant(VariantMap {
            { u"ok"_s, true }, { u"data"_s, Variant(std::shared_ptr<const DataPacket>(p)) } })),
        QByteArray::fromHex("9f7f616161626263ff5f41014102ffbf6161f93e00ffc11a5f5e1000f818ff"),
    };
    // A fixed seed draws the same mutations on every run, so a failure comes back when the test is
    // repeated.
    QRandomGenerator random(20270101);
    for (const QByteArray &seed : seeds) {
        for (int i = 0; i < 4000; ++i) {
            QByteArray b = seed;
            // The position is within 0 to size - 1, so the byte changed or dropped exists.
            // Truncating at 0 also tries the empty input.
            const qsizetype at = random.bounded(b.size());
            switch (random.bounded(3)) {
            case 0:
                // The new byte may equal the old one. The document is then unchanged, and the
                // readers still have to agree on it.
                b[at] = char(random.bounded(256));
                break;
            case 1:
                b.truncate(at);
                break;
            default:
                b.remove(at, 1);
                break;
            }
            const QString ours = walk::trace(b, false);
            const QString qt = walk::trace(b, true);
            // The message carries the whole input in hex, so a failing case can be copied into
            // pullReaderAsStreamReader_data as a row of its own.
            if (ours != qt)
                QFAIL(qPrintable(u"input %1:\nours:\n%2\nQt:\n%3"_s.arg(
                    QString::fromLatin1(b.toHex()), ours, qt)));
        }
    }
}

void tst_Cbor::scalarRoundTrip_data()
{
    QTest::addColumn<Variant>("value");
    QTest::newRow("null") << Variant();
    QTest::newRow("false") << Variant(false);
    // The two ends of the signed 64-bit range. CBOR stores -2^63 as the argument 2^63 - 1, so
    // neither end may be lost to a range check that is off by one.
    QTest::newRow("integer min") << Variant(std::numeric_limits<qint64>::min());
    QTest::newRow("integer max") << Variant(std::numeric_limits<qint64>::max());
    // The sum is 0.30000000000000004, which would come back changed if it passed through a shorter
    // form.
    QTest::newRow("float") << Variant(0.1 + 0.2);
    QTest::newRow("text") << Variant("Análise Crítica");
    // An empty text has to come back as text, not as null; the type comparison in scalarRoundTrip
    // holds it to that.
    QTest::newRow("empty text") << Variant("");
    // The length is given because the first byte is NUL, which would otherwise end the literal at
    // once.
    QTest::newRow("bytes") << Variant(QByteArray("\x00\xff{\\rtf1}", 9));
    QTest::newRow("nested") << Variant(
        VariantArray { 1, VariantArray { "a", Variant() },
                       VariantMap { { u"ok"_s, false }, { u"error"_s, u"Falhou"_s } } });
    QTest::newRow("empty array") << Variant(VariantArray {});
}

void tst_Cbor::scalarRoundTrip()
{
    QFETCH(Variant, value);
    const Variant back = Cbor::decode(Cbor::encode(value));
    // The kind is compared by itself, so a value that comes back as another kind fails even where
    // the two would compare equal.
    QCOMPARE(back.type(), value.type());
    QVERIFY(back == value);
}

void tst_Cbor::dateTimeIsTaggedSeconds_data()
{
    QTest::addColumn<QDateTime>("when");
    QTest::newRow("milliseconds") << QDateTime(QDate(2026, 12, 18), QTime(13, 45, 10, 123));
    // Zero in the encoded seconds, while the OLE day number is 25569.
    QTest::newRow("unix epoch") << QDateTime(QDate(1970, 1, 1), QTime(0, 0));
    // OLE day 0 is 1899-12-30, and before it the day is negative while the time still counts
    // forward: 6:00 on the 29th is -1.25, not -0.75.
    QTest::newRow("before the OLE epoch") << QDateTime(QDate(1899, 12, 29), QTime(6, 0));
    // The first year accepted; the refusal message in malformed_data gives the range as 100 to
    // 9999.
    QTest::newRow("year 100") << QDateTime(QDate(100, 1, 1), QTime(0, 0));
}

void tst_Cbor::dateTimeIsTaggedSeconds()
{
    QFETCH(QDateTime, when);
    const double ole = DateTimeToOle(when);
    const QByteArray bytes = Cbor::encode(Variant::fromDateTime(ole));
    QCborStreamReader raw(bytes);
    QVERIFY(raw.isTag());
    QCOMPARE(raw.toTag(), QCborTag(QCborKnownTags::UnixTime_t));
    QVERIFY(raw.next());
    QVERIFY(raw.isDouble());
    // The wall-clock time is taken as if it were UTC, so the expected seconds do not shift with
    // the time zone of the machine: midnight on 1970-01-01 must give 0 everywhere.
    const QDateTime utc(when.date(), when.time(), Qt::UTC);
    QCOMPARE(raw.toDouble(), double(utc.toMSecsSinceEpoch()) / 1000.0);
    // Its own encoder's integer seconds are read too.
    QByteArray integerSeconds;
    QCborStreamWriter w(&integerSeconds);
    w.append(QCborKnownTags::UnixTime_t);
    w.append(qint64(utc.toSecsSinceEpoch()));
    const Variant fromInteger = Cbor::decode(integerSeconds);
    // Whole seconds carry no fraction, so the expected time is built without milliseconds:
    // 13:45:10.123 is compared as 13:45:10.
    QCOMPARE(OleToDateTime(fromInteger.toDateTime()).toSecsSinceEpoch(),
             QDateTime(when.date(),
                       QTime(when.time().hour(), when.time().minute(), when.time().second()))
                 .toSecsSinceEpoch());
    const Variant back = Cbor::decode(bytes);
    QCOMPARE(back.type(), Variant::Type::DateTime);
    QCOMPARE(OleToDateTime(back.toDateTime()), when);
}

void tst_Cbor::packetRoundTrip()
{
    // One field of each kind. The rows below hold ordinary values, then only nulls, then accents,
    // negative numbers, a date before the OLE epoch and an empty blob.
    auto p = std::make_shared<DataPacket>();
    p->fields = { { u"CDPROJETO"_s, FieldKind::String, 10 }, { u"PERCUSTO"_s, FieldKind::Float, 0 },
                  { u"QT"_s, FieldKind::Integer, 0 },        { u"ATIVO"_s, FieldKind::Boolean, 0 },
                  { u"DTINI"_s, FieldKind::DateTime, 0 },    { u"NOTA"_s, FieldKind::Blob, 0 } };
    p->rows.push_back({ Variant("P-001"), Variant(130.0), Variant(qint64(3)), Variant(true),
                        Variant::fromDateTime(45000.75), Variant(QByteArray("{\\rtf1 a}")) });
    p->rows.push_back({ Variant(), Variant(), Variant(), Variant(), Variant(), Variant() });
    p->rows.push_back({ Variant("çãõ😀 dez"), Variant(-0.5), Variant(qint64(-1)), Variant(false),
                        Variant::fromDateTime(-1.25), Variant(QByteArray()) });
    const Variant packet { std::shared_ptr<const DataPacket>(p) };
    const Variant back = Cbor::decode(Cbor::encode(packet));
    QVERIFY(back.isPacket());
    QCOMPARE(back.toPacket()->fields, p->fields);
    QVERIFY(back == packet);
    // Dates inside packets stay plain OLE numbers.
    const QCborValue raw = QCborValue::fromCbor(Cbor::encode(packet));
    // Row 0, field 4 is DTINI. Reading it as a bare double shows that no tag was written, unlike
    // the date outside a packet in dateTimeIsTaggedSeconds.
    QCOMPARE(raw[QStringLiteral("rows")][0][4].toDouble(), 45000.75);

    // With no rows to look at, the result must still be recognised as a packet and not as a map.
    const auto empty = std::make_shared<DataPacket>();
    empty->fields = p->fields;
    const Variant emptyBack
        = Cbor::decode(Cbor::encode(Variant(std::shared_ptr<const DataPacket>(empty))));
    QVERIFY(emptyBack.isPacket());
    QCOMPARE(emptyBack.toPacket()->rows.size(), size_t(0));
}

void tst_Cbor::packetFromOtherEncoder()
{
    // Keys in another order, indefinite-length containers, integers in float
    // fields and half floats: all valid CBOR for the same packet.
    QByteArray bytes;
    {
        QCborStreamWriter w(&bytes);
        // No length is given, so the map is indefinite. Its "rows" come before "fields", and the
        // decoder meets the cells before it knows their kinds.
        w.startMap();
        w.append(QLatin1String("rows"));
        w.startArray();
        w.startArray(2);
        w.append(QLatin1String("ab"));
        // An integer in the float field VR; it has to come back as the float 7.0, as checked
        // below.
        w.append(qint64(7));
        w.endArray();
        w.startArray();
        w.append(nullptr);
        w.append(qfloat16(1.5));
        w.endArray();
        w.endArray();
        w.append(QLatin1String("fields"));
        w.startArray(2);
        // Rewrites the maps of twoFields through the stream writer, each with indefinite length.
        // Their values are either text or the integer size, so two branches are enough.
        for (const QCborValue &f : twoFields) {
            w.startMap();
            const QCborMap m = f.toMap();
            for (auto it = m.constBegin(); it != m.constEnd(); ++it) {
                w.append(it.key().toString());
                if (it.value().isString())
                    w.append(it.value().toString());
                else
                    w.append(it.value().toInteger());
            }
            w.endMap();
        }
        w.endArray();
        w.endMap();
    }
    const Variant v = Cbor::decode(bytes);
    QVERIFY(v.isPacket());
    const auto &rows = v.toPacket()->rows;
    QCOMPARE(rows.size(), size_t(2));
    QCOMPARE(rows[0][1].type(), Variant::Type::Float);
    QCOMPARE(rows[0][1].toFloat(), 7.0);
    QVERIFY(rows[1][0].isNull());
    QCOMPARE(rows[1][1].toFloat(), 1.5);

    // A map that merely has a "fields" key is an ordinary map.
    const Variant map
        = Cbor::decode(QCborValue(QCborMap { { QStringLiteral("fields"), 1 } }).toCbor());
    // The same "fields" value beside a "rows" key is refused as a broken packet, see "fields not a
    // list" in malformed_data.
    QCOMPARE(map.type(), Variant::Type::Map);
}

// A server writes large answers cell by cell: the same packet, to the byte,
// as the one built of values, and read back row by row where it is held.
void tst_Cbor::packetWrittenByRow()
{
    auto values = std::make_shared<DataPacket>();
    values->fields
        = { { u"CD"_s, FieldKind::String, 10 },     { u"VR"_s, FieldKind::Float, 0 },
            { u"QT"_s, FieldKind::Integer, 0 },     { u"ATIVO"_s, FieldKind::Boolean, 0 },
            { u"DTINI"_s, FieldKind::DateTime, 0 }, { u"NOTA"_s, FieldKind::Blob, 0 } };
    values->rows.push_back({ Variant("P-001"), Variant(130.0), Variant(qint64(-3)), Variant(true),
                             Variant::fromDateTime(45000.75), Variant(QByteArray("{\\rtf1 a}")) });
    values->rows.push_back({ Variant(), Variant(), Variant(), Variant(), Variant(), Variant() });
    // The float and the integer are too large for 32-bit forms, so the row writer has to pick the
    // same wide encodings as the ordinary encoder.
    values->rows.push_back({ Variant("çãõ😀 dez"), Variant(1e300), Variant(qint64(1) << 40),
                             Variant(false), Variant::fromDateTime(-1.25), Variant(QByteArray()) });

    PacketRowWriter w(values->fields);
    // The order of calls the writer expects: beginRow, one cell for each field in field order,
    // then endRow. The packet is taken with finish after the last row.
    for (const PacketRow &r : values->rows) {
        w.beginRow();
        for (const Variant &cell : r)
            w.cell(cell);
        w.endRow();
    }
    const std::shared_ptr<const DataPacket> written = w.finish();
    // The finished packet leaves rows empty, so code that loops over rows sees nothing. Such
    // packets are read through rowCount() and row(i).
    QVERIFY(written->rows.empty());
    QCOMPARE(written->rowCount(), values->rows.size());
    for (size_t i = 0; i < values->rows.size(); ++i)
        QVERIFY(written->row(i) == values->rows[i]);

    const QByteArray bytes = Cbor::encode(Variant(written));
    QCOMPARE(bytes, Cbor::encode(Variant(std::shared_ptr<const DataPacket>(values))));
    QCborParserError error;
    // Equal bytes alone would not show that the bytes are right, so Qt parses them as well.
    const QCborValue raw = QCborValue::fromCbor(bytes, &error);
    QCOMPARE(error.error, QCborError::NoError);
    QCOMPARE(raw[u"rows"_s][2][0].toString(), u"çãõ😀 dez"_s);

    // The writer starts again empty.
    QCOMPARE(w.finish()->rowCount(), size_t(0));
}

void tst_Cbor::writtenTextCut_data()
{
    QTest::addColumn<QByteArray>("utf8");
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("expected");
    QTest::newRow("fits") << QByteArray("P-001") << 10 << u"P-001"_s;
    QTest::newRow("ASCII over the size") << QByteArray("ABCDEFG") << 4 << u"ABCD"_s;
    // The size counts characters and not bytes: three of them take six bytes in UTF-8.
    QTest::newRow("accents count one each") << u"çãõéí"_s.toUtf8() << 3 << u"çãõ"_s;
    // Each of these is four bytes in UTF-8 and two UTF-16 units but counts once, so size 2 keeps
    // eight bytes.
    QTest::newRow("a surrogate pair counts one") << u"😀😀😀"_s.toUtf8() << 2 << u"😀😀"_s;
    QTest::newRow("three-byte characters") << u"€€€"_s.toUtf8() << 2 << u"€€"_s;
    // The twelfth character is the space after "Implantacao"; the cut keeps it and does not trim.
    QTest::newRow("long ASCII cut") << QByteArray("Implantacao do ERP") << 12 << u"Implantacao "_s;
    QTest::newRow("accent past the first eight bytes")
        << u"Projeto de análise crítica"_s.toUtf8() << 13 << u"Projeto de an"_s;
    // The á is the 14th character and takes bytes 14 and 15. Size 13 stops before it, and size 14
    // in the next row keeps both bytes, 15 in all; a cut by bytes would split it.
    QTest::newRow("accent at the cut")
        << u"Projeto de análise"_s.toUtf8() << 13 << u"Projeto de an"_s;
    QTest::newRow("accent just inside")
        << u"Projeto de análise"_s.toUtf8() << 14 << u"Projeto de aná"_s;
    QTest::newRow("bytes that are not UTF-8 are mended")
        << QByteArray("a\xff") << 5 << u"a\ufffd"_s;
    // As QString reads them, which is what the server sent before it wrote
    // the database's bytes as they are.
    for (const char *bad : { "a\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80" })
        QTest::addRow("not UTF-8: %s", QByteArray(bad).toHex(' ').constData())
            << QByteArray(bad) << 8 << QString::fromUtf8(bad);
}

void tst_Cbor::writtenTextCut()
{
    QFETCH(QByteArray, utf8);
    QFETCH(int, size);
    QFETCH(QString, expected);
    // The same text goes in once as UTF-8 bytes and once as a QString. Both overloads have to cut
    // and mend it alike.
    PacketRowWriter w({ { u"NM"_s, FieldKind::String, size } });
    w.beginRow();
    w.text(QByteArrayView(utf8));
    w.endRow();
    w.beginRow();
    w.text(QString::fromUtf8(utf8));
    w.endRow();
    // The decoder refuses a text longer than its field, so a cut that counted characters
    // differently from the decoder would already fail here.
    const Variant back
        = Cbor::decode(Cbor::encode(Variant(std::shared_ptr<const DataPacket>(w.finish()))));
    QVERIFY(back.isPacket());
    QCOMPARE(back.toPacket()->row(0).at(0).toString(), expected);
    QCOMPARE(back.toPacket()->row(1).at(0).toString(), expected);
}

void tst_Cbor::deltaRoundTrip()
{
    auto d = std::make_shared<DeltaPacket>();
    d->fields
        = { { u"DSSOLUCMONIPROJ"_s, FieldKind::Blob, 0 }, { u"CDFILIAL"_s, FieldKind::String, 4 } };
    // An insert has no old values, a delete has no new ones and a modify has both. The decoder
    // refuses other combinations, see malformed_data.
    d->changes.push_back(
        { DeltaChange::Kind::Insert, {}, { Variant(QByteArray("n")), Variant("0001") } });
    d->changes.push_back({ DeltaChange::Kind::Modify,
                           { Variant(QByteArray("velho")), Variant("0001") },
                           { Variant(QByteArray("novo")), Variant("0001") } });
    d->changes.push_back({ DeltaChange::Kind::Delete, { Variant(), Variant("0002") }, {} });
    const Variant delta { std::shared_ptr<const DeltaPacket>(d) };
    const QByteArray bytes = Cbor::encode(delta);
    const Variant back = Cbor::decode(bytes);
    QCOMPARE(back.type(), Variant::Type::Delta);
    QVERIFY(back == delta);
    const QCborValue raw = QCborValue::fromCbor(bytes);
    QCOMPARE(raw[QStringLiteral("changes")][0][QStringLiteral("kind")].toString(),
             QStringLiteral("insert"));
    // The side a change does not have is written as null and not as an empty list.
    QVERIFY(raw[QStringLiteral("changes")][0][QStringLiteral("old")].isNull());
    QVERIFY(raw[QStringLiteral("changes")][2][QStringLiteral("new")].isNull());
}

void tst_Cbor::packetByColumn_data()
{
    QTest::addColumn<QByteArray>("bytes");
    auto hex = [](const char *h) { return QByteArray::fromHex(h); };
    const QCborArray fields { field("CD", "string", 2), field("VR", "float"),
                              field("DT", "datetime"),  field("QT", "integer"),
                              field("OK", "boolean"),   field("B", "blob") };
    // Has a value, a null and an edge value for each kind. The third row puts the integer 2 in the
    // date column and a negative zero in the float column.
    QTest::newRow("every kind, nulls")
        << packetBytes(fields,
                       rowsOf({ QCborArray { u"ab"_s, 1.5, 45000.25, 7, true, QByteArray("x") },
                                QCborArray { nullptr, nullptr, nullptr, nullptr, nullptr, nullptr },
                                QCborArray { u""_s, -0.0, 2, -9, false, QByteArray() } }));
    // Two characters outside the BMP fill size 2 although they are four UTF-16 units. The other
    // text starts with NUL, so its length is given.
    QTest::newRow("non-BMP and NUL within the size")
        << packetBytes({ field("CD", "string", 2) },
                       rowsOf({ QCborArray { QString::fromUtf16(u"\U0001F600\U0001F601") },
                                QCborArray { QString::fromUtf16(u"\0a", 2) } }));
    // One row of indefinite length: the text "a" and "b" in two chunks, which must join to "ab"
    // and fit size 2, and the bytes 01 and 02 03, which join to three.
    QTest::newRow("chunked text and bytes") << hex("a2666669656c647382")
            + field("CD", "string", 2).toCborValue().toCbor()
            + field("B", "blob").toCborValue().toCbor()
            + hex("64726f7773819f7f61616162ff5f4101420203ffff");
    QTest::newRow("no rows") << packetBytes(fields, {});
}

void tst_Cbor::packetByColumn()
{
    // Rows decoded straight into a store hold what rows of values hold.
    QFETCH(QByteArray, bytes);
    // The only difference between the two decodings is this switch, so a difference in the results
    // comes from the way the rows are stored.
    CborLimits byColumn;
    byColumn.rowsByColumn = true;
    const Variant columns = Cbor::decode(bytes, byColumn);
    const Variant rows = Cbor::decode(bytes);
    QVERIFY(columns.toPacket()->columns);
    QVERIFY(columns.toPacket()->rows.empty());
    QCOMPARE(columns.toPacket()->rowCount(), rows.toPacket()->rows.size());
    QVERIFY(columns == rows);
    // Encoding must not depend on the storage either: both forms give the same bytes.
    QCOMPARE(Cbor::encode(columns), Cbor::encode(rows));
    for (size_t r = 0; r < rows.toPacket()->rows.size(); ++r) {
        const PacketRow expected = rows.toPacket()->rows[r];
        const PacketRow got = columns.toPacket()->row(r);
        // Kinds are compared cell by cell, so a null or a date that comes out of the store as
        // another kind is noticed.
        for (size_t c = 0; c < expected.size(); ++c)
            QCOMPARE(got[c].type(), expected[c].type());
    }
}

void tst_Cbor::malformed_data()
{
    // The expected text is a part of the message, without the position in front of it.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");
    auto hex = [](const char *h) { return QByteArray::fromHex(h); };
    QTest::newRow("empty") << QByteArray() << "nenhum dado recebido";
    QTest::newRow("array cut short") << hex("8201") << "os dados terminam no meio de um valor";
    QTest::newRow("trailing bytes") << hex("0102") << "há bytes a mais depois do valor";
    // Declares 4294967295 items, which is over the container limit, so the limit is reported
    // before the missing data is.
    QTest::newRow("array of 2^32 items")
        << hex("9b00000000ffffffff") << "coleção com mais de 20000000 itens";
    // 1048576 items are within the limit of 20000000, but an item takes at least one byte and none
    // follow, so the declared count is refused.
    QTest::newRow("array longer than the input")
        << hex("9a00100000") << "coleção declara 1048576 itens, mais do que os dados contêm";
    QTest::newRow("map longer than the input") << hex("b9ffff") << "mais do que os dados contêm";
    // 2147483647 bytes are over the text limit. The 65536 bytes of the next row are within it, so
    // that one is refused for missing data instead.
    QTest::newRow("text of 2 GB") << hex("7a7fffffff41")
                                  << "texto ou binário com mais de 67108864 bytes";
    QTest::newRow("text longer than the input")
        << hex("7a0001000041") << "os dados terminam no meio de um valor";
    QTest::newRow("bytes longer than the input")
        << hex("5a0001000041") << "os dados terminam no meio de um valor";
    QTest::newRow("invalid utf-8") << hex("62c328") << "texto com codificação UTF-8 inválida";
    // Forty arrays, each holding the next, against the default limit of 32 levels.
    QTest::newRow("too deep") << QByteArray(40, '\x81') + hex("00")
                              << "aninhamento maior que 32 níveis";
    QTest::newRow("undefined") << hex("f7") << "valor indefinido não suportado";
    QTest::newRow("simple value") << hex("f0") << "valor simples 16 não suportado";
    QTest::newRow("unknown tag") << hex("c06161") << "marca CBOR 0 não suportada";
    QTest::newRow("date of text") << hex("c16161") << "data sem número de segundos";
    // The tagged number is infinity, which no range check may let through.
    QTest::newRow("date out of range")
        << hex("c1fb7ff0000000000000") << "data fora do intervalo dos anos 100 a 9999";
    QTest::newRow("key not text") << hex("a10102") << "chave de mapa que não é texto";
    QTest::newRow("repeated key") << hex("a2616101616102") << "chave 'a' repetida";
    // Valid CBOR, but 2^64 - 1 does not fit the signed 64-bit integer of a Variant. The next row
    // is the same on the negative side.
    QTest::newRow("unsigned beyond int64") << hex("1bffffffffffffffff") << "inteiro grande demais";
    QTest::newRow("negative beyond int64")
        << hex("3bffffffffffffffff") << "inteiro negativo grande demais";
    QTest::newRow("stray break") << hex("ff") << "marca de fim inesperada";
    QTest::newRow("break in definite array") << hex("8201ff") << "marca de fim inesperada";

    // Rows are numbered from 1 in the messages, and so are fields and changes.
    QTest::newRow("row of the wrong width")
        << packetBytes(twoFields, rowsOf({ QCborArray { u"ab"_s } }))
        << "a linha 1 tem 1 valores, o pacote tem 2 campos";
    // The row has indefinite length, so its width is unknown until read. The second value is
    // already one too many for the single field, and the message gives the field count only.
    QTest::newRow("row too wide, indefinite")
        << hex("a2666669656c647381a3646e616d656143647479706565666c6f61746473697a6500")
            + hex("64726f77739f9f0102ffff")
        << "a linha 1 tem mais valores que os 1 campos";
    QTest::newRow("text in a float field")
        << packetBytes(twoFields, rowsOf({ QCborArray { u"ab"_s, u"1,5"_s } }))
        << "linha 1, campo VR: valor que não é do tipo float";
    QTest::newRow("text over its size")
        << packetBytes(twoFields, rowsOf({ QCborArray { u"abc"_s, 1.0 } }))
        << "linha 1, campo CD: texto maior que 2 caracteres";
    QTest::newRow("invalid utf-8 in a cell") << hex("a2666669656c647381")
            + field("CD", "string", 2).toCborValue().toCbor()
            + hex("64726f7773818162c328") << "texto com codificação UTF-8 inválida";
    // The chunks are "ab" and "c". The first alone fits size 2, so the characters have to be
    // counted across chunks.
    QTest::newRow("chunked text over its size")
        << hex("a2666669656c647381") + field("CD", "string", 2).toCborValue().toCbor()
            + hex("64726f777381817f6261626163ff")
        << "linha 1, campo CD: texto maior que 2 caracteres";
    QTest::newRow("row that is no list")
        << packetBytes(twoFields, { 5 }) << "a linha 1 não é uma lista";
    // The row [1] arrives before the two fields do, so its width can only be checked afterwards.
    // The message must be the same as with the fields first.
    QTest::newRow("rows first, wrong width") << hex("a264726f77738181") + hex("01")
            + hex("666669656c647382") + field("CD", "string", 2).toCborValue().toCbor()
            + field("VR", "float").toCborValue().toCbor()
                                             << "a linha 1 tem 1 valores, o pacote tem 2 campos";
    QTest::newRow("unknown field type")
        << packetBytes({ field("X", "money") }, {}) << "campo X de tipo desconhecido";
    // Other kinds use size 0, but a string field needs a real one.
    QTest::newRow("string without size")
        << packetBytes({ field("X", "string") }, {}) << "campo X com tamanho 0 inválido";
    QTest::newRow("field without name")
        << packetBytes({ field("", "float") }, {}) << "o campo 1 não tem nome";
    // Field names are compared without regard to case, and the message names the second of the
    // pair.
    QTest::newRow("field repeated in other case")
        << packetBytes({ field("ab", "float"), field("AB", "float") }, {}) << "campo AB repetido";
    QTest::newRow("fields not a list")
        << QCborValue(QCborMap { { QStringLiteral("fields"), 1 },
                                 { QStringLiteral("rows"), QCborArray() } })
               .toCbor()
        << "\"fields\" do pacote não é uma lista";
    QTest::newRow("extra key in a packet")
        << QCborValue(QCborMap { { QStringLiteral("fields"), twoFields },
                                 { QStringLiteral("rows"), QCborArray() },
                                 { QStringLiteral("x"), 1 } })
               .toCbor()
        << "pacote com a chave inesperada 'x'";
    QTest::newRow("date out of range in a packet")
        << packetBytes({ field("DT", "datetime") }, rowsOf({ QCborArray { 1e9 } }))
        << "linha 1, campo DT: data fora do intervalo dos anos 100 a 9999";
    // Dates in a packet are plain OLE numbers, so the tagged form used outside packets is refused
    // in a cell.
    QTest::newRow("tagged date in a packet")
        << packetBytes({ field("DT", "datetime") },
                       rowsOf({ QCborArray {
                           QCborValue(QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC)) } }))
        << "linha 1, campo DT: valor que não é do tipo datetime";

    const QCborArray blob { field("B", "blob") };
    // Wraps one change into a delta with a single blob field, so each case below differs only in
    // its change.
    auto delta = [&](const QCborMap &change) {
        return QCborValue(QCborMap { { QStringLiteral("fields"), blob },
                                     { QStringLiteral("changes"), QCborArray { change } } })
            .toCbor();
    };
    QTest::newRow("insert with old values")
        << delta({ { QStringLiteral("kind"), QStringLiteral("insert") },
                   { QStringLiteral("old"), QCborArray { QByteArray("a") } },
                   { QStringLiteral("new"), QCborArray { QByteArray("a") } } })
        << "alteração 1: \"old\" e \"new\" não combinam com o tipo";
    // The "new" key is left out altogether, which is treated as a side without values.
    QTest::newRow("modify without new")
        << delta({ { QStringLiteral("kind"), QStringLiteral("modify") },
                   { QStringLiteral("old"), QCborArray { QByteArray("a") } } })
        << "alteração 1: \"old\" e \"new\" não combinam com o tipo";
    // Neither side is given, yet the unknown kind is what must be reported.
    QTest::newRow("unknown change kind")
        << delta({ { QStringLiteral("kind"), QStringLiteral("update") } })
        << "alteração 1 de tipo 'update' desconhecido";
    QTest::newRow("change without kind")
        << delta({ { QStringLiteral("new"), QCborArray { QByteArray("a") } } })
        << "alteração 1 sem \"kind\"";
}

void tst_Cbor::malformed()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    // Rows read into values or straight into a store fail alike.
    for (const bool byColumn : { false, true }) {
        CborLimits limits;
        limits.rowsByColumn = byColumn;
        const QString message = refusal(bytes, limits);
        // Comes first so that input wrongly accepted is reported as such and not as a message with
        // missing text.
        QVERIFY2(!message.isEmpty(), "accepted");
        QVERIFY2(message.contains(error), qPrintable(message));
        // Each refusal begins with the position in the input; the number itself is not compared.
        QVERIFY(message.startsWith(QStringLiteral("Dados recebidos inválidos (posição ")));
    }
}

void tst_Cbor::limits_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<CborLimits>("limits");
    QTest::addColumn<QString>("error");
    CborLimits depth;
    depth.maxDepth = 2;
    // Three arrays around the integer 10, one more than the limit allows.
    QTest::newRow("depth") << QByteArray::fromHex("8181810a") << depth
                           << "aninhamento maior que 2 níveis";
    CborLimits items;
    items.maxItems = 5;
    // Seven integers in one array. Only maxItems is lowered, so the total over the whole input is
    // what is exceeded, not the size of one container.
    QTest::newRow("items") << QByteArray::fromHex("8701020304050607") << items << "mais de 5 itens";
    CborLimits container;
    container.maxContainerItems = 3;
    QTest::newRow("definite container")
        << QByteArray::fromHex("8401020304") << container << "coleção com mais de 3 itens";
    // Here the length is not declared, so the limit can only be noticed on the way, at the fourth
    // item.
    QTest::newRow("indefinite container")
        << QByteArray::fromHex("9f01020304ff") << container << "coleção com mais de 3 itens";
    CborLimits text;
    text.maxStringBytes = 4;
    QTest::newRow("text") << QByteArray::fromHex("656162636465") << text << "com mais de 4 bytes";
    // Two chunks of three bytes each. Both are under the limit of four, but the text they make has
    // six.
    QTest::newRow("chunked text") << QByteArray::fromHex("7f6361626363646566ff") << text
                                  << "texto com mais de 4 bytes";
}

void tst_Cbor::limits()
{
    QFETCH(QByteArray, bytes);
    QFETCH(CborLimits, limits);
    QFETCH(QString, error);
    const QString message = refusal(bytes, limits);
    QVERIFY2(!message.isEmpty(), "accepted");
    QVERIFY2(message.contains(error), qPrintable(message));
    // The same input passes with the default limits.
    Cbor::decode(bytes);
}

namespace {

const QList<PacketField> feedFields { { QStringLiteral("CD"), FieldKind::String, 12 },
                                      { QStringLiteral("VR"), FieldKind::Float, 0 },
                                      { QStringLiteral("N"), FieldKind::Integer, 0 } };

// Rows from..until of a streamed answer, as the server writes them.
QByteArray streamedRows(qint64 from, qint64 until)
{
    // Declared before the writer, which is given its address, so it outlives the writer.
    QByteArray out;
    PacketRowWriter w(feedFields, &out);
    for (qint64 i = from; i < until; ++i) {
        w.beginRow();
        w.text(QStringLiteral("çód%1").arg(i));
        // Every seventh row, from row 0 on, has a null here; row 1 has 0.25 and row 2 has 0.5.
        i % 7 ? w.number(double(i) / 4) : w.null();
        w.integer(i);
        w.endRow();
    }
    return w.take();
}

// What decoding gives, in a form to compare: the answer re-encoded, or the
// class of the error (with the server's text for a broken-off answer).
QByteArray outcome(const std::function<Variant()> &decode)
{
    try {
        return "value " + Cbor::encode(decode()).toHex();
    } catch (const EAnswerBrokenOff &e) {
        // Keeps the server's text, which the test compares, so this error has a catch of its own
        // ahead of the general one.
        return "broken off: " + e.Message().toUtf8();
    } catch (const ECborError &) {
        // The message is dropped, so the feed and the whole decoder may describe a malformed input
        // differently as long as both refuse it.
        return "malformed";
    }
}

} // namespace

void tst_Cbor::answerFeed_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("expected"); // "" : the whole decoder's outcome
    // An answer is put together as head, rows and end. The cases below leave out, cut or replace
    // one of these parts.
    const QByteArray head = Envelope::streamHead(feedFields);
    const QByteArray rows = streamedRows(0, 5000); // several of the feed's batches
    const QByteArray end = Envelope::streamEnd();
    auto whole = std::make_shared<DataPacket>();
    whole->fields = feedFields;
    whole->rows = { { Variant("a"), Variant(1.5), Variant(2) } };
    const QByteArray brokenText
        = QStringLiteral("Não foi possível consultar os projetos.").toUtf8();

    QTest::newRow("streamed answer") << head + rows + end << QByteArray();
    QTest::newRow("streamed answer without rows") << head + end << QByteArray();
    QTest::newRow("whole answer") << Cbor::encode(
        Envelope::ok(Variant(std::shared_ptr<const DataPacket>(whole))))
                                  << QByteArray();
    // A failure envelope is well-formed CBOR, so its outcome is a decoded value and not an error.
    QTest::newRow("failure envelope")
        << Cbor::encode(Envelope::failure(QStringLiteral("Sem acesso."))) << QByteArray();
    QTest::newRow("broken off after rows")
        << head + rows + Envelope::brokenOff(QString::fromUtf8(brokenText))
        << "broken off: " + brokenText;
    // The three bytes removed belong to the last row, after thousands of good ones, so the feed
    // must still refuse an answer whose earlier rows it has already taken in.
    QTest::newRow("cut in a row") << head + rows.first(rows.size() - 3) << QByteArray("malformed");
    QTest::newRow("cut after the rows") << head + rows << QByteArray("malformed");
    QTest::newRow("bytes after the end") << head + rows + end + '\x01' << QByteArray("malformed");
    // The row is "a", "a", 1: it has the right width, but text stands in the float field VR.
    QTest::newRow("wrong kind in a row")
        << head + rows + QByteArray::fromHex("83 61 61 61 61 01") + end << QByteArray("malformed");
    QByteArray badField = head;
    // The replacement has the same length, so the text's head stays true and only the type name is
    // wrong.
    badField.replace("string", "strinx");
    QTest::newRow("unknown field type") << badField + rows + end << QByteArray();
}

// Fed in pieces of any size, the feed gives what the whole decoder gives.
void tst_Cbor::answerFeed()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, expected);
    CborLimits limits;
    limits.rowsByColumn = true;
    // The whole decoder sets the standard for every piece size below. Rows are kept by column here
    // as well, so both sides use the same limits.
    const QByteArray whole = outcome([&] { return Cbor::decode(bytes, limits); });
    // With an empty expectation the row asks only that both decoders agree.
    if (!expected.isEmpty())
        QCOMPARE(whole.left(expected.size()), expected);
    // From single bytes up to the whole input at once, so that piece borders fall inside heads,
    // texts and rows as well as between them.
    for (const qsizetype piece :
         { qsizetype(1), qsizetype(5), qsizetype(4093), qsizetype(70'001), bytes.size() }) {
        if (piece == 1 && bytes.size() > 20'000)
            continue; // byte by byte only where that stays quick
        // A new feed for each piece size, so nothing is carried over from one run to the next.
        CborAnswerFeed feed(limits);
        // The last piece may be shorter: 12 bytes in pieces of 5 are fed as 5, 5 and 2.
        for (qsizetype at = 0; at < bytes.size(); at += piece)
            feed.add(QByteArrayView(bytes).sliced(at, std::min(piece, bytes.size() - at)));
        // Only finish runs inside outcome, so an input the feed refuses must show there and not as
        // an exception from add.
        QCOMPARE(outcome([&] { return feed.finish(); }), whole);
    }
}

// Runs with a QCoreApplication only, so the test needs no display.
QTEST_GUILESS_MAIN(tst_Cbor)
#include "tst_cbor.moc"
