// TADOIBQuery and its connection against real databases: a SQLite file made
// here, and PostgreSQL when MQA_TEST_PG names a server (a database of its own
// is created there). Every test runs once per driver.
#include "adoconnection.h"
#include "adoibquery.h"
#include "dtmdbgeral.h"
#include "errors.h"

#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <functional>
#include <memory>

namespace {

// The message of the EDatabaseError that f throws; empty when none.
QString databaseError(const std::function<void()> &f)
{
    try {
        f();
    } catch (const EDatabaseError &e) {
        return e.Message();
    }
    return QString();
}

const QStringList filialSql { "SELECT CDFILIAL, NMFILIAL", "  FROM FILIAL", " ORDER BY CDFILIAL" };
const QStringList grupoSql { "SELECT",   "   CDGRUPOPROJ, NMGRUPOPROJ",
                             "FROM",     "   GRUPOPROJETO",
                             "ORDER BY", "   CDGRUPOPROJ" };
const QStringList valGrupoSql { "SELECT", "   CDGRUPOPROJ, NMGRUPOPROJ",  "FROM", "   GRUPOPROJETO",
                                "WHERE",  "   CDGRUPOPROJ = :CDGRUPOPROJ" };
const QStringList gerenteSql { "SELECT CDOPERADOR, NMOPERADOR", "FROM OPERADOR",
                               "WHERE IDOPERATIVO = 'A'", "ORDER BY CDOPERADOR" };
const QStringList clienteSql { "SELECT CDCLIENTE, NMFANTCLIE", "FROM CLIENTE" };

const char *const fixtureSql[] = {
    "CREATE TABLE FILIAL (CDFILIAL VARCHAR(4) PRIMARY KEY, NMFILIAL VARCHAR(30))",
    "CREATE TABLE GRUPOPROJETO (CDGRUPOPROJ VARCHAR(10) PRIMARY KEY, NMGRUPOPROJ VARCHAR(50))",
    "CREATE TABLE OPERADOR (CDOPERADOR VARCHAR(12) PRIMARY KEY, NMOPERADOR VARCHAR(40), "
    "IDOPERATIVO CHAR(1))",
    "CREATE TABLE CLIENTE (CDCLIENTE VARCHAR(21) PRIMARY KEY, NMFANTCLIE VARCHAR(50))",
    "INSERT INTO FILIAL VALUES ('0002', 'Filial Rio de Janeiro')",
    "INSERT INTO FILIAL VALUES ('0001', 'Matriz São Paulo')",
    "INSERT INTO FILIAL VALUES ('0007', 'Filial Curitiba')",
    "INSERT INTO GRUPOPROJETO VALUES ('0000000001', 'Sistemas Internos')",
    "INSERT INTO GRUPOPROJETO VALUES ('0000000002', 'Grupo D''Ávila')",
    "INSERT INTO GRUPOPROJETO VALUES ('GP-ª_1    ', 'Grupo com brancos  ')",
    "INSERT INTO OPERADOR VALUES ('CARLA', 'Carla Dias', 'A')",
    "INSERT INTO OPERADOR VALUES ('BRUNO', 'Bruno Lima', 'I')",
    "INSERT INTO OPERADOR VALUES ('ANA', 'Ana Souza', 'A')",
    "INSERT INTO CLIENTE VALUES ('000000000000000000001', 'Padaria Pão Quente')",
    "INSERT INTO CLIENTE VALUES ('000000000000000000002', 'Mercado Boa Vista')",
};

QStringList column(TDataSet *ds, const QString &field)
{
    QStringList values;
    for (ds->First(); !ds->Eof(); ds->Next())
        values.append(ds->FieldByName(field)->AsString());
    return values;
}

} // namespace

