#pragma once

// What the benchmarks share: their knobs, the demo database, GetProjeto's
// arguments and the raw query its figures are measured against.

#include "database.h"
#include "datapacket.h"
#include "rdmancritproj.h"
#include "resultenvelope.h"
#include "sqlvalues.h"
#include "variant.h"

#include <filtercodes.h>
#include <servicecontract.h>

#include <QElapsedTimer>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <limits>
#include <vector>

namespace bench {

// As the server's main does: without TZ, glibc reads /etc/localtime again
// (a stat a call) on every local time made of a date, which the server
// never pays and would weigh on whatever converts the most dates.
inline void serverTimeZone()
{
    if (qEnvironmentVariableIsEmpty("TZ")) {
        qputenv("TZ", ":/etc/localtime");
        tzset();
    }
}

inline int envInt(const char *name, int fallback)
{
    bool ok = false;
    const int v = qEnvironmentVariableIntValue(name, &ok);
    return ok && v > 0 ? v : fallback;
}

inline const QStringList branches { QStringLiteral("0001"), QStringLiteral("0002"),
                                    QStringLiteral("0003"), QStringLiteral("0004"),
                                    QStringLiteral("0005"), QStringLiteral("0006"),
                                    QStringLiteral("0007"), QStringLiteral("0008") };

// The demo data of `projects` projects; the demo operators' password is
// "bench-only".
inline InitOptions demoOptions(int projects)
{
    InitOptions options;
    options.demo = true;
    options.projects = projects;
    options.demoPassword = QStringLiteral("bench-only");
    return options;
}

// A SQLite demo database of `projects` projects in dir; false, with the
// reason on stderr, when it cannot be made.
inline bool initSqliteDemo(const QTemporaryDir &dir, int projects, DbSettings *settings)
{
    settings->path = dir.filePath(QStringLiteral("bench.sqlite"));
    settings->authPath = dir.filePath(QStringLiteral("bench-auth.sqlite"));
    try {
        initDatabase(*settings, demoOptions(projects));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "init failed: %s\n", e.what());
        return false;
    }
    return true;
}

// GetProjeto's arguments that select every project of the branch.
inline VariantArray everything(const QString &branch)
{
    using namespace AnCritProj::ProjetoArg;
    namespace C = AnCritProj::Codigo;
    auto code = [](const char16_t *c) { return Variant(QString::fromUtf16(c)); };
    VariantArray a(Count, Variant(QString()));
    a[Filial] = Variant(branch);
    a[DtInicial] = a[DtFinal] = Variant::fromDateTime(0.0);
    a[TData] = a[TCdOperador] = a[TCdCliente] = code(C::Todos);
    const int situations[] = { Sit1, Sit2, Sit3, Sit4, Sit5 };
    for (int i = 0; i < 5; ++i)
        a[situations[i]] = code(C::Situacoes[i]);
    const int types[] = { Idp1, Idp2, Idp3, Idp4, Idp5 };
    for (int i = 0; i < 5; ++i)
        a[types[i]] = code(C::Tipos[i]);
    const int sizes[] = { Pequeno, Medio, Grande };
    for (int i = 0; i < 3; ++i)
        a[sizes[i]] = code(C::Portes[i]);
    return a;
}

// GetProjeto's statement as the module runs it for every project of a
// branch (dates read as text), its values bound in projetoBinds' order.
inline const QString &projetoSql()
{
    static const QString sql = QStringLiteral(
        "SELECT P.CDFILIAL, P.CDPROJETO, P.NMPROJETO, P.IDSITPROJETO,"
        " CAST(P.DTABERPROJ AS TEXT), P.CDOPERESPRJ, CAST(P.DTCONCPROJ AS TEXT), O.NMOPERADOR,"
        " CAST(P.DTFIMPLANPRJ AS TEXT), P.QTESFREALPRJ, P.QTESFPREVPRJ, P.VRCUSTOPLANPRJ,"
        " P.VRCUSTOREALPRJ, P.VRPERCONCPRJ, CAST(P.DTINIPLANPRJ AS TEXT)"
        " FROM PROJETO P JOIN CLIENTE C ON C.CDCLIENTE = P.CDCLIENTE"
        " LEFT JOIN OPERADOR O ON O.CDOPERADOR = P.CDOPERESPRJ"
        " WHERE P.CDFILIAL = ? AND P.IDSITPROJETO IN (?, ?, ?, ?, ?)"
        " AND P.IDTPPROJETO IN (?, ?, ?, ?, ?) AND C.IDPORTECLIE IN (?, ?, ?)"
        " ORDER BY P.CDPROJETO");
    return sql;
}

