// The project list compared with a recorded analysis: how each project is
// classified (worse, better, the same, new, gone) on hand-made packets, and
// the whole path in a real window under Xvfb at the default scale and at
// 150 %, on SQLite, on the PostgreSQL of MQA_TEST_PG and on the Firebird of
// MQA_TEST_FB (compareshot: record, choose the oldest demo analysis, the
// change columns, the gone line, sort by the change). The screenshots stay
// in <build>/e2e/compare-<case>/ for a person to look at.

#include <comparison.h>
#include <fbtest.h>
#include <pgtest.h>
#include <xvfbdisplay.h>

#include <QFileInfo>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// GetProjeto's packet with only what the comparison reads.
std::shared_ptr<DataPacket> listPacket(const QList<VariantArray> &rows)
{
    auto p = std::make_shared<DataPacket>();
    p->fields = { { u"CDPROJETO"_s, FieldKind::String, 10 },
                  { u"PERDTCONC"_s, FieldKind::Float },
                  { u"PERCUSTO"_s, FieldKind::Float } };
    for (const VariantArray &r : rows)
        p->rows.push_back(PacketRow(r.begin(), r.end()));
    return p;
}

// An analysis: code, name, situation, delay, cost ratio, CPI, forecast end.
std::shared_ptr<DataPacket> analysisPacket(const QList<VariantArray> &rows)
{
    auto p = std::make_shared<DataPacket>();
    p->fields
        = { { u"CDPROJETO"_s, FieldKind::String, 10 },   { u"NMPROJETO"_s, FieldKind::String, 100 },
            { u"IDSITPROJETO"_s, FieldKind::String, 1 }, { u"PERDTCONC"_s, FieldKind::Float },
            { u"PERCUSTO"_s, FieldKind::Float },         { u"CPI"_s, FieldKind::Float },
            { u"DTPREVCONC"_s, FieldKind::DateTime } };
    for (const VariantArray &r : rows)
        p->rows.push_back(PacketRow(r.begin(), r.end()));
    return p;
}

} // namespace

class tst_ViewerCompare : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void classification_data();
    void classification();
    void gone();
    void withoutComparison();
    void endToEnd_data();
    void endToEnd();
};

// One project listed today (delay 10, cost 120 %, CPI 0.8 today) against
// its row in the analysis; the changes read "positive: worse".
void tst_ViewerCompare::classification_data()
{
    QTest::addColumn<VariantArray>("before"); // empty: not in the analysis
    QTest::addColumn<QStringList>("texts"); // delay, cost, CPI
    const Variant n;
    QTest::newRow("worse on all three")
        << VariantArray { u"P1"_s, u"Um"_s, u"A"_s, 5.0, 100.0, 0.9, n }
        << QStringList { u"▲ 5,00"_s, u"▲ 20,00"_s, u"▲ 0,10"_s };
    QTest::newRow("better on all three")
        << VariantArray { u"P1"_s, u"Um"_s, u"A"_s, 25.5, 150.0, 0.5, n }
        << QStringList { u"▼ 15,50"_s, u"▼ 30,00"_s, u"▼ 0,30"_s };
    QTest::newRow("the same") << VariantArray { u"P1"_s, u"Um"_s, u"A"_s, 10.0, 120.0, 0.8, n }
                              << QStringList { u"="_s, u"="_s, u"="_s };
    QTest::newRow("unknown then: no change shown")
        << VariantArray { u"P1"_s, u"Um"_s, u"A"_s, n, n, n, n }
        << QStringList { QString(), QString(), QString() };
    QTest::newRow("new since") << VariantArray {}
                               << QStringList { u"novo"_s, u"novo"_s, u"novo"_s };
}

void tst_ViewerCompare::classification()
{
    QFETCH(VariantArray, before);
    QFETCH(QStringList, texts);
    const auto list = listPacket({ { u"P1"_s, 10.0, 120.0 } });
    const auto today
        = analysisPacket({ { u"P1"_s, u"Um"_s, u"A"_s, 10.0, 120.0, 0.8, Variant() } });
    const auto then = analysisPacket(before.isEmpty() ? QList<VariantArray> {}
                                                      : QList<VariantArray> { before });
    const AnCritProj::Comparison c
        = AnCritProj::compareAnalyses(*list, today.get(), then.get(), { u"A"_s });
    QVERIFY(c.gone.empty());
    QCOMPARE(c.list->rowCount(), size_t(1));
    const PacketRow row = c.list->row(0);
    const Variant mark = row[size_t(c.list->indexOf(u"IDCOMPARA"_s))];
    QCOMPARE(row[size_t(c.list->indexOf(u"CPI"_s))], Variant(0.8));
    const QStringList names { u"VARATRASO"_s, u"VARCUSTO"_s, u"VARCPI"_s };
    for (qsizetype i = 0; i < names.size(); ++i)
        QCOMPARE(AnCritProj::changeText(row[size_t(c.list->indexOf(names.at(i)))], mark, 2),
                 texts.at(i));
}