class tst_ADOIBQuery : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase_data();
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void dialectChoice_data();
    void dialectChoice();
    void generalTextRunsOnOpenDialects();
    void lookupQueries_data();
    void lookupQueries();
    void stringsKeepBlanks();
    void parameterBinding_data();
    void parameterBinding();
    void parameterErrors();
    void reopenReflectsNewRows();
    void declaredFieldsBind();
    void declaredFieldMismatch_data();
    void declaredFieldMismatch();
    void readOnlyRefusal_data();
    void readOnlyRefusal();
    void readOnlyConnectionRefusesWrites();
    void databaseErrorIsPortuguese();
    void lostSessionReconnects();
    void unreachableDatabase();
    void defaultConnectionIsDtmDBGeral();
    void otherThreadRefused();

private:
    // The fixture's own read-write connection.
    QSqlQuery fixtureQuery() const;
    void execFixture(const QString &sql) const;
    std::unique_ptr<TADOIBQuery> query(const QStringList &sql, const QString &name = "qryTeste");

    QString m_driver;
    QTemporaryDir m_dir;
    DbConnectionSettings m_sqlite;
    DbConnectionSettings m_pg; // read-only session on the test's own database
    DbConnectionSettings m_pgAdmin; // as MQA_TEST_PG gave it
    bool m_havePg = false;
    std::unique_ptr<TADOConnection> m_connection;
};

void tst_ADOIBQuery::initTestCase_data()
{
    QTest::addColumn<QString>("driver");
    QTest::newRow("sqlite") << "QSQLITE";
    QTest::newRow("postgresql") << "QPSQL";
}

void tst_ADOIBQuery::initTestCase()
{
    QVERIFY(m_dir.isValid());

    m_sqlite.driver = "QSQLITE";
    m_sqlite.path = m_dir.filePath("lookups.db");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "fixture-QSQLITE");
        db.setDatabaseName(m_sqlite.path);
        QVERIFY2(db.open(), qPrintable(db.lastError().text()));
    }

    const QString conninfo = qEnvironmentVariable("MQA_TEST_PG");
    if (conninfo.isEmpty()) {
        if (qEnvironmentVariable("MQA_REQUIRE_PG") == "1")
            QFAIL("MQA_REQUIRE_PG=1 but MQA_TEST_PG is empty");
    } else {
        m_pgAdmin = DbConnectionSettings::fromConnectionString(conninfo);
        m_pgAdmin.readOnly = false;
        const QString dbName = QStringLiteral("mqa_tst_adoibquery_%1_%2")
                                   .arg(QCoreApplication::applicationPid())
                                   .arg(QRandomGenerator::global()->bounded(1000000));
        {
            TADOConnection admin;
            admin.Open(m_pgAdmin);
            QSqlQuery q(admin.database());
            QVERIFY2(q.exec(QStringLiteral("CREATE DATABASE %1").arg(dbName)),
                     qPrintable(q.lastError().text()));
        }
        m_pg = m_pgAdmin;
        m_pg.name = dbName;
        m_pg.readOnly = true;
        QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", "fixture-QPSQL");
        db.setHostName(m_pg.host);
        db.setPort(m_pg.port);
        db.setUserName(m_pg.user);
        db.setPassword(m_pg.password);
        db.setDatabaseName(dbName);
        QVERIFY2(db.open(), qPrintable(db.lastError().text()));
        m_havePg = true;
    }

    for (const QString driver : { "QSQLITE", "QPSQL" }) {
        if (driver == "QPSQL" && !m_havePg)
            continue;
        QSqlQuery q(QSqlDatabase::database("fixture-" + driver));
        for (const char *sql : fixtureSql)
            QVERIFY2(q.exec(QString::fromUtf8(sql)), qPrintable(q.lastError().text()));
    }
}

void tst_ADOIBQuery::init()
{
    QFETCH_GLOBAL(QString, driver);
    m_driver = driver;
    if (driver == "QPSQL" && !m_havePg)
        QSKIP("MQA_TEST_PG is empty: no PostgreSQL server for this run");
    m_connection = std::make_unique<TADOConnection>();
    m_connection->Open(driver == "QPSQL" ? m_pg : m_sqlite);
}

void tst_ADOIBQuery::cleanup()
{
    m_connection.reset();
}

