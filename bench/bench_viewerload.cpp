// The viewer's project list at scale over HTTP, as the person gets it: the
// filter confirmed → GetProjeto on the real appserver → rows in cdsProjeto →
// the grid's first paint, beside the raw SQL query of the same rows on the
// same database in the same run (on PostgreSQL also beside pgbench running
// the module's statement). All of the demo's projects are put in one
// branch first, so that one list holds them all. In the same rounds it times
// the list with the forecast columns shown (beside today's analysis) and the
// list compared with a recorded analysis of those projects ("Comparar com…"
// chosen → GetProjeto and two analyses → rows → first paint), each as a
// ratio to the plain load of its round. Then the list printed as shown (its
// PDF, the pages the preview and the printer get), its rows read from
// cdsProjeto, beside the same pages from a copy of the rows in a packet of
// their own, as a report of a query holds them. It prints figures (median
// and spread of the rounds) and the client's memory; it asserts nothing.
//
//   MQA_BENCH_DRIVER     QSQLITE (default) or QPSQL, on a database of its own
//                        on the server of MQA_TEST_PG
//   MQA_BENCH_PROJECTS   demo size (default 100000)
//   MQA_BENCH_ROUNDS     timed rounds (default 5)

#include "benchsupport.h"
#include <appserver.h>

#include "analyses.h"

#include "cbor.h"
#include "filtereveryproject.h"
#include "mdimainwindow.h"

#include <Cli_mqa08000.h>
#include <dbgrid.h>
#include <dtmdbgeral.h>
#include <login.h>
#include <netsession.h>
#include <reportdocument.h>
#include <reportexport.h>
#include <reportlayout.h>
#include <scriptedpersonseam.h>
#include <variant.h>

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QMainWindow>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QScrollBar>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <stdexcept>
#include <string>

namespace {

using namespace bench;

const QString listBranch = QStringLiteral("0001");

// Resident memory now and at its peak, in bytes.
qint64 residentNow()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return qint64(resident) * sysconf(_SC_PAGESIZE);
}

qint64 residentPeak()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return qint64(u.ru_maxrss) * 1024;
}

// The appserver this process started, by its parent and name; 0 if none.
pid_t serverPid()
{
    const QDir proc(QStringLiteral("/proc"));
    for (const QString &entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        const int pid = entry.toInt(&numeric);
        if (!numeric)
            continue;
        QFile stat(proc.filePath(entry + QStringLiteral("/stat")));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // pid (comm) state ppid ...
        const QByteArray line = stat.readAll();
        const qsizetype close = line.lastIndexOf(')');
        const qsizetype open = line.indexOf('(');
        if (open < 0 || close < open)
            continue;
        const QList<QByteArray> rest = line.mid(close + 2).split(' ');
        if (line.mid(open + 1, close - open - 1) == "appserver" && rest.size() > 1
            && rest.at(1).toInt() == getpid())
            return pid;
    }
    return 0;
}

// A field of /proc/<pid>/status in bytes ("VmRSS", "VmHWM"); -1 if unread.
qint64 statusBytes(pid_t pid, const char *field)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

// Starts the peak resident size of pid afresh.
bool resetPeak(pid_t pid)
{
    QFile f(QStringLiteral("/proc/%1/clear_refs").arg(pid));
    return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
}

// A connection that may write to the server's database.
QSqlDatabase writable(const AppServer &server)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(server.driver(), QStringLiteral("bench-write"));
    if (server.driver() == u"QPSQL") {
        const auto pg = server.pg();
        db.setHostName(pg.value(QStringLiteral("host")));
        db.setPort(pg.value(QStringLiteral("port")).toInt());
        db.setDatabaseName(pg.value(QStringLiteral("dbname")));
        db.setUserName(pg.value(QStringLiteral("user")));
        db.setPassword(pg.value(QStringLiteral("password")));
    } else {
        db.setDatabaseName(server.databasePath());
    }
    return db;
}