inline QStringList projetoBinds(const QString &branch)
{
    QStringList binds { branch };
    namespace C = AnCritProj::Codigo;
    for (const char16_t *code : C::Situacoes)
        binds << QString::fromUtf16(code);
    for (const char16_t *code : C::Tipos)
        binds << QString::fromUtf16(code);
    for (const char16_t *code : C::Portes)
        binds << QString::fromUtf16(code);
    return binds;
}

// The same with the branch's values written in, a pgbench script.
inline QString pgbenchScript(const QString &branch)
{
    QString sql = projetoSql();
    for (const QString &value : projetoBinds(branch))
        sql.replace(sql.indexOf(u'?'), 1, u'\'' + value + u'\'');
    return sql + QStringLiteral(";\n");
}

// pgbench's transactions per second for script on the PostgreSQL server of
// pg (libpq keywords), prepared as a server keeps a statement: clients
// connections for `seconds`, or one connection for `transactions` when that
// is > 0. 0 when it failed.
inline double pgbench(const QHash<QString, QString> &pg, const QString &script, int clients,
                      int seconds, int transactions = 0)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PGHOST"), pg.value(QStringLiteral("host")));
    env.insert(QStringLiteral("PGPORT"), pg.value(QStringLiteral("port"), QStringLiteral("5432")));
    env.insert(QStringLiteral("PGUSER"), pg.value(QStringLiteral("user")));
    env.insert(QStringLiteral("PGPASSWORD"), pg.value(QStringLiteral("password")));
    QStringList args { QStringLiteral("-n"), QStringLiteral("-M"), QStringLiteral("prepared") };
    if (transactions > 0)
        args << QStringLiteral("-c") << QStringLiteral("1") << QStringLiteral("-t")
             << QString::number(transactions);
    else
        args << QStringLiteral("-c") << QString::number(clients) << QStringLiteral("-j")
             << QString::number(clients) << QStringLiteral("-T") << QString::number(seconds);
    args << QStringLiteral("-f") << script << pg.value(QStringLiteral("dbname"));
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(qEnvironmentVariable("MQA_PGBENCH", QStringLiteral("pgbench")), args);
    if (!p.waitForFinished((seconds + 600) * 1000)) {
        p.kill();
        p.waitForFinished();
        return 0;
    }
    const QString out = QString::fromUtf8(p.readAll());
    const auto m = QRegularExpression(QStringLiteral("tps = ([0-9.]+)")).match(out);
    if (!m.hasMatch())
        std::fprintf(stderr, "pgbench: %s\n", qPrintable(out));
    return m.hasMatch() ? m.captured(1).toDouble() : 0;
}

// The rows GetProjeto reads for those branches, every column the module
// reads fetched as the module's statement gives it, nothing derived.
inline qint64 rawQuery(QSqlDatabase &db, const QStringList &of = branches)
{
    qint64 cells = 0;
    for (const QString &branch : of) {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        q.prepare(SqlValues::forDialect(db, projetoSql()));
        const QStringList binds = projetoBinds(branch);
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

// GetProjeto for every project of branch, called on the module directly;
// null (with the reason on stderr) when it fails.
inline std::shared_ptr<const DataPacket> getProjeto(RdmAnCritProj &module, QSqlDatabase &db,
                                                    const QString &branch)
{
    CallContext ctx { QStringLiteral("GER0001-001"), QStringLiteral("0001"), db };
    const Envelope::Parts reply = Envelope::read(
        module
            .call(*module.method(QString::fromLatin1(AnCritProj::Method::GetProjeto)),
                  everything(branch), ctx)
            .value);
    auto packet = reply.data.toPacket();
    if (!packet)
        std::fprintf(stderr, "GetProjeto failed: %s\n", qPrintable(reply.error));
    return packet;
}

// Median, least and greatest of a set of figures.
struct Spread
{
    double median = 0, min = 0, max = 0;
};
inline Spread spread(std::vector<double> v)
{
    if (v.empty())
        return {};
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    const double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    return { median, v.front(), v.back() };
}
// The time of each round, in milliseconds.
inline std::vector<double> timed(int rounds, const std::function<void()> &work)
{
    std::vector<double> ms;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer t;
        t.start();
        work();
        ms.push_back(t.nsecsElapsed() / 1e6);
    }
    return ms;
}
// The fastest of the rounds, in milliseconds.
inline double best(int rounds, const std::function<void()> &work)
{
    double fastest = std::numeric_limits<double>::max();
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer t;
        t.start();
        work();
        fastest = std::min(fastest, t.nsecsElapsed() / 1e6);
    }
    return fastest;
}

} // namespace bench
