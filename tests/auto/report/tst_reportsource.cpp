// The report screen's designer dialog takes its rows from the data source
// its form installs, not from a transport of its own: what the source gets,
// what the export writes from it, and what each failure of the source tells.
#include "reportfixture.h"

#include <application.h>
#include <errors.h>
#include <form.h>
#include <reportdatasource.h>
#include <reportdesigner.h>
#include <reportdialogs.h>
#include <reportlayout.h>
#include <scriptedpersonseam.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

// Answers what the test sets, and keeps what it was asked.
class RecordingSource : public TReportDataSource
{
public:
    // Must be set before the dialog runs: calling an empty std::function throws
    // std::bad_function_call.
    std::function<std::shared_ptr<const DataPacket>()> answer;
    QStringList queries;
    QHash<QString, QString> params;

protected:
    // The query is recorded before answer is called, so a call that ends in an exception still
    // counts as one; sourceFaults relies on this for its row that throws. queries grows with each
    // call, while params holds the latest call's values.
    std::shared_ptr<const DataPacket> fetchRows(const QString &query,
                                                const QHash<QString, QString> &p) override
    {
        queries << query;
        params = p;
        return answer();
    }
};

// The person picks the file the test names in the export's file dialog.
class ExportSeam : public TScriptedPersonSeam
{
public:
    // Read when the dialog is accepted, so it can be set at any time before Run.
    QString path;
    int runDialog(QWidget *parent, const QString &kind, QObject *subject) override
    {
        const int result = TScriptedPersonSeam::runDialog(parent, kind, subject);
        // The base class decides the result from its script. The path is filled in after mrOk
        // alone, and a subject of another type makes the cast null and is left untouched.
        if (auto *request = qobject_cast<TReportFileRequest *>(subject); request && result == mrOk)
            request->chosenPath = path;
        return result;
    }
};

// Gives a default layout when no file name matches; initTestCase turns that into a failure by
// requiring a query.
TReportLayout projectLayout()
{
    for (const TReportLayout &l : TReportLayouts::forCode(u"MQA081"_s).layouts) {
        if (l.fileName == u"projetos.json")
            return l;
    }
    return {};
}

} // namespace

// Each test function builds its own seam, dialog and source, so m_dir is the one thing they could
// share.
class tst_ReportSource : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void rowsComeFromTheSource();
    void sourceFaults_data();
    void sourceFaults();

private:
    QTemporaryDir m_dir;
};

void tst_ReportSource::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(!projectLayout().query.isEmpty());
}

void tst_ReportSource::rowsComeFromTheSource()
{
    const TReportLayout layout = projectLayout();
    ExportSeam seam;
    seam.path = m_dir.filePath(u"projetos.csv"_s);
    seam.queueDialog(mrOk);
    QWidget parent;
    TReportDesignerDialog dialog;
    dialog.setReportCode(u"MQA081"_s);
    // The raw pointer stays for the checks after Run, while the unique_ptr below hands ownership
    // to the dialog. It must not be used once the dialog lets go of the source.
    auto *source = new RecordingSource;
    source->answer = [] { return reportfixture::projects(5); };
    dialog.setDataSource(std::unique_ptr<TReportDataSource>(source));
    connect(&dialog, &TReportDesignerDialog::BeforeGetQueryParams, this,
            [](QObject *, TParams *params) {
                // The name is set in lower case here and read back as P_CDFILIAL below, since the
                // source gets its parameter names in upper case.
                params->ParamByName(u"p_cdfilial"_s)->setAsString(u"0001"_s);
            });

    dialog.Run(layout, TReportDesignerDialog::Action::Csv, &parent);

    // The layout's query, with every parameter it names as the handler left it.
    QCOMPARE(source->queries, QStringList { layout.query });
    // Equal sizes together with the name check below leave no room for a parameter the layout does
    // not name.
    QCOMPARE(source->params.size(), layout.parameters.size());
    for (const QString &name : layout.parameters)
        QVERIFY2(source->params.contains(name.toUpper()), qPrintable(name));
    QCOMPARE(source->params.value(u"P_CDFILIAL"_s), u"0001"_s);
    // The file holds the source's rows, the name that needs quoting included.
    QFile file(seam.path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString csv = QString::fromUtf8(file.readAll());
    // The number is padded with zeros to six digits: 1 is looked for as P000001 and 5 as P000005.
    for (int i = 1; i <= 5; ++i)
        QVERIFY2(csv.contains(u"P%1"_s.arg(i, 6, 10, QLatin1Char('0'))), qPrintable(csv));
    // The value is Integração; fase "A". In the file it stands between quotes, with each inner
    // quote doubled.
    QVERIFY(csv.contains(uR"("Integração; fase ""A""")"_s));
    QCOMPARE(seam.dialogs(), QStringList { QLatin1String(TReportDialogKind::saveFile) });
    // value(0) gives an empty string when no message came, so the check fails instead of indexing
    // past the end.
    QVERIFY(seam.messageTexts().value(0).startsWith(u"Relatório gravado em"_s));
}

void tst_ReportSource::sourceFaults_data()
{
    // The first two columns pick the source's behaviour. asked is the expected count both of
    // parameter events and of queries.
    QTest::addColumn<bool>("installed");
    QTest::addColumn<bool>("raises");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("asked");
    // raises has no effect in this row, as no source is created to throw.
    QTest::newRow("no source: nothing asked, the report named")
        << false << false << u"O relatório MQA081 não tem de onde ler os dados."_s << 0;
    QTest::newRow("a source that answers nothing")
        << true << false << u"A origem dos dados do relatório não devolveu as linhas."_s << 1;
    QTest::newRow("the source's own message passes unchanged")
        << true << true << u"Servidor fora do ar em h:1."_s << 1;
}

void tst_ReportSource::sourceFaults()
{
    QFETCH(bool, installed);
    QFETCH(bool, raises);
    QFETCH(QString, message);
    QFETCH(int, asked);
    ExportSeam seam;
    QWidget parent;
    TReportDesignerDialog dialog;
    dialog.setReportCode(u"MQA081"_s);
    RecordingSource *source = nullptr;
    if (installed) {
        source = new RecordingSource;
        // Both variables are captured by value. The text thrown is the very text the row expects
        // back, so a changed beginning would show up.
        source->answer = [raises, message]() -> std::shared_ptr<const DataPacket> {
            if (raises)
                throw Exception(message);
            return nullptr;
        };
        dialog.setDataSource(std::unique_ptr<TReportDataSource>(source));
    }
    // Counts the parameter event, which should come once when a source is installed and not at all
    // without one.
    int events = 0;
    connect(&dialog, &TReportDesignerDialog::BeforeGetQueryParams, this,
            [&events](QObject *, TParams *) { ++events; });

    QString raised;
    // Run is expected to let the exception through to its caller. If it throws nothing, raised
    // stays empty and the comparison with the non-empty message fails.
    try {
        dialog.Run(projectLayout(), TReportDesignerDialog::Action::Csv, &parent);
    } catch (const Exception &e) {
        raised = e.Message();
    }
    QVERIFY2(raised.startsWith(message), qPrintable(raised));
    QCOMPARE(events, asked);
    // Without a source there is no query list to read, so the count is taken as 0.
    QCOMPARE(source ? int(source->queries.size()) : 0, asked);
    // Nothing was offered to save and nothing said besides the error.
    QVERIFY(seam.dialogs().isEmpty());
    QVERIFY(seam.messages().isEmpty());
}

QTEST_MAIN(tst_ReportSource)
#include "tst_reportsource.moc"
