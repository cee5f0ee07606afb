#include "workerdb.h"

#include "sqlvalues.h"
#include "statementcache.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>

#include <atomic>
#include <stdexcept>

namespace {

// Qt SQL names connections globally; each thread needs names of its own.
const QString &threadSuffix()
{
    static std::atomic<int> next { 0 };
    thread_local const QString suffix = QString::number(next.fetch_add(1));
    return suffix;
}

QString mainName()
{
    return QStringLiteral("appserver-main-") + threadSuffix();
}

QString authName()
{
    return QStringLiteral("appserver-auth-") + threadSuffix();
}

template<typename Open> QSqlDatabase openOrFail(Open open)
{
    try {
        return open();
    } catch (const std::exception &e) {
        throw WorkerDb::unreachable(QString::fromUtf8(e.what()));
    }
}

// Its kept statements go first, while the connection can still free them.
void closeKept(const QString &name)
{
    QSqlDatabase db = QSqlDatabase::database(name, false);
    StatementCache::clear(db);
    db.close();
}

void drop(const QString &name)
{
    if (!QSqlDatabase::contains(name))
        return;
    closeKept(name);
    QSqlDatabase::removeDatabase(name);
}

} // namespace

namespace WorkerDb {

HttpError unreachable(const QString &detail)
{
    static const QString text = QStringLiteral(
        "O banco de dados do servidor de aplicação não está respondendo. Tente novamente em "
        "alguns instantes; se o problema continuar, avise o suporte.");
    HttpError e(503, text, QStringLiteral("database unreachable: ") + detail);
    return e;
}

QSqlDatabase main(const DbSettings &settings)
{
    return openOrFail([&] { return openDatabase(settings, mainName()); });
}

QSqlDatabase auth(const DbSettings &settings)
{
    return openOrFail([&] { return openAuthDatabase(settings, authName()); });
}

// Closing keeps the connection's name and settings, and every copy the
// caller holds sees the fresh connection once it is open again.
void closeBoth()
{
    for (const QString &name : { mainName(), authName() }) {
        if (QSqlDatabase::contains(name))
            closeKept(name);
    }
}

QSqlDatabase reconnectMain(const DbSettings &settings)
{
    // On PostgreSQL the hashes share the main connection's database, but
    // each name is a connection of its own: both went stale together.
    closeBoth();
    return main(settings);
}

QSqlDatabase reconnectAuth(const DbSettings &settings)
{
    closeBoth();
    return auth(settings);
}

void closeThisThread()
{
    drop(mainName());
    drop(authName());
}

Rows::~Rows()
{
    if (m_query)
        StatementCache::release(m_db);
}

Rows exec(const DbSettings &settings, Connection which, const QString &sql,
          const QVariantList &bound, const std::function<HttpError(const QString &)> &failed)
{
    const bool isMain = which == Connection::Main;
    QSqlDatabase db = isMain ? main(settings) : auth(settings);
    for (int attempt = 0;; ++attempt) {
        QString error;
        bool fresh = false;
        if (QSqlQuery *q = StatementCache::prepared(db, sql, &error, &fresh)) {
            for (int i = 0; i < bound.size(); ++i)
                q->bindValue(i, bound.at(i));
            if (q->exec())
                return Rows(db, q);
            error = q->lastError().text();
            // A kept statement may be older than its connection: the retry
            // prepares it afresh.
            StatementCache::forget(db, sql);
        }
        if (SqlValues::answers(db)) {
            if (fresh || attempt > 0)
                throw failed(error);
            continue;
        }
        if (attempt > 0)
            throw unreachable(error);
        db = isMain ? reconnectMain(settings) : reconnectAuth(settings);
    }
}

} // namespace WorkerDb
