/*
 * Runs the demo data generator on SQLite, PostgreSQL and Firebird and checks the rows it leaves,
 * the schema around them and what the project module then serves. For each driver row init() sets
 * m_driver, fresh() creates and initialises a database of that kind and records it in m_open, and
 * cleanup() closes and drops whatever was recorded. Two databases are compared through
 * fingerprint(), which hashes a table's rows in key order, and keysAndIndexes(), which lists the
 * schema's constraints and indexes as text. The later tests call the module through callMethod()
 * and read its envelopes back, or drive the Firebird bulk loader directly. Expected project totals
 * are the number asked for plus a fixed 26.
 */
#include "bulkload.h"
#include "cbor.h"
#include "database.h"
#include "datapacket.h"
#include "demodata.h"
#include "fbtest.h"
#include "pgtest.h"
#include "rdmancritproj.h"
#include "rdmtestdb.h"
#include "resultenvelope.h"

#include <QCryptographicHash>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

#include <sodium.h>

#include <ctime>
#include <memory>
#include <stdexcept>
#include <utility>

namespace {

// Given to the generator and later checked against the stored hash in demoLogin(), so both ends
// have to use this one constant.
const QString demoPassword = QStringLiteral("demo-Senha_1");

// One database made by fresh() together with the connection open on it. It owns the TestDatabase,
// and cleanup() needs all three members to take the pair down in the right order.
struct Opened
{
    std::unique_ptr<TestDatabase> test;
    // The connection name, kept because removeDatabase() works by name and the handle has been
    // reset by then.
    QString name;
    QSqlDatabase db;
};

} // namespace

// Qt Test runs each private slot once per global driver row, and once more per local row where a
// slot has its own _data function, with init() and cleanup() around every run. No database is
// therefore shared between tests or between drivers.
class tst_DemoData : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase_data();
    void init();
    void cleanup();

    void sameSeedSameData();
    void bulkLoadWritesWhatInsertsWrite();
    void coversEveryCase();
    void demoOperatorsFirstFilterFindsProjects();
    void demoLogin();
    void moduleServesEveryProject();
    void streamedProjectsAreTheWholeOnes();
    void initIsIdempotentAndRefusesRefill();
    void textsMatchSqlite();
    void firebirdBlobCellsKeepTheirBytes_data();
    void firebirdBlobCellsKeepTheirBytes();
    void failedFirebirdLoadGetsItsKeysBack();

private:
    // A fresh database, initialised (with demo data of `projects` for seed).
    QSqlDatabase fresh(int projects, quint32 seed, TestDatabase **test = nullptr);
    QByteArray fingerprint(QSqlDatabase &db, const char *table, const char *order);
    QStringList keysAndIndexes(QSqlDatabase &db);
    qint64 count(QSqlDatabase &db, const QString &sql);
    qint64 count(QSqlDatabase &db, const char *sql) { return count(db, QString::fromUtf8(sql)); }

    // The engine fresh() creates and keysAndIndexes() queries. init() sets it before every run;
    // textsMatchSqlite() swaps it for a moment to get a second engine.
    QString m_driver;
    // Everything fresh() has made in the current run. Its size also numbers the connection names,
    // so entries must stay until cleanup() clears them all.
    std::vector<Opened> m_open;
};

void tst_DemoData::initTestCase_data()
{
    // A global column: tests read it with QFETCH_GLOBAL, and it multiplies every test function by
    // the rows below.
    QTest::addColumn<QString>("driver");
    QTest::newRow("sqlite") << QStringLiteral("QSQLITE");
    QTest::newRow("postgresql") << QStringLiteral("QPSQL");
    QTest::newRow("firebird") << QStringLiteral("QIBASE");
}

// SQLite needs no server and runs unconditionally. The other two drivers run only if TestDatabase
// wants them, and the reason it gives otherwise is passed on to the skip macro.
void tst_DemoData::init()
{
    QFETCH_GLOBAL(QString, driver);
    m_driver = driver;
    QString why;
    if (driver == u"QPSQL" && !TestDatabase::postgresWanted(&why))
        MQA_SKIP_WITHOUT_PG(why);
    if (driver == u"QIBASE" && !TestDatabase::firebirdWanted(&why))
        MQA_SKIP_WITHOUT_FB(why);
}

// Runs after the test function has returned, also after a failed check, so the test's own local
// QSqlDatabase copies are gone by now.
void tst_DemoData::cleanup()
{
    for (Opened &o : m_open) {
        o.db.close();
        // removeDatabase() warns about a connection still in use while any handle refers to it, so
        // the last copy is replaced by an empty one first.
        o.db = QSqlDatabase();
        QSqlDatabase::removeDatabase(o.name);
        // Dropped last: PostgreSQL, for one, refuses to drop a database that still has a session
        // open.
        o.test->drop();
    }
    m_open.clear();
}

