#include "../rdm/rdmtestdb.h"
#include "datapacket.h"
#include "fbtest.h"
#include "pgtest.h"
#include "rdmrelatorio.h"
#include "resultenvelope.h"
#include "selectiontext.h"

#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include <algorithm>

using namespace Qt::StringLiterals;

using Params = QHash<QString, QString>;
Q_DECLARE_METATYPE(Params)

namespace {

const QDate today(2025, 6, 30);

// Every project of branch 0001: all situations, types, groups and managers.
Params everything()
{
    return { { u"P_CDGRUPOPROJ"_s, u" "_s },  { u"P_TCDGRUPOPROJ"_s, u"T"_s },
             { u"P_CDFILIAL"_s, u"0001"_s },  { u"P_ANDAMENTO"_s, u"A"_s },
             { u"P_PENDENTE"_s, u"P"_s },     { u"P_CONCLUIDO"_s, u"C"_s },
             { u"P_SUSPENSO"_s, u"S"_s },     { u"P_CANCELADO"_s, u"E"_s },
             { u"P_TCDOPERESPRJ"_s, u"T"_s }, { u"P_CDOPERESPRJ"_s, u" "_s },
             { u"P_MANUCOR"_s, u"1"_s },      { u"P_MANUEV"_s, u"2"_s },
             { u"P_ESPEC"_s, u"3"_s },        { u"P_OPERAC"_s, u"4"_s },
             { u"P_HOMOL"_s, u"5"_s } };
}

Params with(Params p, const QHash<QString, QString> &changes)
{
    for (auto it = changes.begin(); it != changes.end(); ++it)
        p.insert(it.key(), it.value());
    return p;
}

Variant mapOf(const Params &p)
{
    VariantMap m;
    for (auto it = p.begin(); it != p.end(); ++it)
        m.push_back({ it.key(), Variant(it.value()) });
    return Variant(m);
}

struct Project
{
    QString branch, code, situation, type, group, manager;
    double plannedCost = 0;
};

// What the parameters mean, applied to the table read in full: the
// reference the server's statement must agree with.
QStringList expectedCodes(const QList<Project> &all, const Params &p)
{
    const QStringList situations { p[u"P_ANDAMENTO"_s], p[u"P_PENDENTE"_s], p[u"P_CONCLUIDO"_s],
                                   p[u"P_SUSPENSO"_s], p[u"P_CANCELADO"_s] };
    const QStringList types { p[u"P_MANUCOR"_s], p[u"P_MANUEV"_s], p[u"P_ESPEC"_s],
                              p[u"P_OPERAC"_s], p[u"P_HOMOL"_s] };
    QStringList managers;
    if (!p[u"P_CDOPERESPRJ"_s].trimmed().isEmpty()) {
        QString error;
        SelectionText::parse(p[u"P_CDOPERESPRJ"_s], {}, &managers, &error);
    }
    QStringList codes;
    for (const Project &r : all) {
        if (r.branch != p[u"P_CDFILIAL"_s] || !situations.contains(r.situation)
            || !types.contains(r.type))
            continue;
        if (p[u"P_TCDGRUPOPROJ"_s] != u"T" && r.group != p[u"P_CDGRUPOPROJ"_s])
            continue;
        if (p[u"P_TCDOPERESPRJ"_s] != u"T" && !managers.contains(r.manager))
            continue;
        codes << r.code;
    }
    std::sort(codes.begin(), codes.end());
    return codes;
}

QStringList codesOf(const std::shared_ptr<const DataPacket> &packet)
{
    QStringList codes;
    const int i = packet->indexOf(QStringLiteral("CDPROJETO"));
    for (const PacketRow &row : packet->rows)
        codes << row[size_t(i)].toString();
    std::sort(codes.begin(), codes.end());
    return codes;
}

} // namespace

class tst_ReportService : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase_data();
    void initTestCase();
    void init();
    void cleanupTestCase();

    void matchesDirectQuery_data();
    void matchesDirectQuery();
    void managerTotals();
    void injection_data();
    void injection();
    void refused_data();
    void refused();
    void unreachableDatabase();

