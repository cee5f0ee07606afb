// GetProjeto called on the module directly over a demo database, beside the
// raw SQL query of the same rows in the same run, plus the time the demo
// generator takes to write it. It prints figures; it asserts nothing.
//
//   MQA_BENCH_PROJECTS   demo size (default 100000)
//   MQA_BENCH_ROUNDS     timed rounds, the best is kept (default 3)
//   MQA_TEST_PG          also run on this PostgreSQL server (libpq keywords)

#include "database.h"
#include "datapacket.h"
#include "rdmancritproj.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <limits>

namespace {

int envInt(const char *name, int fallback)
{
    bool ok = false;
    const int v = qEnvironmentVariableIntValue(name, &ok);
    return ok && v > 0 ? v : fallback;
}

const QStringList branches { "0001", "0002", "0003", "0004", "0005", "0006", "0007", "0008" };

VariantArray everything(const QString &branch)
{
    const Variant noDate = Variant::fromDateTime(0.0);
    return { branch, noDate, noDate, "T", "",  "T", "A", "P", "C", "1", "2",
             "3",    "4",    "5",    "S", "E", "",  "",  "T", "P", "M", "G" };
}

// The rows GetProjeto reads, every column fetched, nothing derived.
qint64 rawQuery(QSqlDatabase &db)
{
    qint64 cells = 0;
    for (const QString &branch : branches) {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        q.prepare(QStringLiteral(
            "SELECT P.CDFILIAL, P.CDPROJETO, P.NMPROJETO, P.IDSITPROJETO, P.DTABERPROJ, "
            "P.CDOPERESPRJ,"
            " P.DTCONCPROJ, O.NMOPERADOR, P.DTFIMPLANPRJ, P.QTESFREALPRJ, P.QTESFPREVPRJ,"
            " P.VRCUSTOPLANPRJ, P.VRCUSTOREALPRJ, P.VRPERCONCPRJ, P.DTINIPLANPRJ"
            " FROM PROJETO P JOIN CLIENTE C ON C.CDCLIENTE = P.CDCLIENTE"
            " LEFT JOIN OPERADOR O ON O.CDOPERADOR = P.CDOPERESPRJ"
            " WHERE P.CDFILIAL = ? AND P.IDSITPROJETO IN (?, ?, ?, ?, ?)"
            " AND P.IDTPPROJETO IN (?, ?, ?, ?, ?) AND C.IDPORTECLIE IN (?, ?, ?)"
            " ORDER BY P.CDPROJETO"));
        const QVariantList binds { branch, "A", "P", "C", "S", "E", "1",
                                   "2",    "3", "4", "5", "P", "M", "G" };
        for (int i = 0; i < binds.size(); ++i)
            q.bindValue(i, binds.at(i));
        if (!q.exec()) {
            std::fprintf(stderr, "raw query failed: %s\n", qPrintable(q.lastError().text()));
            return -1;
        }
        while (q.next())
            for (int c = 0; c < 15; ++c)
                cells += q.value(c).isNull() ? 0 : 1;
    }
    return cells;
}

qint64 viaModule(RdmAnCritProj &module, QSqlDatabase &db)
{
    qint64 rows = 0;
    for (const QString &branch : branches) {
        CallContext ctx { QStringLiteral("GER0001-001"), QStringLiteral("0001"), db };
        const Variant reply = module.call(QStringLiteral("GetProjeto"), everything(branch), ctx);
        const auto packet = reply.value(QStringLiteral("data")).toPacket();
        if (!packet) {
            std::fprintf(stderr, "GetProjeto failed: %s\n",
                         qPrintable(reply.value(QStringLiteral("error")).toString()));
            return -1;
        }
        rows += qint64(packet->rows.size());
    }
    return rows;
}

double best(int rounds, const std::function<qint64()> &work, qint64 *result)
{
    double fastest = std::numeric_limits<double>::max();
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer t;
        t.start();
        *result = work();
        fastest = std::min(fastest, t.nsecsElapsed() / 1e6);
    }
    return fastest;
}

void run(const char *label, const DbSettings &settings, int projects, int rounds)
{
    InitOptions options;
    options.demo = true;
    options.projects = projects;
    options.demoPassword = QStringLiteral("bench-only");
    QElapsedTimer t;
    t.start();
    try {
        initDatabase(settings, options);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s: init failed: %s\n", label, e.what());
        return;
    }
    const double initMs = t.nsecsElapsed() / 1e6;

    const QString name = QStringLiteral("bench-") + QString::fromLatin1(label);
    {
        QSqlDatabase db = openDatabase(settings, name);
        RdmAnCritProj module;
        qint64 cells = 0, rows = 0;
        rawQuery(db); // warm the cache for both
        const double rawMs = best(
            rounds, [&] { return rawQuery(db); }, &cells);
        const double moduleMs = best(
            rounds, [&] { return viaModule(module, db); }, &rows);
        std::printf("%-10s demo of %d projects written in %.0f ms (%.0f projects/s)\n", label,
                    projects, initMs, projects / (initMs / 1000.0));
        std::printf("%-10s GetProjeto over 8 branches: %lld rows in %.1f ms; raw query %.1f ms; "
                    "ratio %.2f\n",
                    label, static_cast<long long>(rows), moduleMs, rawMs, moduleMs / rawMs);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int projects = envInt("MQA_BENCH_PROJECTS", 100000);
    const int rounds = envInt("MQA_BENCH_ROUNDS", 3);

    QTemporaryDir dir;
    DbSettings sqlite;
    sqlite.path = dir.filePath(QStringLiteral("bench.sqlite"));
    sqlite.authPath = dir.filePath(QStringLiteral("bench-auth.sqlite"));
    run("sqlite", sqlite, projects, rounds);

    const QString pg = qEnvironmentVariable("MQA_TEST_PG");
    if (pg.isEmpty())
        return 0;
    QHash<QString, QString> keys;
    for (const QString &part : pg.split(u' ', Qt::SkipEmptyParts))
        if (const qsizetype eq = part.indexOf(u'='); eq > 0)
            keys.insert(part.left(eq), part.mid(eq + 1));
    const QString dbName
        = QStringLiteral("mqa_bench_%1").arg(QRandomGenerator::global()->generate(), 0, 36);
    {
        QSqlDatabase admin
            = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("bench-admin"));
        admin.setHostName(keys.value(QStringLiteral("host")));
        admin.setPort(keys.value(QStringLiteral("port"), QStringLiteral("5432")).toInt());
        admin.setUserName(keys.value(QStringLiteral("user")));
        admin.setPassword(keys.value(QStringLiteral("password")));
        admin.setDatabaseName(keys.value(QStringLiteral("dbname"), QStringLiteral("postgres")));
        if (!admin.open() || !QSqlQuery(admin).exec(QStringLiteral("CREATE DATABASE ") + dbName)) {
            std::fprintf(stderr, "postgresql: cannot create the bench database\n");
        } else {
            DbSettings settings;
            settings.driver = QStringLiteral("QPSQL");
            settings.host = admin.hostName();
            settings.port = admin.port();
            settings.user = admin.userName();
            settings.password = admin.password();
            settings.name = dbName;
            run("postgresql", settings, projects, rounds);
            QSqlQuery(admin).exec(
                QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(dbName));
        }
        admin.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench-admin"));
    return 0;
}
