/*
 * Reads the justification and the solution note of one activity and returns them as two packets at
 * fixed places in an array. Both queries bind the same branch, task and activity key in that
 * order. A missing row leaves its packet empty instead of failing the call.
 */
#include "methods.h"
#include "packets.h"
#include "sqlvalues.h"

namespace Rdm {

// The two-element array; the table marks this method's result as raw, so a
// failure goes back as its plain text.
Variant getRespAtiv(const MethodCall &call)
{
    using namespace AnCritProj::RespAtivArg;
    const QString failed
        = QStringLiteral("Não foi possível consultar a justificativa e a solução da atividade.");
    const QVariantList key { call.text(Filial), call.text(Tarefa), call.text(Atividade) };
    auto justification = packet(AnCritProj::CamposRespPlativ());
    QSqlQuery &q = run(call.ctx,
                       QStringLiteral("SELECT TXREATIVTARE FROM PLATIVTARE"
                                      " WHERE CDFILIAL = ? AND NRTAREFA = ? AND NRPLATIVTARE = ?"),
                       key, failed);
    if (q.next())
        addRow(*justification, { SqlValues::bytesFromSql(q.value(0)) });
    // At most one row is read, so the statement is reset here instead of staying active during the
    // second query.
    q.finish();
    auto solution = packet(AnCritProj::CamposSoluPlativ());
    QSqlQuery &s = run(
        call.ctx,
        QStringLiteral("SELECT DSSOLUCMONIPROJ, CDFILIAL, NRTAREFA, NRPLATIVTARE FROM SOLUMONIPROJ"
                       " WHERE CDFILIAL = ? AND NRTAREFA = ? AND NRPLATIVTARE = ?"),
        key, failed);
    // The key columns travel with the note because setSoluPlativ requires these same four fields
    // in the delta it receives.
    if (s.next())
        addRow(*solution,
               { SqlValues::bytesFromSql(s.value(0)), text(s.value(1)), text(s.value(2)),
                 text(s.value(3)) });
    VariantArray elements(AnCritProj::RespAtivElement::Count);
    elements[AnCritProj::RespAtivElement::RespPlativ] = result(justification);
    elements[AnCritProj::RespAtivElement::SoluPlativ] = result(solution);
    return Variant(std::move(elements));
}

} // namespace Rdm
