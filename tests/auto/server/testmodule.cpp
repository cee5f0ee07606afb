#include "testmodule.h"

#include <QSqlQuery>
#include <QThread>

#include <stdexcept>

QString TestModule::name() const
{
    return QLatin1String(registeredName);
}

QStringList TestModule::methods() const
{
    return { QStringLiteral("Echo"), QStringLiteral("Contexto"), QStringLiteral("Falha"),
             QStringLiteral("Espera"), QStringLiteral("Banco") };
}

Variant TestModule::call(const QString &method, const VariantArray &args, CallContext &ctx)
{
    if (method == u"Echo")
        return Variant(args);
    if (method == u"Contexto")
        return Variant(VariantArray { Variant(ctx.operatorCode), Variant(ctx.branch) });
    if (method == u"Falha")
        throw std::runtime_error(secretDetail);
    if (method == u"Espera") {
        QThread::msleep(ulong(std::clamp<qint64>(args.value(0).toInteger(), 0, 10'000)));
        return Variant("ok");
    }
    // Banco: the worker's own connection reaches the main database.
    QSqlQuery q(ctx.db);
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM OPERADOR")) || !q.next())
        return Variant(VariantMap { { QStringLiteral("ok"), Variant(false) },
                                    { QStringLiteral("error"), Variant("consulta falhou") } });
    return Variant(q.value(0).toLongLong());
}
