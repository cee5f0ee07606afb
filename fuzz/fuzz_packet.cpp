// Packets arrive from the network: decoding them and loading them into a
// table must fail cleanly on any input, never crash or run away with memory.

#include "cbor.h"
#include "dataset.h"
#include "datasetmodel.h"
#include "errors.h"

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes
        = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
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
