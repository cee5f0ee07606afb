#include "rdmcall.h"

#include "statementcache.h"

#include <QSqlError>
#include <QStringList>

namespace Rdm {

QSqlQuery &run(CallContext &ctx, const QString &sql, const QVariantList &binds,
               const QString &personText)
{
    QString firstError;
    for (int attempt = 0;; ++attempt) {
        QString error;
        bool fresh = false;
        QSqlQuery *q = StatementCache::prepared(ctx.db, sql, &error, &fresh);
        if (!q)
            throw DbFailure { personText, firstError.isEmpty() ? error : firstError };
        for (int i = 0; i < binds.size(); ++i)
            q->bindValue(i, binds.at(i));
        if (q->exec())
            return *q;
        if (firstError.isEmpty())
            firstError = q->lastError().text();
        if (fresh || attempt > 0)
            throw DbFailure { personText, firstError };
        // A kept statement can fail for being older than the connection it
        // is on: once more, freshly prepared. A failed statement changed nothing.
        StatementCache::forget(ctx.db, sql);
    }
}

Refusal projectNotFound(const QString &branch, const QString &project)
{
    return { QStringLiteral(
                 "O projeto %1 da filial %2 não foi encontrado. Atualize a lista de projetos.")
                 .arg(project.left(10), branch.left(4)) };
}

QString placeholders(qsizetype n)
{
    return QStringList(n, QStringLiteral("?")).join(QStringLiteral(", "));
}

} // namespace Rdm