// Creates the database, initialises it through initDatabase() and opens a connection on it. With 0
// projects the demo flag stays off and only the schema is set up. Failure is thrown, because
// QVERIFY's bare return does not fit a function that returns a value.
QSqlDatabase tst_DemoData::fresh(int projects, quint32 seed, TestDatabase **test)
{
    Opened o;
    o.test = std::make_unique<TestDatabase>();
    QString error;
    if (!o.test->create(m_driver, &error))
        throw std::runtime_error(error.toStdString());
    InitOptions options;
    options.demo = projects > 0;
    options.projects = projects;
    options.seed = seed;
    options.demoPassword = demoPassword;
    // demoLogin() connects as the clients' role with this same password, so the two literals must
    // stay equal.
    options.clientPassword = QStringLiteral("cliente-Senha");
    initDatabase(o.test->settings(), options);
    // The first database of a run is demo-0, the next demo-1. A repeated name would make Qt
    // replace the earlier connection, which other handles may still use.
    o.name = QStringLiteral("demo-%1").arg(m_open.size());
    o.db = openDatabase(o.test->settings(), o.name);
    // The pointer is borrowed and stays valid until cleanup(). The object lives on the heap, so
    // moving the Opened into the vector, or the vector growing, does not change its address.
    if (test)
        *test = o.test.get();
    m_open.push_back(std::move(o));
    return m_open.back().db;
}

// Reads the whole table in the given order and returns the SHA-256 of its cells as hexadecimal
// text. The order must be a unique key: with ties the engine may return rows in any order, and
// equal tables would hash differently. A failed query returns its error text in place of a hash.
QByteArray tst_DemoData::fingerprint(QSqlDatabase &db, const char *tableName, const char *orderBy)
{
    const QString table = QString::fromLatin1(tableName);
    const QString order = QString::fromLatin1(orderBy);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT * FROM %1 ORDER BY %2").arg(table, order)))
        return q.lastError().text().toUtf8();
    while (q.next()) {
        for (int i = 0; i < q.record().count(); ++i) {
            const QVariant v = q.value(i);
            // A null gets a marker of its own, since toString() would give the same empty text for
            // a null and for an empty string.
            hash.addData(v.isNull() ? QByteArray("<null>") : v.toString().toUtf8());
            // The separator keeps cell borders in the hash: the cells ab and c feed in ab|c|,
            // while a and bc feed in a|bc|. The newline below does the same for rows.
            hash.addData(QByteArray("|"));
        }
        hash.addData(QByteArray("\n"));
    }
    return hash.result().toHex();
}

// Every constraint and index of the schema by name and definition.
QStringList tst_DemoData::keysAndIndexes(QSqlDatabase &db)
{
    QSqlQuery q(db);
    // SQLite keeps foreign keys only inside the table's CREATE statement, so tables mentioning
    // REFERENCES are listed with their full SQL. Automatic indexes have a null sql, and without
    // coalesce the concatenation would turn their whole line null.
    const QString sqlite
        = QStringLiteral("SELECT type || ' ' || name || ' ' || coalesce(sql, '') AS line FROM "
                         "sqlite_master WHERE type = 'index' OR sql LIKE '%REFERENCES%' "
                         "ORDER BY line");
    // Constraints and plain indexes come from two catalogues joined by UNION ALL. The final ORDER
    // BY sorts the joined list, so that lists from two databases can be compared line by line.
    const QString pg = QStringLiteral(
        "SELECT conrelid::regclass::text || ' ' || conname || ' ' || pg_get_constraintdef(oid) "
        "AS line FROM pg_constraint WHERE connamespace = 'public'::regnamespace UNION ALL "
        "SELECT tablename || ' ' || indexname || ' ' || indexdef FROM pg_indexes WHERE "
        "schemaname = 'public' ORDER BY line");
    // The system tables pad names with blanks, hence TRIM. The inactive flag is part of each index
    // line, so an index that exists but was left switched off also makes the lists differ.
    const QString fb = QStringLiteral(
        "SELECT TRIM(RDB$RELATION_NAME) || ' ' || TRIM(RDB$CONSTRAINT_NAME) || ' ' || "
        "TRIM(RDB$CONSTRAINT_TYPE) || ' ' || COALESCE(TRIM(RDB$INDEX_NAME), '') FROM "
        "RDB$RELATION_CONSTRAINTS WHERE RDB$CONSTRAINT_TYPE IN ('PRIMARY KEY', 'UNIQUE', "
        "'FOREIGN KEY') UNION ALL SELECT TRIM(RDB$RELATION_NAME) || ' ' || TRIM(RDB$INDEX_NAME) "
        "|| ' ' || COALESCE(RDB$INDEX_INACTIVE, 0) FROM RDB$INDICES WHERE "
        "COALESCE(RDB$SYSTEM_FLAG, 0) = 0 ORDER BY 1");
    // A failed query gives a list of one line, the error. Callers check a minimum size before they
    // take a list as their reference.
    if (!q.exec(m_driver == u"QSQLITE" ? sqlite : m_driver == u"QIBASE" ? fb : pg))
        return { q.lastError().text() };
    QStringList lines;
    while (q.next())
        lines << q.value(0).toString();
    return lines;
}