void tst_ADOIBQuery::cleanupTestCase()
{
    m_connection.reset();
    for (const QString name : { "fixture-QSQLITE", "fixture-QPSQL" }) {
        if (QSqlDatabase::contains(name)) {
            QSqlDatabase::database(name, false).close();
            QSqlDatabase::removeDatabase(name);
        }
    }
    if (m_havePg) {
        TADOConnection admin;
        admin.Open(m_pgAdmin);
        QSqlQuery q(admin.database());
        QVERIFY2(q.exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_pg.name)),
                 qPrintable(q.lastError().text()));
    }
}

QSqlQuery tst_ADOIBQuery::fixtureQuery() const
{
    return QSqlQuery(QSqlDatabase::database("fixture-" + m_driver));
}

void tst_ADOIBQuery::execFixture(const QString &sql) const
{
    QSqlQuery q = fixtureQuery();
    if (!q.exec(sql))
        QFAIL(qPrintable(q.lastError().text()));
}

std::unique_ptr<TADOIBQuery> tst_ADOIBQuery::query(const QStringList &sql, const QString &name)
{
    auto q = std::make_unique<TADOIBQuery>();
    q->setObjectName(name);
    q->setConnection(m_connection.get());
    q->SQL = sql;
    return q;
}

void tst_ADOIBQuery::dialectChoice_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("withIbText");
    QTest::addColumn<QString>("expected");

    QTest::newRow("sqlite: general") << "QSQLITE" << true << "general";
    QTest::newRow("postgresql: general") << "QPSQL" << true << "general";
    QTest::newRow("oracle") << "QOCI" << true << "oracle";
    QTest::newRow("odbc: ms sql") << "QODBC" << true << "mssql";
    QTest::newRow("tds: ms sql") << "QTDS" << true << "mssql";
    QTest::newRow("interbase") << "QIBASE" << true << "ib";
    QTest::newRow("interbase without text: general") << "QIBASE" << false << "general";
    QTest::newRow("unknown driver: general") << "QMYSQL" << true << "general";
}

void tst_ADOIBQuery::dialectChoice()
{
    QFETCH(QString, target);
    QFETCH(bool, withIbText);
    QFETCH(QString, expected);

    TADOIBQuery q;
    q.SQL = { "general" };
    q.SQL_ORACLE = { "oracle" };
    q.SQL_MSSQL = { "mssql" };
    q.SQL_IB = withIbText ? QStringList { "ib" } : QStringList { "  ", "" };
    QCOMPARE(q.sqlFor(target), QStringList { expected });
}

void tst_ADOIBQuery::generalTextRunsOnOpenDialects()
{
    // The dialect texts are not valid SQL: the query opens only if it runs
    // the general one, lines joined with newlines.
    auto q = query({ "SELECT CDFILIAL", "FROM FILIAL", "WHERE CDFILIAL = '0007'" });
    q->SQL_ORACLE = { "oracle only" };
    q->SQL_MSSQL = { "ms sql only" };
    q->SQL_IB = { "interbase only" };
    QCOMPARE(q->ActiveSQL(),
             QStringLiteral("SELECT CDFILIAL\nFROM FILIAL\nWHERE CDFILIAL = '0007'"));
    q->Open();
    QCOMPARE(q->RecordCount(), 1);
    QCOMPARE(q->FieldByName("CDFILIAL")->AsString(), QStringLiteral("0007"));
}

void tst_ADOIBQuery::lookupQueries_data()
{
    QTest::addColumn<QStringList>("sql");
    QTest::addColumn<QString>("keyField");
    QTest::addColumn<QString>("nameField");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QStringList>("names");

    QTest::newRow("qryFilial: in code order")
        << filialSql << "CDFILIAL"
        << "NMFILIAL" << QStringList { "0001", "0002", "0007" }
        << QStringList { "Matriz São Paulo", "Filial Rio de Janeiro", "Filial Curitiba" };
    QTest::newRow("qryGerente: active operators only")
        << gerenteSql << "CDOPERADOR"
        << "NMOPERADOR" << QStringList { "ANA", "CARLA" }
        << QStringList { "Ana Souza", "Carla Dias" };
    QTest::newRow("qryGrupoProj") << grupoSql << "CDGRUPOPROJ"
                                  << "NMGRUPOPROJ"
                                  << QStringList { "0000000001", "0000000002", "GP-ª_1    " }
                                  << QStringList { "Sistemas Internos", "Grupo D'Ávila",
                                                   "Grupo com brancos  " };
}