// Every project into the list's branch. Their requests and monitoring stay in
// the old branches, which the list does not read; PostgreSQL's foreign keys
// are set aside for this session only.
bool oneBranch(const AppServer &server)
{
    bool ok = false;
    {
        QSqlDatabase db = writable(server);
        if (db.open()) {
            QSqlQuery q(db);
            if (server.driver() == u"QPSQL")
                q.exec(QStringLiteral("SET session_replication_role = replica"));
            ok = q.exec(QStringLiteral("UPDATE PROJETO SET CDFILIAL = '%1'").arg(listBranch));
            if (ok && server.driver() == u"QPSQL")
                ok = q.exec(QStringLiteral("ANALYZE PROJETO"));
            if (!ok)
                std::fprintf(stderr, "moving the projects failed: %s\n",
                             qPrintable(q.lastError().text()));
        } else {
            std::fprintf(stderr, "cannot open the database: %s\n",
                         qPrintable(db.lastError().text()));
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench-write"));
    return ok;
}

// The size of GetProjeto's reply body on the wire.
qint64 replySize(const AppServer &server, const QString &token)
{
    QNetworkAccessManager net;
    QNetworkRequest request(QUrl(QStringLiteral("http://%1:%2/MQA08000.rdmAnCritProj/GetProjeto")
                                     .arg(server.host())
                                     .arg(server.port())));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/cbor"));
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    request.setTransferTimeout(600'000);
    QNetworkReply *reply = net.post(request, Cbor::encode(Variant(everything(listBranch))));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const qint64 size = reply->error() == QNetworkReply::NoError ? reply->readAll().size() : -1;
    reply->deleteLater();
    return size;
}

void print(const char *what, const Spread &s)
{
    std::printf("%s: %.1f ms (%.1f-%.1f)\n", what, s.median, s.min, s.max);
}

// The document's rows copied into a packet: the baseline of the printed list.
TReportDocument copied(const TReportDocument &doc)
{
    auto packet = std::make_shared<DataPacket>();
    for (const TReportColumn &c : doc.layout().columns)
        packet->fields.append({ c.field,
                                c.isDate()         ? FieldKind::DateTime
                                    : c.isNumber() ? FieldKind::Float
                                                   : FieldKind::String,
                                0 });
    packet->rows.reserve(size_t(doc.rowCount()));
    for (qsizetype r = 0; r < doc.rowCount(); ++r) {
        PacketRow row;
        for (const TReportColumn &c : doc.layout().columns)
            row.push_back(doc.value(r, c.field));
        packet->rows.push_back(std::move(row));
    }
    return TReportDocument(doc.layout(), std::shared_ptr<const DataPacket>(std::move(packet)),
                           doc.params(), QString(), QDateTime::currentDateTime());
}

// Each round's time over the plain load's of the same round.
void printRatio(const char *what, const std::vector<double> &ms, const std::vector<double> &plain)
{
    std::vector<double> ratios;
    for (size_t i = 0; i < ms.size(); ++i)
        ratios.push_back(ms[i] / plain[i]);
    const Spread t = spread(ms), r = spread(ratios);
    std::printf("%s: %.1f ms (%.1f-%.1f), ratio to the plain load %.2f (%.2f-%.2f)\n", what,
                t.median, t.min, t.max, r.median, r.min, r.max);
}

// The branch's analysis of today, recorded as the screen's command does;
// its number, 0 when it failed.
int recordAnalysis(const AppServer &server)
{
    int number = 0;
    {
        QSqlDatabase db = writable(server);
        try {
            if (!db.open())
                throw std::runtime_error(db.lastError().text().toStdString());
            number = Analyses::take(db, listBranch, QDate::currentDate(), QString(), 0).number;
        } catch (const std::exception &e) {
            std::fprintf(stderr, "recording the analysis failed: %s\n", e.what());
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench-write"));
    return number;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    serverTimeZone(); // the raw query's driver makes local times of dates
    QApplication app(argc, argv);
    const QString driver = qEnvironmentVariable("MQA_BENCH_DRIVER", QStringLiteral("QSQLITE"));
    const int projects = envInt("MQA_BENCH_PROJECTS", 100000);
    const int rounds = envInt("MQA_BENCH_ROUNDS", 5);

    AppServer server;
    QElapsedTimer setup;
    setup.start();
    const QString error = server.start(driver, qEnvironmentVariable("MQA_TEST_PG"), projects);
    if (!error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    if (!oneBranch(server))
        return 1;
    std::printf("appserver on %s, %d demo projects in branch %s (set up in %.0f s)\n",
                qPrintable(driver), projects, qPrintable(listBranch), setup.elapsed() / 1000.0);

    const QString manager = QStringLiteral("GER%1-001").arg(listBranch);
    TLoginResult login;
    try {
        login = Login(server.host(), server.port(), manager, server.password());
    } catch (const std::exception &e) {
        std::fprintf(stderr, "login failed: %s\n", e.what());
        return 1;
    }
    // The list's branch is the session's, as if its operator had logged in there.
    TNetSession::setLogin(login.token, login.operatorCode, listBranch);
    TNetSession::setServer(server.host(), server.port());
    OpenDBGeral(server.clientDatabase());

    // The viewer as the shell shows it.
    TScriptedPersonSeam person;
    QMainWindow main;
    testsupport::showMdiMainWindow(&main, QSize(1280, 800));
    Cli_mqa08000::CriaVisualizaProjeto();
    auto *viewer = Cli_mqa08000::frmVisualizaProjeto;
    QCoreApplication::processEvents();
    testsupport::filterEveryProject(listBranch);
    TDBGrid *grid = viewer->dbgPadrao;

    const qint64 before = residentNow();
    int rows = 0;
    const auto confirm = [&] {
        viewer->cdsProjeto->Close();
        viewer->CarregaProjeto();
        grid->viewport()->repaint();
        rows = viewer->cdsProjeto->RecordCount();
    };
    confirm(); // warms the server's and the database's caches
    const qint64 peak = residentPeak();
    const qint64 loaded = residentNow();

    const int analysis = recordAnalysis(server);
    if (analysis <= 0)
        return 1;
    // Interleaved, so that a busy moment of the machine weighs on all three.
    std::vector<double> plainMs, forecastMs, compareMs;
    for (int round = 0; round < rounds; ++round) {
        plainMs.push_back(timed(1, confirm)[0]);
        grid->showColumn(QStringLiteral("CPI"), QStringLiteral("CPI"), true);
        forecastMs.push_back(timed(1, confirm)[0]);
        grid->showColumn(QStringLiteral("CPI"), QString(), false);
        compareMs.push_back(timed(1, [&] {
            viewer->cdsProjeto->Close();
            viewer->CompararCom(QString::number(analysis), QDate::currentDate());
            grid->viewport()->repaint();
            rows = viewer->cdsProjeto->RecordCount();
        })[0]);
        // The comparison ends as the screen's next opening ends it.
        viewer->Free();
        QCoreApplication::processEvents();
        Cli_mqa08000::CriaVisualizaProjeto();
        viewer = Cli_mqa08000::frmVisualizaProjeto;
        grid = viewer->dbgPadrao;
        QCoreApplication::processEvents();
    }
    const Spread paint = spread(plainMs);

    QElapsedTimer t;
    t.start();
    for (int i = 0; i < 50; ++i) {
        grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum() * i / 50);
        grid->viewport()->repaint();
    }
    const double scrollMs = t.nsecsElapsed() / 1e6 / 50;

    Spread raw;
    {
        QSqlDatabase db = writable(server);
        if (!db.open()) {
            std::fprintf(stderr, "cannot open the database: %s\n",
                         qPrintable(db.lastError().text()));
            return 1;
        }
        rawQuery(db, { listBranch });
        raw = spread(timed(rounds, [&] { rawQuery(db, { listBranch }); }));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench-write"));
    // pgbench's time a statement, each transaction one timed round.
    Spread pg;
    if (driver == u"QPSQL") {
        QTemporaryDir dir;
        const QString script = dir.filePath(QStringLiteral("getprojeto.sql"));
        QFile f(script);
        if (!f.open(QIODevice::WriteOnly) || f.write(pgbenchScript(listBranch).toUtf8()) < 0)
            return 1;
        f.close();
        std::vector<double> ms;
        for (int i = 0; i < rounds; ++i) {
            const double tps = pgbench(server.pg(), script, 1, 0, 3);
            if (tps <= 0)
                return 1;
            ms.push_back(1000 / tps);
        }
        pg = spread(ms);
    }
    // The server's memory over one call: idle before, its peak, and once
    // the reply is out (a moment for the allocator's trim).
    const pid_t pid = serverPid();
    const bool peakReset = pid > 0 && resetPeak(pid);
    const qint64 serverIdle = pid > 0 ? statusBytes(pid, "VmRSS") : -1;
    const qint64 packet = replySize(server, login.token);
    const qint64 serverPeak = peakReset ? statusBytes(pid, "VmHWM") : -1;
    QThread::msleep(500);
    const qint64 serverAfter = pid > 0 ? statusBytes(pid, "VmRSS") : -1;

    std::printf("%d rows in cdsProjeto, reply %.1f MiB; %d rounds\n", rows, packet / 1048576.0,
                rounds);
    print("confirm -> rows in cdsProjeto -> first paint, over HTTP", paint);
    printRatio("the same with the forecast columns shown (GetAnalise of today beside)", forecastMs,
               plainMs);
    printRatio("\"Comparar com...\" chosen -> rows -> first paint (two analyses beside)", compareMs,
               plainMs);
    print("raw query of the same rows", raw);
    std::printf("ratio to the raw query: %.2f (%.2f-%.2f)\n", paint.median / raw.median,
                paint.min / raw.max, paint.max / raw.min);
    if (pg.median > 0) {
        print("pgbench, the module's statement (3 a round)", pg);
        std::printf("ratio to pgbench: %.2f (%.2f-%.2f)\n", paint.median / pg.median,
                    paint.min / pg.max, paint.max / pg.min);
    }
    std::printf("client memory: %.0f MiB before, %.0f MiB loaded, peak %.0f MiB; "
                "peak over the start %.2f x the reply, loaded %.2f x\n",
                before / 1048576.0, loaded / 1048576.0, peak / 1048576.0,
                double(peak - before) / double(packet), double(loaded - before) / double(packet));
    if (serverPeak > 0 && serverIdle > 0)
        std::printf("server memory: %.1f MiB idle, peak %.1f MiB during the call, %.1f MiB "
                    "after; peak over idle %.3f x the reply\n",
                    serverIdle / 1048576.0, serverPeak / 1048576.0, serverAfter / 1048576.0,
                    double(serverPeak - serverIdle) / double(packet));
    std::printf("a scrolled repaint takes %.2f ms\n", scrollMs);

    // The printed list: the peak is the process's own resident memory,
    // started afresh before each PDF; the copy is made inside its round, as
    // a report of a query would hold its packet.
    TReportLayout listLayout;
    for (const TReportLayout &l : TReportLayouts::forCode(QStringLiteral("MQA081")).layouts)
        if (l.screenRows)
            listLayout = l;
    QTemporaryDir out;
    const QString pdf = out.filePath(QStringLiteral("lista.pdf"));
    std::vector<double> inPlaceMs, copyMs, inPlaceMiB, copyMiB;
    qint64 pdfBytes = 0;
    const pid_t self = getpid();
    for (int i = 0; i < rounds; ++i) {
        for (const bool inPlace : { true, false }) {
            // What the last round freed goes back first, so that this
            // round's peak is its own and not memory it reuses.
            malloc_trim(0);
            const qint64 base = residentNow();
            resetPeak(self);
            QElapsedTimer pt;
            pt.start();
            QString failure;
            const std::unique_ptr<TReportDocument> doc = viewer->listDocument(listLayout);
            const TReportResult result = inPlace
                ? TReportExport::pdf(*doc, pdf, {}, &failure)
                : TReportExport::pdf(copied(*doc), pdf, {}, &failure);
            if (result != TReportResult::Done) {
                std::fprintf(stderr, "the list's PDF failed: %s\n", qPrintable(failure));
                return 1;
            }
            (inPlace ? inPlaceMs : copyMs).push_back(pt.nsecsElapsed() / 1e6);
            (inPlace ? inPlaceMiB : copyMiB)
                .push_back(double(statusBytes(self, "VmHWM") - base) / 1048576.0);
            pdfBytes = QFileInfo(pdf).size();
        }
    }
    const Spread inPlace = spread(inPlaceMs), copy = spread(copyMs);
    const Spread inPlacePeak = spread(inPlaceMiB), copyPeak = spread(copyMiB);
    std::printf("the list printed as shown, %d rows, PDF %.1f MiB:\n", rows, pdfBytes / 1048576.0);
    print("  rows read from cdsProjeto", inPlace);
    print("  rows copied into a packet first", copy);
    std::printf("  ratio to the copy: %.2f (%.2f-%.2f)\n", inPlace.median / copy.median,
                inPlace.min / copy.max, inPlace.max / copy.min);
    std::printf("  peak over the loaded list: %.1f MiB (%.1f-%.1f) read in place, "
                "%.1f MiB (%.1f-%.1f) with the copy\n",
                inPlacePeak.median, inPlacePeak.min, inPlacePeak.max, copyPeak.median, copyPeak.min,
                copyPeak.max);

    viewer->Free();
    return 0;
}
