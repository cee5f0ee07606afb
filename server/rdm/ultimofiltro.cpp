#include "methods.h"
#include "sqlvalues.h"
#include "writetransaction.h"

#include <QDateTime>

namespace Rdm {

// The filter is the logged-in operator's own: the token names the operator,
// no argument does, so nobody reaches another operator's.

namespace {

    void requireOperator(const MethodCall &call)
    {
        if (call.ctx.operatorCode.isEmpty())
            throw Refusal { QStringLiteral("O filtro só é guardado para um operador conectado.") };
    }

} // namespace

Variant getUltimoFiltro(const MethodCall &call)
{
    requireOperator(call);
    QSqlQuery &q
        = run(call.ctx, QStringLiteral("SELECT TXFILTRO FROM FILTROOPERADOR WHERE CDOPERADOR = ?"),
              { call.ctx.operatorCode },
              QStringLiteral("Não foi possível ler o último filtro confirmado."));
    return Variant(q.next() ? q.value(0).toString() : QString());
}

Variant setUltimoFiltro(const MethodCall &call)
{
    requireOperator(call);
    const QString text = call.text(AnCritProj::SetUltimoFiltroArg::Texto);
    if (text.size() > AnCritProj::UltimoFiltroMaxChars)
        throw Refusal { QStringLiteral("O filtro é grande demais para ser guardado (no máximo "
                                       "%1 caracteres).")
                            .arg(AnCritProj::UltimoFiltroMaxChars) };
    if (text.contains(QChar(0)) || !QStringView(text).isValidUtf16())
        throw Refusal { QStringLiteral("O filtro a guardar não é um texto válido.") };
    // One statement, so that two sessions of one operator never collide.
    // Firebird has no ON CONFLICT; its UPDATE OR INSERT does the same on the
    // key, but the second of two sessions waits for the first and then fails
    // (a conflict on the row, or its key when both inserted it): the other's
    // row is visible to a new transaction, where the store is tried again.
    const bool fb = call.ctx.db.driverName() == u"QIBASE";
    const QString sql = fb
        ? QStringLiteral("UPDATE OR INSERT INTO FILTROOPERADOR (CDOPERADOR, TXFILTRO, DTULTALT)"
                         " VALUES (?, ?, ?) MATCHING (CDOPERADOR)")
        : QStringLiteral("INSERT INTO FILTROOPERADOR (CDOPERADOR, TXFILTRO, DTULTALT)"
                         " VALUES (?, ?, ?) ON CONFLICT (CDOPERADOR) DO UPDATE"
                         " SET TXFILTRO = excluded.TXFILTRO, DTULTALT = excluded.DTULTALT");
    const QString failed = QStringLiteral("Não foi possível guardar o filtro confirmado.");
    const QVariantList binds { call.ctx.operatorCode, text,
                               SqlValues::sqlDateText(QDateTime::currentDateTime()) };
    for (int attempt = 1;; ++attempt) {
        try {
            WriteTransaction transaction(call.ctx.db, failed, QStringLiteral("SetUltimoFiltro"));
            run(call.ctx, sql, binds, failed);
            transaction.commit();
            break;
        } catch (const DbFailure &f) {
            const bool raced = fb
                && (SqlValues::updateConflict(call.ctx.db, f.detail)
                    || f.detail.contains(QLatin1String("violation of PRIMARY or UNIQUE KEY")));
            if (!raced || attempt == 3)
                throw;
        }
    }
    return Variant();
}

} // namespace Rdm
