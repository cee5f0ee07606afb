/*
 * Brings a database's schema up to the newest version compiled into the program, and checks that
 * it is there. Each schema has a list of numbered SQL scripts; an upgrade walks the list in order
 * and runs those above the version recorded in VERSAOESQUEMA, adding one row there per script. The
 * script and its row share a transaction, so the recorded version matches what was applied.
 * Firebird takes its own path, since its DDL and locking differ from those of SQLite and
 * PostgreSQL. Failures leave as std::runtime_error.
 */
#include "migrations.h"

#include "schemasql.h"
#include "sqlvalues.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include <stdexcept>

namespace Migrations {

namespace {

    [[noreturn]] void fail(const QString &text)
    {
        // The message travels as UTF-8 bytes, and the handlers below decode what() with fromUtf8,
        // so accented text survives being wrapped in a second message.
        throw std::runtime_error(text.toUtf8().toStdString());
    }

    const SchemaSql::Migration *migrationsOf(Schema schema, int *count)
    {
        switch (schema) {
        case Schema::SqliteMain:
            *count = SchemaSql::sqliteCount;
            return SchemaSql::sqlite;
        case Schema::SqliteAuth:
            *count = SchemaSql::sqliteAuthCount;
            return SchemaSql::sqliteAuth;
        case Schema::Postgres:
            *count = SchemaSql::postgresqlCount;
            return SchemaSql::postgresql;
        case Schema::Firebird:
            *count = SchemaSql::firebirdCount;
            return SchemaSql::firebird;
        }
        *count = 0;
        // Reached only with a value outside the enum; the zero count keeps callers from touching
        // the null list.
        return nullptr;
    }

    // Each log line names its database: SQLite has two files, one per schema.
    QString databaseLabel(Schema schema)
    {
        return schema == Schema::SqliteAuth ? QStringLiteral("password database")
                                            : QStringLiteral("main database");
    }

    bool isPostgres(Schema schema)
    {
        return schema == Schema::Postgres;
    }

    const QString versionTable = QStringLiteral("VERSAOESQUEMA ("
                                                " NRVERSAO integer NOT NULL PRIMARY KEY,"
                                                " NMMIGRACAO varchar(60) NOT NULL,"
                                                " DTAPLICACAO varchar(19) NOT NULL)");

    void createVersionTable(QSqlDatabase &db)
    {
        SqlValues::exec(db, QStringLiteral("CREATE TABLE IF NOT EXISTS ") + versionTable);
    }

    bool hasVersionTable(QSqlDatabase &db)
    {
        // PostgreSQL folds the unquoted table name to lower case while SQLite keeps it as written,
        // hence the case-insensitive search.
        return db.tables().contains(QStringLiteral("versaoesquema"), Qt::CaseInsensitive);
    }

    int readVersion(QSqlDatabase &db)
    {
        QSqlQuery q(db);
        SqlValues::prepare(q, QStringLiteral("SELECT MAX(NRVERSAO) FROM VERSAOESQUEMA"));
        SqlValues::exec(q);
        // MAX over an empty table still returns one row, holding NULL; that counts as version 0,
        // below the first migration.
        return q.next() && !q.value(0).isNull() ? q.value(0).toInt() : 0;
    }

    void insertVersionRow(QSqlDatabase &db, const SchemaSql::Migration &m)
    {
        QSqlQuery row(db);
        SqlValues::prepare(row,
                           QStringLiteral("INSERT INTO VERSAOESQUEMA (NRVERSAO, NMMIGRACAO, "
                                          "DTAPLICACAO) VALUES (?, ?, ?)"));
        row.addBindValue(m.version);
        row.addBindValue(QString::fromUtf8(m.name));
        // UTC, and exactly the 19 characters that DTAPLICACAO holds.
        row.addBindValue(QDateTime::currentDateTimeUtc().toString(u"yyyy-MM-dd HH:mm:ss"));
        SqlValues::exec(row);
    }

    // Firebird stores text in the database's default character set; the
    // demo's Portuguese names and the clients' UTF-8 need it to be UTF8.
    void requireUtf8(QSqlDatabase &db)
    {
        QSqlQuery q(db);
        SqlValues::prepare(q, QStringLiteral("SELECT RDB$CHARACTER_SET_NAME FROM RDB$DATABASE"));
        SqlValues::exec(q);
        // Firebird pads names in its system tables with blanks, which would defeat the comparison.
        const QString charset = q.next() ? q.value(0).toString().trimmed() : QString();
        if (charset.compare(u"UTF8", Qt::CaseInsensitive) != 0)
            fail(QStringLiteral("O banco Firebird usa o conjunto de caracteres \"%1\"; crie-o com "
                                "DEFAULT CHARACTER SET UTF8.")
                     .arg(charset.isEmpty() ? QStringLiteral("NONE") : charset));
    }