void tst_ADOIBQuery::lookupQueries()
{
    QFETCH(QStringList, sql);
    QFETCH(QString, keyField);
    QFETCH(QString, nameField);
    QFETCH(QStringList, keys);
    QFETCH(QStringList, names);

    // No declared fields: they come from the columns, under the names the
    // code uses on every dialect.
    auto q = query(sql);
    q->Open();
    QVERIFY(q->Active());
    QCOMPARE(q->Fields().size(), 2);
    QCOMPARE(q->Fields().at(0)->FieldName(), keyField);
    QCOMPARE(q->Fields().at(1)->FieldName(), nameField);
    QCOMPARE(q->Fields().at(0)->Kind(), FieldKind::String);
    QCOMPARE(q->RecNo(), 1);
    QCOMPARE(column(q.get(), keyField), keys);
    QCOMPARE(column(q.get(), nameField), names);
}

void tst_ADOIBQuery::stringsKeepBlanks()
{
    // qryCliente has no ordering; compare as a set. CHAR columns come back
    // padded and stay so.
    auto q = query(clienteSql);
    q->Open();
    QStringList names = column(q.get(), "NMFANTCLIE");
    names.sort();
    QCOMPARE(names, (QStringList { "Mercado Boa Vista", "Padaria Pão Quente" }));

    auto flags = query({ "SELECT IDOPERATIVO FROM OPERADOR WHERE CDOPERADOR = 'ANA'" });
    flags->Open();
    QCOMPARE(flags->FieldByName("IDOPERATIVO")->AsString(), QStringLiteral("A"));

    auto padded = query({ "SELECT CAST('ab' AS CHAR(4)) AS CODIGO, ' x ' AS TEXTO" });
    padded->Open();
    if (m_driver == "QPSQL")
        QCOMPARE(padded->FieldByName("CODIGO")->AsString(), QStringLiteral("ab  "));
    QCOMPARE(padded->FieldByName("TEXTO")->AsString(), QStringLiteral(" x "));
}

void tst_ADOIBQuery::parameterBinding_data()
{
    QTest::addColumn<QStringList>("sql");
    QTest::addColumn<QString>("param");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QStringList>("found");

    QTest::newRow("qryValGrupo: existing code") << valGrupoSql << "CDGRUPOPROJ"
                                                << "0000000002" << QStringList { "Grupo D'Ávila" };
    QTest::newRow("qryValGrupo: unknown code") << valGrupoSql << "CDGRUPOPROJ"
                                               << "0000000099" << QStringList();
    QTest::newRow("qryValGrupo: code with blanks and ordinal")
        << valGrupoSql << "CDGRUPOPROJ"
        << "GP-ª_1    " << QStringList { "Grupo com brancos  " };
    QTest::newRow("qryValGrupo: blanks are not trimmed") << valGrupoSql << "CDGRUPOPROJ"
                                                         << "GP-ª_1" << QStringList();
    QTest::newRow("injection: or true") << valGrupoSql << "CDGRUPOPROJ"
                                        << "' OR '1'='1" << QStringList();
    QTest::newRow("injection: stacked drop") << valGrupoSql << "CDGRUPOPROJ"
                                             << "x'; DROP TABLE GRUPOPROJETO; --" << QStringList();
    QTest::newRow("injection: comment") << valGrupoSql << "CDGRUPOPROJ"
                                        << "0000000001' --" << QStringList();
    QTest::newRow("placeholder text as value") << valGrupoSql << "CDGRUPOPROJ"
                                               << ":CDGRUPOPROJ" << QStringList();
    QTest::newRow("backslash and quote") << valGrupoSql << "CDGRUPOPROJ"
                                         << "\\' OR 1=1 --" << QStringList();
    const QStringList byName { "SELECT NMGRUPOPROJ FROM GRUPOPROJETO",
                               "WHERE NMGRUPOPROJ = :NOME OR CDGRUPOPROJ = :nome",
                               "ORDER BY NMGRUPOPROJ" };
    QTest::newRow("quote in value, repeated parameter")
        << byName << "nome"
        << "Grupo D'Ávila" << QStringList { "Grupo D'Ávila" };
    const QStringList literal { "SELECT NMGRUPOPROJ FROM GRUPOPROJETO",
                                "WHERE NMGRUPOPROJ <> ':NOME' -- :NOME is text here",
                                "AND CDGRUPOPROJ = :NOME" };
    QTest::newRow("placeholder in literal and comment")
        << literal << "NOME"
        << "0000000001" << QStringList { "Sistemas Internos" };
}