// Returns the first column of the first row, or -1 with a warning when the query fails. No COUNT
// gives -1, so a broken query fails both the "equals 0" and the "greater than 0" checks.
qint64 tst_DemoData::count(QSqlDatabase &db, const QString &sql)
{
    QSqlQuery q(db);
    if (!q.exec(sql) || !q.next()) {
        qWarning("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
        return -1;
    }
    return q.value(0).toLongLong();
}

// Two databases from seed 7 must agree in every listed table, and a third from seed 8 must not.
void tst_DemoData::sameSeedSameData()
{
    QSqlDatabase a = fresh(300, 7);
    QSqlDatabase b = fresh(300, 7);
    QSqlDatabase c = fresh(300, 8);
    // Each table is paired with the columns fingerprint() sorts by, which have to identify a row.
    const std::pair<const char *, const char *> tables[] = {
        { "OPERADOR", "CDOPERADOR" },
        { "CLIENTE", "CDCLIENTE" },
        { "PROJETO", "CDPROJETO" },
        { "SOLICITACAO", "CDFILIAL, CDPROJETO, NRSOLICITACAO" },
        { "PLATIVTARE", "CDFILIAL, NRTAREFA, NRPLATIVTARE" },
        { "SOLUMONIPROJ", "CDFILIAL, NRTAREFA, NRPLATIVTARE" },
    };
    for (const auto &[table, order] : tables)
        QCOMPARE(fingerprint(a, table, order), fingerprint(b, table, order));
    // The drawn projects and the first branch's showcase of 26.
    QCOMPARE(count(a, "SELECT COUNT(*) FROM PROJETO"), 300 + 26);
    // A generator that ignored its seed would pass the loop above; this comparison is what catches
    // it.
    QVERIFY(fingerprint(a, "PROJETO", "CDPROJETO") != fingerprint(c, "PROJETO", "CDPROJETO"));
}

// The operator run.sh logs in (the active one who manages the most projects)
// confirms the filter's defaults (in progress and in planning, evolutive,
// small clients) on his branch and finds a good dozen of each, with
// requests, baselines and monitoring entries with and without a note.
void tst_DemoData::demoOperatorsFirstFilterFindsProjects()
{
    QSqlDatabase db = fresh(200, 1);
    QSqlQuery q(db);
    // Ranks active operators by the number of projects they manage, the lowest code winning a tie
    // so that the choice is repeatable. Firebird limits rows with ROWS 1, the other two with LIMIT
    // 1.
    QVERIFY(q.exec(
        QStringLiteral(
            "SELECT o.CDOPERADOR, o.CDFILIAL FROM OPERADOR o JOIN PROJETO p ON p.CDOPERESPRJ = "
            "o.CDOPERADOR WHERE o.IDOPERATIVO = 'A' GROUP BY o.CDOPERADOR, o.CDFILIAL "
            "ORDER BY COUNT(*) DESC, o.CDOPERADOR")
        + (m_driver == u"QIBASE" ? QStringLiteral(" ROWS 1") : QStringLiteral(" LIMIT 1"))));
    QVERIFY(q.next());
    const QString branch = q.value(1).toString();
    // Starts at FROM so that it can follow a plain COUNT as well as the inner SELECT of the
    // monitoring query below.
    const QString defaults = QStringLiteral(
        " FROM PROJETO p JOIN CLIENTE c ON c.CDCLIENTE = p.CDCLIENTE WHERE p.CDFILIAL = '%1' "
        "AND p.IDTPPROJETO = '2' AND c.IDPORTECLIE = 'P' AND p.IDSITPROJETO = '%2'");
    for (const char *situation : { "A", "P" }) {
        const QString where = defaults.arg(branch, QLatin1String(situation));
        QVERIFY2(count(db, QStringLiteral("SELECT COUNT(*)") + where) >= 12, situation);
        // The branch and situation in where are already filled in, so the only placeholder left is
        // the table name, replaced twice below.
        const QString each = QStringLiteral("SELECT COUNT(*)") + where
            + QStringLiteral(" AND EXISTS (SELECT 1 FROM %1 x WHERE x.CDFILIAL = p.CDFILIAL "
                             "AND x.CDPROJETO = p.CDPROJETO)");
        QVERIFY2(count(db, each.arg(QLatin1String("SOLICITACAO"))) >= 12, situation);
        QVERIFY2(count(db, each.arg(QLatin1String("BASELINEPR"))) >= 12, situation);
        // Counts activities of the filtered projects. The second placeholder goes in front of
        // EXISTS: empty it counts activities that have a SOLUMONIPROJ row, with NOT those that
        // have none.
        const QString monitored
            = QStringLiteral(
                  "SELECT COUNT(*) FROM PLATIVTARE a JOIN TAREFA t ON t.CDFILIAL = a.CDFILIAL AND "
                  "t.NRTAREFA = a.NRTAREFA WHERE t.CDPROJETO IN (SELECT p.CDPROJETO")
            + where
            + QStringLiteral(") AND t.CDFILIAL = '%1' AND %2 EXISTS (SELECT 1 FROM SOLUMONIPROJ s "
                             "WHERE s.CDFILIAL = a.CDFILIAL AND s.NRTAREFA = a.NRTAREFA AND "
                             "s.NRPLATIVTARE = a.NRPLATIVTARE)");
        QVERIFY2(count(db, monitored.arg(branch, QString())) >= 12, situation);
        QVERIFY2(count(db, monitored.arg(branch, QStringLiteral("NOT"))) >= 12, situation);
    }
}

// The bulk path's own writing (PostgreSQL: COPY's text escaping of tabs,
// backslashes, nulls, bytes, doubles and dates; SQLite: cells bound straight
// to its connection) against the INSERT path's bound values, row by row; the
// keys and indexes the bulk path drops for the load are all back, validated.
void tst_DemoData::bulkLoadWritesWhatInsertsWrite()
{
    const bool pg = m_driver == u"QPSQL";
    const bool fb = m_driver == u"QIBASE";
    // Firebird's bulk path binds dates as date-times, its INSERT path as
    // text that the driver reads as local time: off UTC a shift would show.
    const QByteArray zone = qgetenv("TZ");
    // In POSIX notation BRT3 lies three hours behind UTC and has no summer time. A midnight
    // wrongly taken as UTC would read 21:00 of the day before, so the fingerprints would differ.
    // tzset() makes the C library take up the new value.
    qputenv("TZ", "BRT3");
    tzset();
    // A guard, because a failing QVERIFY or QCOMPARE returns from the middle of the function and
    // the zone would otherwise stay changed for the tests that follow.
    const auto zoneBack = qScopeGuard([&] {
        // qgetenv() gives a null array for a variable that was not set; that case is unset again
        // rather than set to empty, which the C library would read as UTC.
        if (zone.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", zone);
        tzset();
    });
    // This one is filled by initDatabase(). The second starts with the schema alone and is filled
    // further down with Load::Insert, from the same seed and number of projects.
    QSqlDatabase bulk = fresh(150, 11);
    TestDatabase *test = nullptr;
    QSqlDatabase inserted = fresh(0, 0, &test);
    // Taken before any row goes in, so both databases are later compared with an untouched schema.
    const QStringList schema = keysAndIndexes(inserted);
    // An error comes back as a single line, which these minimum sizes rule out. Otherwise three
    // equal error texts would pass as three equal schemas.
    QVERIFY(schema.size() > (pg ? 30 : 15));
    if (fb)
        QVERIFY(schema.filter(QStringLiteral("FOREIGN KEY")).size() >= 10);
    else if (pg)
        QVERIFY(schema.filter(QStringLiteral("FOREIGN KEY")).size() >= 10);
    else
        QVERIFY(schema.filter(QStringLiteral("CREATE INDEX")).size() >= 5);
    // Projects and seed have to repeat the 150 and 11 given to fresh() above, or the two data sets
    // would differ for that reason alone.
    InitOptions options;
    options.demo = true;
    options.projects = 150;
    options.seed = 11;
    options.demoPassword = demoPassword;
    // SQLite keeps the hashes in a file of their own.
    QSqlDatabase auth
        = pg || fb ? inserted : openAuthDatabase(test->settings(), QStringLiteral("demo-auth"));
    DemoData::generate(inserted, auth, options, DemoData::Load::Insert);
    // Same order as in cleanup(): close, let go of the handle, then remove the connection by name.
    if (!pg && !fb) {
        auth.close();
        auth = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("demo-auth"));
    }
    const std::pair<const char *, const char *> tables[] = {
        { "PROJETO", "CDPROJETO" },
        { "SOLICITACAO", "CDFILIAL, CDPROJETO, NRSOLICITACAO" },
        { "BASELINEPR", "CDFILIAL, CDPROJETO, NRBASELINEPR" },
        { "TAREFA", "CDFILIAL, NRTAREFA" },
        { "PLATIVTARE", "CDFILIAL, NRTAREFA, NRPLATIVTARE" },
        { "SOLUMONIPROJ", "CDFILIAL, NRTAREFA, NRPLATIVTARE" },
    };
    for (const auto &[table, order] : tables)
        QCOMPARE(fingerprint(bulk, table, order), fingerprint(inserted, table, order));
    // Makes sure the comparison above had some non-null notes to compare and did not pass on nulls
    // alone.
    QVERIFY(count(bulk, "SELECT COUNT(*) FROM PLATIVTARE WHERE TXREATIVTARE IS NOT NULL") > 0);
    QCOMPARE(keysAndIndexes(bulk), schema);
    QCOMPARE(keysAndIndexes(inserted), schema);
    if (fb) {
        // The list above already carries the inactive flag; this states directly that every index
        // was switched on again.
        QCOMPARE(count(bulk, "SELECT COUNT(*) FROM RDB$INDICES WHERE RDB$INDEX_INACTIVE = 1"), 0);
        return;
    }
    if (!pg) {
        QCOMPARE(count(bulk, "SELECT COUNT(*) FROM pragma_foreign_key_check"), 0);
        // A sound database gives the single row "ok", so any other row counts as damage.
        const char *damaged = "SELECT COUNT(*) FROM pragma_integrity_check WHERE integrity_check "
                              "<> 'ok'";
        QCOMPARE(count(bulk, damaged), 0);
        return;
    }
    // PostgreSQL can add a constraint as NOT VALID, enforcing it for new rows without having
    // checked the old ones. Both catalogue flags have to show that the reinstated constraints and
    // indexes are fully valid.
    QCOMPARE(count(bulk, "SELECT COUNT(*) FROM pg_constraint WHERE NOT convalidated"), 0);
    QCOMPARE(count(bulk, "SELECT COUNT(*) FROM pg_index WHERE NOT indisvalid"), 0);
}

// Checks that a modest data set of 200 projects holds each kind of row the screens have to deal
// with. The seed is fixed, so these counts are the same on every run and a failure points to a
// change in the generator.
void tst_DemoData::coversEveryCase()
{
    QSqlDatabase db = fresh(200, 1);
    QCOMPARE(count(db, "SELECT COUNT(DISTINCT IDSITPROJETO) FROM PROJETO"), 5);
    QCOMPARE(count(db, "SELECT COUNT(DISTINCT IDTPPROJETO) FROM PROJETO"), 5);
    QCOMPARE(count(db,
                   "SELECT COUNT(DISTINCT C.IDPORTECLIE) FROM PROJETO P JOIN CLIENTE C ON "
                   "C.CDCLIENTE = P.CDCLIENTE"),
             3);
    QCOMPARE(count(db, "SELECT COUNT(DISTINCT CDFILIAL) FROM PROJETO"), DemoData::branchCount);
    // Comparing with a null date is not true in SQL, so projects without a conclusion date are
    // counted neither here nor in the next check.
    QVERIFY(count(db, "SELECT COUNT(*) FROM PROJETO WHERE DTCONCPROJ > DTFIMPLANPRJ") > 0); // late
    QVERIFY(count(db, "SELECT COUNT(*) FROM PROJETO WHERE DTCONCPROJ < DTFIMPLANPRJ") > 0); // early
    QVERIFY(count(db, "SELECT COUNT(*) FROM PROJETO WHERE VRCUSTOREALPRJ > VRCUSTOPLANPRJ") > 0);
    QVERIFY(count(db, "SELECT COUNT(*) FROM PROJETO WHERE VRCUSTOREALPRJ < VRCUSTOPLANPRJ") > 0);
    QVERIFY(count(db, "SELECT COUNT(*) FROM PLATIVTARE WHERE TXREATIVTARE IS NULL") > 0);
    QVERIFY(count(db, "SELECT COUNT(*) FROM PLATIVTARE WHERE TXREATIVTARE IS NOT NULL") > 0);
    QVERIFY(count(db, "SELECT COUNT(*) FROM PLATIVTARE WHERE QTTEMPO IS NULL") > 0);
    QVERIFY(count(db, "SELECT COUNT(*) FROM SOLUMONIPROJ") > 0);
    QVERIFY(count(db,
                  "SELECT COUNT(*) FROM PLATIVTARE A WHERE NOT EXISTS (SELECT 1 FROM SOLUMONIPROJ "
                  "S WHERE "
                  "S.CDFILIAL = A.CDFILIAL AND S.NRTAREFA = A.NRTAREFA AND S.NRPLATIVTARE = "
                  "A.NRPLATIVTARE)")
            > 0);
    QVERIFY(count(db, "SELECT COUNT(*) FROM SOLICITACAO WHERE DTENCESOLI > DTFINITCRPRJ") > 0);
    QVERIFY(count(db, "SELECT COUNT(*) FROM OPERADOR WHERE IDOPERATIVO = 'I'") > 0);
    // Every manager works in the branch of his projects.
    QCOMPARE(count(db,
                   "SELECT COUNT(*) FROM PROJETO P JOIN OPERADOR O ON O.CDOPERADOR = P.CDOPERESPRJ "
                   "WHERE O.CDFILIAL <> P.CDFILIAL"),
             0);
}

// Checks the first manager's account, the stored password hash and then what the clients' role may
// read.
void tst_DemoData::demoLogin()
{
    TestDatabase *test = nullptr;
    QSqlDatabase db = fresh(20, 3, &test);
    const QString manager = QString::fromLatin1(DemoData::firstManager);
    QCOMPARE(
        count(db,
              QStringLiteral(
                  "SELECT COUNT(*) FROM OPERADOR WHERE CDOPERADOR = '%1' AND IDOPERATIVO = 'A' "
                  "AND CDFILIAL = '0001'")
                  .arg(manager)),
        1);
    QCOMPARE(
        count(db,
              QStringLiteral("SELECT COUNT(*) FROM PROJETO WHERE CDOPERESPRJ = '%1'").arg(manager))
            > 0,
        true);

    QSqlDatabase auth = openAuthDatabase(test->settings(), QStringLiteral("demo-auth"));
    {
        // The block ends the query's life before its connection is closed and removed below.
        QSqlQuery q(auth);
        QVERIFY(q.exec(QStringLiteral("SELECT DSHASH FROM SENHAOPERADOR WHERE CDOPERADOR = '%1'")
                           .arg(manager)));
        QVERIFY(q.next());
        const QByteArray hash = q.value(0).toString().toLatin1();
        const QByteArray password = demoPassword.toUtf8();
        // sodium_init() returns 0 the first time, 1 when the library is already initialised and -1
        // on failure, so 1 must pass as well.
        QVERIFY(sodium_init() >= 0);
        // Zero means a match. The hash string carries its own salt and cost settings, so the
        // password is all that is needed besides it; the string must end in a NUL, which
        // constData() provides.
        QCOMPARE(crypto_pwhash_str_verify(hash.constData(), password.constData(),
                                          quint64(password.size())),
                 0);
        QVERIFY(crypto_pwhash_str_verify(hash.constData(), "wrong", 5) != 0);
    }
    auth.close();
    auth = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("demo-auth"));

    if (m_driver == u"QSQLITE") {
        // The main file, which clients open, holds no hashes.
        QCOMPARE(count(db, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'SENHAOPERADOR'"), 0);
        return;
    }
    // The clients' role reads the lookups and nothing else.
    {
        // A separate connection under the role's own login, so the server itself applies the
        // grants. The surrounding block destroys the handle and its queries before the connection
        // is removed.
        QSqlDatabase client = QSqlDatabase::addDatabase(m_driver, QStringLiteral("demo-client"));
        client.setHostName(test->settings().host);
        client.setPort(test->settings().port);
        client.setDatabaseName(test->settings().name);
        client.setUserName(test->settings().clientRole);
        client.setPassword(QStringLiteral("cliente-Senha"));
        // Firebird: the user reads through its role, clientRole_R.
        if (m_driver == u"QIBASE")
            client.setConnectOptions(QStringLiteral("ISC_DPB_LC_CTYPE=UTF8;ISC_DPB_SQL_ROLE_NAME=")
                                     + test->settings().clientRole.toUpper()
                                     + QStringLiteral("_R"));
        QVERIFY2(client.open(), qPrintable(client.lastError().text()));
        for (const char *table : { "FILIAL", "GRUPOPROJETO", "OPERADOR", "CLIENTE" }) {
            QSqlQuery q(client);
            QVERIFY2(q.exec(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table))),
                     table);
        }
        // The query must fail here: exec() returning false is the expected result.
        for (const char *table : { "SENHAOPERADOR", "PROJETO", "SOLUMONIPROJ" }) {
            QSqlQuery q(client);
            QVERIFY2(!q.exec(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table))),
                     table);
        }
        // FILIAL is readable to this role, so a refusal here is about writing and not about the
        // table.
        QSqlQuery write(client);
        QVERIFY(!write.exec(QStringLiteral("DELETE FROM FILIAL")));
        client.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("demo-client"));
}

