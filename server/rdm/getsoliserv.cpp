/*
 * Lists the service requests of one project, limited to the chosen project types, with effort,
 * cost, dates and the figures derived from them. getSoliServ turns the types into placeholders and
 * binds, runs the query and has requestRow build each row. With no type chosen the answer is an
 * empty packet and the database is not asked. requestRow reads columns by number, so its indexes
 * depend on the order of the select list.
 */
#include "derived.h"
#include "filterargs.h"
#include "methods.h"
#include "packets.h"
#include "sqlvalues.h"

#include <filtercodes.h>

namespace Rdm {

namespace {

    PacketRow requestRow(const QSqlQuery &q, const QDate &today)
    {
        const auto plannedEffort = number(q.value(4));
        const auto actualEffort = number(q.value(5));
        const auto plannedCost = number(q.value(8));
        const auto actualCost = number(q.value(9));
        const QDate closed = dateOf(q.value(6));
        // The first cell joins number and description, so 12 and "Ajuste" give "12 - Ajuste". A
        // request counts as open while its closing date is not valid, and that flag goes into the
        // delay calculation.
        return {
            Variant(q.value(0).toString() + QStringLiteral(" - ") + q.value(1).toString()),
            text(q.value(2)),
            cell(number(q.value(3))),
            cell(plannedEffort),
            hours(q.value(4)),
            hours(q.value(5)),
            cell(actualEffort),
            Variant(Derived::percentOf(actualEffort, plannedEffort)),
            SqlValues::oleFromSql(q.value(6)),
            SqlValues::oleFromSql(q.value(7)),
            cell(plannedCost),
            cell(actualCost),
            Variant(Derived::percentOf(actualCost, plannedCost)),
            cell(Derived::delayPercent(dateOf(q.value(10)), dateOf(q.value(7)), closed,
                                       !closed.isValid(), today)),
        };
    }

} // namespace

Variant getSoliServ(const MethodCall &call)
{
    using namespace AnCritProj::SoliServArg;
    const QStringList types = codeSet(call, { Idp1, Idp2, Idp3, Idp4, Idp5 },
                                      AnCritProj::Codigo::Tipos, QStringLiteral("Tipo de projeto"));
    auto p = packet(AnCritProj::CamposSoliServ());
    // Without this return the statement would contain an IN with no values.
    if (types.isEmpty())
        return result(p);
    // One placeholder is written for each type, so two types give "IN (?, ?)". The SQL text
    // therefore varies only with the number of types, not with their values.
    const QString sql
        = QStringLiteral("SELECT S.NRSOLICITACAO, S.DSSOLICITACAO, O.NMOPERADOR, S.VRPERCONCSOL, "
                         "S.QTESFPREVSOL,"
                         " S.QTESFREALSOL, CAST(S.DTENCESOLI AS TEXT),"
                         " CAST(S.DTFINITCRPRJ AS TEXT), S.VRCUSTOPLANSOL, S.VRCUSTOREALSOL,"
                         " CAST(S.DTINIPLANSOL AS TEXT)"
                         " FROM SOLICITACAO S LEFT JOIN OPERADOR O ON O.CDOPERADOR = S.CDOPERESPSOL"
                         " WHERE S.CDFILIAL = ? AND S.CDPROJETO = ? AND S.IDTPSOLICITACAO IN (%1)"
                         " ORDER BY S.NRSOLICITACAO")
              .arg(placeholders(types.size()));
    // Branch and project come first and the types after them, matching the order of the
    // placeholders.
    QVariantList binds { call.text(Filial), call.text(Projeto) };
    for (const QString &t : types)
        binds << t;
    QSqlQuery &q = run(call.ctx, sql, binds,
                       QStringLiteral("Não foi possível consultar as solicitações do projeto."));
    while (q.next())
        addRow(*p, requestRow(q, call.today));
    return result(p);
}

} // namespace Rdm