    // Firebird applies DDL only at commit and knows no IF NOT EXISTS: the
    // version table is made in a transaction of its own, and one made by a
    // concurrent upgrade in the meantime is no failure.
    void ensureFirebirdVersionTable(QSqlDatabase &db)
    {
        if (hasVersionTable(db))
            return;
        requireUtf8(db);
        QSqlQuery create(db);
        // Run directly on the query so that a failure can be looked into: it is an error only if
        // the table is still missing afterwards.
        if (!create.exec(QStringLiteral("CREATE TABLE ") + versionTable) && !hasVersionTable(db))
            fail(QStringLiteral("cannot create VERSAOESQUEMA: %1").arg(create.lastError().text()));
    }

    // A Firebird migration is its DDL and its version row in one
    // transaction, applied together at commit. The version row goes first:
    // a second server upgrading at once waits on its key and then finds the
    // migration applied.
    bool applyOneFirebird(QSqlDatabase &db, const SchemaSql::Migration &m)
    {
        // Must come before the transaction starts, because the version read and the insert below
        // need a table that is already committed.
        ensureFirebirdVersionTable(db);
        if (!db.transaction())
            fail(QStringLiteral("cannot start the migration transaction: %1")
                     .arg(db.lastError().text()));
        try {
            if (readVersion(db) >= m.version) {
                db.rollback();
                return false;
            }
            try {
                insertVersionRow(db, m);
            } catch (const std::exception &) {
                // The failed insert may mean that another server committed this version first.
                // Rolling back ends the old snapshot, so the next read can see that server's row.
                db.rollback();
                if (readVersion(db) >= m.version)
                    return false;
                // Not a lost race: the outer handler rolls back and reports the error with the
                // migration's number and name.
                throw;
            }
            for (const QString &statement : statements(QString::fromUtf8(m.sql)))
                SqlValues::exec(db, statement);
            if (!db.commit())
                fail(db.lastError().text());
            return true;
        } catch (const std::exception &e) {
            db.rollback();
            // The two strings go into one arg() call, so a "%3" inside the migration's name would
            // not be taken for a placeholder.
            fail(QStringLiteral("A migração %1 (%2) do esquema falhou e foi desfeita: %3")
                     .arg(m.version)
                     .arg(QString::fromUtf8(m.name), QString::fromUtf8(e.what())));
        }
    }

    void refuseNewer(int found, int known)
    {
        // Equal or older versions pass; only a schema ahead of the program is refused.
        if (found > known)
            fail(QStringLiteral("O esquema do banco de dados está na versão %1, mais nova que a "
                                "%2 deste programa; instale a versão correspondente do servidor.")
                     .arg(found)
                     .arg(known));
    }