private:
    QSqlDatabase &db()
    {
        return m_driver == u"QPSQL" ? m_pgDb : m_driver == u"QIBASE" ? m_fbDb : m_sqliteDb;
    }
    Variant call(const VariantArray &args)
    {
        CallContext ctx { QStringLiteral("GER0001-001"), QStringLiteral("0001"), db() };
        return callMethod(m_module, u"GetDadosRelatorio", args, ctx);
    }
    std::shared_ptr<const DataPacket> run(const QString &query, const Params &p, QString *error)
    {
        const Envelope::Parts reply = Envelope::read(call({ Variant(query), mapOf(p) }));
        if (!reply.ok) {
            *error = reply.error;
            return nullptr;
        }
        return reply.data.toPacket();
    }
    QList<Project> readAll();
    Project firstOf(const QString &field); // a project with a group and a manager

    RdmRelatorio m_module { [] { return today; } };
    TestDatabase m_sqlite, m_pg, m_fb;
    QSqlDatabase m_sqliteDb, m_pgDb, m_fbDb;
    bool m_havePg = false, m_haveFb = false;
    QString m_pgWhy, m_fbWhy, m_driver;
};

void tst_ReportService::initTestCase_data()
{
    QTest::addColumn<QString>("driver");
    QTest::newRow("sqlite") << QStringLiteral("QSQLITE");
    QTest::newRow("postgresql") << QStringLiteral("QPSQL");
    QTest::newRow("firebird") << QStringLiteral("QIBASE");
}

void tst_ReportService::initTestCase()
{
    InitOptions demo;
    demo.demo = true;
    demo.projects = 400;
    demo.seed = 11;
    demo.demoPassword = QStringLiteral("senha-de-teste");
    QString error;
    QVERIFY2(m_sqlite.create(QStringLiteral("QSQLITE"), &error), qPrintable(error));
    initDatabase(m_sqlite.settings(), demo);
    m_sqliteDb = openDatabase(m_sqlite.settings(), QStringLiteral("report-sqlite"));
    m_havePg = TestDatabase::postgresWanted(&m_pgWhy);
    if (m_havePg) {
        QVERIFY2(m_pg.create(QStringLiteral("QPSQL"), &error), qPrintable(error));
        initDatabase(m_pg.settings(), demo);
        m_pgDb = openDatabase(m_pg.settings(), QStringLiteral("report-pg"));
    }
    m_haveFb = TestDatabase::firebirdWanted(&m_fbWhy);
    if (m_haveFb) {
        QVERIFY2(m_fb.create(QStringLiteral("QIBASE"), &error), qPrintable(error));
        initDatabase(m_fb.settings(), demo);
        m_fbDb = openDatabase(m_fb.settings(), QStringLiteral("report-fb"));
    }
}

void tst_ReportService::init()
{
    QFETCH_GLOBAL(QString, driver);
    m_driver = driver;
    if (driver == u"QPSQL" && !m_havePg)
        MQA_SKIP_WITHOUT_PG(m_pgWhy);
    if (driver == u"QIBASE" && !m_haveFb)
        MQA_SKIP_WITHOUT_FB(m_fbWhy);
}

void tst_ReportService::cleanupTestCase()
{
    m_sqliteDb.close();
    m_pgDb.close();
    m_fbDb.close();
    m_sqliteDb = m_pgDb = m_fbDb = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("report-sqlite"));
    QSqlDatabase::removeDatabase(QStringLiteral("report-pg"));
    QSqlDatabase::removeDatabase(QStringLiteral("report-fb"));
    m_pg.drop();
    m_fb.drop();
}

QList<Project> tst_ReportService::readAll()
{
    QList<Project> all;
    QSqlQuery q(db());
    if (!q.exec(QStringLiteral("SELECT CDFILIAL, CDPROJETO, IDSITPROJETO, IDTPPROJETO,"
                               " CDGRUPOPROJ, CDOPERESPRJ, VRCUSTOPLANPRJ FROM PROJETO")))
        qWarning("%s", qPrintable(q.lastError().text()));
    while (q.next())
        all.push_back({ q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                        q.value(3).toString(), q.value(4).toString(), q.value(5).toString(),
                        q.value(6).toDouble() });
    return all;
}