void tst_ADOIBQuery::parameterBinding()
{
    QFETCH(QStringList, sql);
    QFETCH(QString, param);
    QFETCH(QString, value);
    QFETCH(QStringList, found);

    auto q = query(sql, "qryValGrupo");
    q->ParamByName(param)->setAsString(value);
    q->Open();
    QCOMPARE(column(q.get(), "NMGRUPOPROJ"), found);
    QCOMPARE(q->IsEmpty(), found.isEmpty());

    // Nothing was changed by the value.
    QSqlQuery check = fixtureQuery();
    QVERIFY2(check.exec("SELECT COUNT(*) FROM GRUPOPROJETO"), qPrintable(check.lastError().text()));
    QVERIFY(check.next());
    QCOMPARE(check.value(0).toInt(), 3);
}

void tst_ADOIBQuery::parameterErrors()
{
    auto q = query(valGrupoSql, "qryValGrupo");
    QCOMPARE(q->ParamNames(), QStringList { "CDGRUPOPROJ" });

    QString error = databaseError([&] { q->ParamByName("CDFILIAL"); });
    QVERIFY2(error.contains("qryValGrupo") && error.contains("CDFILIAL"), qPrintable(error));

    error = databaseError([&] { q->Open(); });
    QVERIFY2(error.contains("CDGRUPOPROJ") && error.contains("valor"), qPrintable(error));
    QVERIFY(!q->Active());

    // An explicit Null is a value: it matches nothing.
    q->ParamByName("CDGRUPOPROJ")->Clear();
    q->Open();
    QVERIFY(q->IsEmpty());
    q->Close();

    TParameter *p = q->ParamByName("CdGrupoProj");
    p->setAsString("0000000001");
    QCOMPARE(p->AsString(), QStringLiteral("0000000001"));
    QCOMPARE(p->Value(), Variant("0000000001"));
    q->Open();
    QCOMPARE(q->RecordCount(), 1);

    // A value that is no SQL value at all.
    q->Close();
    p->setValue(Variant(VariantArray { Variant(1), Variant(2) }));
    error = databaseError([&] { q->Open(); });
    QVERIFY2(error.contains("CDGRUPOPROJ"), qPrintable(error));
}

void tst_ADOIBQuery::reopenReflectsNewRows()
{
    auto q = query(grupoSql, "qryGrupoProj");
    q->Open();
    QCOMPARE(q->RecordCount(), 3);

    execFixture("INSERT INTO GRUPOPROJETO VALUES ('0000000003', 'Novo Grupo')");
    q->Open(); // already open: keeps what it read
    QCOMPARE(q->RecordCount(), 3);
    q->Close();
    QVERIFY(!q->Active());
    q->Open();
    QCOMPARE(q->RecordCount(), 4);
    QVERIFY(column(q.get(), "NMGRUPOPROJ").contains("Novo Grupo"));

    execFixture("DELETE FROM GRUPOPROJETO WHERE CDGRUPOPROJ = '0000000003'");
    q->Close();
    q->Open();
    QCOMPARE(q->RecordCount(), 3);
}