// A project of the analysis that today's list lacks is gone when the filter
// lists its situation of then; one the filter would not have listed is not.
void tst_ViewerCompare::gone()
{
    const auto list = listPacket({ { u"P1"_s, 0.0, 50.0 } });
    const Variant n;
    const auto then = analysisPacket({ { u"P1"_s, u"Um"_s, u"A"_s, 0.0, 50.0, n, n },
                                       { u"P2"_s, u"Dois"_s, u"A"_s, 0.0, 10.0, n, n },
                                       { u"P3"_s, u"Três"_s, u"C"_s, 0.0, 10.0, n, n } });
    const AnCritProj::Comparison c
        = AnCritProj::compareAnalyses(*list, nullptr, then.get(), { u"A"_s, u"P"_s });
    QCOMPARE(c.gone.size(), size_t(1));
    QCOMPARE(c.gone.front().code, u"P2"_s);
    QCOMPARE(c.gone.front().name, u"Dois"_s);
    QCOMPARE(
        AnCritProj::compareAnalyses(*list, nullptr, then.get(), { u"A"_s, u"C"_s }).gone.size(),
        size_t(2));
}

// Without an analysis to compare with the list keeps its rows and values,
// and no change, mark or gone project appears.
void tst_ViewerCompare::withoutComparison()
{
    const auto list = listPacket({ { u"P1"_s, 3.0, 50.0 }, { u"P9"_s, 0.0, 10.0 } });
    const auto today = analysisPacket({ { u"P1"_s, u"Um"_s, u"A"_s, 3.0, 50.0, 1.25, Variant() } });
    const AnCritProj::Comparison c
        = AnCritProj::compareAnalyses(*list, today.get(), nullptr, { u"A"_s });
    QVERIFY(c.gone.empty());
    QCOMPARE(c.list->rowCount(), size_t(2));
    QCOMPARE(c.list->fields.size(),
             list->fields.size() + qsizetype(AnCritProj::CamposComparacao().size()));
    for (size_t r = 0; r < 2; ++r) {
        const PacketRow row = c.list->row(r);
        for (qsizetype i = 0; i < list->fields.size(); ++i)
            QCOMPARE(row[size_t(i)], list->row(r)[size_t(i)]);
        for (const QString &name : { u"VARATRASO"_s, u"VARCUSTO"_s, u"VARCPI"_s, u"IDCOMPARA"_s })
            QVERIFY(row[size_t(c.list->indexOf(name))].isNull());
    }
    QCOMPARE(c.list->row(0)[size_t(c.list->indexOf(u"CPI"_s))], Variant(1.25));
    QVERIFY(c.list->row(1)[size_t(c.list->indexOf(u"CPI"_s))].isNull()); // not in today's analysis
}

void tst_ViewerCompare::endToEnd_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<QString>("scale");
    QTest::addColumn<QString>("driver");
    QTest::newRow("default scale") << u"default"_s << QSize(1280, 800) << QString() << u"QSQLITE"_s;
    QTest::newRow("150 % scale") << u"150"_s << QSize(1920, 1200) << u"1.5"_s << u"QSQLITE"_s;
    QTest::newRow("PostgreSQL") << u"pg"_s << QSize(1280, 800) << QString() << u"QPSQL"_s;
    QTest::newRow("Firebird") << u"fb"_s << QSize(1280, 800) << QString() << u"QIBASE"_s;
}

void tst_ViewerCompare::endToEnd()
{
    if (!XvfbDisplay::available())
        QSKIP("Xvfb is needed (scripts/deps.sh --test installs it)");
    QFETCH(QString, name);
    QFETCH(QSize, screen);
    QFETCH(QString, scale);
    QFETCH(QString, driver);
    if (driver == u"QPSQL" && qEnvironmentVariableIsEmpty("MQA_TEST_PG"))
        MQA_SKIP_WITHOUT_PG("MQA_TEST_PG names no PostgreSQL server");
    if (driver == u"QIBASE" && qEnvironmentVariableIsEmpty("MQA_TEST_FB"))
        MQA_SKIP_WITHOUT_FB("MQA_TEST_FB names no Firebird server");
    qputenv("MQA_SHOT_DRIVER", driver.toLatin1());
    // A program that talks to Firebird runs without the leak check, as the
    // appservers do (testsupport::withoutLeakCheck): the checker can crash
    // on the client library's threads as it ends.
    const QByteArray asan = qgetenv("ASAN_OPTIONS");
    if (driver == u"QIBASE")
        qputenv("ASAN_OPTIONS",
                testsupport::withoutLeakCheck(QProcessEnvironment::systemEnvironment())
                    .value(u"ASAN_OPTIONS"_s)
                    .toLocal8Bit());
    const auto unset = qScopeGuard([asan] {
        qunsetenv("MQA_SHOT_DRIVER");
        if (asan.isNull())
            qunsetenv("ASAN_OPTIONS");
        else
            qputenv("ASAN_OPTIONS", asan);
    });
    const XvfbDisplay::Shot shot
        = XvfbDisplay::runShot(u"compareshot"_s, u"compare-"_s + name, screen, scale, 180'000);
    QVERIFY2(shot.error.isEmpty(), qPrintable(shot.error));
    QVERIFY2(!shot.out.contains("FALHOU"), shot.out.constData());
    QVERIFY2(shot.out.contains("ok: comparada com a análise mais antiga"), shot.out.constData());
    QCOMPARE(shot.exitCode, 0);
    for (const char *file : { "compare-1-recorded.png", "compare-2-choose.png",
                              "compare-3-compared.png", "compare-4-sorted.png" })
        QVERIFY2(QFileInfo::exists(shot.dir + u'/' + QLatin1String(file)), file);
}

QTEST_MAIN(tst_ViewerCompare)
#include "tst_viewer_compare.moc"