void tst_ReportService::matchesDirectQuery_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<Params>("params");
    // The group and managers come from the data (see the test body): "@group",
    // "@manager" and "@managers" stand for them.
    const Params all = everything();
    QTest::newRow("everything") << "MQA081.projetos" << all;
    QTest::newRow("by manager, everything") << "MQA081.gerentes" << all;
    QTest::newRow("Todas: in progress, planning, concluded")
        << "MQA081.projetos"
        << with(all, { { u"P_SUSPENSO"_s, u" "_s }, { u"P_CANCELADO"_s, u" "_s } });
    QTest::newRow("only suspended") << "MQA081.projetos"
                                    << with(all,
                                            { { u"P_ANDAMENTO"_s, u" "_s },
                                              { u"P_PENDENTE"_s, u" "_s },
                                              { u"P_CONCLUIDO"_s, u" "_s },
                                              { u"P_CANCELADO"_s, u" "_s } });
    QTest::newRow("no situation selects nothing") << "MQA081.projetos"
                                                  << with(all,
                                                          { { u"P_ANDAMENTO"_s, u" "_s },
                                                            { u"P_PENDENTE"_s, u" "_s },
                                                            { u"P_CONCLUIDO"_s, u" "_s },
                                                            { u"P_SUSPENSO"_s, u" "_s },
                                                            { u"P_CANCELADO"_s, u" "_s } });
    QTest::newRow("types 1 and 3")
        << "MQA081.projetos"
        << with(all,
                { { u"P_MANUEV"_s, u" "_s }, { u"P_OPERAC"_s, u" "_s }, { u"P_HOMOL"_s, u" "_s } });
    QTest::newRow("one group") << "MQA081.projetos"
                               << with(all,
                                       { { u"P_CDGRUPOPROJ"_s, u"@group"_s },
                                         { u"P_TCDGRUPOPROJ"_s, u" "_s } });
    QTest::newRow("group blank without T selects nothing")
        << "MQA081.projetos" << with(all, { { u"P_TCDGRUPOPROJ"_s, u" "_s } });
    QTest::newRow("one manager") << "MQA081.gerentes"
                                 << with(all,
                                         { { u"P_TCDOPERESPRJ"_s, u" "_s },
                                           { u"P_CDOPERESPRJ"_s, u"@manager"_s } });
    QTest::newRow("two managers and an unknown one")
        << "MQA081.projetos"
        << with(all, { { u"P_TCDOPERESPRJ"_s, u" "_s }, { u"P_CDOPERESPRJ"_s, u"@managers"_s } });
    QTest::newRow("manager selection blank without T selects nothing")
        << "MQA081.projetos" << with(all, { { u"P_TCDOPERESPRJ"_s, u" "_s } });
    QTest::newRow("T wins over a selection")
        << "MQA081.projetos" << with(all, { { u"P_CDOPERESPRJ"_s, u"@managers"_s } });
    QTest::newRow("other branch") << "MQA081.projetos"
                                  << with(all, { { u"P_CDFILIAL"_s, u"0002"_s } });
    QTest::newRow("unknown branch")
        << "MQA081.projetos" << with(all, { { u"P_CDFILIAL"_s, u"9999"_s } });
}

Project tst_ReportService::firstOf(const QString &)
{
    const QList<Project> all = readAll();
    for (const Project &p : all) {
        if (p.branch == u"0001" && !p.group.isEmpty())
            return p;
    }
    return {};
}

void tst_ReportService::matchesDirectQuery()
{
    QFETCH(QString, query);
    QFETCH(Params, params);
    const QList<Project> all = readAll();
    QVERIFY(all.size() >= 400);
    const Project sample = firstOf({});
    QVERIFY(!sample.group.isEmpty());
    QString other;
    for (const Project &p : all) {
        if (p.branch == u"0001" && p.manager != sample.manager)
            other = p.manager;
    }
    for (auto it = params.begin(); it != params.end(); ++it) {
        if (*it == u"@group")
            *it = sample.group;
        else if (*it == u"@manager")
            *it = SelectionText::compose({ sample.manager });
        else if (*it == u"@managers")
            *it = SelectionText::compose({ sample.manager, other, QStringLiteral("O'Neil") });
    }

    QString error;
    const auto packet = run(query, params, &error);
    QVERIFY2(packet, qPrintable(error));
    const QStringList expected = expectedCodes(all, params);
    QCOMPARE(codesOf(packet), expected);

    // The figures come across as stored, with the branch's name.
    if (!expected.isEmpty()) {
        const PacketRow &row = packet->rows.front();
        const QString code = row[size_t(packet->indexOf(QStringLiteral("CDPROJETO")))].toString();
        const auto it = std::find_if(all.begin(), all.end(),
                                     [&](const Project &p) { return p.code == code; });
        QCOMPARE(row[size_t(packet->indexOf(QStringLiteral("VRCUSTOPLANPRJ")))].toFloat(),
                 it->plannedCost);
        QVERIFY(!row[size_t(packet->indexOf(QStringLiteral("NMFILIAL")))].toString().isEmpty());
    }
    if (query == u"MQA081.gerentes") {
        // Grouped by manager: each manager's rows come together.
        const int m = packet->indexOf(QStringLiteral("CDOPERESPRJ"));
        QStringList seen;
        for (const PacketRow &row : packet->rows) {
            const QString manager = row[size_t(m)].toString();
            if (seen.isEmpty() || seen.last() != manager) {
                QVERIFY2(!seen.contains(manager), qPrintable(manager));
                seen << manager;
            }
        }
    }
}

