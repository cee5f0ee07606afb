/*
 * Forecasts a project and its service requests as of the call's date. The first row is the
 * project, followed by one row for each request in number order; each row holds a name, then the
 * money figures, then the same figures in effort. The stored plans, actuals and completions are
 * turned into EarnedValue plans, and EarnedValue::compute does the arithmetic. The project's
 * earned value is preferably the sum over its requests, so these are loaded before its row is
 * built.
 */
#include "derived.h"
#include "earnedvalue.h"
#include "methods.h"
#include "packets.h"
#include "sqlvalues.h"

#include <vector>

namespace Rdm {

namespace {

    const QString failed = QStringLiteral("Não foi possível calcular a previsão do projeto.");

    Variant dateCell(const QDate &d)
    {
        return d.isValid() ? Variant::fromDateTime(SqlValues::oleFromDateTime(QDateTime(d, {})))
                           : Variant();
    }

    // Appends nine cells: eight figures and the forecast date. It is called twice for a row, cost
    // first and effort second, so the order here fixes both halves of the packet's layout.
    void appendFigures(PacketRow &row, const EarnedValue::Figures &f)
    {
        for (const auto &v : { f.bac, f.ac, f.pv, f.ev, f.cpi, f.spi, f.eac, f.vac })
            row.push_back(cell(v));
        row.push_back(dateCell(f.forecastEnd));
    }

    // A request's figures in money and in hours. The parts are kept beside the plans because
    // projectEarned sums them for the project's row.
    struct Request
    {
        QString item;
        EarnedValue::Plan cost, effort;
        EarnedValue::Part costPart, effortPart;
    };

    std::vector<Request> requests(const MethodCall &call, const QVariantList &key)
    {
        QSqlQuery &q
            = run(call.ctx,
                  QStringLiteral(
                      "SELECT NRSOLICITACAO, DSSOLICITACAO, VRPERCONCSOL, VRCUSTOPLANSOL,"
                      " VRCUSTOREALSOL, QTESFPREVSOL, QTESFREALSOL, CAST(DTINIPLANSOL AS TEXT),"
                      " CAST(DTFINITCRPRJ AS TEXT), CAST(DTENCESOLI AS TEXT)"
                      " FROM SOLICITACAO WHERE CDFILIAL = ? AND CDPROJETO = ?"
                      " ORDER BY NRSOLICITACAO"),
                  key, failed);
        std::vector<Request> list;
        while (q.next()) {
            Request r;
            r.item = q.value(0).toString() + QStringLiteral(" - ") + q.value(1).toString();
            // One completion percentage serves both money and hours. When it is missing, the
            // request has no earned value in either.
            const auto completion = number(q.value(2));
            r.costPart = { number(q.value(3)), completion };
            r.effortPart = { number(q.value(5)), completion };
            const QDate start = dateOf(q.value(7));
            const QDate end = dateOf(q.value(8));
            const QDate finished = dateOf(q.value(9));
            // Requests are never marked closed: without a conclusion date they still get a
            // forecast whenever the schedule index and the planned dates allow one.
            r.cost = { r.costPart.planned,
                       number(q.value(4)),
                       EarnedValue::earned(r.costPart),
                       start,
                       end,
                       finished,
                       false };
            r.effort = { r.effortPart.planned,
                         number(q.value(6)),
                         EarnedValue::earned(r.effortPart),
                         start,
                         end,
                         finished,
                         false };
            list.push_back(std::move(r));
        }
        return list;
    }

    // The requests' sum where every one has its completion, else the
    // project's own completion of its whole plan.
    std::optional<double> projectEarned(const std::vector<Request> &list,
                                        EarnedValue::Part Request::*part,
                                        std::optional<double> budget,
                                        std::optional<double> completion)
    {
        // The member pointer selects the cost or the effort parts, so one function serves both
        // halves of the row.
        std::vector<EarnedValue::Part> parts;
        parts.reserve(list.size());
        for (const Request &r : list)
            parts.push_back(r.*part);
        // Planned costs of 100 at 50% and 300 at 100% give 350. The sum is missing when there are
        // no requests or when one lacks its completion; the project's own percentage then takes
        // over.
        if (const auto sum = EarnedValue::earned(parts))
            return sum;
        // earned() counts a missing plan as 0, so without this test a project with no budget would
        // show an earned value of 0 instead of an unknown one. With a budget of 1000 and 40%
        // completion the fallback gives 400.
        if (!budget)
            return std::nullopt;
        return EarnedValue::earned(EarnedValue::Part { budget, completion });
    }

} // namespace

Variant getPrevisao(const MethodCall &call)
{
    using namespace AnCritProj::PrevisaoArg;
    const QVariantList key { call.text(Filial), call.text(Projeto) };
    QSqlQuery &q
        = run(call.ctx,
              QStringLiteral("SELECT IDSITPROJETO, VRCUSTOPLANPRJ, VRCUSTOREALPRJ, QTESFPREVPRJ,"
                             " QTESFREALPRJ, VRPERCONCPRJ, CAST(DTINIPLANPRJ AS TEXT),"
                             " CAST(DTFIMPLANPRJ AS TEXT), CAST(DTCONCPROJ AS TEXT)"
                             " FROM PROJETO WHERE CDFILIAL = ? AND CDPROJETO = ?"),
              key, failed);
    if (!q.next())
        throw projectNotFound(call.text(Filial), call.text(Projeto));
    // A situation that is not among the open ones counts as closed, which suppresses the forecast
    // date unless a conclusion date is stored.
    const bool closed = !Derived::projectOpen(q.value(0).toString());
    const auto budget = number(q.value(1));
    const auto actual = number(q.value(2));
    const auto plannedEffort = number(q.value(3));
    const auto actualEffort = number(q.value(4));
    const auto completion = number(q.value(5));
    const QDate start = dateOf(q.value(6));
    const QDate end = dateOf(q.value(7));
    const QDate finished = dateOf(q.value(8));
    // The project's values are all copied out of q before this runs a second query.
    const std::vector<Request> list = requests(call, key);

    auto p = packet(AnCritProj::CamposPrevisao());
    PacketRow project { Variant(QStringLiteral("Projeto")) };
    appendFigures(project,
                  EarnedValue::compute(
                      { budget, actual, projectEarned(list, &Request::costPart, budget, completion),
                        start, end, finished, closed },
                      call.today));
    // The effort half reuses the project's dates and completion, but has its own plan, actual and
    // earned amounts.
    appendFigures(
        project,
        EarnedValue::compute({ plannedEffort, actualEffort,
                               projectEarned(list, &Request::effortPart, plannedEffort, completion),
                               start, end, finished, closed },
                             call.today));
    addRow(*p, std::move(project));
    // The requests are measured at the same date as the project, so their rows can be compared
    // with its row.
    for (const Request &r : list) {
        PacketRow row { Variant(r.item) };
        appendFigures(row, EarnedValue::compute(r.cost, call.today));
        appendFigures(row, EarnedValue::compute(r.effort, call.today));
        addRow(*p, std::move(row));
    }
    return result(p);
}

} // namespace Rdm
