/*
 * Answers with an array of two packets for one project: a single row of effort and cost with their
 * percentages, and one row for each baseline. Both queries use the same branch and project key.
 * The effort query runs first and throws when the project does not exist, so the baselines are
 * read only for a project that was found.
 */
#include "derived.h"
#include "methods.h"
#include "packets.h"

namespace Rdm {

namespace {

    const QString failed = QStringLiteral("Não foi possível consultar os indicadores do projeto.");

    std::shared_ptr<DataPacket> effort(const MethodCall &call, const QVariantList &key)
    {
        using namespace AnCritProj::IndicadoresArg;
        QSqlQuery &q
            = run(call.ctx,
                  QStringLiteral("SELECT QTESFPREVPRJ, QTESFREALPRJ, VRCUSTOREALPRJ, VRCUSTOPLANPRJ"
                                 " FROM PROJETO WHERE CDFILIAL = ? AND CDPROJETO = ?"),
                  key, failed);
        if (!q.next())
            throw projectNotFound(call.text(Filial), call.text(Projeto));
        auto p = packet(AnCritProj::CamposEsforPla());
        // The query returns the actual cost before the planned one, so columns 2 and 3 are in the
        // opposite order to the effort pair.
        const auto planned = number(q.value(0));
        const auto actual = number(q.value(1));
        const auto actualCost = number(q.value(2));
        const auto plannedCost = number(q.value(3));
        // The amounts may be empty cells, but the percentages are always numbers: 50 of 200 gives
        // 25, and 50 without a plan gives 100.
        addRow(*p,
               { cell(planned), cell(actual), Variant(Derived::percentOf(actual, planned)),
                 cell(actualCost), cell(plannedCost),
                 Variant(Derived::percentOf(actualCost, plannedCost)) });
        return p;
    }

    // A project without baselines gives a packet with no rows, not an error.
    std::shared_ptr<DataPacket> baselines(const MethodCall &call, const QVariantList &key)
    {
        auto p = packet(AnCritProj::CamposPatch());
        QSqlQuery &b = run(
            call.ctx,
            QStringLiteral("SELECT NRBASELINEPR, VRQUALIDADE, VRVARESCOPO, QTSOLENTR, IDSTATUS"
                           " FROM BASELINEPR WHERE CDFILIAL = ? AND CDPROJETO = ?"
                           " ORDER BY NRBASELINEPR"),
            key, failed);
        while (b.next())
            addRow(*p,
                   { text(b.value(0)), cell(number(b.value(1))), cell(number(b.value(2))),
                     cell(number(b.value(3))), text(b.value(4)) });
        return p;
    }

} // namespace

Variant getIndicadores(const MethodCall &call)
{
    using namespace AnCritProj::IndicadoresArg;
    // The order matters: both queries bind the branch first, then the project.
    const QVariantList key { call.text(Filial), call.text(Projeto) };
    VariantArray elements(AnCritProj::IndicadoresElement::Count);
    elements[AnCritProj::IndicadoresElement::EsforPla] = result(effort(call, key));
    // Both elements are always packets: a Null would leave the previous
    // project's figures on the client's screen.
    elements[AnCritProj::IndicadoresElement::Patch] = result(baselines(call, key));
    return Variant(std::move(elements));
}

} // namespace Rdm