void tst_ADOIBQuery::declaredFieldsBind()
{
    // Declared in another order and case than the columns, with a column
    // left over: each field takes the column of its name.
    auto q = query({ "SELECT CDFILIAL, NMFILIAL, 1 AS SOBRA FROM FILIAL ORDER BY CDFILIAL" },
                   "qryFilial");
    TField *nome = q->AddField("NMFILIAL", FieldKind::String, 30);
    TField *codigo = q->AddField("CdFilial", FieldKind::String, 4);
    nome->setDisplayLabel("Nome");
    q->Open();
    QCOMPARE(q->Fields().size(), 2);
    QCOMPARE(codigo->AsString(), QStringLiteral("0001"));
    QCOMPARE(nome->AsString(), QStringLiteral("Matriz São Paulo"));
    QCOMPARE(nome->DisplayLabel(), QStringLiteral("Nome"));
    QCOMPARE(q->FindField("SOBRA"), nullptr);
    q->Last();
    QCOMPARE(codigo->AsString(), QStringLiteral("0007"));

    // Kinds the database gives; an integer widens into a float field.
    auto kinds
        = query({ "SELECT COUNT(*) AS QTD, COUNT(*) AS VRTOTAL, 2.5 AS VRMEDIO FROM FILIAL" });
    TField *qtd = kinds->AddField("QTD", FieldKind::Integer);
    TField *total = kinds->AddField("VRTOTAL", FieldKind::Float);
    TField *medio = kinds->AddField("VRMEDIO", FieldKind::Float);
    kinds->Open();
    QCOMPARE(qtd->AsInteger(), 3);
    QCOMPARE(total->AsFloat(), 3.0);
    QCOMPARE(medio->AsFloat(), 2.5);

    // Reopening after the fields were created from the columns reuses them.
    auto automatic = query(filialSql);
    automatic->Open();
    TField *first = automatic->Fields().at(0);
    automatic->Close();
    automatic->Open();
    QCOMPARE(automatic->Fields().at(0), first);
    QCOMPARE(automatic->RecordCount(), 3);
}

void tst_ADOIBQuery::declaredFieldMismatch_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("size");

    QTest::newRow("missing column") << "NMFANTASIA" << int(FieldKind::String) << 30;
    QTest::newRow("text column into integer field") << "NMFILIAL" << int(FieldKind::Integer) << 0;
    QTest::newRow("text column into blob field") << "NMFILIAL" << int(FieldKind::Blob) << 0;
    QTest::newRow("values longer than the field") << "NMFILIAL" << int(FieldKind::String) << 10;
}

void tst_ADOIBQuery::declaredFieldMismatch()
{
    QFETCH(QString, field);
    QFETCH(int, kind);
    QFETCH(int, size);

    auto q = query(filialSql, "qryFilial");
    q->AddField("CDFILIAL", FieldKind::String, 4);
    q->AddField(field, FieldKind(kind), size);
    const QString error = databaseError([&] { q->Open(); });
    QVERIFY2(error.contains(field) && error.contains("qryFilial"), qPrintable(error));
    QVERIFY(!q->Active());
    QCOMPARE(q->Fields().size(), 2);
}

void tst_ADOIBQuery::readOnlyRefusal_data()
{
    QTest::addColumn<int>("operation");
    QTest::newRow("Edit") << 0;
    QTest::newRow("Insert") << 1;
    QTest::newRow("Append") << 2;
    QTest::newRow("Delete") << 3;
    QTest::newRow("Edit through TDataSet") << 4;
    QTest::newRow("Insert through TDataSet") << 5;
    QTest::newRow("Delete through TDataSet") << 6;
}

void tst_ADOIBQuery::readOnlyRefusal()
{
    QFETCH(int, operation);
    auto q = query(filialSql, "qryFilial");
    q->Open();
    TDataSet *base = q.get();
    const std::function<void()> operations[] = {
        [&] { q->Edit(); },      [&] { q->Insert(); },  [&] { q->Append(); },
        [&] { q->Delete(); },    [&] { base->Edit(); }, [&] { base->Insert(); },
        [&] { base->Delete(); },
    };
    const QString error = databaseError(operations[operation]);
    QVERIFY2(error.contains("somente leitura") && error.contains("qryFilial"), qPrintable(error));
    QCOMPARE(q->State(), TDataSetState::dsBrowse);
    QCOMPARE(q->RecordCount(), 3);
    QCOMPARE(q->FieldByName("CDFILIAL")->AsString(), QStringLiteral("0001"));
    QVERIFY(q->FieldByName("NMFILIAL")->ReadOnly());
}