    // One migration with its version row, all or nothing. The write lock (SQLite)
    // or the advisory lock (PostgreSQL) is taken first, so that two servers
    // upgrading at once apply each migration once.
    bool applyOne(QSqlDatabase &db, Schema schema, const SchemaSql::Migration &m)
    {
        if (schema == Schema::Firebird)
            return applyOneFirebird(db, m);
        const bool pg = isPostgres(schema);
        // A plain BEGIN in SQLite takes no lock until the first access, so two servers could both
        // read the old version; IMMEDIATE takes the write lock at once.
        SqlValues::exec(db, pg ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE"));
        try {
            if (pg) {
                // "already exists, skipping" for a database made before versioning is no news
                SqlValues::exec(db, QStringLiteral("SET LOCAL client_min_messages = warning"));
                // Held until the transaction ends, so COMMIT and ROLLBACK both release it without
                // a separate unlock.
                SqlValues::exec(db, QStringLiteral("SELECT pg_advisory_xact_lock(80800001)"));
            }
            createVersionTable(db);
            // Read only under the lock: a server that waited here sees what the other one applied.
            // With version 2 recorded, migrations 1 and 2 are skipped and 3 runs.
            const int now = readVersion(db);
            if (now >= m.version) {
                SqlValues::exec(db, QStringLiteral("ROLLBACK"));
                return false;
            }
            for (const QString &statement : statements(QString::fromUtf8(m.sql)))
                SqlValues::exec(db, statement);
            insertVersionRow(db, m);
            SqlValues::exec(db, QStringLiteral("COMMIT"));
            return true;
        } catch (const std::exception &e) {
            // The result is ignored on purpose, so that a failing ROLLBACK cannot hide the error
            // that led here.
            QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
            fail(QStringLiteral("A migração %1 (%2) do esquema falhou e foi desfeita: %3")
                     .arg(m.version)
                     .arg(QString::fromUtf8(m.name), QString::fromUtf8(e.what())));
        }
    }

} // namespace

// Never yields SqliteAuth: both SQLite files use the same driver, so a caller with the password
// database must name that schema itself. Any driver not listed counts as SQLite.
Schema mainSchemaOf(const QSqlDatabase &db)
{
    const QString driver = db.driverName();
    if (driver == u"QPSQL")
        return Schema::Postgres;
    if (driver == u"QIBASE")
        return Schema::Firebird;
    return Schema::SqliteMain;
}

// Cuts at every ';', then glues pieces back together until the statement is complete. "CREATE
// TRIGGER t ... BEGIN UPDATE a; UPDATE b; END;" arrives as three pieces; the first two stay in
// pending, and the third ends in END and releases the whole as one statement. Lines starting with
// "--" are dropped, and the results carry no closing ';'.
QStringList statements(const QString &script)
{
    // A ';' inside a $$-quoted function body or a SQLite trigger's
    // BEGIN ... END does not end the statement.
    static const QRegularExpression triggerBody(
        QStringLiteral("^CREATE\\s+TRIGGER\\b.*\\bBEGIN\\b"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    const auto unfinished = [](const QString &statement) {
        // An odd number of $$ marks means a function body is still open.
        if (statement.count(QStringLiteral("$$")) % 2 != 0)
            return true;
        return triggerBody.match(statement).hasMatch()
            && !statement.endsWith(QStringLiteral("END"), Qt::CaseInsensitive);
    };
    QStringList result;
    QString pending;
    for (const QString &chunk : script.split(u';')) {
        QStringList lines;
        for (const QString &line : chunk.split(u'\n'))
            if (!line.trimmed().startsWith(u"--"))
                lines << line;
        const QString part = lines.join(u'\n');
        pending = pending.isEmpty() ? part : pending + u';' + part;
        const QString statement = pending.trimmed();
        // Blank or comment-only pieces, such as the rest after the last ';', must not reach the
        // driver as empty statements.
        if (statement.isEmpty()) {
            pending.clear();
            continue;
        }
        if (unfinished(statement))
            continue;
        result << statement;
        pending.clear();
    }
    // Keeps a last statement that never met the end test, so the database reports the error
    // instead of the text vanishing.
    if (!pending.trimmed().isEmpty())
        result << pending.trimmed();
    return result;
}

int latestVersion(Schema schema)
{
    int count = 0;
    const SchemaSql::Migration *list = migrationsOf(schema, &count);
    // Takes the last entry as the newest, so the lists must stay in ascending order of version.
    return count > 0 ? list[count - 1].version : 0;
}

int currentVersion(QSqlDatabase &db)
{
    // Creates nothing: a database without the version table simply counts as version 0.
    return hasVersionTable(db) ? readVersion(db) : 0;
}

// Returns how many migrations this call applied itself; those that a concurrent server got to
// first are not counted or logged. A failure throws, but migrations committed before it stay, so a
// later run resumes after them.
int upgrade(QSqlDatabase &db, Schema schema, const std::function<void(const QString &)> &log)
{
    int count = 0;
    const SchemaSql::Migration *list = migrationsOf(schema, &count);
    // Checked before anything is written, so a newer database is left untouched.
    refuseNewer(currentVersion(db), latestVersion(schema));
    int applied = 0;
    for (int i = 0; i < count; ++i) {
        if (!applyOne(db, schema, list[i]))
            continue;
        ++applied;
        if (log)
            log(QStringLiteral("%1: schema migration %2 (%3) applied")
                    .arg(databaseLabel(schema))
                    .arg(list[i].version)
                    .arg(QString::fromUtf8(list[i].name)));
    }
    // Checked again because a newer server may have upgraded meanwhile: if this program knows 5
    // and the database went to 7, each migration above was skipped without an error.
    refuseNewer(currentVersion(db), latestVersion(schema));
    return applied;
}

// Only reads, and accepts nothing but an exact match: a program that knows version 3 refuses both
// 2 and 4, each with its own message.
void requireCurrent(QSqlDatabase &db, Schema schema)
{
    const int found = currentVersion(db);
    const int known = latestVersion(schema);
    refuseNewer(found, known);
    if (found < known)
        fail(QStringLiteral("O esquema do banco de dados está na versão %1 e este programa precisa "
                            "da %2; execute antes \"appserver upgrade\" (ou configure "
                            "database/autoUpgrade=true).")
                 .arg(found)
                 .arg(known));
}

} // namespace Migrations
