#include "methods.h"
#include "packets.h"
#include "sqlvalues.h"

namespace Rdm {

// Who saved an entry's note last, and when; no row for a note never saved.
// An operator since removed keeps the code, without a name.
Variant getAlteracaoNota(const MethodCall &call)
{
    using namespace AnCritProj::AlteracaoNotaArg;
    const QString failed
        = QStringLiteral("Não foi possível consultar a última alteração da nota de solução.");
    auto stamp = packet(AnCritProj::CamposAlteracaoNota());
    QSqlQuery &q
        = run(call.ctx,
              QStringLiteral("SELECT S.CDOPERULTALT, O.NMOPERADOR, CAST(S.DTULTALT AS TEXT)"
                             " FROM SOLUMONIPROJ S"
                             " LEFT JOIN OPERADOR O ON O.CDOPERADOR = S.CDOPERULTALT"
                             " WHERE S.CDFILIAL = ? AND S.NRTAREFA = ? AND S.NRPLATIVTARE = ?"
                             " AND (S.CDOPERULTALT IS NOT NULL OR S.DTULTALT IS NOT NULL)"),
              { call.text(Filial), call.text(Tarefa), call.text(Atividade) }, failed);
    if (q.next())
        addRow(*stamp, { text(q.value(0)), text(q.value(1)), SqlValues::oleFromSql(q.value(2)) });
    return result(stamp);
}

} // namespace Rdm