// Every generated row reaches the client as a valid packet cell.
void tst_DemoData::moduleServesEveryProject()
{
    QSqlDatabase db = fresh(160, 5);
    RdmAnCritProj module;
    size_t total = 0;
    QString firstProject;
    // Branch codes are the number padded with zeros to four digits: 1 becomes 0001.
    for (int b = 1; b <= DemoData::branchCount; ++b) {
        const QString branch = QStringLiteral("%1").arg(b, 4, 10, QChar(u'0'));
        // Passed for both dates of the filter. The total checked after the loop is reached only if
        // it excludes no project.
        const Variant noDate = Variant::fromDateTime(0.0);
        CallContext ctx { QString::fromLatin1(DemoData::firstManager), QStringLiteral("0001"), db };
        const Envelope::Parts reply = Envelope::read(
            callMethod(module, QStringLiteral("GetProjeto"),
                       { branch, noDate, noDate, "T", "",  "T", "A", "P", "C", "1", "2",
                         "3",    "4",    "5",    "S", "E", "",  "",  "T", "P", "M", "G" },
                       ctx));
        // The pointer is empty when the reply holds no packet; the envelope's error then explains
        // the failure.
        const auto packet = reply.data.toPacket();
        QVERIFY2(packet, qPrintable(reply.error));
        const std::vector<PacketRow> rows = packet->rowValues();
        for (const PacketRow &row : rows)
            for (int i = 0; i < packet->fields.size(); ++i) {
                // A copy, so that the row itself stays as the module delivered it. normalizeCell()
                // returns an empty text for a valid cell and otherwise the reason, shown with the
                // field's name.
                Variant cell = row[size_t(i)];
                const QString why = normalizeCell(packet->fields.at(i), cell);
                QVERIFY2(why.isEmpty(),
                         qPrintable(packet->fields.at(i).name + QStringLiteral(": ") + why));
            }
        // Column 1 holds the project code, which the note editing below passes to
        // GetAcompanhamento.
        if (b == 1 && !rows.empty())
            firstProject = rows.front()[1].toString();
        total += rows.size();
    }
    // Added up over all branches, the answers must give every project: 186 for the 160 asked for.
    QCOMPARE(total, size_t(160 + 26));

    // The demo login may edit the notes of its first project; another manager may not.
    CallContext ctx { QString::fromLatin1(DemoData::firstManager), QStringLiteral("0001"), db };
    const auto entries = Envelope::read(callMethod(module, QStringLiteral("GetAcompanhamento"),
                                                   { firstProject }, ctx))
                             .data.toPacket();
    QVERIFY(entries && !entries->rows.empty());
    // A reference into the packet, valid as long as entries is held. Its first three cells
    // identify the monitoring entry in the calls that follow.
    const PacketRow &entry = entries->rows.front();
    const VariantArray texts
        = callMethod(module, QStringLiteral("GetRespAtiv"), { entry[0], entry[1], entry[2] }, ctx)
              .toArray();
    // Checked before at(1) below takes the second text.
    QCOMPARE(texts.size(), 2);
    const auto note = texts.at(1).toPacket();
    QVERIFY(note);
    // Builds the change a client would send: the fields come from the served note packet, and the
    // edited row has to follow their order, the note first and then the three key cells.
    auto delta = std::make_shared<DeltaPacket>();
    delta->fields = note->fields;
    const PacketRow edited { Variant(QByteArray("<p>revisado</p>")), entry[0], entry[1], entry[2] };
    // An entry without a note yet needs an Insert with an empty old row; one that has a note needs
    // a Modify carrying the row as it was read.
    if (note->rows.empty())
        delta->changes.push_back({ DeltaChange::Kind::Insert, {}, edited });
    else
        delta->changes.push_back({ DeltaChange::Kind::Modify, note->rows.front(), edited });
    const VariantArray args { Variant(std::shared_ptr<const DeltaPacket>(delta)) };
    // Same branch but another manager. The refusal is tried first, with the same delta, so the old
    // row in it still has to match when the entitled manager saves afterwards.
    CallContext other { QStringLiteral("GER0001-002"), QStringLiteral("0001"), db };
    QCOMPARE(Envelope::read(callMethod(module, QStringLiteral("SetSoluPlativ"), args, other)).ok,
             false);
    const Envelope::Parts saved
        = Envelope::read(callMethod(module, QStringLiteral("SetSoluPlativ"), args, ctx));
    QVERIFY2(saved.ok, qPrintable(saved.error));
}

