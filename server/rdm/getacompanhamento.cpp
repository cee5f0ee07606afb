/*
 * Queries the PLATIVTARE rows of one project's tasks and copies them, ordered by date, task and
 * activity number, into a packet with the fields of CamposAcompanhamento.
 */
#include "methods.h"
#include "packets.h"
#include "sqlvalues.h"

namespace Rdm {

Variant getAcompanhamento(const MethodCall &call)
{
    auto p = packet(AnCritProj::CamposAcompanhamento());
    // The LEFT JOIN keeps rows without a matching QUALIFPROC; their NMQUALIFPROC is then null.
    QSqlQuery &q = run(
        call.ctx,
        QStringLiteral("SELECT A.CDFILIAL, A.NRTAREFA, A.NRPLATIVTARE, Q.NMQUALIFPROC,"
                       " CAST(A.DTACOMPANHA AS TEXT), A.QTTEMPO, A.NRBASELINEPR"
                       " FROM TAREFA T"
                       " JOIN PLATIVTARE A ON A.CDFILIAL = T.CDFILIAL AND A.NRTAREFA = T.NRTAREFA"
                       " LEFT JOIN QUALIFPROC Q ON Q.CDQUALIFPROC = A.CDQUALIFPROC"
                       " WHERE T.CDPROJETO = ?"
                       " ORDER BY A.DTACOMPANHA, A.NRTAREFA, A.NRPLATIVTARE"),
        { call.text(AnCritProj::AcompanhamentoArg::Projeto) },
        QStringLiteral("Não foi possível consultar o monitoramento do projeto."));
    // Seven columns give eight values, as QTTEMPO goes in twice, through number and through hours.
    // The indexes follow the SELECT list, so change both together.
    while (q.next())
        addRow(*p,
               { text(q.value(0)), text(q.value(1)), text(q.value(2)), text(q.value(3)),
                 SqlValues::oleFromSql(q.value(4)), cell(number(q.value(5))), hours(q.value(5)),
                 text(q.value(6)) });
    return result(p);
}

} // namespace Rdm