void tst_ReportService::managerTotals()
{
    QString error;
    const auto totals = run(QStringLiteral("MQA081.gerentestotais"), everything(), &error);
    QVERIFY2(totals, qPrintable(error));
    const auto rows = run(QStringLiteral("MQA081.projetos"), everything(), &error);
    QVERIFY2(rows, qPrintable(error));
    QSqlQuery q(db());
    QVERIFY(q.exec(QStringLiteral("SELECT COUNT(DISTINCT CDOPERESPRJ), SUM(VRCUSTOREALPRJ),"
                                  " SUM(QTESFPREVPRJ) FROM PROJETO WHERE CDFILIAL = '0001'")));
    QVERIFY(q.next());
    QCOMPARE(qsizetype(totals->rows.size()), qsizetype(q.value(0).toInt()));
    double cost = 0, effort = 0, projects = 0;
    for (const PacketRow &row : totals->rows) {
        projects += row[size_t(totals->indexOf(QStringLiteral("QTPROJETOS")))].toFloat();
        cost += row[size_t(totals->indexOf(QStringLiteral("VRCUSTOREALPRJ")))].toFloat();
        effort += row[size_t(totals->indexOf(QStringLiteral("QTESFPREVPRJ")))].toFloat();
    }
    QCOMPARE(projects, double(rows->rows.size()));
    QVERIFY(qAbs(cost - q.value(1).toDouble()) < 0.01);
    QVERIFY(qAbs(effort - q.value(2).toDouble()) < 0.01);
}

void tst_ReportService::injection_data()
{
    QTest::addColumn<QString>("parameter");
    QTest::addColumn<QString>("value");
    const QStringList attacks {
        u"' OR '1'='1"_s,    u"0001' OR 'x'='x"_s, u"'; DELETE FROM PROJETO; --"_s,
        u"A') OR ('1'='1"_s, u"T' OR 'T'='T"_s,    u"%"_s,
        u"\\'; --"_s
    };
    const Params all = everything();
    for (auto it = all.begin(); it != all.end(); ++it) {
        if (it.key() == u"P_CDOPERESPRJ")
            continue; // a selection text: refused when malformed, below
        for (const QString &attack : attacks)
            QTest::addRow("%s %s", qPrintable(it.key()), qPrintable(attack)) << it.key() << attack;
    }
}

// A hostile value is only ever a value: the rows are what it means taken
// literally, never more than without it, and the tables stay.
void tst_ReportService::injection()
{
    QFETCH(QString, parameter);
    QFETCH(QString, value);
    const QList<Project> before = readAll();
    const Project sample = firstOf({});
    Params params
        = with(everything(), { { u"P_TCDGRUPOPROJ"_s, u" "_s }, { u"P_TCDOPERESPRJ"_s, u" "_s } });
    params.insert(QStringLiteral("P_CDGRUPOPROJ"), sample.group);
    params.insert(QStringLiteral("P_CDOPERESPRJ"), SelectionText::compose({ sample.manager }));
    QString error;
    const auto baseline = run(QStringLiteral("MQA081.projetos"), params, &error);
    QVERIFY2(baseline, qPrintable(error));
    QVERIFY(!baseline->rows.empty());
    params.insert(parameter, value);
    const auto packet = run(QStringLiteral("MQA081.projetos"), params, &error);
    QVERIFY2(packet, qPrintable(error));
    const QStringList codes = codesOf(packet);
    QCOMPARE(codes, expectedCodes(before, params));
    for (const QString &code : codes)
        QVERIFY2(codesOf(baseline).contains(code), qPrintable(code));
    QCOMPARE(readAll().size(), before.size());

    // All text parameters hostile at once select nothing either.
    Params hostile;
    for (auto it = params.begin(); it != params.end(); ++it)
        hostile.insert(it.key(), it.key() == u"P_CDOPERESPRJ" ? QStringLiteral(" ") : value);
    const auto none = run(QStringLiteral("MQA081.gerentes"), hostile, &error);
    QVERIFY2(none, qPrintable(error));
    QCOMPARE(none->rows.size(), size_t(0));
}

