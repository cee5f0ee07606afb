// Loading a large packet into a client table (CBOR decode + SetData) beside a
// bare QCborStreamReader pass over the same bytes, and the memory it takes
// beside the packet's size. Usage: bench_packetload [rows] [runs]

#include "cbor.h"
#include "dataset.h"

#include <QCborStreamReader>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <malloc.h>
#include <vector>

namespace {

constexpr int Columns = 20;

QList<PacketField> benchFields()
{
    QList<PacketField> f;
    const FieldKind kinds[Columns] = {
        FieldKind::String,   FieldKind::String,   FieldKind::String,   FieldKind::Float,
        FieldKind::DateTime, FieldKind::String,   FieldKind::DateTime, FieldKind::Float,
        FieldKind::String,   FieldKind::DateTime, FieldKind::Float,    FieldKind::String,
        FieldKind::String,   FieldKind::Float,    FieldKind::Float,    FieldKind::Float,
        FieldKind::Integer,  FieldKind::Boolean,  FieldKind::Blob,     FieldKind::String,
    };
    const int sizes[Columns]
        = { 4, 10, 100, 0, 0, 12, 0, 0, 40, 0, 0, 46, 46, 0, 0, 0, 0, 0, 0, 30 };
    for (int i = 0; i < Columns; ++i)
        f.append({ QStringLiteral("COL%1").arg(i, 2, 10, QLatin1Char('0')), kinds[i], sizes[i] });
    return f;
}

std::shared_ptr<DataPacket> generate(int rows)
{
    auto p = std::make_shared<DataPacket>();
    p->fields = benchFields();
    p->rows.reserve(size_t(rows));
    quint32 seed = 12345;
    auto rnd = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    static const char *const words[] = { "Projeto", "Implantação", "Migração",  "Análise",
                                         "Sistema", "Financeiro",  "Logística", "Portal" };
    for (int r = 0; r < rows; ++r) {
        PacketRow row;
        row.reserve(Columns);
        for (const PacketField &f : std::as_const(p->fields)) {
            if (rnd() % 20 == 0) {
                row.emplace_back();
                continue;
            }
            switch (f.kind) {
            case FieldKind::String: {
                QString s = QString::fromUtf8(words[rnd() % 8]);
                while (s.size() + 10 < f.size && rnd() % 3)
                    s += u' ' + QString::fromUtf8(words[rnd() % 8]);
                s += QString::number(r);
                row.emplace_back(s.left(f.size));
                break;
            }
            case FieldKind::Float:
                row.emplace_back(double(rnd() % 1000000) / 100.0);
                break;
            case FieldKind::Integer:
                row.emplace_back(qint64(rnd() % 100000));
                break;
            case FieldKind::Boolean:
                row.emplace_back(bool(rnd() & 1));
                break;
            case FieldKind::DateTime:
                row.emplace_back(Variant::fromDateTime(40000.0 + double(rnd() % 8000) + 0.25));
                break;
            case FieldKind::Blob:
                row.emplace_back(QByteArray("{\\rtf1\\ansi nota ") + QByteArray::number(r) + "}");
                break;
            }
        }
        p->rows.push_back(std::move(row));
    }
    return p;
}

// Reads every item, strings included, and keeps nothing.
qint64 barePass(const QByteArray &bytes)
{
    QCborStreamReader r(bytes);
    qint64 items = 0;
    int depth = 0;
    while (true) {
        if (r.lastError() != QCborError::NoError)
            return -1;
        if (!r.hasNext()) {
            if (depth == 0)
                break;
            r.leaveContainer();
            --depth;
            continue;
        }
        ++items;
        if (r.isArray() || r.isMap()) {
            r.enterContainer();
            ++depth;
        } else if (r.isString()) {
            auto c = r.readString();
            while (c.status == QCborStreamReader::Ok)
                c = r.readString();
        } else if (r.isByteArray()) {
            auto c = r.readByteArray();
            while (c.status == QCborStreamReader::Ok)
                c = r.readByteArray();
        } else {
            r.next();
        }
        if (depth == 0 && !r.hasNext())
            break;
    }
    return items;
}

long procStatusKb(const char *key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray wanted = QByteArray(key) + ':';
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith(wanted))
            return line.mid(wanted.size()).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void declare(TClientDataSet &cds)
{
    cds.setObjectName(QStringLiteral("cdsBench"));
    for (const PacketField &f : benchFields())
        cds.AddField(f.name, f.kind, f.size);
}

} // namespace

int main(int argc, char **argv)
{
    const int rows = argc > 1 ? std::max(1, atoi(argv[1])) : 100000;
    const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 5;

    QByteArray bytes;
    {
        const auto p = generate(rows);
        bytes = Cbor::encode(Variant(std::shared_ptr<const DataPacket>(p)));
    }
    std::printf("packet: %d rows x %d columns, %.1f MiB of CBOR\n", rows, Columns,
                double(bytes.size()) / (1024.0 * 1024.0));

    std::vector<double> bare, decode, setData, load;
    qint64 items = 0;
    long rssBefore = 0, rssLoaded = 0;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        items = barePass(bytes);
        bare.push_back(double(t.nsecsElapsed()) / 1e6);

        TClientDataSet cds;
        declare(cds);
        // The generated packet's memory goes back to the system first, so the
        // first load's growth is its own.
        if (i == 0) {
            malloc_trim(0);
            rssBefore = procStatusKb("VmRSS");
        }
        t.restart();
        Variant v = Cbor::decode(bytes);
        const double d = double(t.nsecsElapsed()) / 1e6;
        t.restart();
        cds.SetData(std::move(v));
        const double s = double(t.nsecsElapsed()) / 1e6;
        if (i == 0)
            rssLoaded = procStatusKb("VmRSS");
        decode.push_back(d);
        setData.push_back(s);
        load.push_back(d + s);
        if (cds.RecordCount() != rows) {
            std::fprintf(stderr, "loaded %d rows, expected %d\n", cds.RecordCount(), rows);
            return 1;
        }
    }
    const double b = median(bare);
    const double l = median(load);
    std::printf("bare QCborStreamReader pass: %8.1f ms (%lld items)\n", b, items);
    std::printf("Cbor::decode:                %8.1f ms\n", median(decode));
    std::printf("SetData:                     %8.1f ms\n", median(setData));
    std::printf("load (decode + SetData):     %8.1f ms  = %.2f x the bare pass  (median of %d)\n",
                l, l / b, runs);
    std::printf(
        "memory: the loaded table adds %.1f MiB of RSS for a %.1f MiB packet; peak RSS %.1f MiB\n",
        double(rssLoaded - rssBefore) / 1024.0, double(bytes.size()) / (1024.0 * 1024.0),
        double(procStatusKb("VmHWM")) / 1024.0);
    return 0;
}
