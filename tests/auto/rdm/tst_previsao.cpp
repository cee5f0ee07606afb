// GetPrevisao of the remote data module on a real database, SQLite and
// PostgreSQL: the figures of a project and its requests on the analysis date,
// computed by hand in the rows below.

#include "datapacket.h"
#include "fbtest.h"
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
        CallContext ctx { u"GER1"_s, u"0001"_s, m_dbs.db(m_driver) };
        return callMethod(m_module, u"GetPrevisao", args, ctx);
    }

    RdmAnCritProj m_module { [] { return today; } };
    ForecastDatabases m_dbs;
    QString m_driver;
};

void tst_Previsao::initTestCase_data()
{
    ForecastDatabases::addDriverRows(true);
}

void tst_Previsao::initTestCase()
{
    m_dbs.open(u"previsao"_s, true);
}

void tst_Previsao::init()
{
    QFETCH_GLOBAL(QString, driver);
    m_driver = driver;
    MQA_SKIP_WITHOUT_FORECAST_DB(m_dbs, driver);
}

void tst_Previsao::cleanupTestCase()
{
    m_dbs.close();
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
