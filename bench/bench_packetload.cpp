// Loading a large packet into a client table (CBOR decode + SetData) beside a
// bare QCborStreamReader pass over the same bytes, and the memory it takes
// beside the packet's size, each measured in a child process of its own
// (RSS after the load, and the peak, VmHWM, both less the child's RSS before
// it read the packet). Rows decoded into rows of values ("by row") and
// straight into the table's store ("by column", what clients do).
// Usage: bench_packetload [rows] [runs] [row|column] (the last: only that way, for profiles)

#include "cbor.h"
#include "dataset.h"

#include <QCborStreamReader>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryFile>

#include <algorithm>
#include <cstdio>
#include <malloc.h>
#include <vector>

namespace {

// Sets the length of the kinds and sizes arrays below. An array given fewer entries would be
// filled up with zero values without an error, so change both lists together with this number.
constexpr int Columns = 20;

// The one field list behind both the generated packet and the table that loads it, so names, kinds
// and sizes agree on both sides.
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
    // Matched to kinds by position; only the String columns carry a size, the others have 0.
    const int sizes[Columns]
        = { 4, 10, 100, 0, 0, 12, 0, 0, 40, 0, 0, 46, 46, 0, 0, 0, 0, 0, 0, 30 };
    // The number is padded to two digits, giving COL00 to COL19.
    for (int i = 0; i < Columns; ++i)
        f.append({ QStringLiteral("COL%1").arg(i, 2, 10, QLatin1Char('0')), kinds[i], sizes[i] });
    return f;
}