// A streamed GetProjeto reads its rows its own way (on PostgreSQL a cursor's
// binary rows, not the whole result's text): every branch's answer is
// still the whole one, cell for cell.
void tst_DemoData::streamedProjectsAreTheWholeOnes()
{
    QSqlDatabase db = fresh(400, 11);
    RdmAnCritProj module;
    const Variant noDate = Variant::fromDateTime(0.0);
    size_t rows = 0;
    for (int b = 1; b <= DemoData::branchCount; ++b) {
        const QString branch = QStringLiteral("%1").arg(b, 4, 10, QChar(u'0'));
        const VariantArray args { branch, noDate, noDate, "T", "",  "T", "A", "P", "C", "1", "2",
                                  "3",    "4",    "5",    "S", "E", "",  "",  "T", "P", "M", "G" };
        // A new context for every branch: the first call must run without a stream, and the
        // pointer set further down refers to an object that ends with this pass.
        CallContext ctx { QString::fromLatin1(DemoData::firstManager), QStringLiteral("0001"), db };
        const Variant whole = callMethod(module, QStringLiteral("GetProjeto"), args, ctx);
        const auto packet = Envelope::read(whole).data.toPacket();
        QVERIFY2(packet, qPrintable(Envelope::read(whole).error));
        rows += packet->rowCount();

        // Declared before the stream, whose callback appends to it by reference and so must not
        // outlive it.
        QByteArray streamed;
        ReplyStream stream([&streamed](QByteArray &&chunk) {
            streamed += chunk;
            return true;
        });
        ctx.stream = &stream;
        QVERIFY(!Envelope::isFailure(callMethod(module, QStringLiteral("GetProjeto"), args, ctx)));
        QVERIFY(stream.finished());
        // Bytes the stream still holds after finishing have not gone through the callback; without
        // them the answer would be cut short.
        streamed += stream.takeRest();
        // The streamed bytes are decoded and encoded again, so both sides come from the same
        // encoder. A streamed answer may frame its CBOR differently, but its values must be
        // identical.
        QCOMPARE(Cbor::encode(Cbor::decode(streamed)), Cbor::encode(whole));
    }
    QCOMPARE(rows, size_t(400 + 26));
}