void tst_ADOIBQuery::readOnlyConnectionRefusesWrites()
{
    // Straight through the client's connection, past the query component.
    {
        QSqlQuery raw(m_connection->database());
        QVERIFY(!raw.exec("INSERT INTO FILIAL VALUES ('0099', 'Intrusa')"));
        QVERIFY(!raw.exec("UPDATE FILIAL SET NMFILIAL = 'x'"));
        QVERIFY(!raw.exec("CREATE TABLE INTRUSA (A INTEGER)"));
    }
    auto q = query({ "DELETE FROM FILIAL" }, "qryApaga");
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("query qryApaga failed: .*read-?only"));
    const QString error = databaseError([&] { q->Open(); });
    QVERIFY2(error.contains("qryApaga"), qPrintable(error));

    QSqlQuery check = fixtureQuery();
    QVERIFY(check.exec("SELECT COUNT(*), MIN(NMFILIAL) FROM FILIAL"));
    QVERIFY(check.next());
    QCOMPARE(check.value(0).toInt(), 3);
    QCOMPARE(check.value(1).toString(), QStringLiteral("Filial Curitiba"));
}

void tst_ADOIBQuery::databaseErrorIsPortuguese()
{
    auto q = query({ "SELECT NAOEXISTE FROM TABELA_QUE_NAO_HA" }, "qryQuebrada");
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("query qryQuebrada failed: .*(?i)tabela_que_nao_ha"));
    const QString error = databaseError([&] { q->Open(); });
    QVERIFY2(error.contains("Não foi possível ler os dados da consulta qryQuebrada"),
             qPrintable(error));
    QVERIFY2(!error.contains("TABELA_QUE_NAO_HA", Qt::CaseInsensitive), qPrintable(error));
    QVERIFY(!q->Active());

    auto empty = query({ "  ", "" }, "qryVazia");
    QVERIFY(databaseError([&] { empty->Open(); }).contains("não tem instrução SQL"));
}

void tst_ADOIBQuery::lostSessionReconnects()
{
    if (m_driver != "QPSQL")
        QSKIP("a SQLite file has no session to lose");
    auto q = query(filialSql, "qryFilial");
    q->Open();
    q->Close();

    // What a server restart does to the client's session.
    execFixture("SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                "WHERE datname = current_database() AND pid <> pg_backend_pid()");
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("reconnected after: .*"));
    q->Open();
    QCOMPARE(q->RecordCount(), 3);
    QVERIFY(m_connection->Connected());

    // With the database out of reach for good, the person gets the
    // connection text.
    q->Close();
    TADOConnection admin;
    admin.Open(m_pgAdmin);
    auto adminExec = [&](const QString &sql) {
        QSqlQuery a(admin.database());
        QVERIFY2(a.exec(sql), qPrintable(a.lastError().text()));
    };
    adminExec(QStringLiteral("ALTER DATABASE %1 WITH ALLOW_CONNECTIONS false").arg(m_pg.name));
    QSqlQuery fixturePid = fixtureQuery();
    QVERIFY(fixturePid.exec("SELECT pg_backend_pid()") && fixturePid.next());
    adminExec(QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                             "WHERE datname = '%1' AND pid <> %2")
                  .arg(m_pg.name)
                  .arg(fixturePid.value(0).toInt()));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cannot open the database.*"));
    const QString error = databaseError([&] { q->Open(); });
    adminExec(QStringLiteral("ALTER DATABASE %1 WITH ALLOW_CONNECTIONS true").arg(m_pg.name));
    QVERIFY2(error.startsWith("Não foi possível conectar ao banco de dados"), qPrintable(error));
    QVERIFY(!q->Active());
}

