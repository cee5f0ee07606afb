// GetPrevisao of the remote data module on a real database, SQLite and
// PostgreSQL: the figures of a project and its requests on the analysis date,
// computed by hand in the rows below.

#include "datapacket.h"
#include "pgtest.h"
#include "rdmancritproj.h"
#include "rdmtestdb.h"
#include "sqlvalues.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

const QDate today(2025, 6, 30);

Variant date(int y, int m, int d)
{
    return Variant::fromDateTime(SqlValues::oleFromDateTime(QDateTime(QDate(y, m, d), {})));
}

void insert(QSqlDatabase &db, const QString &table, const QStringList &columns,
            const QList<QVariantList> &rows)
{
    QSqlQuery q(db);
    QVERIFY2(q.prepare(u"INSERT INTO %1 (%2) VALUES (%3)"_s.arg(
                 table, columns.join(u','), QStringList(columns.size(), u"?"_s).join(u','))),
             qPrintable(q.lastError().text()));
    for (const QVariantList &row : rows) {
        for (int i = 0; i < row.size(); ++i)
            q.bindValue(i, row.at(i));
        QVERIFY2(q.exec(), qPrintable(table + u": "_s + q.lastError().text()));
    }
}

// F1: halfway through 40 days, two requests; F2: no requests, its own
// completion; F3: concluded, no completion at all; F4 in another branch.
void fill(QSqlDatabase &db)
{
    insert(db, u"FILIAL"_s, { u"CDFILIAL"_s, u"NMFILIAL"_s },
           { { u"0001"_s, u"Campinas"_s }, { u"0002"_s, u"Natal"_s } });
    insert(db, u"OPERADOR"_s, { u"CDOPERADOR"_s, u"NMOPERADOR"_s, u"IDOPERATIVO"_s, u"CDFILIAL"_s },
           { { u"GER1"_s, u"Ana Gerente"_s, u"A"_s, u"0001"_s } });
    insert(db, u"CLIENTE"_s, { u"CDCLIENTE"_s, u"NMFANTCLIE"_s, u"IDPORTECLIE"_s },
           { { u"C1"_s, u"Padaria"_s, u"P"_s } });
    insert(db, u"PROJETO"_s,
           { u"CDFILIAL"_s, u"CDPROJETO"_s, u"NMPROJETO"_s, u"IDSITPROJETO"_s, u"IDTPPROJETO"_s,
             u"CDCLIENTE"_s, u"CDOPERESPRJ"_s, u"DTINIPLANPRJ"_s, u"DTFIMPLANPRJ"_s,
             u"DTCONCPROJ"_s, u"QTESFPREVPRJ"_s, u"QTESFREALPRJ"_s, u"VRCUSTOPLANPRJ"_s,
             u"VRCUSTOREALPRJ"_s, u"VRPERCONCPRJ"_s },
           {
               { u"0001"_s, u"F1"_s, u"Fiscal"_s, u"A"_s, u"1"_s, u"C1"_s, u"GER1"_s,
                 sqlDate("2025-06-10"), sqlDate("2025-07-20"), sqlDate(nullptr), 100.0, 60.0,
                 1000.0, 500.0, 99.0 },
               { u"0001"_s, u"F2"_s, u"Vendas"_s, u"A"_s, u"1"_s, u"C1"_s, u"GER1"_s,
                 sqlDate("2025-06-10"), sqlDate("2025-07-20"), sqlDate(nullptr), nul(), nul(),
                 1000.0, 200.0, 30.0 },
               { u"0001"_s, u"F3"_s, u"Rede"_s, u"C"_s, u"1"_s, u"C1"_s, u"GER1"_s,
                 sqlDate("2025-01-01"), sqlDate("2025-03-31"), sqlDate("2025-04-20"), nul(), nul(),
                 1000.0, 1100.0, nul() },
               { u"0002"_s, u"F4"_s, u"Frota"_s, u"A"_s, u"1"_s, u"C1"_s, u"GER1"_s,
                 sqlDate("2025-06-10"), sqlDate("2025-07-20"), sqlDate(nullptr), 1.0, 1.0, 1.0, 1.0,
                 1.0 },
           });
    insert(db, u"SOLICITACAO"_s,
           { u"CDFILIAL"_s, u"CDPROJETO"_s, u"NRSOLICITACAO"_s, u"DSSOLICITACAO"_s,
             u"IDTPSOLICITACAO"_s, u"VRPERCONCSOL"_s, u"QTESFPREVSOL"_s, u"QTESFREALSOL"_s,
             u"VRCUSTOPLANSOL"_s, u"VRCUSTOREALSOL"_s, u"DTINIPLANSOL"_s, u"DTFINITCRPRJ"_s,
             u"DTENCESOLI"_s },
           {
               { u"0001"_s, u"F1"_s, u"S1"_s, u"Notas"_s, u"1"_s, 50.0, 60.0, 40.0, 600.0, 300.0,
                 sqlDate("2025-06-10"), sqlDate("2025-06-30"), sqlDate(nullptr) },
               { u"0001"_s, u"F1"_s, u"S2"_s, u"Livros"_s, u"2"_s, 25.0, 40.0, 20.0, 400.0, 200.0,
                 sqlDate("2025-06-20"), sqlDate("2025-07-20"), sqlDate(nullptr) },
           });
}

} // namespace

