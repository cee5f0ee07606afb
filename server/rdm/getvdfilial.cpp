/*
 * Looks up one branch by its code and returns a packet with its code and name, or without rows
 * when the code is unknown.
 */
#include "methods.h"
#include "packets.h"

namespace Rdm {

Variant getVdFilial(const MethodCall &call)
{
    auto p = packet(AnCritProj::CamposVdFilial());
    QSqlQuery &q
        = run(call.ctx, QStringLiteral("SELECT CDFILIAL, NMFILIAL FROM FILIAL WHERE CDFILIAL = ?"),
              { call.text(AnCritProj::VdFilialArg::Filial) },
              QStringLiteral("Não foi possível consultar a filial."));
    if (q.next())
        addRow(*p, { text(q.value(0)), text(q.value(1)) });
    return result(p);
}

} // namespace Rdm