void tst_ADOIBQuery::unreachableDatabase()
{
    struct Case
    {
        const char *what;
        DbConnectionSettings settings;
        QString mustName;
        bool logged; // the driver's text went to the log
    };
    std::vector<Case> cases;
    const QString secret
        = QStringLiteral("S3nh@-Secreta-%1").arg(QRandomGenerator::global()->generate());

    if (m_driver == "QSQLITE") {
        DbConnectionSettings missing = m_sqlite;
        missing.path = m_dir.filePath("nao-existe.db");
        cases.push_back({ "missing file", missing, missing.path, false });
        const QString junk = m_dir.filePath("lixo.db");
        QFile f(junk);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
        f.close();
        DbConnectionSettings notDb = m_sqlite;
        notDb.path = junk;
        // SQLite may accept the file at open and fail only at the first read;
        // either way the person gets a clear text.
        TADOConnection junkConnection;
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("cannot open the database|query .* failed"));
        QString error = databaseError([&] { junkConnection.Open(notDb); });
        if (error.isEmpty()) {
            TADOIBQuery q;
            q.setConnection(&junkConnection);
            q.SQL = filialSql;
            error = databaseError([&] { q.Open(); });
        }
        QVERIFY2(error.startsWith("Não foi possível"), qPrintable(error));
    } else {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 closedPort = probe.serverPort();
        probe.close();
        DbConnectionSettings refused = m_pg;
        refused.port = closedPort;
        refused.password = secret;
        cases.push_back(
            { "refused port", refused, QStringLiteral("127.0.0.1:%1").arg(closedPort), true });
        DbConnectionSettings wrongPassword = m_pg;
        wrongPassword.password = secret;
        cases.push_back({ "wrong password", wrongPassword,
                          QStringLiteral("127.0.0.1:%1").arg(m_pg.port), true });
    }

    for (const Case &c : cases) {
        TADOConnection connection;
        if (c.logged)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cannot open the database"));
        const QString error = databaseError([&] { connection.Open(c.settings); });
        QVERIFY2(!error.isEmpty(), c.what);
        QVERIFY2(error.contains(c.mustName), qPrintable(error));
        QVERIFY2(error.startsWith("Não foi possível") || error.contains("não foi encontrado"),
                 qPrintable(error));
        QVERIFY2(!error.contains(secret), qPrintable(error));
        QVERIFY(!connection.Connected());
        QVERIFY(databaseError([&] { connection.database(); }).contains("Não há conexão"));
    }
    if (m_driver == "QSQLITE")
        QVERIFY(!QFile::exists(m_dir.filePath("nao-existe.db")));
}

void tst_ADOIBQuery::defaultConnectionIsDtmDBGeral()
{
    TADOIBQuery q;
    q.setObjectName("qryFilial");
    q.SQL = filialSql;
    QCOMPARE(dtmDBGeral, nullptr);
    QVERIFY(databaseError([&] { q.Open(); }).contains("Não há conexão com o banco de dados"));

    {
        TdtmDBGeral *module = OpenDBGeral(m_driver == "QPSQL" ? m_pg : m_sqlite);
        std::unique_ptr<TdtmDBGeral> owner(module);
        QCOMPARE(dtmDBGeral, module);
        QCOMPARE(module->adcGeral->objectName(), QStringLiteral("adcGeral"));
        q.Open();
        QCOMPARE(q.RecordCount(), 3);
        q.Close();
    }
    QCOMPARE(dtmDBGeral, nullptr);
    QVERIFY(databaseError([&] { q.Open(); }).contains("Não há conexão"));
}

void tst_ADOIBQuery::otherThreadRefused()
{
    auto q = query(filialSql, "qryFilial");
    QString error;
    std::unique_ptr<QThread> thread(
        QThread::create([&] { error = databaseError([&] { q->Open(); }); }));
    thread->start();
    QVERIFY(thread->wait(30000));
    QVERIFY2(error.contains("tarefa que a abriu"), qPrintable(error));
    QVERIFY(!q->Active());
}

QTEST_GUILESS_MAIN(tst_ADOIBQuery)
#include "tst_adoibquery.moc"