// Initialising an existing database again must keep its rows, while asking for demo data on top of
// existing data must throw and leave the count as it was.
void tst_DemoData::initIsIdempotentAndRefusesRefill()
{
    TestDatabase *test = nullptr;
    QSqlDatabase db = fresh(10, 1, &test);
    InitOptions again;
    initDatabase(test->settings(), again); // schema only, over an existing one
    QCOMPARE(count(db, "SELECT COUNT(*) FROM PROJETO"), 10 + 26);

    InitOptions refill;
    refill.demo = true;
    refill.demoPassword = demoPassword;
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, initDatabase(test->settings(), refill));
    QCOMPARE(count(db, "SELECT COUNT(*) FROM PROJETO"), 10 + 26);

    InitOptions noPassword;
    noPassword.demo = true;
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, initDatabase(test->settings(), noPassword));
    InitOptions tooBig;
    // One more than the maximum is the smallest number that has to be refused.
    tooBig.projects = DemoData::maxProjects + 1;
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, initDatabase(test->settings(), tooBig));
}

// The Portuguese names and codes come back from a database server exactly as
// SQLite, which keeps them as given, stores them.
void tst_DemoData::textsMatchSqlite()
{
    if (m_driver == u"QSQLITE")
        QSKIP("SQLite is the reference");
    QSqlDatabase server = fresh(60, 4);
    // fresh() picks its engine from m_driver, so the member is set to SQLite for one call and then
    // put back. cleanup() does not depend on it and drops both databases.
    const QString driver = std::exchange(m_driver, QStringLiteral("QSQLITE"));
    QSqlDatabase sqlite = fresh(60, 4);
    m_driver = driver;
    const std::pair<const char *, const char *> tables[] = {
        { "FILIAL", "CDFILIAL" },         { "GRUPOPROJETO", "CDGRUPOPROJ" },
        { "QUALIFPROC", "CDQUALIFPROC" }, { "OPERADOR", "CDOPERADOR" },
        { "CLIENTE", "CDCLIENTE" },
    };
    for (const auto &[table, order] : tables)
        QCOMPARE(fingerprint(server, table, order), fingerprint(sqlite, table, order));
    QSqlQuery q(server);
    // Proves that the names compared do contain accented letters; on plain ASCII alone a wrong
    // character set would go unnoticed.
    QVERIFY(q.exec(QStringLiteral("SELECT COUNT(*) FROM OPERADOR WHERE NMOPERADOR LIKE '%ã%' "
                                  "OR NMOPERADOR LIKE '%é%' OR NMOPERADOR LIKE '%ç%'")));
    QVERIFY(q.next() && q.value(0).toInt() > 0);
}