// Builds the packet from a fixed seed, so the same row count gives the same values in each run and
// timings of different runs can be compared.
std::shared_ptr<DataPacket> generate(int rows)
{
    auto p = std::make_shared<DataPacket>();
    p->fields = benchFields();
    p->rows.reserve(size_t(rows));
    quint32 seed = 12345;
    // A linear congruential generator; quint32 arithmetic wraps modulo 2^32, which is well defined
    // for unsigned types and part of the method.
    auto rnd = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    static const char *const words[] = { "Projeto", "Implantação", "Migração",  "Análise",
                                         "Sistema", "Financeiro",  "Logística", "Portal" };
    for (int r = 0; r < rows; ++r) {
        PacketRow row;
        row.reserve(Columns);
        for (const PacketField &f : std::as_const(p->fields)) {
            // About one value in twenty is left empty. The empty value still has to be appended,
            // or the later columns of the row would shift.
            if (rnd() % 20 == 0) {
                row.emplace_back();
                continue;
            }
            switch (f.kind) {
            case FieldKind::String: {
                QString s = QString::fromUtf8(words[rnd() % 8]);
                // Words are added only while ten more characters fit, and each time with a chance
                // of about two in three. A column of size 4 never enters the loop, while one of
                // size 100 can collect several words.
                while (s.size() + 10 < f.size && rnd() % 3)
                    s += u' ' + QString::fromUtf8(words[rnd() % 8]);
                s += QString::number(r);
                // The row number makes long values distinct, but left() may cut it off: in a
                // column of size 4, "Projeto12" becomes "Proj".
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
                // Gives values from 40000.25 to 47999.25, each with the same fraction.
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
        // No next item means the current container is finished. Inside one, the pass steps out and
        // goes on with its parent; at depth 0 the input is done.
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
            // A string may come in several chunks, and the reader moves past it only once the
            // status is no longer Ok. A read error also ends this loop and is caught by the
            // lastError test at the top.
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

// Finds a line such as "VmRSS:   2048 kB" and returns 2048. The colon is part of the search, so a
// longer key with the same beginning doesn't match. Returns -1 if the file or key is missing.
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

// Sorts a copy, so the caller keeps the order of its runs. For an even count it takes the upper
// middle value, the third of four. The list must not be empty.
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

// Changes only the switch between the two ways of decoding; the other limits keep their defaults.
CborLimits limitsFor(bool byColumn)
{
    CborLimits limits;
    limits.rowsByColumn = byColumn;
    return limits;
}

double spread(const std::vector<double> &v)
{
    const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    return *hi - *lo;
}

// The child: loads the packet of file and prints the KiB its RSS grew by
// with the table loaded, and at the peak.
int loadAndMeasure(const char *file, bool byColumn)
{
    // Taken before the table and the file's bytes exist, so that the process's own footprint can
    // be subtracted from both later readings.
    const long before = procStatusKb("VmRSS");
    TClientDataSet cds;
    declare(cds);
    {
        // The block frees the file's bytes before memory is read again: they count towards the
        // peak but are no longer held by the loaded table's figure.
        QFile f(QString::fromLocal8Bit(file));
        if (!f.open(QIODevice::ReadOnly))
            return 1;
        QByteArray bytes = f.readAll();
        cds.SetData(Cbor::decode(bytes, limitsFor(byColumn)));
    }
    // The parent splits this line at the spaces and expects exactly three numbers, so nothing else
    // may be printed to standard output here.
    std::printf("%ld %ld %d\n", procStatusKb("VmRSS") - before, procStatusKb("VmHWM") - before,
                cds.RecordCount());
    return 0;
}

struct Memory
{
    double tableMiB = 0;
    double peakMiB = 0;
};

// Starts this same program again for one load. A fresh process is needed because VmHWM never falls
// by itself and the heap may keep freed pages, so earlier loads would distort the figures.
Memory measureInChild(const QString &file, bool byColumn)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
                { QStringLiteral("--child"), file,
                  byColumn ? QStringLiteral("column") : QStringLiteral("row") });
    child.waitForFinished(-1);
    const QList<QByteArray> out = child.readAllStandardOutput().trimmed().split(' ');
    // Output of another shape, such as none from a child that failed, gives zeros for both
    // figures.
    if (out.size() != 3)
        return {};
    return { out[0].toDouble() / 1024.0, out[1].toDouble() / 1024.0 };
}

} // namespace

int main(int argc, char **argv)
{
    // Handled before the application object is created, so the child measures little beyond the
    // load itself.
    if (argc == 4 && qstrcmp(argv[1], "--child") == 0)
        return loadAndMeasure(argv[2], qstrcmp(argv[3], "column") == 0);
    QCoreApplication app(argc, argv);
    // atoi gives 0 for text that is no number; max then raises it to 1, so the medians have at
    // least one run.
    const int rows = argc > 1 ? std::max(1, atoi(argv[1])) : 100000;
    const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
    // false is by row and true by column. The same bool is the index, 0 or 1, into the arrays of
    // figures below.
    std::vector<bool> ways { false, true };
    if (argc > 3)
        ways = { qstrcmp(argv[3], "column") == 0 };

    QByteArray bytes;
    {
        const auto p = generate(rows);
        bytes = Cbor::encode(Variant(std::shared_ptr<const DataPacket>(p)));
    }
    // The generated packet is gone once its block ends; this asks the allocator to give the freed
    // pages back to the system before the measurements.
    malloc_trim(0);
    const double packetMiB = double(bytes.size()) / (1024.0 * 1024.0);
    std::printf("packet: %d rows x %d columns, %.1f MiB of CBOR\n", rows, Columns, packetMiB);

    std::vector<double> bare, ratio[2], load[2], decode[2], setData[2];
    qint64 items = 0;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        // The bare pass is repeated in each run, so each ratio compares times taken close
        // together.
        items = barePass(bytes);
        const double b = double(t.nsecsElapsed()) / 1e6;
        bare.push_back(b);
        for (const bool byColumn : ways) {
            TClientDataSet cds;
            declare(cds);
            // The clock restarts after the table is declared, so setting up its fields is not
            // counted as loading.
            t.restart();
            Variant v = Cbor::decode(bytes, limitsFor(byColumn));
            const double d = double(t.nsecsElapsed()) / 1e6;
            t.restart();
            cds.SetData(std::move(v));
            const double s = double(t.nsecsElapsed()) / 1e6;
            decode[byColumn].push_back(d);
            setData[byColumn].push_back(s);
            load[byColumn].push_back(d + s);
            // For example, 60 ms to decode and 20 ms for SetData against a bare pass of 40 ms give
            // 2.0.
            ratio[byColumn].push_back((d + s) / b);
            // A load that lost rows would look fast, so a wrong count ends the program instead of
            // being averaged in.
            if (cds.RecordCount() != rows) {
                std::fprintf(stderr, "loaded %d rows, expected %d\n", cds.RecordCount(), rows);
                return 1;
            }
        }
    }
    std::printf("bare QCborStreamReader pass: %8.1f ms (%lld items; spread %.1f)\n", median(bare),
                items, spread(bare));
    for (const bool byColumn : ways) {
        const char *how = byColumn ? "by column" : "by row   ";
        std::printf("%s: Cbor::decode %7.1f ms, SetData %6.1f ms, load %7.1f ms = %.2f x the "
                    "bare pass (median of %d runs, ratio spread %.2f-%.2f)\n",
                    how, median(decode[byColumn]), median(setData[byColumn]),
                    median(load[byColumn]), median(ratio[byColumn]), runs,
                    *std::min_element(ratio[byColumn].begin(), ratio[byColumn].end()),
                    *std::max_element(ratio[byColumn].begin(), ratio[byColumn].end()));
    }

    QTemporaryFile file;
    // The children open the file by name while it is still open here, so the buffered bytes must
    // be flushed to it first.
    if (!file.open() || file.write(bytes) != bytes.size() || !file.flush())
        return 1;
    for (const bool byColumn : ways) {
        std::vector<double> table, peak;
        // Memory is sampled by at most three children per way, even if more timing runs were asked
        // for.
        for (int i = 0; i < std::min(runs, 3); ++i) {
            const Memory m = measureInChild(file.fileName(), byColumn);
            table.push_back(m.tableMiB);
            peak.push_back(m.peakMiB);
        }
        std::printf("%s: the loaded table takes %.1f MiB = %.2f x the packet; peak %.1f MiB = "
                    "%.2f x the packet, the packet's bytes included (median of %zu children, "
                    "spread %.1f / %.1f MiB)\n",
                    byColumn ? "by column" : "by row   ", median(table), median(table) / packetMiB,
                    median(peak), median(peak) / packetMiB, table.size(), spread(table),
                    spread(peak));
    }
    return 0;
}
