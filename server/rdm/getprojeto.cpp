#include "derived.h"
#include "filterargs.h"
#include "methods.h"
#include "packets.h"
#include "sqlvalues.h"

#include <filtercodes.h>

namespace Rdm {

namespace {

    using namespace AnCritProj::ProjetoArg;
    namespace Codigo = AnCritProj::Codigo;

    // Key lengths of OPERADOR.CDOPERADOR and CLIENTE.CDCLIENTE.
    constexpr int managerKeyLength = 12;
    constexpr int clientKeyLength = 21;

    struct ProjectFilter
    {
        QString branch;
        Period when;
        std::optional<QStringList> managers, clients; // nullopt: all
        QStringList situations, types, sizes;
        QString group;

        // A filter nothing can match needs no query.
        bool matchesNothing() const
        {
            return branch.isEmpty() || situations.isEmpty() || types.isEmpty() || sizes.isEmpty()
                || (managers && managers->isEmpty()) || (clients && clients->isEmpty());
        }
    };

    ProjectFilter readFilter(const MethodCall &call)
    {
        ProjectFilter f;
        f.branch = call.text(Filial);
        f.when = period(call, DtInicial, DtFinal, TData);
        f.managers = selection(call, CdOperador, TCdOperador, QStringLiteral("gerentes"),
                               managerKeyLength);
        f.situations = codeSet(call, { Sit1, Sit2, Sit3, Sit4, Sit5 }, Codigo::Situacoes,
                               QStringLiteral("Situação"));
        f.types = codeSet(call, { Idp1, Idp2, Idp3, Idp4, Idp5 }, Codigo::Tipos,
                          QStringLiteral("Tipo de projeto"));
        f.group = call.text(GrupoProjeto).trimmed();
        f.clients
            = selection(call, CdCliente, TCdCliente, QStringLiteral("clientes"), clientKeyLength);
        f.sizes = codeSet(call, { Pequeno, Medio, Grande }, Codigo::Portes,
                          QStringLiteral("Porte de cliente"));
        return f;
    }

    struct Query
    {
        QString sql;
        QVariantList binds;
    };

    Query projectQuery(const ProjectFilter &f)
    {
        Query q { QStringLiteral("SELECT P.CDFILIAL, P.CDPROJETO, P.NMPROJETO, P.IDSITPROJETO,"
                                 " CAST(P.DTABERPROJ AS TEXT), P.CDOPERESPRJ,"
                                 " CAST(P.DTCONCPROJ AS TEXT), O.NMOPERADOR,"
                                 " CAST(P.DTFIMPLANPRJ AS TEXT), P.QTESFREALPRJ,"
                                 " P.QTESFPREVPRJ,"
                                 " P.VRCUSTOPLANPRJ, P.VRCUSTOREALPRJ, P.VRPERCONCPRJ,"
                                 " CAST(P.DTINIPLANPRJ AS TEXT)"
                                 " FROM PROJETO P"
                                 " JOIN CLIENTE C ON C.CDCLIENTE = P.CDCLIENTE"
                                 " LEFT JOIN OPERADOR O ON O.CDOPERADOR = P.CDOPERESPRJ"
                                 " WHERE P.CDFILIAL = ?"),
                  { f.branch } };
        auto in = [&q](const QString &column, const QStringList &values) {
            q.sql += QStringLiteral(" AND %1 IN (%2)").arg(column, placeholders(values.size()));
            for (const QString &v : values)
                q.binds << v;
        };
        in(QStringLiteral("P.IDSITPROJETO"), f.situations);
        in(QStringLiteral("P.IDTPPROJETO"), f.types);
        in(QStringLiteral("C.IDPORTECLIE"), f.sizes);
        if (f.managers)
            in(QStringLiteral("P.CDOPERESPRJ"), *f.managers);
        if (f.clients)
            in(QStringLiteral("P.CDCLIENTE"), *f.clients);
        if (!f.group.isEmpty()) {
            q.sql += QStringLiteral(" AND P.CDGRUPOPROJ = ?");
            q.binds << f.group;
        }
        // A project is in the period when its planned span overlaps it.
        if (!f.when.from.isEmpty() || !f.when.until.isEmpty())
            q.sql
                += QStringLiteral(" AND P.DTINIPLANPRJ IS NOT NULL AND P.DTFIMPLANPRJ IS NOT NULL");
        if (!f.when.from.isEmpty()) {
            q.sql += QStringLiteral(" AND P.DTFIMPLANPRJ >= ?");
            q.binds << f.when.from;
        }
        if (!f.when.until.isEmpty()) {
            q.sql += QStringLiteral(" AND P.DTINIPLANPRJ < ?");
            q.binds << f.when.until;
        }
        q.sql += QStringLiteral(" ORDER BY P.CDPROJETO");
        return q;
    }

    // Each column is read once: every value() of the driver converts anew.
    PacketRow projectRow(const QSqlQuery &q, const QDate &today)
    {
        const QVariant opened = q.value(4), done = q.value(6), plannedEnd = q.value(8),
                       plannedStart = q.value(14), situation = q.value(3);
        const QDate doneDate = dateOf(done);
        const bool open = Derived::projectOpen(situation.toString());
        const auto actualEffort = number(q.value(9));
        const auto plannedEffort = number(q.value(10));
        const auto plannedCost = number(q.value(11));
        const auto actualCost = number(q.value(12));
        return {
            text(q.value(0)),
            text(q.value(1)),
            text(q.value(2)),
            text(situation),
            SqlValues::oleFromSql(opened),
            text(q.value(5)),
            SqlValues::oleFromSql(done),
            cell(Derived::delayPercent(dateOf(plannedStart), dateOf(plannedEnd), doneDate, open,
                                       today)),
            text(q.value(7)),
            SqlValues::oleFromSql(plannedEnd),
            cell(actualEffort),
            hours(plannedEffort),
            hours(actualEffort),
            cell(plannedEffort),
            cell(plannedCost),
            cell(actualCost),
            Variant(Derived::percentOf(actualCost, plannedCost)),
            Variant(Derived::percentOf(actualEffort, plannedEffort)),
            cell(number(q.value(13))),
            SqlValues::oleFromSql(plannedStart),
        };
    }

} // namespace

Variant getProjeto(const MethodCall &call)
{
    const ProjectFilter filter = readFilter(call);
    auto p = packet(AnCritProj::CamposProjeto());
    if (filter.matchesNothing())
        return result(p);
    const Query query = projectQuery(filter);
    QSqlQuery &q = run(call.ctx, query.sql, query.binds,
                       QStringLiteral("Não foi possível consultar os projetos."));
    while (q.next())
        addRow(*p, projectRow(q, call.today));
    return result(p);
}

} // namespace Rdm
