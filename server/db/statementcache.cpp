#include "statementcache.h"

#include "sqlvalues.h"

#include <QHash>
#include <QObject>
#include <QSqlDriver>
#include <QSqlError>

#include <memory>

#include <vector>

namespace StatementCache {

namespace {

    // Enough for every query text of the module; texts with a selection's
    // length in them vary, so the least recently used one goes.
    constexpr qsizetype capacity = 64;
    // Rows of a result (PostgreSQL holds it whole) above which its statement
    // is not kept.
    constexpr int keptRows = 10000;

    // A child of the driver: gone with it, never seen by another connection.
    class Cache : public QObject
    {
        Q_OBJECT
    public:
        using QObject::QObject;

        struct Entry
        {
            std::shared_ptr<QSqlQuery> query;
            quint64 used = 0;
        };
        QHash<QString, Entry> entries;
        std::vector<QString> inUse;
        quint64 clock = 0;

        void evictOldest()
        {
            auto oldest = entries.begin();
            for (auto it = entries.begin(); it != entries.end(); ++it) {
                if (it->used < oldest->used)
                    oldest = it;
            }
            entries.erase(oldest);
        }
    };

    // Every QSqlDatabase has a driver, an invalid one a null driver.
    Cache *cacheOf(QSqlDatabase &db, bool create = true)
    {
        QSqlDriver *driver = db.driver();
        Cache *c = driver->findChild<Cache *>(QString(), Qt::FindDirectChildrenOnly);
        if (!c && create)
            c = new Cache(driver);
        return c;
    }

} // namespace

QSqlQuery *prepared(QSqlDatabase &db, const QString &sql, QString *error, bool *fresh)
{
    Cache *c = cacheOf(db);
    auto it = c->entries.find(sql);
    if (fresh)
        *fresh = it == c->entries.end();
    if (it == c->entries.end()) {
        auto q = std::make_unique<QSqlQuery>(db);
        q->setForwardOnly(!SqlValues::isPostgres(db));
        if (!q->prepare(SqlValues::forDialect(db, sql))) {
            *error = q->lastError().text();
            return nullptr;
        }
        if (c->entries.size() >= capacity)
            c->evictOldest();
        it = c->entries.insert(sql, { std::shared_ptr<QSqlQuery>(std::move(q)), 0 });
    }
    it->used = ++c->clock;
    c->inUse.push_back(sql);
    return it->query.get();
}

void forget(QSqlDatabase &db, const QString &sql)
{
    if (Cache *c = cacheOf(db, false))
        c->entries.remove(sql);
}

void release(QSqlDatabase &db)
{
    Cache *c = cacheOf(db, false);
    if (!c)
        return;
    // The Firebird driver prepares a statement in a transaction of its own
    // and keeps it for the statement's life: kept across calls, a SELECT
    // would go on reading the snapshot of its first run. Its statements last
    // one call, and their transactions end with them.
    if (db.driverName() == u"QIBASE") {
        for (const QString &sql : std::as_const(c->inUse))
            c->entries.remove(sql);
        c->inUse.clear();
        return;
    }
    for (const QString &sql : c->inUse) {
        auto it = c->entries.find(sql);
        if (it == c->entries.end())
            continue;
        // A finished query still holds its last result: a large one goes
        // with its statement rather than stay in memory until the next call.
        if (it->query->size() > keptRows)
            c->entries.erase(it);
        else
            it->query->finish();
    }
    c->inUse.clear();
}

void clear(QSqlDatabase &db)
{
    if (Cache *c = cacheOf(db, false)) {
        c->entries.clear();
        c->inUse.clear();
    }
}

} // namespace StatementCache

#include "statementcache.moc"
