/*
 * Runs a module's method body and turns what comes of it into one CallResult. run() executes
 * queries on the connection's kept statements and throws DbFailure; guarded() calls the body,
 * releases those statements and sorts exceptions into an answer for the person or word that the
 * connection is lost. A method's queries therefore belong inside the body it hands to guarded(),
 * where their failures are caught.
 */
#include "modulecall.h"

#include "resultenvelope.h"
#include "sqlvalues.h"
#include "statementcache.h"

#include <QSqlError>
#include <QStringList>

#include <new>
#include <stdexcept>

Q_LOGGING_CATEGORY(lcRdm, "mqa.server.rdm")

namespace Rdm {

QSqlQuery &run(CallContext &ctx, const QString &sql, const QVariantList &binds,
               const QString &personText)
{
    QString firstError;
    for (int attempt = 0;; ++attempt) {
        QString error;
        bool fresh = false;
        QSqlQuery *q = StatementCache::prepared(ctx.db, sql, &error, &fresh);
        // When the second prepare fails, the error of the first attempt is reported, since that is
        // where the trouble began.
        if (!q)
            throw DbFailure { personText, firstError.isEmpty() ? error : firstError };
        for (int i = 0; i < binds.size(); ++i)
            q->bindValue(i, binds.at(i));
        if (q->exec())
            return *q;
        if (firstError.isEmpty())
            firstError = q->lastError().text();
        // A statement prepared just now gets no second try, and a kept one gets one, so a query
        // runs at most twice.
        if (fresh || attempt > 0)
            throw DbFailure { personText, firstError };
        // A kept statement can fail for being older than the connection it
        // is on: once more, freshly prepared. A failed statement changed nothing.
        StatementCache::forget(ctx.db, sql);
    }
}

QString placeholders(qsizetype n)
{
    return QStringList(n, QStringLiteral("?")).join(QStringLiteral(", "));
}

Clock clockOr(Clock today)
{
    if (!today)
        today = [] { return QDate::currentDate(); };
    return today;
}

CallResult guarded(const QString &module, const MethodDescriptor &method, CallContext &ctx,
                   const std::function<Variant()> &body)
{
    const bool raw = method.result == MethodDescriptor::Result::Raw;
    const auto failure = [raw](const QString &text) {
        return CallResult::answered(raw ? Variant(text) : Envelope::failure(text));
    };
    // "MQA08000.rdmAnCritProj.GetProjeto:"
    const auto where = [&] { return module + u'.' + method.name + u':'; };
    // A failure on a connection that no longer answers is the database's,
    // whatever the method made of it.
    const auto lost = [&ctx] { return !SqlValues::answers(ctx.db); };
    // A closed connection fails without a driver text.
    const auto unreachable = [](const QString &detail) {
        return CallResult::unreachable(detail.isEmpty() ? QStringLiteral("connection not open")
                                                        : detail);
    };
    try {
        Variant payload;
        {
            // The inner scope releases the statements before the answer is made and, when body
            // throws, before a handler tests the connection.
            const StatementCache::Release release(ctx.db);
            payload = body();
        }
        return CallResult::answered(method.result == MethodDescriptor::Result::Envelope
                                        ? Envelope::ok(payload)
                                        : std::move(payload));
    } catch (const Refusal &r) {
        // A refusal is an answer in itself, so the connection is not tested here.
        return failure(r.text);
    } catch (const DbFailure &f) {
        if (lost())
            return unreachable(f.detail);
        qCWarning(lcRdm).noquote() << where() << "database error:" << f.detail;
        return failure(
            f.text + QStringLiteral(" Tente novamente; se o problema continuar, avise o suporte."));
    } catch (const std::bad_alloc &) {
        // This handler has to stand before the one for std::exception, its base, which would turn
        // it into a failure text.
        throw;
    } catch (const std::exception &e) {
        if (lost())
            return unreachable(QString::fromUtf8(e.what()));
        // The exception's text goes to the log alone; the person gets a general message.
        qCWarning(lcRdm).noquote() << where() << e.what();
        return failure(QStringLiteral(
            "O servidor não conseguiu atender ao pedido. Tente novamente; se o problema "
            "continuar, avise o suporte."));
    }
}

} // namespace Rdm