void tst_DemoData::firebirdBlobCellsKeepTheirBytes_data()
{
    QTest::addColumn<QVariant>("cell");
    // The column's type is QVariant, so that one row can hold a real null; the lambda wraps the
    // byte arrays to match.
    const auto bytes = [](const QByteArray &b) { return QVariant(b); };
    QTest::newRow("short text") << bytes("<p>curto</p>");
    QTest::newRow("accents") << bytes(QStringLiteral("<p>Solução já revisada</p>").toUtf8());
    // The length is given because the constructor without it stops at the NUL and would keep only
    // the first byte.
    QTest::newRow("nul byte inside") << bytes(QByteArray("a\0b", 3));
    // Empty and null are separate cases for the database, although Qt compares the two byte arrays
    // as equal.
    QTest::newRow("empty, not null") << bytes(QByteArray(""));
    QTest::newRow("null") << QVariant(QMetaType(QMetaType::QByteArray));
    QTest::newRow("not UTF-8") << bytes(QByteArray("\xff\xfe\x80 x", 5));
    // This row and the next sit on both sides of the limit, one byte apart, so each way of sending
    // a blob is taken at its edge.
    QTest::newRow("longest in the message")
        << bytes(QByteArray(BulkLoad::FirebirdInsert::maxInlineBytes, 'm'));
    QTest::newRow("longer than the message takes")
        << bytes(QByteArray(BulkLoad::FirebirdInsert::maxInlineBytes + 1, 'l'));
}

