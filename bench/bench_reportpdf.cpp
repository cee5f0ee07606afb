// The report MQA081 for every project of a demo database (100,000 by
// default, MQA_BENCH_PROJECTS) to one PDF: the report service's query and
// packet, then the pages, each timed beside the bare query of the same rows
// run in this process; peak memory (VmHWM) before and after the pages.
// The same pages painted through Qt's own PDF writer (QPdfWriter, as a
// printer's PDF) are timed in the same rounds, and MQA_BENCH_PDF_LEVELS
// ("0,1,6,9") times the pages at other deflate levels too, with the file's size.
// The pages are also timed against a plain ReportLab program (reportpeer.py
// beside this file, run by /usr/bin/python3) drawing the same rows, which
// this bench writes out for it, in the same rounds. MQA_BENCH_PDF_DIR keeps
// both PDFs there. SQLite only: the rows' path through the service is the
// same on both.

#include "benchsupport.h"
#include "database.h"
#include "datapacket.h"
#include "rdmrelatorio.h"
#include "resultenvelope.h"

#include <reportdocument.h>
#include <reportexport.h>
#include <reportlayout.h>
#include <reportrenderer.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

using bench::branches;
using bench::envInt;

// Peak resident memory of this process so far, in MiB.
double peakMiB()
{
    // A status file that cannot be opened gives -1 here, and so does one without the wanted line
    // at the end of the function. No real peak can be negative.
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    // Files under /proc report a size of zero, so the text is read whole and split rather than
    // walked by its size.
    for (const QByteArray &line : f.readAll().split('\n')) {
        // The line reads like "VmHWM:   204800 kB". Dropping the six characters of the label,
        // trimming and taking the first word leaves 204800, which divided by 1024 gives 200 MiB.
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

// The report's parameters that select every project of the branch.
QHash<QString, QString> everything(const QString &branch)
{
    namespace C = AnCritProj::Codigo;
    const char16_t blank[] = u" ";
    const struct
    {
        const char *name;
        const char16_t *value;
    } pairs[] = { { "P_CDGRUPOPROJ", blank },         { "P_TCDGRUPOPROJ", C::Todos },
                  { "P_ANDAMENTO", C::SitAndamento }, { "P_PENDENTE", C::SitPlanejamento },
                  { "P_CONCLUIDO", C::SitConcluido }, { "P_SUSPENSO", C::SitSuspenso },
                  { "P_CANCELADO", C::SitCancelado }, { "P_TCDOPERESPRJ", C::Todos },
                  { "P_CDOPERESPRJ", blank },         { "P_MANUCOR", C::TipoCorretiva },
                  { "P_MANUEV", C::TipoEvolutiva },   { "P_ESPEC", C::TipoEspecificacao },
                  { "P_OPERAC", C::TipoOperacional }, { "P_HOMOL", C::TipoHomologacao } };
    QHash<QString, QString> p;
    for (const auto &kv : pairs)
        p.insert(QString::fromLatin1(kv.name), QString::fromUtf16(kv.value));
    // The branch is the one parameter that differs between calls, so it is added after the fixed
    // pairs.
    p.insert(QStringLiteral("P_CDFILIAL"), branch);
    return p;
}

// The rows of the report's statement, every column read, nothing built.
qint64 bareQuery(QSqlDatabase &db)
{
    qint64 cells = 0;
    for (const QString &branch : branches) {
        QSqlQuery q(db);
        // Forward-only lets the driver hand over rows without keeping those already read, so the
        // baseline does not pay for a result cache.
        q.setForwardOnly(true);
        // The statement lists 14 columns, and the reading loop below counts to 14. A column added
        // or dropped here needs the same change there.
        q.prepare(QStringLiteral(
            "SELECT P.CDFILIAL, F.NMFILIAL, P.CDPROJETO, P.NMPROJETO, P.IDSITPROJETO,"
            " P.CDOPERESPRJ, O.NMOPERADOR, P.DTINIPLANPRJ, P.DTFIMPLANPRJ, P.DTCONCPROJ,"
            " P.QTESFPREVPRJ, P.QTESFREALPRJ, P.VRCUSTOPLANPRJ, P.VRCUSTOREALPRJ"
            " FROM PROJETO P JOIN FILIAL F ON F.CDFILIAL = P.CDFILIAL"
            " LEFT JOIN OPERADOR O ON O.CDOPERADOR = P.CDOPERESPRJ"
            " WHERE P.CDFILIAL = ? ORDER BY P.CDPROJETO"));
        q.bindValue(0, branch);
        q.exec();
        // Fetching every value makes the driver convert it, which is the work being timed. The
        // count of non-null cells only gives the loop a result; main ignores it.
        while (q.next())
            for (int c = 0; c < 14; ++c)
                cells += q.value(c).isNull() ? 0 : 1;
    }
    return cells;
}

// Every branch through the report service, as one packet.
std::shared_ptr<DataPacket> viaService(RdmRelatorio &module, QSqlDatabase &db)
{
    auto all = std::make_shared<DataPacket>();
    for (const QString &branch : branches) {
        // The parameters travel as one nested map, the second argument of the call after the name
        // of the data set. Its entries follow the hash's order, which is unspecified.
        VariantMap params;
        const auto values = everything(branch);
        for (auto it = values.begin(); it != values.end(); ++it)
            params.push_back({ it.key(), Variant(it.value()) });
        CallContext ctx { QStringLiteral("GER0001-001"), branch, db };
        // The reply goes through Envelope::read as well, so the service's time includes unpacking
        // the envelope, not just the query.
        const Envelope::Parts reply = Envelope::read(
            module
                .call(*module.method(QString::fromLatin1(RdmRelatorio::dataMethod)),
                      { Variant(QStringLiteral("MQA081.projetos")), Variant(params) }, ctx)
                .value);
        // No packet means the call failed. The reply's error text is printed, and the null result
        // makes main stop with exit code 1.
        const auto packet = reply.data.toPacket();
        if (!packet) {
            std::fprintf(stderr, "report service failed: %s\n", qPrintable(reply.error));
            return nullptr;
        }
        // Each branch replaces the field list while its rows are appended, so this relies on all
        // branches returning the same columns in the same order. The rows end up grouped by
        // branch, in the order of the branches list.
        all->fields = packet->fields;
        all->rows.insert(all->rows.end(), packet->rows.begin(), packet->rows.end());
    }
    return all;
}

// Takes its list by value, because sorting must not disturb the caller's vector, whose order is
// that of the rounds. With three values it returns the second smallest, with four the third
// smallest (index 4 / 2 = 2, no averaging), and with none 0.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Returns the first three fields of /proc/loadavg, the averages over 1, 5 and 15 minutes, as one
// text, or "?" when the file cannot be read. main calls it before the work and again while
// printing, to show how busy the machine was.
QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(f.readAll().split(' ').mid(0, 3).join(' '));
}

// What the peer draws: the page's texts and columns (header), and each row's
// cells as the report shows them, text and colour (rows).
bool exportForPeer(const TReportDocument &doc, const QString &header, const QString &rows,
                   QPdfWriter *device)
{
    const TReportLayout &layout = doc.layout();
    // Line heights in points, from the fonts as the pages measure them, so
    // both programs put as many rows on a page.
    const auto height = [device](double points, bool bold) {
        // The font is tied to the device so that its point size is resolved at that device's
        // resolution and not the screen's.
        QFont f(QStringLiteral("DejaVu Sans"), device);
        f.setPointSizeF(points);
        f.setBold(bold);
        // The metrics come in device units. At the 300 dpi main sets, a height of 50 units is 50 *
        // 72 / 300 = 12 points.
        return QFontMetricsF(f, device).height() * 72.0 / device->logicalDpiY();
    };
    QJsonArray columns;
    for (const TReportColumn &c : layout.columns) {
        const char *align = c.align == TReportColumn::Align::Right ? "right"
            : c.align == TReportColumn::Align::Center              ? "center"
                                                                   : "left";
        const char *total = c.total == TReportColumn::Total::Sum ? "sum"
            : c.total == TReportColumn::Total::Count             ? "count"
                                                                 : "";
        columns.append(QJsonObject { { QStringLiteral("title"), c.title },
                                     { QStringLiteral("width"), c.width },
                                     { QStringLiteral("align"), QString::fromLatin1(align) },
                                     { QStringLiteral("total"), QString::fromLatin1(total) } });
    }
    const QJsonObject head {
        { QStringLiteral("landscape"), layout.landscape },
        { QStringLiteral("title"), layout.title },
        { QStringLiteral("printed"), doc.printedText() },
        { QStringLiteral("branch"), doc.branchText() },
        { QStringLiteral("filter"), doc.filterText() },
        { QStringLiteral("footer"), layout.code + QStringLiteral(" - ") + layout.name },
        { QStringLiteral("totalLabel"), layout.totalLabel },
        { QStringLiteral("columns"), columns },
        { QStringLiteral("lineBody"), height(7, false) * 1.35 },
        { QStringLiteral("lineHeader"), height(7.5, false) * 1.3 },
        { QStringLiteral("titleHeight"), height(13, true) },
    };
    // Both files are locals, so they are flushed and closed when the function returns, before main
    // starts the peer that reads them.
    QFile h(header);
    QFile r(rows);
    if (!h.open(QIODevice::WriteOnly) || !r.open(QIODevice::WriteOnly))
        return false;
    h.write(QJsonDocument(head).toJson());
    QByteArray line;
    // One line per row, with a tab between cells, and in each cell the text, the byte 0x1F and the
    // colour. A plain "A1" followed by a red "Late" becomes A1, 0x1F, tab, Late, 0x1F, #ff0000.
    for (qsizetype row = 0; row < doc.rowCount(); ++row) {
        line.clear();
        for (int c = 0; c < layout.columns.size(); ++c) {
            const TReportColumn &col = layout.columns.at(c);
            if (c > 0)
                line += '\t';
            line += doc.cellText(row, col).toUtf8();
            // The separator is written even when no colour follows, so each cell splits into the
            // same two parts.
            line += '\x1f';
            // An invalid colour means the cell has none of its own, and the part after the
            // separator stays empty.
            const QColor colour = doc.cellColour(row, col);
            if (colour.isValid())
                line += colour.name().toLatin1();
        }
        line += '\n';
        r.write(line);
    }
    return h.error() == QFile::NoError && r.error() == QFile::NoError;
}

// CPU time of this process, in ms: less swayed than the clock by what else
// the machine runs.
double cpuMs()
{
    timespec t {};
    // This clock adds up all threads of the process but not its children, so the peer has to
    // report its own CPU time.
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// The peer's own time for the pages, in ms (-1 when it failed), and its CPU
// time.
double runPeer(const QString &header, const QString &rows, const QString &pdf, int *pages,
               double *cpu)
{
    QProcess peer;
    // The peer's error output goes straight to this program's, where a Python traceback can be
    // seen, and its standard output stays apart to be parsed.
    peer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    peer.start(QStringLiteral("/usr/bin/python3"),
               { QStringLiteral(MQA_BENCH_SOURCE_DIR "/reportpeer.py"), header, rows, pdf });
    // The wait has no time limit, since a large report may take long. It also returns false when
    // the interpreter could not be started.
    if (!peer.waitForFinished(-1) || peer.exitCode() != 0)
        return -1;
    // The peer prints three words: elapsed seconds, CPU seconds and the page count. "1.5 1.2 2000"
    // gives a result of 1500 ms, 1200 ms of CPU and 2000 pages. With any other number of words,
    // cpu and pages are left untouched.
    const QList<QByteArray> out = peer.readAllStandardOutput().trimmed().split(' ');
    if (out.size() != 3)
        return -1;
    *cpu = out.at(1).toDouble() * 1000;
    *pages = out.at(2).toInt();
    return out.at(0).toDouble() * 1000;
}

// The pages through QPainter on Qt's PDF writer, as printing to a file does.
bool qtPdf(const TReportDocument &doc, const QString &path)
{
    QPdfWriter writer(path);
    writer.setResolution(300);
    // The page has to be set up before the painter begins, because begin starts the first page
    // with the layout then in force.
    TReportExport::setUpPage(doc, &writer);
    QPainter painter;
    if (!painter.begin(&writer))
        return false;
    const bool done = TReportRenderer(doc).render(&writer, &painter) == TReportResult::Done;
    // Ending the painter completes the document, so the file size main reads afterwards is the
    // full one.
    painter.end();
    return done;
}

} // namespace

// Builds the demo database, then in each round times the bare query, the service, the pages, the
// extra deflate levels, Qt's writer and the peer one after another. Running them side by side lets
// a change in the machine's load touch them all, and makes the ratios taken within a round
// comparable. The first failure ends the program with code 1; the figures are printed only after
// the last round.
int main(int argc, char **argv)
{
    // The platform is chosen while QApplication is constructed, so this must come first. The
    // offscreen one needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int projects = envInt("MQA_BENCH_PROJECTS", 100000);
    const int rounds = envInt("MQA_BENCH_ROUNDS", 3);
    const QString loadBefore = loadAverage();
    QTemporaryDir dir;
    DbSettings settings;
    if (!bench::initSqliteDemo(dir, projects, &settings))
        return 1;
    QSqlDatabase db = openDatabase(settings, QStringLiteral("bench-report"));
    RdmRelatorio module;
    TReportLayout layout;
    for (const TReportLayout &l : TReportLayouts::forCode(QStringLiteral("MQA081")).layouts)
        if (l.fileName == u"projetos.json")
            layout = l;

    // Without the variable the output goes to the temporary folder, which is deleted with its
    // files when main ends.
    const QString outDir = qEnvironmentVariable("MQA_BENCH_PDF_DIR", dir.path());
    bareQuery(db); // warm the cache for both
    std::vector<double> bare, service, pages, peer, ratio, pagesCpu, peerCpu, cpuRatio, qt, qtRatio;
    std::vector<int> levels;
    // An unset variable gives no levels, and the loop over them is skipped. Values are held to
    // 0-9, so "12" is timed as 9.
    for (const QString &l :
         qEnvironmentVariable("MQA_BENCH_PDF_LEVELS").split(u',', Qt::SkipEmptyParts))
        levels.push_back(std::clamp(l.toInt(), 0, 9));
    std::vector<std::vector<double>> levelMs(levels.size());
    std::vector<qint64> levelBytes(levels.size());
    double qtMiB = 0;
    int peerPages = 0;
    double before = 0, after = 0;
    qint64 rows = 0, bytes = 0;
    int pageCount = 0;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer t;
        t.start();
        bareQuery(db);
        bare.push_back(t.nsecsElapsed() / 1e6);

        t.restart();
        auto packet = viaService(module, db);
        service.push_back(t.nsecsElapsed() / 1e6);
        // Checked after the clock is read, so the test stays out of the measured time.
        if (!packet)
            return 1;
        rows = qsizetype(packet->rows.size());
        // Memory in the first round only, before Qt's writer raised the peak.
        if (r == 0)
            before = peakMiB();

        const TReportDocument doc(layout, packet, everything(QStringLiteral("0001")),
                                  QStringLiteral("GER0001-001"), QDateTime::currentDateTime());
        const QString pdf = QDir(outDir).filePath(QStringLiteral("MQA081.pdf"));
        QString error;
        t.restart();
        const double cpuStart = cpuMs();
        if (TReportExport::pdf(doc, pdf, {}, &error) != TReportResult::Done) {
            std::fprintf(stderr, "PDF failed: %s\n", qPrintable(error));
            return 1;
        }
        pages.push_back(t.nsecsElapsed() / 1e6);
        pagesCpu.push_back(cpuMs() - cpuStart);
        // The peak can only grow, so the difference printed at the end is how far the pages pushed
        // it beyond loading the rows. Zero would mean they fitted in memory already reached. It is
        // read before the other writers run.
        if (r == 0)
            after = peakMiB();
        bytes = QFileInfo(pdf).size();

        // Each level writes a file of its own name, which leaves the default MQA081.pdf in place.
        for (size_t l = 0; l < levels.size(); ++l) {
            const QString file
                = QDir(outDir).filePath(QStringLiteral("MQA081-%1.pdf").arg(levels[l]));
            t.restart();
            if (TReportExport::pdf(doc, file, {}, &error, levels[l]) != TReportResult::Done) {
                std::fprintf(stderr, "PDF at level %d failed: %s\n", levels[l], qPrintable(error));
                return 1;
            }
            levelMs[l].push_back(t.nsecsElapsed() / 1e6);
            levelBytes[l] = QFileInfo(file).size();
        }

        const QString qtFile = QDir(outDir).filePath(QStringLiteral("MQA081-qt.pdf"));
        t.restart();
        if (!qtPdf(doc, qtFile)) {
            std::fprintf(stderr, "Qt's PDF writer failed\n");
            return 1;
        }
        qt.push_back(t.nsecsElapsed() / 1e6);
        // Divides two times of the same round: 400 ms of pages against 800 ms for Qt's writer
        // gives 0.50, below 1 when the pages are faster.
        qtRatio.push_back(pages.back() / qt.back());
        qtMiB = QFileInfo(qtFile).size() / 1048576.0;

        const QString header = QDir(outDir).filePath(QStringLiteral("peer.json"));
        const QString cells = QDir(outDir).filePath(QStringLiteral("peer.tsv"));
        // Nothing is painted on this writer; it only supplies font metrics at the resolution qtPdf
        // uses. The export it serves lies outside every timed stretch.
        QPdfWriter measure(dir.filePath(QStringLiteral("measure.pdf")));
        measure.setResolution(300);
        if (!exportForPeer(doc, header, cells, &measure)) {
            std::fprintf(stderr, "could not write the rows for the peer\n");
            return 1;
        }
        double cpu = 0;
        const double ms = runPeer(header, cells, QDir(outDir).filePath(QStringLiteral("peer.pdf")),
                                  &peerPages, &cpu);
        if (ms < 0) {
            std::fprintf(stderr, "the peer (reportpeer.py, python3-reportlab) failed\n");
            return 1;
        }
        peer.push_back(ms);
        ratio.push_back(pages.back() / ms);
        peerCpu.push_back(cpu);
        cpuRatio.push_back(pagesCpu.back() / cpu);
        // Another writer that is never painted on. The page count depends on the page set-up, so
        // it gets the same resolution and layout as in qtPdf, after all timing of the round.
        QPdfWriter probe(dir.filePath(QStringLiteral("probe.pdf")));
        probe.setResolution(300);
        TReportExport::setUpPage(doc, &probe);
        pageCount = TReportRenderer(doc).pageCount(&probe);
    }
    // The gap between the slowest and fastest round, in ms. It needs at least one value. The
    // qualified bench::spread used further down is a different function, which gives median,
    // minimum and maximum.
    auto spread = [](const std::vector<double> &v) {
        return *std::max_element(v.begin(), v.end()) - *std::min_element(v.begin(), v.end());
    };
    std::printf("report MQA081 of %lld projects to PDF (%d pages, %.1f MiB), %d rounds, "
                "medians:\n",
                static_cast<long long>(rows), pageCount, bytes / 1048576.0, rounds);
    std::printf("  bare query          %8.1f ms (spread %.1f)\n", median(bare), spread(bare));
    // The ratios to the bare query divide one median by another, unlike those for Qt's writer and
    // the peer, which are medians of the per-round ratios.
    std::printf("  report service      %8.1f ms (spread %.1f)  ratio %.2f\n", median(service),
                spread(service), median(service) / median(bare));
    std::printf("  pages to PDF        %8.1f ms (spread %.1f)  ratio %.2f\n", median(pages),
                spread(pages), median(pages) / median(bare));
    // This adds two medians, which may come from different rounds, so no spread is shown for it.
    std::printf("  service + pages     %8.1f ms                ratio %.2f\n",
                median(service) + median(pages), (median(service) + median(pages)) / median(bare));
    const bench::Spread q = bench::spread(qtRatio);
    std::printf(
        "  Qt's PDF writer     %8.1f ms (spread %.1f, %.1f MiB); pages / it %.2f (%.2f-%.2f)\n",
        median(qt), spread(qt), qtMiB, q.median, q.min, q.max);
    for (size_t l = 0; l < levels.size(); ++l)
        std::printf("  deflate level %d     %8.1f ms (spread %.1f, %.1f MiB)\n", levels[l],
                    median(levelMs[l]), spread(levelMs[l]), levelBytes[l] / 1048576.0);
    const bench::Spread r = bench::spread(ratio);
    std::printf("  peer (ReportLab)    %8.1f ms (spread %.1f, %d pages)\n", median(peer),
                spread(peer), peerPages);
    std::printf("  pages / peer        %8.2f    (median of the rounds' ratios, %.2f-%.2f)\n",
                r.median, r.min, r.max);
    const bench::Spread cr = bench::spread(cpuRatio);
    std::printf("  CPU: pages %.1f ms, peer %.1f ms (medians); pages / peer %.2f (%.2f-%.2f)\n",
                median(pagesCpu), median(peerCpu), cr.median, cr.min, cr.max);
    std::printf("  load average before: %s, after: %s\n", qPrintable(loadBefore),
                qPrintable(loadAverage()));
    std::printf("  peak memory (first round): %.0f MiB with the rows loaded, %.0f MiB after the "
                "pages (+%.0f MiB)\n",
                before, after, after - before);
    db.close();
    // Qt wants no QSqlDatabase object left on a connection when it is removed, so the handle is
    // cleared first.
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("bench-report"));
    return 0;
}