class tst_Previsao : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase_data();
    void initTestCase();
    void init();
    void cleanupTestCase();

    void figures_data();
    void figures();
    void refused_data();
    void refused();

private:
    Variant call(const VariantArray &args)
    {
        CallContext ctx { u"GER1"_s, u"0001"_s, m_driver == u"QPSQL" ? m_pgDb : m_sqliteDb };
        return callMethod(m_module, u"GetPrevisao", args, ctx);
    }

    RdmAnCritProj m_module { [] { return today; } };
    TestDatabase m_sqlite, m_pg;
    QSqlDatabase m_sqliteDb, m_pgDb;
    bool m_havePg = false;
    QString m_pgWhy;
    QString m_driver;
};

void tst_Previsao::initTestCase_data()
{
    QTest::addColumn<QString>("driver");
    QTest::newRow("sqlite") << u"QSQLITE"_s;
    QTest::newRow("postgresql") << u"QPSQL"_s;
}

void tst_Previsao::initTestCase()
{
    QString error;
    QVERIFY2(m_sqlite.create(u"QSQLITE"_s, &error), qPrintable(error));
    initDatabase(m_sqlite.settings(), {});
    m_sqliteDb = openDatabase(m_sqlite.settings(), u"previsao-sqlite"_s);
    fill(m_sqliteDb);
    m_havePg = TestDatabase::postgresWanted(&m_pgWhy);
    if (m_havePg) {
        QVERIFY2(m_pg.create(u"QPSQL"_s, &error), qPrintable(error));
        initDatabase(m_pg.settings(), {});
        m_pgDb = openDatabase(m_pg.settings(), u"previsao-pg"_s);
        fill(m_pgDb);
    }
}

void tst_Previsao::init()
{
    QFETCH_GLOBAL(QString, driver);
    m_driver = driver;
    if (driver == u"QPSQL" && !m_havePg)
        MQA_SKIP_WITHOUT_PG(m_pgWhy);
}

void tst_Previsao::cleanupTestCase()
{
    m_sqliteDb.close();
    m_pgDb.close();
    m_sqliteDb = m_pgDb = QSqlDatabase();
    QSqlDatabase::removeDatabase(u"previsao-sqlite"_s);
    QSqlDatabase::removeDatabase(u"previsao-pg"_s);
    m_pg.drop();
}

