/*
 * Gives tests a module with predictable results, failures, delays, warnings, writes and row
 * streams. The constructor fills a table of descriptors, method() looks a name up in it, and
 * call() picks the branch by the descriptor's name, ending in a COUNT query when no earlier name
 * matched. Database work runs on the connection held by the CallContext. A failed query becomes a
 * failure envelope while that connection still answers, and an unreachable result once it does
 * not.
 */
#include "testmodule.h"
#include "packetrowwriter.h"
#include "resultenvelope.h"
#include "sqlvalues.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include <algorithm>
#include <optional>
#include <stdexcept>

QString TestModule::name() const
{
    return QLatin1String(registeredName);
}

TestModule::TestModule()
{
    using R = MethodDescriptor::Result;
    // Each name must match the literal that call() compares with: an entry without a branch there
    // would run the COUNT query of Banco.
    m_methods = {
        { QStringLiteral("Echo"), -1, false, R::Value },
        { QStringLiteral("Contexto"), 0, false, R::Value },
        { QStringLiteral("Falha"), -1, false, R::Value },
        { QStringLiteral("Espera"), -1, false, R::Value },
        { QStringLiteral("Banco"), -1, false, R::Value },
        { QStringLiteral("Aviso"), -1, false, R::Value },
        { QStringLiteral("Grava"), -1, true, R::Value },
        { QStringLiteral("Fluxo"), 3, false, R::Envelope },
    };
}

const MethodDescriptor *TestModule::method(QStringView name) const
{
    return findMethod(m_methods, name);
}

namespace {

// A failed query: the module's failure, or the database's when the
// connection no longer answers.
CallResult failed(const QSqlQuery &q, const QSqlDatabase &db)
{
    if (!SqlValues::answers(db))
        return CallResult::unreachable(q.lastError().text());
    return CallResult::answered(Envelope::failure(q.lastError().text()));
}

// Grava: one short write transaction, as a note save makes; the argument
// names the writer, whose count of saves the table keeps.
CallResult save(const VariantArray &args, CallContext &ctx)
{
    const bool sqlite = ctx.db.driverName() == u"QSQLITE";
    // Firebird's transactions are the driver's; its SQL has no BEGIN.
    const bool fb = ctx.db.driverName() == u"QIBASE";
    QSqlQuery q(ctx.db);
    // BEGIN IMMEDIATE takes SQLite's write lock at the start, so a competing writer is met here,
    // before anything has changed.
    if (fb ? !ctx.db.transaction()
           : !q.exec(sqlite ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN")))
        return fb ? CallResult::answered(Envelope::failure(ctx.db.lastError().text()))
                  : failed(q, ctx.db);
    q.prepare(QStringLiteral("UPDATE GRAVACAO SET QT = QT + 1 WHERE ESCRITOR = ?"));
    q.addBindValue(args.value(0).toString());
    bool done = q.exec();
    // No row updated means the writer's first save: the INSERT starts its count at 1 and later
    // calls raise it to 2, 3 and so on, within the same transaction.
    if (done && q.numRowsAffected() == 0) {
        q.prepare(QStringLiteral("INSERT INTO GRAVACAO VALUES (?, 1)"));
        q.addBindValue(args.value(0).toString());
        done = q.exec();
    }
    if (!done) {
        // Built before the rollback, while q still holds the failed statement's error.
        CallResult error = failed(q, ctx.db);
        if (fb)
            ctx.db.rollback();
        else
            QSqlQuery(ctx.db).exec(QStringLiteral("ROLLBACK"));
        return error;
    }
    if (fb ? !ctx.db.commit() : !q.exec(QStringLiteral("COMMIT")))
        return fb ? CallResult::answered(Envelope::failure(ctx.db.lastError().text()))
                  : failed(q, ctx.db);
    return CallResult::answered(Envelope::ok(Variant()));
}

// Fluxo(rows, failAt, how): a packet of rows ("L", "N"), streamed when the
// connection offers it; at row failAt (-1: never) it reports a failure
// (how "falha") or throws (how "excecao").
Variant stream(const VariantArray &args, CallContext &ctx)
{
    // Negative counts give no rows and 2,000,000 gives a million. failAt needs no clamp, since a
    // value outside the loop's range never equals i.
    const qint64 rows = std::clamp<qint64>(args.value(0).toInteger(), 0, 1'000'000);
    const qint64 failAt = args.value(1).toInteger();
    const QString how = args.value(2).toString();
    const QList<PacketField> fields { { QStringLiteral("L"), FieldKind::String, 40 },
                                      { QStringLiteral("N"), FieldKind::Integer, 0 } };
    QByteArray out = ctx.stream ? Envelope::streamHead(fields) : QByteArray();
    std::optional<PacketRowWriter> writer;
    ctx.stream ? writer.emplace(fields, &out) : writer.emplace(fields);
    for (qint64 i = 0; i < rows; ++i) {
        // Checked before the row is written: failAt 3 leaves rows 0, 1 and 2 written, and chunks
        // of them may already have been sent.
        if (i == failAt) {
            if (how == u"excecao")
                throw std::runtime_error(TestModule::secretDetail);
            return Envelope::failure(QStringLiteral("Falhou na linha %1.").arg(i));
        }
        writer->beginRow();
        writer->text(QStringLiteral("linha %1 do fluxo").arg(i));
        writer->integer(i);
        writer->endRow();
        if (ctx.stream && writer->size() >= ReplyStream::chunkBytes)
            ctx.stream->send(writer->take());
    }
    if (!ctx.stream)
        return Envelope::ok(Variant(std::shared_ptr<const DataPacket>(writer->finish())));
    // Whatever the last full chunk left over goes out with the envelope's end, so a stream of no
    // rows is closed too.
    QByteArray rest = writer->take();
    rest += Envelope::streamEnd();
    ctx.stream->finish(std::move(rest));
    return Envelope::ok(Variant());
}

} // namespace

CallResult TestModule::call(const MethodDescriptor &descriptor, const VariantArray &args,
                            CallContext &ctx)
{
    const QString &method = descriptor.name;
    const auto answered = [](Variant v) { return CallResult::answered(std::move(v)); };
    if (method == u"Echo")
        return answered(Variant(args));
    if (method == u"Contexto")
        return answered(Variant(VariantArray { Variant(ctx.operatorCode), Variant(ctx.branch) }));
    if (method == u"Falha")
        throw std::runtime_error(secretDetail);
    if (method == u"Espera") {
        qWarning("%s", waitStarted);
        // Held to one minute: 90,000 sleeps 60 s and a negative argument not at all.
        QThread::msleep(ulong(std::clamp<qint64>(args.value(0).toInteger(), 0, 60'000)));
        return answered(Variant("ok"));
    }
    if (method == u"Aviso") {
        qWarning("aviso do módulo\nsegunda linha");
        // The database's own warning is raised on PostgreSQL alone, and its outcome does not
        // change the reply.
        if (ctx.db.driverName() == u"QPSQL")
            QSqlQuery(ctx.db).exec(
                QStringLiteral("DO $$ BEGIN RAISE WARNING 'aviso do banco'; END $$"));
        return answered(Variant("ok"));
    }
    if (method == u"Grava")
        return save(args, ctx);
    if (method == u"Fluxo")
        return answered(stream(args, ctx));
    // Banco: the worker's own connection reaches the main database.
    QSqlQuery q(ctx.db);
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM OPERADOR")) || !q.next())
        return SqlValues::answers(ctx.db)
            ? answered(Envelope::failure(QStringLiteral("consulta falhou")))
            : CallResult::unreachable(q.lastError().text());
    return answered(Variant(q.value(0).toLongLong()));
}