// A blob cell sent in the block's message or, when it cannot be, as a blob
// of its own, comes back byte for byte, beside short cells in the same block.
void tst_DemoData::firebirdBlobCellsKeepTheirBytes()
{
    if (m_driver != u"QIBASE")
        QSKIP("blob cells in the message are Firebird's");
    QFETCH(QVariant, cell);
    QSqlDatabase db = fresh(0, 0);
    QVERIFY(QSqlQuery(db).exec(QStringLiteral(
        "CREATE TABLE CELULA (NR INTEGER NOT NULL PRIMARY KEY, TX BLOB SUB_TYPE BINARY)")));
    // The tested cell stands in rows 0, 2 and 4, with a short text and a null between them. A
    // wrong length or offset in the block would show in the neighbours too.
    const QList<QVariant> cells { cell, QVariant(QByteArray("<p>vizinho</p>")), cell,
                                  QVariant(QMetaType(QMetaType::QByteArray)), cell };
    QVERIFY(db.transaction());
    {
        // The block makes finish() and the destructor both run before the commit.
        BulkLoad::FirebirdInsert insert(db, QStringLiteral("CELULA"),
                                        { QStringLiteral("NR"), QStringLiteral("TX") });
        for (int i = 0; i < cells.size(); ++i)
            insert.add({ i, cells.at(i) });
        insert.finish();
    }
    QVERIFY2(db.commit(), qPrintable(db.lastError().text()));
    QSqlQuery q(db);
    // The server is asked for nullness in a column of its own, since comparing byte arrays cannot
    // tell a null from an empty one.
    QVERIFY(q.exec(QStringLiteral("SELECT NR, TX, TX IS NULL FROM CELULA ORDER BY NR")));
    for (int i = 0; i < cells.size(); ++i) {
        QVERIFY(q.next());
        QCOMPARE(q.value(2).toBool(), cells.at(i).isNull());
        QCOMPARE(q.value(1).toByteArray(), cells.at(i).toByteArray());
    }
    // No row was written twice.
    QVERIFY(!q.next());
}

// Firebird's bulk path drops the keys in a transaction of their own: a load
// that fails is rolled back, and the keys and indexes come back as the schema
// has them.
void tst_DemoData::failedFirebirdLoadGetsItsKeysBack()
{
    if (m_driver != u"QIBASE")
        QSKIP("the keys go before the load's transaction on Firebird only");
    QSqlDatabase db = fresh(0, 0);
    const QStringList schema = keysAndIndexes(db);
    QVERIFY(schema.filter(QStringLiteral("FOREIGN KEY")).size() >= 10);
    // The constructor already drops the keys, as the next check shows, so it has to come before
    // the load's transaction begins.
    BulkLoad::DeferredKeys keys(db, { QStringLiteral("PROJETO"), QStringLiteral("SOLICITACAO") });
    QVERIFY(keysAndIndexes(db) != schema);
    QVERIFY(db.transaction());
    // Without its keys the table takes a request of no project; its type's
    // check still refuses the next one.
    const QString insert = QStringLiteral(
        "INSERT INTO SOLICITACAO (CDFILIAL, CDPROJETO, NRSOLICITACAO, DSSOLICITACAO, "
        "IDTPSOLICITACAO) VALUES ('0001', 'PR00000001', '%1', 'Sem projeto', '%2')");
    QSqlQuery q(db);
    QVERIFY2(q.exec(insert.arg(QStringLiteral("001"), QStringLiteral("1"))),
             qPrintable(q.lastError().text()));
    // Type 9 breaks a check constraint, which stays in force while the keys are gone. This is the
    // failure that ends the load.
    QVERIFY(!q.exec(insert.arg(QStringLiteral("002"), QStringLiteral("9"))));
    // The rollback has to come before reinstate(): the request accepted above refers to a project
    // that does not exist, and a foreign key could not be created over it.
    QVERIFY(db.rollback());
    keys.reinstate();
    QCOMPARE(keysAndIndexes(db), schema);
    QCOMPARE(count(db, "SELECT COUNT(*) FROM SOLICITACAO"), 0);
    QCOMPARE(count(db, "SELECT COUNT(*) FROM RDB$INDICES WHERE RDB$INDEX_INACTIVE = 1"), 0);
    // The keys are back at work.
    QVERIFY(!q.exec(insert.arg(QStringLiteral("003"), QStringLiteral("1"))));
}

// Supplies main() with a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_DemoData)
#include "tst_demodata.moc"