void tst_ReportService::refused_data()
{
    QTest::addColumn<VariantArray>("args");
    QTest::addColumn<QString>("message");
    auto without = [](const char *name) {
        Params p = everything();
        p.remove(QString::fromLatin1(name));
        return mapOf(p);
    };
    const QString query = QStringLiteral("MQA081.projetos");
    QTest::newRow("missing parameter") << VariantArray { Variant(query), without("P_HOMOL") }
                                       << "O parâmetro P_HOMOL do relatório não foi informado.";
    QTest::newRow("missing half of a pair")
        << VariantArray { Variant(query), without("P_TCDGRUPOPROJ") }
        << "O parâmetro P_TCDGRUPOPROJ do relatório não foi informado.";
    VariantMap notText;
    for (auto &[name, v] : VariantMap(mapOf(everything()).toMap()))
        notText.push_back({ name, name == u"P_CDFILIAL" ? Variant(1) : v });
    QTest::newRow("parameter not a text")
        << VariantArray { Variant(query), Variant(notText) }
        << "O parâmetro P_CDFILIAL do relatório deve ser um texto.";
    QTest::newRow("malformed selection") << VariantArray {
        Variant(query),
        mapOf(with(everything(),
                   { { u"P_TCDOPERESPRJ"_s, u" "_s }, { u"P_CDOPERESPRJ"_s, u"' OR '1'='1"_s } }))
    } << "O parâmetro P_CDOPERESPRJ do relatório não é uma seleção válida";
    QTest::newRow("NUL in a value") << VariantArray {
        Variant(query),
        mapOf(with(everything(), { { u"P_CDFILIAL"_s, QString::fromUtf8("00\0 1", 5) } }))
    } << "O parâmetro P_CDFILIAL do relatório contém caracteres inválidos.";
    VariantMap twice = mapOf(everything()).toMap();
    twice.push_back({ u"p_cdfilial"_s, Variant(u"0002"_s) });
    QTest::newRow("a name twice, in another case")
        << VariantArray { Variant(query), Variant(twice) }
        << "O parâmetro p_cdfilial do relatório foi enviado mais de uma vez";
    QTest::newRow("unknown query")
        << VariantArray { Variant(QStringLiteral("SELECT * FROM PROJETO")), mapOf(everything()) }
        << "A consulta de relatório \"SELECT * FROM PROJETO\" não existe neste servidor.";
    QTest::newRow("parameters not a map")
        << VariantArray { Variant(query), Variant(QStringLiteral("P_CDFILIAL=0001")) }
        << "Os parâmetros do relatório devem vir como pares nome e valor.";
    QTest::newRow("wrong argument count")
        << VariantArray { Variant(query) }
        << "O método GetDadosRelatorio espera 2 argumento(s) e recebeu 1.";
}

void tst_ReportService::refused()
{
    QFETCH(VariantArray, args);
    QFETCH(QString, message);
    const Envelope::Parts reply = Envelope::read(call(args));
    QCOMPARE(reply.ok, false);
    QVERIFY2(reply.error.startsWith(message), qPrintable(reply.error));
}

// The service's one method is known by its exact name only, and a call on
// a connection that lost its database says so instead of answering a failure.
void tst_ReportService::unreachableDatabase()
{
    QVERIFY(!m_module.method(u"getdadosrelatorio"));
    const MethodDescriptor *method = m_module.method(u"GetDadosRelatorio");
    QVERIFY(method);
    QCOMPARE(method->arity, 2);
    QCOMPARE(method->writes, false);

    const QString name = QStringLiteral("report-lost");
    const auto remove = qScopeGuard([&] { QSqlDatabase::removeDatabase(name); });
    {
        QString why;
        QSqlDatabase own = lostConnection(
            m_driver == u"QPSQL" ? m_pg.settings() : m_sqlite.settings(), name, db(), &why);
        QVERIFY2(own.isValid(), qPrintable(why));
        CallContext ctx { QStringLiteral("GER0001-001"), QStringLiteral("0001"), own };
        const CallResult lost = m_module.call(
            *method, { Variant(u"MQA081.projetos"_s), mapOf(everything()) }, ctx);
        QCOMPARE(lost.outcome, CallResult::Outcome::DatabaseUnreachable);
        QVERIFY(!lost.detail.isEmpty());
        own.close();
    }
}

QTEST_GUILESS_MAIN(tst_ReportService)
#include "tst_reportservice.moc"
