#include "rdmcall.h"

#include <QSqlError>
#include <QStringList>

namespace Rdm {

QSqlQuery run(CallContext &ctx, const QString &sql, const QVariantList &binds,
              const QString &personText)
{
    QSqlQuery q(ctx.db);
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        throw DbFailure { personText, q.lastError().text() };
    for (int i = 0; i < binds.size(); ++i)
        q.bindValue(i, binds.at(i));
    if (!q.exec())
        throw DbFailure { personText, q.lastError().text() };
    return q;
}

QString placeholders(qsizetype n)
{
    return QStringList(n, QStringLiteral("?")).join(QStringLiteral(", "));
}

} // namespace Rdm
