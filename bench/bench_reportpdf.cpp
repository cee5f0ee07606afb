// The report MQA081 for every project of a demo database (100,000 by
// default, MQA_BENCH_PROJECTS) to one PDF: the report service's query and
// packet, then the pages, each timed beside the bare query of the same rows
// run in this process; peak memory (VmHWM) before and after the pages.
// SQLite only: the rows' path through the service is the same on both.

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
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPdfWriter>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using bench::branches;
using bench::envInt;

// Peak resident memory of this process so far, in MiB.
double peakMiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n')) {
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
    p.insert(QStringLiteral("P_CDFILIAL"), branch);
    return p;
}

// The rows of the report's statement, every column read, nothing built.
qint64 bareQuery(QSqlDatabase &db)
{
    qint64 cells = 0;
    for (const QString &branch : branches) {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        q.prepare(QStringLiteral(
            "SELECT P.CDFILIAL, F.NMFILIAL, P.CDPROJETO, P.NMPROJETO, P.IDSITPROJETO,"
            " P.CDOPERESPRJ, O.NMOPERADOR, P.DTINIPLANPRJ, P.DTFIMPLANPRJ, P.DTCONCPROJ,"
            " P.QTESFPREVPRJ, P.QTESFREALPRJ, P.VRCUSTOPLANPRJ, P.VRCUSTOREALPRJ"
            " FROM PROJETO P JOIN FILIAL F ON F.CDFILIAL = P.CDFILIAL"
            " LEFT JOIN OPERADOR O ON O.CDOPERADOR = P.CDOPERESPRJ"
            " WHERE P.CDFILIAL = ? ORDER BY P.CDPROJETO"));
        q.bindValue(0, branch);
        q.exec();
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
        VariantMap params;
        const auto values = everything(branch);
        for (auto it = values.begin(); it != values.end(); ++it)
            params.push_back({ it.key(), Variant(it.value()) });
        CallContext ctx { QStringLiteral("GER0001-001"), branch, db };
        const Envelope::Parts reply = Envelope::read(
            module.call(QStringLiteral("GetDadosRelatorio"),
                        { Variant(QStringLiteral("MQA081.projetos")), Variant(params) }, ctx));
        const auto packet = reply.data.toPacket();
        if (!packet) {
            std::fprintf(stderr, "report service failed: %s\n", qPrintable(reply.error));
            return nullptr;
        }
        all->fields = packet->fields;
        all->rows.insert(all->rows.end(), packet->rows.begin(), packet->rows.end());
    }
    return all;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int projects = envInt("MQA_BENCH_PROJECTS", 100000);
    const int rounds = envInt("MQA_BENCH_ROUNDS", 3);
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

    bareQuery(db); // warm the cache for both
    std::vector<double> bare, service, pages;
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
        if (!packet)
            return 1;
        rows = qsizetype(packet->rows.size());
        before = peakMiB();

        const TReportDocument doc(layout, packet, everything(QStringLiteral("0001")),
                                  QStringLiteral("GER0001-001"), QDateTime::currentDateTime());
        const QString pdf = dir.filePath(QStringLiteral("MQA081.pdf"));
        QString error;
        t.restart();
        if (TReportExport::pdf(doc, pdf, {}, &error) != TReportResult::Done) {
            std::fprintf(stderr, "PDF failed: %s\n", qPrintable(error));
            return 1;
        }
        pages.push_back(t.nsecsElapsed() / 1e6);
        after = peakMiB();
        bytes = QFileInfo(pdf).size();
        QPdfWriter probe(dir.filePath(QStringLiteral("probe.pdf")));
        probe.setResolution(300);
        TReportExport::setUpPage(doc, &probe);
        pageCount = TReportRenderer(doc).pageCount(&probe);
    }
    auto spread = [](const std::vector<double> &v) {
        return *std::max_element(v.begin(), v.end()) - *std::min_element(v.begin(), v.end());
    };
    std::printf("report MQA081 of %lld projects to PDF (%d pages, %.1f MiB), %d rounds, "
                "medians:\n",
                static_cast<long long>(rows), pageCount, bytes / 1048576.0, rounds);
    std::printf("  bare query          %8.1f ms (spread %.1f)\n", median(bare), spread(bare));
    std::printf("  report service      %8.1f ms (spread %.1f)  ratio %.2f\n", median(service),
                spread(service), median(service) / median(bare));
    std::printf("  pages to PDF        %8.1f ms (spread %.1f)  ratio %.2f\n", median(pages),
                spread(pages), median(pages) / median(bare));
    std::printf("  service + pages     %8.1f ms                ratio %.2f\n",
                median(service) + median(pages), (median(service) + median(pages)) / median(bare));
    std::printf("  peak memory: %.0f MiB with the rows loaded, %.0f MiB after the pages "
                "(+%.0f MiB)\n",
                before, after, after - before);
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("bench-report"));
    return 0;
}
