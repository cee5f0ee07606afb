#include "testmodule.h"
#include "resultenvelope.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include <stdexcept>

QString TestModule::name() const
{
    return QLatin1String(registeredName);
}

QStringList TestModule::methods() const
{
    return { QStringLiteral("Echo"),   QStringLiteral("Contexto"), QStringLiteral("Falha"),
             QStringLiteral("Espera"), QStringLiteral("Banco"),    QStringLiteral("Aviso"),
             QStringLiteral("Grava") };
}

qsizetype TestModule::arity(const QString &method) const
{
    return method == u"Contexto" ? 0 : -1;
}

bool TestModule::writes(const QString &method) const
{
    return method == u"Grava";
}

namespace {

Variant failed(const QSqlQuery &q)
{
    return Envelope::failure(q.lastError().text());
}

// Grava: one short write transaction, as a note save makes; the argument
// names the writer, whose count of saves the table keeps.
Variant save(const VariantArray &args, CallContext &ctx)
{
    const bool sqlite = ctx.db.driverName() == u"QSQLITE";
    // Firebird's transactions are the driver's; its SQL has no BEGIN.
    const bool fb = ctx.db.driverName() == u"QIBASE";
    QSqlQuery q(ctx.db);
    if (fb ? !ctx.db.transaction()
           : !q.exec(sqlite ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN")))
        return fb ? Envelope::failure(ctx.db.lastError().text()) : failed(q);
    q.prepare(QStringLiteral("UPDATE GRAVACAO SET QT = QT + 1 WHERE ESCRITOR = ?"));
    q.addBindValue(args.value(0).toString());
    bool done = q.exec();
    if (done && q.numRowsAffected() == 0) {
        q.prepare(QStringLiteral("INSERT INTO GRAVACAO VALUES (?, 1)"));
        q.addBindValue(args.value(0).toString());
        done = q.exec();
    }
    if (!done) {
        const Variant error = failed(q);
        if (fb)
            ctx.db.rollback();
        else
            QSqlQuery(ctx.db).exec(QStringLiteral("ROLLBACK"));
        return error;
    }
    if (fb ? !ctx.db.commit() : !q.exec(QStringLiteral("COMMIT")))
        return fb ? Envelope::failure(ctx.db.lastError().text()) : failed(q);
    return Envelope::ok(Variant());
}

} // namespace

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
    if (method == u"Aviso") {
        qWarning("aviso do módulo\nsegunda linha");
        if (ctx.db.driverName() == u"QPSQL")
            QSqlQuery(ctx.db).exec(
                QStringLiteral("DO $$ BEGIN RAISE WARNING 'aviso do banco'; END $$"));
        return Variant("ok");
    }
    if (method == u"Grava")
        return save(args, ctx);
    // Banco: the worker's own connection reaches the main database.
    QSqlQuery q(ctx.db);
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM OPERADOR")) || !q.next())
        return Envelope::failure(QStringLiteral("consulta falhou"));
    return Variant(q.value(0).toLongLong());
}
