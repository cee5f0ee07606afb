// Packets arrive from the network: decoding them and loading them into a
// table must fail cleanly on any input, never crash or run away with memory.

#include "cbor.h"
#include "cborfeed.h"
#include "dataset.h"
#include "datasetmodel.h"
#include "errors.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace {

void readAll(TDataSet &t)
{
    for (t.First(); !t.Eof(); t.Next()) {
        for (TField *f : t.Fields()) {
            (void)f->DisplayText();
            (void)f->Text();
        }
    }
    // And as a grid paints it: any row, without moving the cursor.
    TDataSetModel model(&t);
    for (int r = 0; r < model.rowCount(); ++r) {
        for (int c = 0; c < model.columnCount(); ++c)
            (void)model.data(model.index(r, c));
    }
}

void load(const Variant &v)
{
    // The declared fields of a typical receiving table.
    TClientDataSet declared;
    declared.setObjectName(QStringLiteral("cdsProjeto"));
    declared.AddField(QStringLiteral("CDPROJETO"), FieldKind::String, 10);
    declared.AddField(QStringLiteral("VR"), FieldKind::Float)
        ->setDisplayFormat(QStringLiteral("#,###,##0.00"));
    declared.AddField(QStringLiteral("DT"), FieldKind::DateTime);
    try {
        declared.SetData(v);
        readAll(declared);
        if (!declared.IsEmpty()) {
            declared.Edit();
            declared.Fields().at(0)->setAsString(QStringLiteral("X"));
            declared.Post();
            (void)Cbor::encode(declared.Delta());
            declared.CancelUpdates();
        }
    } catch (const Exception &) { }
    TClientDataSet dynamic;
    try {
        dynamic.SetData(v);
        readAll(dynamic);
    } catch (const Exception &) { }
}

void visit(const Variant &v, int depth)
{
    if (depth > 4)
        return;
    if (v.isPacket())
        load(v);
    for (const Variant &e : v.toArray())
        visit(e, depth + 1);
    for (const auto &entry : v.toMap())
        visit(entry.second, depth + 1);
}

// What a decode gives, to compare: the value re-encoded or the error's class.
template<class Decode> QByteArray outcome(Decode decode)
{
    try {
        return "value " + Cbor::encode(decode());
    } catch (const EAnswerBrokenOff &e) {
        return "broken off " + e.Message().toUtf8();
    } catch (const ECborError &) {
        return "malformed";
    }
}

// An answer read as it arrives, in pieces of the size the first byte says,
// must give what reading it whole gives.
void feedInPieces(const QByteArray &bytes)
{
    CborLimits limits;
    limits.rowsByColumn = true;
    const qsizetype piece = bytes.isEmpty() ? 1 : qsizetype(uchar(bytes[0]) % 64 + 1);
    CborAnswerFeed feed(limits);
    for (qsizetype at = 0; at < bytes.size(); at += piece)
        feed.add(QByteArrayView(bytes).sliced(at, std::min(piece, bytes.size() - at)));
    if (outcome([&] { return feed.finish(); })
        != outcome([&] { return Cbor::decode(bytes, limits); }))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes
        = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    feedInPieces(bytes);
    Variant v;
    try {
        v = Cbor::decode(bytes);
    } catch (const ECborError &) {
        return 0;
    }
    // What we decoded, we must be able to send back and read again.
    try {
        (void)Cbor::decode(Cbor::encode(v));
    } catch (const Exception &) {
        std::abort();
    }
    visit(v, 0);
    return 0;
}
