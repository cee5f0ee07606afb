#pragma once

// What the benchmarks share: their knobs, the demo database, GetProjeto's
// arguments and the raw query its figures are measured against.

#include "database.h"
#include "datapacket.h"
#include "rdmancritproj.h"
#include "resultenvelope.h"
#include "variant.h"

#include <filtercodes.h>
#include <servicecontract.h>

#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <limits>
#include <vector>

namespace bench {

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

// The rows GetProjeto reads for those branches, every column fetched,
// nothing derived.
inline qint64 rawQuery(QSqlDatabase &db, const QStringList &of = branches)
{
    qint64 cells = 0;
    for (const QString &branch : of) {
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
        QVariantList binds { branch };
        namespace C = AnCritProj::Codigo;
        for (const char16_t *code : C::Situacoes)
            binds << QString::fromUtf16(code);
        for (const char16_t *code : C::Tipos)
            binds << QString::fromUtf16(code);
        for (const char16_t *code : C::Portes)
            binds << QString::fromUtf16(code);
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
        module.call(QString::fromLatin1(AnCritProj::Method::GetProjeto), everything(branch), ctx));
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