// Each row: the packet's row, its money figures (BAC, AC, PV, EV, CPI, SPI,
// EAC, VAC, forecast date), then the same in hours.
void tst_Previsao::figures_data()
{
    QTest::addColumn<QString>("project");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("item");
    QTest::addColumn<VariantArray>("money");
    QTest::addColumn<VariantArray>("hours");
    const Variant n;
    // EV 600 × 50 % + 400 × 25 % = 400 of a PV of 500; in hours 30 + 10 = 40
    // of 50, spent 60; the project's own 99 % is not used.
    QTest::newRow("requests sum up")
        << u"F1"_s << 0 << u"Projeto"_s
        << VariantArray { 1000.0, 500.0, 500.0, 400.0, 0.8, 0.8, 1250.0, -250.0, date(2025, 7, 30) }
        << VariantArray { 100.0, 60.0, 50.0, 40.0, 0.6667, 0.8, 150.0, -50.0, date(2025, 7, 30) };
    // Its plan ends today: PV is all of it; 20 days / SPI 0.5.
    QTest::newRow("request at its planned end")
        << u"F1"_s << 1 << u"S1 - Notas"_s
        << VariantArray { 600.0, 300.0, 600.0, 300.0, 1.0, 0.5, 600.0, 0.0, date(2025, 7, 20) }
        << VariantArray { 60.0, 40.0, 60.0, 30.0, 0.75, 0.5, 80.0, -20.0, date(2025, 7, 20) };
    // 10 of 30 days: PV 133.33, SPI 100 / 133.33 = 0.75.
    QTest::newRow("request a third through")
        << u"F1"_s << 2 << u"S2 - Livros"_s
        << VariantArray { 400.0, 200.0, 133.33, 100.0, 0.5, 0.75, 800.0, -400.0, date(2025, 7, 30) }
        << VariantArray { 40.0, 20.0, 13.33, 10.0, 0.5, 0.75, 80.0, -40.0, date(2025, 7, 30) };
    // EV 30 % of 1000; 40 days / 0.6 = 66.7, so 67. No effort planned.
    QTest::newRow("no requests: the project's completion")
        << u"F2"_s << 0 << u"Projeto"_s
        << VariantArray { 1000.0, 200.0, 500.0, 300.0, 1.5, 0.6, 666.67, 333.33, date(2025, 8, 16) }
        << VariantArray { n, 0.0, n, n, n, n, n, n, n };
    QTest::newRow("concluded without completion")
        << u"F3"_s << 0 << u"Projeto"_s
        << VariantArray { 1000.0, 1100.0, 1000.0, n, n, n, n, n, date(2025, 4, 20) }
        << VariantArray { n, 0.0, n, n, n, n, n, n, date(2025, 4, 20) };
}

void tst_Previsao::figures()
{
    QFETCH(QString, project);
    QFETCH(int, row);
    QFETCH(QString, item);
    QFETCH(VariantArray, money);
    QFETCH(VariantArray, hours);
    const Variant reply = call({ u"0001"_s, project });
    QCOMPARE(reply.value(u"ok"_s), Variant(true));
    const auto p = reply.value(u"data"_s).toPacket();
    QVERIFY(p);
    QCOMPARE(p->fields.size(), 19);
    QCOMPARE(p->rowCount(), size_t(project == u"F1" ? 3 : 1));
    const PacketRow &cells = p->row(size_t(row));
    QCOMPARE(cells[0], Variant(item));
    for (qsizetype i = 0; i < money.size(); ++i) {
        QCOMPARE(cells[size_t(1 + i)], money.at(i));
        QCOMPARE(cells[size_t(10 + i)], hours.at(i));
    }
}

void tst_Previsao::refused_data()
{
    QTest::addColumn<VariantArray>("args");
    QTest::addColumn<QString>("text");
    QTest::newRow("other branch's project")
        << VariantArray { u"0001"_s, u"F4"_s }
        << u"O projeto F4 da filial 0001 não foi encontrado. Atualize a lista de projetos."_s;
    QTest::newRow("one argument") << VariantArray { u"0001"_s }
                                  << u"O método GetPrevisao espera 2 argumento(s) e recebeu 1."_s;
}

void tst_Previsao::refused()
{
    QFETCH(VariantArray, args);
    QFETCH(QString, text);
    const Variant reply = call(args);
    QCOMPARE(reply.value(u"ok"_s), Variant(false));
    QCOMPARE(reply.value(u"error"_s).toString(), text);
}

QTEST_GUILESS_MAIN(tst_Previsao)
#include "tst_previsao.moc"
