/*
 * Tests the report engine from layout files to finished PDF, XLSX and CSV. A layout, a packet of
 * rows and a set of parameters make a TReportDocument; the tests ask it for cell texts and
 * colours, or export it and read the file back with the poppler tools, unzip or a small CSV
 * parser. Expected values come from the fixture's rows or from a second rendering through
 * QPainter. The layout folder is a setting shared by the tests, so whoever points it at a
 * temporary folder has to clear it again before a check can return.
 */
#include "reportfixture.h"

#include <reportcanvas.h>
#include <reportdocument.h>
#include <reportexport.h>
#include <reportlayout.h>
#include <reportpdfwriter.h>
#include <reportrenderer.h>

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

using namespace Qt::StringLiterals;

using Params = QHash<QString, QString>;

namespace {

Params everything()
{
    return { { u"P_CDGRUPOPROJ"_s, u" "_s },  { u"P_TCDGRUPOPROJ"_s, u"T"_s },
             { u"P_CDFILIAL"_s, u"0001"_s },  { u"P_ANDAMENTO"_s, u"A"_s },
             { u"P_PENDENTE"_s, u"P"_s },     { u"P_CONCLUIDO"_s, u"C"_s },
             { u"P_SUSPENSO"_s, u" "_s },     { u"P_CANCELADO"_s, u" "_s },
             { u"P_TCDOPERESPRJ"_s, u"T"_s }, { u"P_CDOPERESPRJ"_s, u" "_s },
             { u"P_MANUCOR"_s, u" "_s },      { u"P_MANUEV"_s, u"2"_s },
             { u"P_ESPEC"_s, u" "_s },        { u"P_OPERAC"_s, u" "_s },
             { u"P_HOMOL"_s, u" "_s } };
}

// Looks a layout up by file name among those found with no folder set. It clears the shared folder
// setting as a side effect, so a test that needs its own folder must call this before setting it.
// An unknown name gives a warning and an empty layout, which then fails the caller's checks.
TReportLayout builtIn(const QString &file)
{
    TReportLayouts::setFolder({});
    const auto list = TReportLayouts::forCode(QStringLiteral("MQA081"));
    for (const TReportLayout &l : list.layouts) {
        if (l.fileName == file)
            return l;
    }
    qWarning("no built-in layout %s", qPrintable(file));
    return {};
}

// The user and the time of printing are fixed so that the printed line can be compared word for
// word: "Emitido em 18/12/2026 09:30 por GER1".
TReportDocument document(const TReportLayout &layout, std::shared_ptr<const DataPacket> rows,
                         const Params &params = everything())
{
    return TReportDocument(layout, std::move(rows), params, QStringLiteral("GER1"),
                           QDateTime(QDate(2026, 12, 18), QTime(9, 30)));
}

// A comparison with an analysis: a project worse, one better, one the same,
// a new one, one finished since, one gone; then the branch's indices.
std::shared_ptr<DataPacket> comparedRows()
{
    using reportfixture::field;
    auto p = std::make_shared<DataPacket>();
    p->fields = {
        field("NMFILIAL", FieldKind::String, 30),    field("DSGRUPO", FieldKind::String, 120),
        field("CDPROJETO", FieldKind::String, 10),   field("NMPROJETO", FieldKind::String, 100),
        field("IDSITPROJETO", FieldKind::String, 1), field("NMOPERADOR", FieldKind::String, 40)
    };
    // Rows are filled by position, so this order has to match the one in the row lambda: 6 texts,
    // the 3 delay figures, 9 more figures and the mark, 19 values in all.
    for (const char *f : { "PERDTCONC", "PERDTCONCANT", "VARATRASO", "PERCUSTO", "PERCUSTOANT",
                           "VARCUSTO", "CPI", "CPIANT", "VARCPI", "SPI", "SPIANT", "VARSPI" })
        p->fields << field(f, FieldKind::Float);
    p->fields << field("IDCOMPARA", FieldKind::String, 1);
    const QString listed = u"Comparação com a análise nº 11, de 02/12/2026"_s;
    const auto row = [&](const char *code, const char *situation, double delay, double before,
                         const char *mark, const QString &group = {}) {
        // A new project has no earlier delay and no change. One that is gone keeps its earlier
        // delay but has no change either, so its change cell comes out blank instead of "=".
        const bool isNew = QLatin1String(mark) == u"N", gone = QLatin1String(mark) == u"S";
        PacketRow r { Variant(u"Campinas"_s),
                      Variant(group.isEmpty() ? listed : group),
                      Variant(QString::fromLatin1(code)),
                      Variant(u"Projeto "_s + QLatin1String(code)),
                      Variant(QString::fromLatin1(situation)),
                      Variant(u"Ana Souza"_s),
                      Variant(delay),
                      isNew ? Variant() : Variant(before),
                      isNew || gone ? Variant() : Variant(delay - before) };
        // The nine figures from PERCUSTO to VARSPI. Only the delay is checked for changes, so a
        // constant is enough here.
        for (int i = 0; i < 9; ++i)
            r.push_back(isNew ? Variant() : Variant(1.0));
        // An empty mark becomes a null value, not an empty text.
        r.push_back(*mark ? Variant(QString::fromLatin1(mark)) : Variant());
        return r;
    };
    // The changes in delay are 13.5 - 10 = 3.5 for P1 (worse), 4 - 4.12 = -0.12 for P2 (better)
    // and 0 for P3 and P5; P4 and P6 have none. P6 carries a group text of its own, so it comes
    // under a second heading. comparedChangesThenChart expects its texts in this row order.
    p->rows = { row("P1", "A", 13.5, 10.0, ""),
                row("P2", "A", 4.0, 4.12, ""),
                row("P3", "A", 2.0, 2.0, ""),
                row("P4", "P", 0.0, 0.0, "N"),
                row("P5", "C", 7.0, 7.0, "C"),
                row("P6", "E", 1.0, 1.0, "S",
                    u"Saíram da lista desde a análise nº 11, de 02/12/2026"_s) };
    return p;
}

// One row per analysis, oldest first, for the chart after the compared rows. CPI goes up and then
// falls below its start (0.91, 0.95, 0.88) while SPI rises throughout, so a chart drawn upside
// down, mirrored or with the two series swapped fails the height checks.
std::shared_ptr<DataPacket> branchIndexRows()
{
    using reportfixture::field;
    auto p = std::make_shared<DataPacket>();
    p->fields = { field("DSANALISE", FieldKind::String, 30), field("VRCPI", FieldKind::Float),
                  field("VRSPI", FieldKind::Float) };
    p->rows = { { Variant(u"02/11/2026"_s), Variant(0.91), Variant(0.97) },
                { Variant(u"02/12/2026"_s), Variant(0.95), Variant(1.02) },
                { Variant(u"18/12/2026 (hoje)"_s), Variant(0.88), Variant(1.04) } };
    return p;
}

// Adds the sixteenth parameter, the number of the analysis compared with, which only
// projetoscomparados.json lists after the common 15.
Params comparedParams()
{
    Params p = everything();
    p.insert(u"P_NRANALISE"_s, u"11"_s);
    return p;
}

// Runs a program to its end and returns its standard output read as UTF-8. *ok is true only if it
// ended within two minutes, did not crash and returned 0; a program that is not installed counts
// as a failure too. The output is returned even then, and standard error is dropped, which is why
// pdfPageAsPainted starts pdfinfo by itself.
QString run(const QString &program, const QStringList &args, bool *ok)
{
    QProcess p;
    p.start(program, args);
    *ok = p.waitForFinished(120'000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    return QString::fromUtf8(p.readAllStandardOutput());
}

// MQA_REPORT_KEEP: a folder to copy the PDFs into, to look at them.
void keep(const QString &path)
{
    // An unset variable reads as empty and nothing is copied. QFile::copy does not overwrite, so a
    // file kept from an earlier run stays as it was until the folder is emptied.
    const QString folder = qEnvironmentVariable("MQA_REPORT_KEEP");
    if (!folder.isEmpty())
        QFile::copy(path, QDir(folder).filePath(QFileInfo(path).fileName()));
}

// The file's text with -layout, which keeps a row's cells on one line, and with a form feed after
// each page, on which callers split. A failing pdftotext only warns here; the caller's own checks
// on the text then fail.
QString pdfText(const QString &path)
{
    keep(path);
    bool ok = false;
    const QString text = run(QStringLiteral("pdftotext"), { u"-layout"_s, path, u"-"_s }, &ok);
    if (!ok)
        qWarning("pdftotext failed on %s", qPrintable(path));
    return text;
}

// The words pdftotext finds on each line of page 1, left to right.
struct Word
{
    // As it stands in the HTML, with entities not decoded.
    QString text;
    // Horizontal extent in points, from the box's xMin and xMax.
    double left, right;
};
// Words whose tops round to the same whole point count as one line: 99.8 and 100.4 both go under
// 100, but 100.6 goes under 101. The map's order gives the lines from the top of the page down.
QMap<int, QList<Word>> pdfLines(const QString &path)
{
    bool ok = false;
    const QString html = run(QStringLiteral("pdftotext"),
                             { u"-bbox"_s, u"-f"_s, u"1"_s, u"-l"_s, u"1"_s, path, u"-"_s }, &ok);
    if (!ok)
        qWarning("pdftotext -bbox failed on %s", qPrintable(path));
    static const QRegularExpression word(QStringLiteral(
        R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="[\d.]+">([^<]*)</word>)re"));
    QMap<int, QList<Word>> lines;
    for (auto it = word.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        lines[qRound(m.captured(2).toDouble())]
            << Word { m.captured(4), m.captured(1).toDouble(), m.captured(3).toDouble() };
    }
    // pdftotext need not give the words in the order they stand on the page, and the overlap check
    // in largestTotalsStandApart compares each word with its left neighbour.
    for (QList<Word> &line : lines)
        std::sort(line.begin(), line.end(),
                  [](const Word &a, const Word &b) { return a.left < b.left; });
    return lines;
}

// Totals per manager, as the chart's query gives them; namesakes told apart
// by their codes.
std::shared_ptr<DataPacket> managerTotals()
{
    // Three managers, of whom GER0 and GER2 share the name Ana Souza. A chart that took the name
    // alone as its category would merge them or show two equal labels; chartPage looks for "GER0 -
    // Ana Souza" and "GER2 - Ana Souza".
    auto totals = std::make_shared<DataPacket>();
    totals->fields = { reportfixture::field("CDOPERESPRJ", FieldKind::String, 12),
                       reportfixture::field("NMOPERADOR", FieldKind::String, 40),
                       reportfixture::field("QTPROJETOS", FieldKind::Float),
                       reportfixture::field("QTESFPREVPRJ", FieldKind::Float),
                       reportfixture::field("QTESFREALPRJ", FieldKind::Float),
                       reportfixture::field("VRCUSTOPLANPRJ", FieldKind::Float),
                       reportfixture::field("VRCUSTOREALPRJ", FieldKind::Float) };
    const char *names[] = { "Ana Souza", "Bruno Lima", "Ana Souza" };
    // Planned cost falls 90000, 70000, 50000 while effort rises, so the two panels differ in
    // shape.
    for (int i = 0; i < 3; ++i)
        totals->rows.push_back({ Variant(QStringLiteral("GER%1").arg(i)),
                                 Variant(QString::fromLatin1(names[i])), Variant(10.0),
                                 Variant(500.0 + i * 100), Variant(450.0 + i * 200),
                                 Variant(90000.0 - i * 20000), Variant(95000.0 - i * 10000) });
    return totals;
}

// Page `page` of doc painted by QPainter onto an image at dpi, laid out for
// a PDF device as the export lays it out; shift moves it (in image pixels).
QImage painted(const TReportDocument &doc, int page, int dpi, QPoint shift = {})
{
    // The writer is never painted on. It only serves as the device that texts are measured for, so
    // its buffer needs no opening.
    QBuffer nowhere;
    QPdfWriter metrics(&nowhere);
    // Layout units are 300ths of an inch, here as in the page-counting probes of the tests. The
    // scale and the margin below rest on the same number and have to change with it.
    metrics.setResolution(300);
    TReportExport::setUpPage(doc, &metrics);
    const QPageLayout layout = metrics.pageLayout();
    // The whole sheet with its margins, as pdftoppm draws it: A4 on its side at 100 dpi is about
    // 1169 x 827 pixels.
    QImage image(layout.fullRectPixels(dpi).size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    // Texts take their size from the device, as on the PDF device.
    image.setDotsPerMeterX(qRound(300 / 0.0254));
    image.setDotsPerMeterY(qRound(300 / 0.0254));
    QPainter p(&image);
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    // The last transform set is the first applied to what is drawn: the margin is added in 300 dpi
    // units, then the page is scaled down, then shifted. Set after the scale, a shift of 2 would
    // move the page by only 2 x 100 / 300, less than one pixel at 100 dpi.
    p.translate(shift);
    p.scale(dpi / 300.0, dpi / 300.0);
    p.translate(layout.paintRectPixels(300).topLeft());
    TReportPainterCanvas canvas(&metrics, &p);
    TReportRenderer(doc).render(&metrics, &canvas, page, page);
    p.end();
    return image;
}

// How far two renderings of a page are apart, in grey levels: the mean
// over the page and the largest over blocks of block x block pixels (about
// 2.5 mm at 100 dpi: a glyph drawn a little differently stays within its
// block, a missing or moved text or band does not).
struct Apart
{
    double mean = 0, worstBlock = 0;
};
// Compares the area that both images have, from the top left corner, since their sizes may differ
// by a pixel of rounding. Strips at the right and bottom narrower than a block are left out: of
// 1169 x 827 pixels, the last 9 columns and 7 rows. Neither image may be empty, because the mean
// divides by the area.
Apart apart(const QImage &a, const QImage &b, int block = 10)
{
    const QImage ga = a.convertToFormat(QImage::Format_Grayscale8);
    const QImage gb = b.convertToFormat(QImage::Format_Grayscale8);
    const int w = std::min(ga.width(), gb.width()), h = std::min(ga.height(), gb.height());
    Apart r;
    double total = 0;
    for (int by = 0; by + block <= h; by += block) {
        for (int bx = 0; bx + block <= w; bx += block) {
            double sa = 0, sb = 0;
            for (int y = by; y < by + block; ++y) {
                const uchar *la = ga.constScanLine(y), *lb = gb.constScanLine(y);
                for (int x = bx; x < bx + block; ++x) {
                    sa += la[x];
                    sb += lb[x];
                    // The mean counts each pixel's difference without its sign, so here displaced
                    // ink counts twice, once where it is missing and once where it is extra.
                    total += std::abs(int(la[x]) - int(lb[x]));
                }
            }
            // The block compares sums of ink, so a glyph that moves inside its block cancels out.
            // Ink that appears or vanishes does not: a black line of 10 pixels in a white block of
            // 100 gives 10 x 255 / 100 = 25.5 grey levels.
            r.worstBlock = std::max(r.worstBlock, std::abs(sa - sb) / (block * block));
        }
    }
    r.mean = total / (double(w) * h);
    return r;
}

// One CSV record per line (no line breaks inside the fixture's fields).
QStringList csvFields(const QString &line)
{
    // Reads the record one character at a time, with quoted telling whether a semicolon separates
    // fields or belongs to the text. The record "Integração; fase ""A""";x gives two fields,
    // Integração; fase "A" and x.
    QStringList fields;
    QString f;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (quoted) {
            // The doubled quote has to be tried before the closing one, or the first of the pair
            // would end the field early.
            if (c == u'"' && i + 1 < line.size() && line.at(i + 1) == u'"') {
                f += u'"';
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                f += c;
            }
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u';') {
            fields << f;
            f.clear();
        } else {
            f += c;
        }
    }
    // No separator follows the last field, so it is added here. An empty line gives one empty
    // field, and a;; gives three.
    fields << f;
    return fields;
}

} // namespace

// The tests do not depend on each other's results, but they share two things: the folder in m_dir,
// where their files pile up, and the layout folder setting behind TReportLayouts.
class tst_ReportEngine : public QObject
{
    Q_OBJECT
private slots:
    void builtInLayouts();
    void folderReplacesAndAdds();
    void brokenLayout_data();
    void brokenLayout();
    void cells_data();
    void cells();
    void headerInWords();
    void pdfPages_data();
    void pdfPages();
    void pdfPageAsPainted_data();
    void pdfPageAsPainted();
    void pdfFontsSearchable();
    void pdfWriteFails();
    void sameTextInEveryPlace();
    void groupGoesOnUnderItsHeading();
    void largestTotalsStandApart_data();
    void largestTotalsStandApart();
    void cancelLeavesNoFile_data();
    void cancelLeavesNoFile();
    void chartPage();
    void comparedChangesThenChart();
    void xlsxCells();
    void csvRoundTrip();

private:
    // Lives for the whole run and is removed with the object. cancelLeavesNoFile searches it for
    // names containing "part", so no other test may give its output such a name.
    QTemporaryDir m_dir;
};

void tst_ReportEngine::builtInLayouts()
{
    TReportLayouts::setFolder({});
    const auto list = TReportLayouts::forCode(QStringLiteral("MQA081"));
    QVERIFY2(list.errors.isEmpty(), qPrintable(list.errors.join(u'\n')));
    QStringList files, queries;
    for (const TReportLayout &l : list.layouts) {
        files << l.fileName;
        // A layout of this kind adds nothing to queries, which is why five files are expected
        // below but only four queries.
        if (l.screenRows) { // the screen brings its columns and rows
            QVERIFY(l.query.isEmpty() && l.parameters.isEmpty() && l.columns.isEmpty());
            continue;
        }
        queries << l.query;
        // The common parameters must be the same and in the same order in each layout with a
        // query, so one set of values such as everything() serves them.
        QCOMPARE(l.parameters.mid(0, 15), builtIn(u"projetos.json"_s).parameters);
        QCOMPARE(l.title, QStringLiteral("Relatório Análise Crítica de Projeto"));
    }
    // The list comes sorted by file name, and the queries follow the order of their files.
    QCOMPARE(files,
             QStringList({ u"gerentes.json"_s, u"grafico.json"_s, u"projetos.json"_s,
                           u"projetoscomparados.json"_s, u"tela.json"_s }));
    QCOMPARE(queries,
             QStringList({ u"MQA081.gerentes"_s, u"MQA081.gerentestotais"_s, u"MQA081.projetos"_s,
                           u"MQA081.comparada"_s }));
    QCOMPARE(builtIn(u"projetoscomparados.json"_s).parameters.mid(15),
             QStringList({ u"P_NRANALISE"_s }));
    QCOMPARE(builtIn(u"projetoscomparados.json"_s).chart.query, u"MQA081.comparadaindices"_s);
    // The code must not work as a path. "../MQA081" names a code that exists, yet it has to find
    // nothing.
    QVERIFY(TReportLayouts::forCode(QStringLiteral("../MQA081")).layouts.isEmpty());
}

void tst_ReportEngine::folderReplacesAndAdds()
{
    QTemporaryDir folder;
    QVERIFY(QDir(folder.path()).mkpath(QStringLiteral("MQA081")));
    QFile own(QStringLiteral(":/reports/MQA081/projetos.json"));
    QVERIFY(own.open(QIODevice::ReadOnly));
    // Starts from the embedded layout so that the local copies are sound in everything but their
    // name. If the replaced words were no longer in the resource, replace would change nothing and
    // the comparison of names below would fail.
    QByteArray json = own.readAll();
    json.replace("Projetos - uma linha por projeto", "Projetos da filial (versão local)");
    // The file is closed when f goes out of scope, so its bytes are on disk before the layouts are
    // read. A failing QVERIFY leaves only the lambda; the comparison at the end then fails as
    // well.
    auto write = [&](const char *name, const QByteArray &bytes) {
        QFile f(folder.filePath(QStringLiteral("MQA081/") + QLatin1String(name)));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    write("projetos.json", json);
    write("extra.json", json);
    TReportLayouts::setFolder(folder.path());
    const auto list = TReportLayouts::forCode(QStringLiteral("MQA081"));
    // Cleared before the comparison, because a failing QCOMPARE returns at once and would leave
    // later tests with a folder that no longer exists.
    TReportLayouts::setFolder({});
    QStringList names;
    for (const TReportLayout &l : list.layouts)
        names << l.fileName + u'=' + l.name;
    // The file name decides: projetos.json takes the place of the built-in one, while extra.json,
    // with the same content, is one more entry. That makes six out of the five built-in layouts.
    QCOMPARE(names,
             QStringList({ u"extra.json=Projetos da filial (versão local)"_s,
                           u"gerentes.json=Projetos agrupados por gerente, com subtotais"_s,
                           u"grafico.json=Gráfico - custo e esforço previstos e reais por "_s
                           u"gerente"_s,
                           u"projetos.json=Projetos da filial (versão local)"_s,
                           u"projetoscomparados.json=Análise comparada - cada projeto hoje e na "_s
                           u"análise escolhida, com gráfico de CPI e SPI"_s,
                           u"tela.json=Lista de projetos - como na tela"_s }));
}

// Each row holds one mistake and a part of the message that must name it. Messages give the path
// to the key and count list entries from 1, so the first column is colunas[1].
void tst_ReportEngine::brokenLayout_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("reason");
    // The sound beginning of a layout, left open after the comma; each row adds the faulty key and
    // the closing brace. Only P_CDFILIAL is listed as a parameter, which makes P_X in a filter an
    // unlisted one.
    const QByteArray head = R"({"nome": "x", "titulo": "t", "consulta": "MQA081.projetos",
        "parametros": ["P_CDFILIAL"], )";
    QTest::newRow("syntax") << QByteArray("{\"nome\": \"x\",\n \"titulo\" \"t\"}")
                            << "erro de sintaxe na linha 2, coluna";
    QTest::newRow("not an object") << QByteArray("[1, 2]") << "o arquivo deve conter um objeto";
    QTest::newRow("unknown key") << head + R"("colunass": []})"
                                 << "colunass: chave desconhecida";
    QTest::newRow("no columns") << head + R"("colunas": []})"
                                << "colunas: deve ter ao menos uma coluna";
    QTest::newRow("column without field") << head + R"("colunas": [{"titulo": "a"}]})"
                                          << "colunas[1].campo: falta";
    QTest::newRow("bad format") << head + R"("colunas": [{"campo": "A", "formato": "##x"}]})"
                                << "colunas[1].formato: \"##x\" não é um formato";
    QTest::newRow("bad colour") << head
            + R"("colunas": [{"campo": "A", "formato": "0", "cores": [{"quando": "> 0", "cor": "roxo-claro"}]}]})"
                                << "colunas[1].cores[1].cor: \"roxo-claro\" não é uma cor";
    QTest::newRow("bad comparison")
        << head
            + R"("colunas": [{"campo": "A", "formato": "0", "cores": [{"quando": "acima de 0", "cor": "vermelho"}]}]})"
        << "colunas[1].cores[1].quando: \"acima de 0\" não é uma comparação";
    QTest::newRow("sum of a text") << head + R"("colunas": [{"campo": "A", "total": "soma"}]})"
                                   << "colunas[1].total: só uma coluna de números tem soma";
    QTest::newRow("filter on an unlisted parameter")
        << head
            + R"("filtro": [{"rotulo": "G", "parametros": ["P_X"]}], "colunas": [{"campo": "A"}]})"
        << "filtro: o parâmetro P_X não está em \"parametros\"";
    QTest::newRow("signs on a text") << head + R"("colunas": [{"campo": "A", "sinais": true}]})"
                                     << "colunas[1].sinais: só uma coluna de números tem sinais";
    // This chart names a query of its own, so the layout still needs columns for its rows. The two
    // rows on chart kinds further down leave out both the chart's query and the columns.
    QTest::newRow("chart after no rows") << head
            + R"("grafico": {"consulta": "MQA081.x", "categoria": "A", "paineis": [{"titulo": "t", "series": [{"campo": "B", "cor": "azul"}]}]}})"
                                         << "colunas: deve ter ao menos uma coluna";
    QTest::newRow("chart query with SQL") << head
            + R"("colunas": [{"campo": "A"}], "grafico": {"consulta": "x;y", "categoria": "A", "paineis": [{"titulo": "t", "series": [{"campo": "B", "cor": "azul"}]}]}})"
                                          << "grafico.consulta: \"x;y\" não é um nome de consulta";
    // A panel without its closing brace, so that a row can add "tipo" before closing it.
    const QByteArray panel = R"({"titulo": "t", "series": [{"campo": "B", "cor": "azul"}])";
    QTest::newRow("chart kind unknown")
        << head + R"("grafico": {"categoria": "A", "paineis": [)" + panel
            + R"(, "tipo": "pizza"}]}})"
        << "grafico.paineis[1].tipo: \"pizza\" não é um tipo de gráfico (use barras ou linhas)";
    // The second panel names no kind and counts as bars, which may not stand beside lines.
    QTest::newRow("lines beside bars")
        << head + R"("grafico": {"categoria": "A", "paineis": [)" + panel
            + R"(, "tipo": "linhas"}, )" + panel + R"(}]}})"
        << "grafico.paineis: os painéis são todos de barras ou todos de linhas";
    // Written out whole, since head already brings a sound "consulta".
    QTest::newRow("query name with SQL") << QByteArray(
        R"({"nome": "x", "titulo": "t", "consulta": "SELECT * FROM PROJETO", "colunas": [{"campo": "A"}]})")
                                         << "consulta: \"SELECT * FROM PROJETO\" não é um nome de "
                                            "consulta";
    QTest::newRow("unknown origin")
        << QByteArray(R"({"nome": "x", "titulo": "t", "origem": "banco"})")
        << "origem: \"banco\" não é uma origem";
    // "consulta" is a known key elsewhere, but with the rows taken from the screen it has no place
    // and is refused like any unknown key.
    QTest::newRow("screen's rows with a query of their own") << QByteArray(
        R"({"nome": "x", "titulo": "t", "origem": "tela", "consulta": "MQA081.projetos"})")
                                                             << "consulta: chave desconhecida";
}

void tst_ReportEngine::brokenLayout()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, reason);
    QTemporaryDir folder;
    QVERIFY(QDir(folder.path()).mkpath(QStringLiteral("MQA081")));
    QFile f(folder.filePath(QStringLiteral("MQA081/projetos.json")));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(json);
    // Closed before the layouts are read; until then the bytes may still be in the file's buffer.
    f.close();
    TReportLayouts::setFolder(folder.path());
    const auto list = TReportLayouts::forCode(QStringLiteral("MQA081"));
    // Clears the shared setting before the first check that can return, and lets the last
    // comparison count the built-in layouts alone.
    TReportLayouts::setFolder({});
    // Refused, named, and not replaced by the built-in one of the same name.
    QCOMPARE(list.errors.size(), 1);
    const QString message = list.errors.first();
    QVERIFY2(message.startsWith(QStringLiteral("O layout de relatório %1 foi recusado: ")
                                    .arg(QDir::toNativeSeparators(f.fileName()))),
             qPrintable(message));
    QVERIFY2(message.contains(reason), qPrintable(message));
    // With the folder cleared forCode gives the five built-in layouts, so four must have been left
    // when projetos.json was refused.
    QCOMPARE(list.layouts.size(),
             TReportLayouts::forCode(QStringLiteral("MQA081")).layouts.size() - 1);
}

// One field, its raw value, and the text and colour expected in projetos.json. The colour rows sit
// on the edges of the rules: a delay of 0 has no colour but 0.5 is red, and a ratio of 100 is
// green but 100.01 is red.
void tst_ReportEngine::cells_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<Variant>("value");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("colour");
    const QString none;
    QTest::newRow("situation in words")
        << "IDSITPROJETO" << Variant(QStringLiteral("A")) << "Em Andamento" << none;
    // Dates travel as OLE day numbers, so the QDate is converted before it goes into the Variant.
    QTest::newRow("date") << "DTINIPLANPRJ" << Variant::fromDateTime(DateToOle(QDate(2023, 3, 5)))
                          << "05/03/2023" << none;
    QTest::newRow("no date") << "DTCONCPROJ" << Variant() << "" << none;
    QTest::newRow("money") << "VRCUSTOPLANPRJ" << Variant(1234567.891) << "1.234.567,89" << none;
    QTest::newRow("late is red") << "PERDTCONC" << Variant(0.5) << "0,50"
                                 << "#c00000";
    QTest::newRow("on time has no colour") << "PERDTCONC" << Variant(0.0) << "0,00" << none;
    QTest::newRow("early has no colour") << "PERDTCONC" << Variant(-12.25) << "-12,25" << none;
    QTest::newRow("ratio 100 is green") << "PERCUSTO" << Variant(100.0) << "100,00"
                                        << "#007a33";
    QTest::newRow("ratio above 100 is red") << "PERESFORCO" << Variant(100.01) << "100,01"
                                            << "#c00000";
    QTest::newRow("missing ratio") << "PERCUSTO" << Variant() << "" << none;
}

void tst_ReportEngine::cells()
{
    QFETCH(QString, field);
    QFETCH(Variant, value);
    QFETCH(QString, text);
    QFETCH(QString, colour);
    const TReportLayout layout = builtIn(QStringLiteral("projetos.json"));
    auto rows = std::make_shared<DataPacket>();
    rows->fields = reportfixture::projectFields();
    // The other values of the row stay null, so the cell under test cannot borrow from them.
    PacketRow row(rows->fields.size());
    // The field must be one of the fixture's, since its index is used unchecked.
    row[size_t(rows->indexOf(field))] = value;
    rows->rows.push_back(row);
    const TReportDocument doc = document(layout, rows);
    const auto column = std::find_if(layout.columns.begin(), layout.columns.end(),
                                     [&](const TReportColumn &c) { return c.field == field; });
    QVERIFY(column != layout.columns.end());
    QCOMPARE(doc.cellText(0, *column), text);
    const QColor c = doc.cellColour(0, *column);
    // An invalid QColor also gives "#000000" as its name, so validity is asked first to tell "no
    // colour" from black.
    QCOMPARE(c.isValid() ? c.name() : QString(), colour);
}

void tst_ReportEngine::headerInWords()
{
    const TReportLayout layout = builtIn(QStringLiteral("projetos.json"));
    // The branch's name comes from the rows, its code from the parameters. Two rows give "0001 -
    // Campinas"; the documents without rows below can show only "0001".
    const TReportDocument doc = document(layout, reportfixture::projects(2));
    QCOMPARE(doc.branchText(), QStringLiteral("Filial: 0001 - Campinas"));
    QCOMPARE(doc.filterText(),
             QStringLiteral("Grupo: todos; Situações: Em Andamento, Em Planejamento, Concluído; "
                            "Gerentes: todos; Tipos: Manutenção Evolutiva"));
    QCOMPARE(doc.printedText(), QStringLiteral("Emitido em 18/12/2026 09:30 por GER1"));

    Params chosen = everything();
    chosen[u"P_TCDGRUPOPROJ"_s] = u" "_s;
    chosen[u"P_CDGRUPOPROJ"_s] = u"GP01"_s;
    chosen[u"P_TCDOPERESPRJ"_s] = u" "_s;
    // The list comes as it would stand in SQL, each code in quotes and a quote inside a code
    // doubled, so 'O''Neil' has to read O'Neil. Six of the eight codes are shown and the others
    // counted: "(e mais 2)".
    chosen[u"P_CDOPERESPRJ"_s] = u"'G1','G2','G3','O''Neil','G5','G6','G7','G8'"_s;
    // Suspenso and Cancelado are blank already, so with these three no situation is left and the
    // text must say "nenhum".
    chosen[u"P_ANDAMENTO"_s] = chosen[u"P_PENDENTE"_s] = chosen[u"P_CONCLUIDO"_s] = u" "_s;
    chosen[u"P_MANUEV"_s] = u" "_s;
    QCOMPARE(document(layout, reportfixture::projects(0), chosen).filterText(),
             QStringLiteral("Grupo: GP01; Situações: nenhum; Gerentes: G1, G2, G3, O'Neil, G5, "
                            "G6 (e mais 2); Tipos: nenhum"));
    QCOMPARE(document(layout, reportfixture::projects(0), chosen).branchText(),
             QStringLiteral("Filial: 0001"));
}

void tst_ReportEngine::pdfPages_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("one line per project") << "projetos.json" << 130
                                          << QStringList { u"P000001"_s,
                                                           u"P000130"_s,
                                                           u"Integração; fase \"A\""_s,
                                                           u"Total geral (130 linhas)"_s,
                                                           u"Situação"_s,
                                                           u"Em Andamento"_s,
                                                           u"Ana Souza"_s };
    // The fixture deals 130 projects out to three managers in turn: 44 + 43 + 43.
    QTest::newRow("grouped by manager")
        << "gerentes.json" << 130
        << QStringList { u"Gerente: Ana Souza (GER1)"_s, u"Subtotal de Ana Souza (44 linhas)"_s,
                         u"Subtotal de Bruno Lima (43 linhas)"_s,
                         u"Subtotal de Carla Dias (43 linhas)"_s, u"Total geral (130 linhas)"_s };
    // With no rows there is still one page, with a grand total over 0 lines.
    QTest::newRow("empty") << "projetos.json" << 0
                           << QStringList { u"Total geral (0 linhas)"_s, u"Página 1 de 1"_s };
}

// The pages as pdftotext reads them: every page numbered "N de M", the rows,
// the subtotals, and totals that add up.
void tst_ReportEngine::pdfPages()
{
    QFETCH(QString, file);
    QFETCH(int, rows);
    QFETCH(QStringList, expected);
    const auto data = reportfixture::projects(rows);
    const TReportDocument doc = document(builtIn(file), data);
    const QString path = m_dir.filePath(file + QStringLiteral(".pdf"));
    QString error;
    QCOMPARE(TReportExport::pdf(doc, path, {}, &error), TReportResult::Done);
    // Counts the pages independently of the export, on a device set up the same way. Nothing is
    // painted on it.
    QPdfWriter probe(m_dir.filePath(QStringLiteral("probe.pdf")));
    probe.setResolution(300);
    TReportExport::setUpPage(doc, &probe);
    const int pages = TReportRenderer(doc).pageCount(&probe);

    const QString text = pdfText(path);
    // pdftotext ends each page with a form feed, the last one too, so an empty part remains at the
    // end and has to be skipped for the counts to agree.
    const QStringList pageTexts = text.split(u'\f', Qt::SkipEmptyParts);
    QCOMPARE(pageTexts.size(), pages);
    for (int p = 0; p < pages; ++p) {
        QVERIFY2(pageTexts.at(p).contains(QStringLiteral("Página %1 de %2").arg(p + 1).arg(pages)),
                 qPrintable(QString::number(p + 1)));
        QVERIFY(pageTexts.at(p).contains(QStringLiteral("Relatório Análise Crítica de Projeto")));
        QVERIFY(pageTexts.at(p).contains(QStringLiteral("Filial: 0001")));
    }
    for (const QString &e : expected)
        QVERIFY2(text.contains(e), qPrintable(e));
    // The printed total is checked against a sum over the fixture's own rows. More than one page
    // is required as well, so that the page numbers are tested on pages after the first.
    if (rows > 0) {
        QVERIFY(pages > 1);
        double cost = 0;
        const int f = data->indexOf(QStringLiteral("VRCUSTOPLANPRJ"));
        for (const PacketRow &r : data->rows)
            cost += r[size_t(f)].toFloat();
        QVERIFY2(text.contains(FormatFloat(QStringLiteral("#,###,##0.00"), cost)),
                 qPrintable(FormatFloat(QStringLiteral("#,###,##0.00"), cost)));
    }
}

// Picks pages that differ in kind: plain rows, a total, a continued group, bars and lines. The
// orientation is set by the test and not taken from the layout file.
void tst_ReportEngine::pdfPageAsPainted_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("landscape");
    QTest::addColumn<int>("page"); // 0: the last
    QTest::newRow("rows, first page") << "projetos.json" << true << 1;
    QTest::newRow("rows, last page and grand total") << "projetos.json" << true << 0;
    QTest::newRow("groups going on, portrait") << "gerentes.json" << false << 2;
    QTest::newRow("chart") << "grafico.json" << true << 1;
    QTest::newRow("changes") << "projetoscomparados.json" << true << 1;
    QTest::newRow("chart page after the rows") << "projetoscomparados.json" << true << 0;
}

// The file is sound (pdfinfo finds no fault in it), has the renderer's
// pages at the layout's size, and each page looks as QPainter paints it.
void tst_ReportEngine::pdfPageAsPainted()
{
    QFETCH(QString, file);
    QFETCH(bool, landscape);
    QFETCH(int, page);
    TReportLayout layout = builtIn(file);
    layout.landscape = landscape;
    // projetoscomparados.json needs two sets of rows, the table's and the chart's. The chart's
    // must be set before the export and before the pages are counted, or the second page would
    // have nothing to show.
    const bool compared = file == u"projetoscomparados.json";
    TReportDocument doc = document(layout,
                                   file == u"grafico.json" ? managerTotals()
                                       : compared          ? comparedRows()
                                                           : reportfixture::projects(130));
    if (compared)
        doc.setChartRows(branchIndexRows());
    // The row's name becomes the file's, as in "rows,-first-page.pdf", so rows do not overwrite
    // each other's files and the kept ones can be told apart.
    const QString name = QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-');
    const QString path = m_dir.filePath(name + u".pdf"_s);
    QString error;
    QCOMPARE(TReportExport::pdf(doc, path, {}, &error), TReportResult::Done);
    keep(path);

    // Started directly and not through run, because pdfinfo reports faults in the file on standard
    // error, even where it still returns 0.
    QProcess info;
    info.start(u"pdfinfo"_s, { path });
    QVERIFY(info.waitForFinished(60'000));
    QCOMPARE(info.exitCode(), 0);
    const QString problems = QString::fromUtf8(info.readAllStandardError());
    QVERIFY2(problems.isEmpty(), qPrintable(problems)); // a broken xref shows here
    const QString facts = QString::fromUtf8(info.readAllStandardOutput());
    QBuffer nowhere;
    QPdfWriter probe(&nowhere);
    probe.setResolution(300);
    TReportExport::setUpPage(doc, &probe);
    const int pages = TReportRenderer(doc).pageCount(&probe);
    // The compared report is exactly one page of rows and one of chart. The 130 rows must take
    // more than two pages, so that page 2, which one row looks at, is neither the first nor the
    // last.
    QVERIFY(file == u"grafico.json" || (compared ? pages == 2 : pages > 2));
    QVERIFY2(facts.contains(QRegularExpression(u"Pages:\\s+%1\\n"_s.arg(pages))),
             qPrintable(facts));
    // A4 in whole points: 842 / 72 x 25.4 is 297 mm and 595 / 72 x 25.4 is 210 mm.
    const QString size = landscape ? u"842 x 595 pts"_s : u"595 x 842 pts"_s;
    QVERIFY2(facts.contains(u"Page size:       "_s + size), qPrintable(facts));
    QVERIFY2(facts.contains(u"Title:           Relatório Análise Crítica de Projeto"_s),
             qPrintable(facts));

    // The last page is known only now, after counting.
    if (page == 0)
        page = pages;
    bool ok = false;
    // With -singlefile pdftoppm adds ".png" to this name and no page number.
    const QString png = m_dir.filePath(name + u"-page"_s);
    run(u"pdftoppm"_s,
        { u"-r"_s, u"100"_s, u"-f"_s, QString::number(page), u"-l"_s, QString::number(page),
          u"-png"_s, u"-singlefile"_s, path, png },
        &ok);
    QVERIFY(ok);
    const QImage fromPdf(png + u".png"_s);
    QVERIFY(!fromPdf.isNull());
    // Drawn at the resolution given to pdftoppm, so that the pixels of the two images correspond.
    const QImage byPainter = painted(doc, page, 100);
    keep(png + u".png"_s);
    if (const QString folder = qEnvironmentVariable("MQA_REPORT_KEEP"); !folder.isEmpty())
        byPainter.save(QDir(folder).filePath(name + u"-painted.png"_s));
    QVERIFY(std::abs(fromPdf.width() - byPainter.width()) <= 1);
    QVERIFY(std::abs(fromPdf.height() - byPainter.height()) <= 1);
    const Apart same = apart(fromPdf, byPainter);
    // The two rasterisers put glyph edges up to a pixel apart (the painter
    // rounds a text's baseline to whole pixels); nothing else differs.
    QVERIFY2(same.mean < 10 && same.worstBlock < 30,
             qPrintable(u"mean %1, worst block %2"_s.arg(same.mean).arg(same.worstBlock)));
    // The measure tells a page half a millimetre off, either way.
    for (const QPoint shift : { QPoint(0, 2), QPoint(2, 0) }) {
        // A check on the check: 2 pixels at 100 dpi are 0.508 mm, and such a shift has to pass the
        // same limit of 30 that the page in its right place stays under. Raising that limit to
        // quiet a failure would show here.
        const Apart moved = apart(fromPdf, painted(doc, page, 100, shift));
        QVERIFY2(moved.worstBlock >= 30,
                 qPrintable(u"moved: worst block %1"_s.arg(moved.worstBlock)));
    }
}

// The fonts go in the file cut to the glyphs used, and every glyph reads
// back as its characters: accents, and "fi" that the font draws as one
// glyph.
void tst_ReportEngine::pdfFontsSearchable()
{
    // Works on a copy, so the fixture's packet stays as it was made. Row 1 keeps its name; rows 0
    // and 2 get the texts with "fi" and with accented capitals.
    auto data = std::make_shared<DataPacket>(*reportfixture::projects(3));
    const size_t f = size_t(data->indexOf(u"NMPROJETO"_s));
    data->rows[0][f] = Variant(u"Especificação fiscal"_s);
    data->rows[2][f] = Variant(u"Ação ÂÉÍÓÚ çãõ"_s);
    const QString path = m_dir.filePath(u"fontes.pdf"_s);
    QString error;
    QCOMPARE(TReportExport::pdf(document(builtIn(u"projetos.json"_s), data), path, {}, &error),
             TReportResult::Done);
    const QString text = pdfText(path);
    for (const QString &e : { u"Especificação fiscal"_s, u"Ação ÂÉÍÓÚ çãõ"_s,
                              u"Relatório Análise Crítica de Projeto"_s, u"Página 1 de 1"_s })
        QVERIFY2(text.contains(e), qPrintable(e + u"\n"_s + text));

    bool ok = false;
    // The first two lines that pdffonts prints are the titles and a row of dashes.
    const QStringList fonts
        = run(u"pdffonts"_s, { path }, &ok).split(u'\n', Qt::SkipEmptyParts).mid(2);
    QVERIFY(ok);
    QCOMPARE(fonts.size(), 2); // the book and the bold
    for (const QString &line : fonts) {
        // name, type, encoding, embedded, subset, ToUnicode
        QVERIFY2(line.contains(QRegularExpression(u"^[A-Z]{6}\\+DejaVuSans"_s)), qPrintable(line));
        QVERIFY2(line.contains(QRegularExpression(u"CID TrueType\\s+Identity-H\\s+yes yes yes"_s)),
                 qPrintable(line));
    }
    // Cut down: the two fonts' files hold a few dozen glyphs, not thousands.
    QVERIFY2(QFileInfo(path).size() < 120'000, qPrintable(QString::number(QFileInfo(path).size())));
}

// A file that takes no more bytes fails the export, whatever page it was at.
void tst_ReportEngine::pdfWriteFails()
{
    QBuffer full;
    // Open for reading only, so each write fails, as it would on a full disk.
    QVERIFY(full.open(QIODevice::ReadOnly));
    QBuffer nowhere;
    QPdfWriter metrics(&nowhere);
    metrics.setResolution(300);
    // Has to come before the writer, which may write as soon as it is made. It also demands the
    // message: the test fails if no write was tried.
    QTest::ignoreMessage(QtWarningMsg, "QIODevice::write (QBuffer): ReadOnly device");
    TPdfPageWriter writer(&full, &metrics, { QSizeF(595, 842), QPointF(34, 34), 300 });
    QFont font(u"DejaVu Sans"_s, -1);
    // Drawing and turning the page go on after the failed write. The failure has to be remembered
    // until finish, which is where it is reported.
    writer.drawText(QRectF(0, 0, 500, 100), Qt::AlignLeft, u"Página 1"_s, QFont(font, &metrics),
                    Qt::black);
    writer.newPage();
    QVERIFY(!writer.finish());
    QVERIFY(!writer.errorString().isEmpty());
}

// Cells drawn from texts shaped once: the same name whole in its wide column
// and cut in a narrow one on every row, and figures of every width ending on
// their column's right edge, which holds only if the width they were placed
// by is the width drawn.
void tst_ReportEngine::sameTextInEveryPlace()
{
    TReportLayout layout = builtIn(u"projetos.json"_s);
    const qsizetype name
        = std::find_if(layout.columns.cbegin(), layout.columns.cend(),
                       [](const TReportColumn &c) { return c.field == u"NMPROJETO"; })
        - layout.columns.cbegin();
    QVERIFY(name < layout.columns.size());
    // A copy and not a reference, since inserting into the list may move its elements.
    TReportColumn narrow = layout.columns.at(name);
    narrow.width = 3;
    // The two columns stand side by side and show the same field, so the same text has to be drawn
    // once whole and once cut, whichever is shaped first.
    layout.columns.insert(name + 1, narrow);
    auto data = std::make_shared<DataPacket>(*reportfixture::projects(30));
    const size_t f = size_t(data->indexOf(u"NMPROJETO"_s));
    for (PacketRow &row : data->rows)
        row[f] = Variant(u"Projeto Alfa"_s);
    const QString path = m_dir.filePath(u"repetidos.pdf"_s);
    QString error;
    QCOMPARE(TReportExport::pdf(document(layout, data), path, {}, &error), TReportResult::Done);

    // Matches 1.234,56 and -12,25, but not a project code, a date or a count without decimals.
    static const QRegularExpression figure(QStringLiteral(R"(^-?\d{1,3}(\.\d{3})*,\d{2}$)"));
    QList<double> edges; // of the figures of the first row, left to right
    int rows = 0;
    for (const QList<Word> &line : pdfLines(path)) {
        QStringList words;
        QList<double> right;
        for (const Word &w : line) {
            words << w.text;
            if (figure.match(w.text).hasMatch())
                right << w.right;
        }
        // Only the project rows contain this name, so title and total lines are passed over.
        if (!words.contains(u"Alfa"_s))
            continue;
        ++rows;
        QVERIFY2(words.join(u' ').contains(u"Projeto Alfa"_s), qPrintable(words.join(u' ')));
        // The narrow column must show the name cut, ending in an ellipsis.
        QVERIFY2(std::any_of(words.cbegin(), words.cend(),
                             [](const QString &w) { return w.endsWith(u'…'); }),
                 qPrintable(words.join(u' ')));
        // The first row sets the edges that later rows are held to. Their figures differ in width,
        // so a column aligned on the left or placed by a wrong width would move its right edges.
        if (edges.isEmpty())
            edges = right;
        QCOMPARE(right.size(), edges.size());
        for (qsizetype i = 0; i < right.size(); ++i)
            QVERIFY2(std::abs(right.at(i) - edges.at(i)) < 0.05, qPrintable(words.join(u' ')));
    }
    // Without these two a page with no rows, or with no figures recognised, would pass the loop
    // unchecked.
    QVERIFY(edges.size() >= 5);
    QVERIFY(rows >= 20);
}

// A manager's projects that run onto the next page come under his heading
// again there, marked as going on.
void tst_ReportEngine::groupGoesOnUnderItsHeading()
{
    const TReportDocument doc
        = document(builtIn(QStringLiteral("gerentes.json")), reportfixture::projects(130));
    const QString path = m_dir.filePath(QStringLiteral("continuacao.pdf"));
    QString error;
    QCOMPARE(TReportExport::pdf(doc, path, {}, &error), TReportResult::Done);
    const QStringList pages = pdfText(path).split(u'\f', Qt::SkipEmptyParts);
    QVERIFY(pages.size() > 2);
    // On the first page no group can have begun earlier.
    QVERIFY(!pages.first().contains(QStringLiteral("(continuação)")));
    static const QRegularExpression projectCode(QStringLiteral("P\\d{6}"));
    int goingOn = 0;
    for (int p = 1; p < pages.size(); ++p) {
        const QString &page = pages.at(p);
        const qsizetype heading = page.indexOf(QStringLiteral("Gerente: "));
        // A last page may hold only totals, in which case no project code is found and just the
        // heading is required.
        const qsizetype firstRow = page.indexOf(projectCode);
        QVERIFY2(heading >= 0 && (firstRow < 0 || heading < firstRow), qPrintable(page.left(800)));
        const QString headingLine = page.mid(heading, page.indexOf(u'\n', heading) - heading);
        // A group may also begin at the top of a page, where its heading carries no mark, so the
        // marks are counted and not required on each page.
        if (headingLine.trimmed().endsWith(QStringLiteral("(continuação)")))
            ++goingOn;
    }
    QVERIFY(goingOn > 0);
    // Ana Souza's 44 projects come first and do not fit on page 1, so her heading must be the one
    // repeated on page 2.
    QVERIFY(pages.at(1).contains(QStringLiteral("Gerente: Ana Souza (GER1) (continuação)")));
}

void tst_ReportEngine::largestTotalsStandApart_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("one line per project") << "projetos.json";
    QTest::newRow("grouped by manager") << "gerentes.json";
}

// The largest sums the 1M demo can make: its biggest branch holds 250 026
// projects (a quarter of a million plus the showcase), and a project's
// planned effort is at most 360 days of 16 h, its real effort 1.6 times
// that, at up to R$ 250 an hour and 1.2 times that on the real cost. Two
// rows carry them: a project at those limits and one with the rest.
void tst_ReportEngine::largestTotalsStandApart()
{
    QFETCH(QString, file);
    const double projects = 250'026;
    // That is 5760 h planned and 9216 h real, and R$ 1.440.000 planned against 9216 x 250 x 1.2 =
    // R$ 2.764.800 real for one project.
    const double planEffort = 360 * 16.0, realEffort = planEffort * 1.6;
    const double planCost = planEffort * 250, realCost = realEffort * 250 * 1.2;
    // Both rows fall under one manager, so in the grouped layout the subtotal equals the grand
    // total.
    auto data = std::make_shared<DataPacket>(*reportfixture::projects(2, 1));
    const struct
    {
        const char *field;
        double each;
    } sums[] = { { "QTESFPREVPRJ", planEffort },
                 { "QTESFREALPRJ", realEffort },
                 { "VRCUSTOPLANPRJ", planCost },
                 { "VRCUSTOREALPRJ", realCost } };
    QStringList expected;
    for (const auto &sum : sums) {
        const size_t f = size_t(data->indexOf(QLatin1String(sum.field)));
        data->rows[0][f] = Variant(sum.each);
        // The second row stands for the other 250 025 projects, so the two rows add up to the
        // whole branch without a quarter of a million rows being laid out.
        data->rows[1][f] = Variant(sum.each * (projects - 1));
        expected << FormatFloat(QStringLiteral("#,###,##0.00"), sum.each * projects);
    }
    QCOMPARE(expected.last(), QStringLiteral("691.271.884.800,00"));
    const TReportDocument doc = document(builtIn(file), data);
    const QString path = m_dir.filePath(file + QStringLiteral("-totais.pdf"));
    QString error;
    QCOMPARE(TReportExport::pdf(doc, path, {}, &error), TReportResult::Done);

    // Every figure a word of its own, whole, and no two words of a line
    // drawn over each other.
    int linesWithAll = 0;
    const QMap<int, QList<Word>> lines = pdfLines(path);
    QVERIFY(!lines.isEmpty());
    for (const QList<Word> &line : lines) {
        QStringList words;
        for (qsizetype i = 0; i < line.size(); ++i) {
            words << line.at(i).text;
            // A word must end before the next begins; the hundredth of a point allows for rounding
            // in pdftotext's output.
            if (i > 0)
                QVERIFY2(line.at(i - 1).right <= line.at(i).left + 0.01,
                         qPrintable(line.at(i - 1).text + u'|' + line.at(i).text));
        }
        // All four sums must stand on the same line as whole words. A sum cut short or run into
        // its neighbour would not be found.
        if (std::all_of(expected.begin(), expected.end(),
                        [&](const QString &e) { return words.contains(e); }))
            ++linesWithAll;
    }
    // The grand total, and the manager's subtotal where there is one.
    QCOMPARE(linesWithAll, file == u"gerentes.json" ? 2 : 1);
    // A row's figure is never cut either, nor the situation's words.
    const QString text = pdfText(path);
    QVERIFY(text.contains(FormatFloat(QStringLiteral("#,###,##0.00"), realCost * (projects - 1))));
    QVERIFY(text.contains(QStringLiteral("Em Planejamento")));
}

void tst_ReportEngine::cancelLeavesNoFile_data()
{
    QTest::addColumn<QString>("format");
    QTest::newRow("pdf") << "pdf";
    QTest::newRow("xlsx") << "xlsx";
    QTest::newRow("csv") << "csv";
}

void tst_ReportEngine::cancelLeavesNoFile()
{
    QFETCH(QString, format);
    const TReportDocument doc
        = document(builtIn(QStringLiteral("projetos.json")), reportfixture::projects(5000));
    const QString path = m_dir.filePath(QStringLiteral("cancelado.") + format);
    int calls = 0;
    qsizetype last = -1;
    // Lets the first call go on and stops at the second. A wrong total also stops the export, but
    // before the call is counted, so the check of calls then fails.
    const TReportProgress cancelSecond = [&](qsizetype done, qsizetype total) {
        last = done;
        return total == 5000 && ++calls < 2;
    };
    QString error;
    const auto result = format == u"pdf" ? TReportExport::pdf(doc, path, cancelSecond, &error)
        : format == u"xlsx"              ? TReportExport::xlsx(doc, path, cancelSecond, &error)
                                         : TReportExport::csv(doc, path, cancelSecond, &error);
    QCOMPARE(result, TReportResult::Cancelled);
    // Exactly two calls: progress is reported more than once, and not again after the answer to
    // stop.
    QCOMPARE(calls, 2);
    QVERIFY(last < 5000);
    QVERIFY(!QFile::exists(path));
    // Nor may a partly written file stay under another name; hidden files are listed too.
    QCOMPARE(QDir(m_dir.path()).entryList({ QStringLiteral("*part*") }, QDir::Files | QDir::Hidden),
             QStringList());
}

void tst_ReportEngine::chartPage()
{
    const TReportDocument doc = document(builtIn(QStringLiteral("grafico.json")), managerTotals());
    const QString path = m_dir.filePath(QStringLiteral("grafico.pdf"));
    QString error;
    QCOMPARE(TReportExport::pdf(doc, path, {}, &error), TReportResult::Done);
    const QString text = pdfText(path);
    for (const char *e : { "Custo (R$)", "Esforço (h)", "Previsto", "Real", "GER0 - Ana Souza",
                           "GER1 - Bruno Lima", "GER2 - Ana Souza", "90.000", "Página 1 de 1" })
        QVERIFY2(text.contains(QString::fromUtf8(e)), e);

    // The bars are drawn into the page: its pixels carry the series' colours.
    bool ok = false;
    // A coarse 40 dpi is enough, since the bars are solid areas and only their colours are looked
    // for.
    run(QStringLiteral("pdftoppm"),
        { u"-r"_s, u"40"_s, u"-png"_s, u"-singlefile"_s, path,
          m_dir.filePath(QStringLiteral("grafico")) },
        &ok);
    QVERIFY(ok);
    const QImage page(m_dir.filePath(QStringLiteral("grafico.png")));
    QVERIFY(!page.isNull());
    QSet<QRgb> colours;
    // The mask drops the alpha byte, so that the pixels compare with plain RGB numbers. Blended
    // edges add other colours to the set, which does no harm.
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            colours.insert(page.pixel(x, y) & 0xffffff);
    for (QRgb bar : { 0x1f3b6eu, 0x7f9cc9u, 0xe3b37au, 0xb0621au })
        QVERIFY2(colours.contains(bar), qPrintable(QString::number(bar, 16)));
}

// Each change reads as worse or better in words and colour, the marks
// in words; the chart of the branch's indices comes on a page of its own
// after the rows, without the columns' titles, counted in "Página N de M".
void tst_ReportEngine::comparedChangesThenChart()
{
    const TReportLayout layout = builtIn(u"projetoscomparados.json"_s);
    TReportDocument doc = document(layout, comparedRows(), comparedParams());
    const auto column = [&](const char *field) {
        // The result of the search is used unchecked, so the field asked for must be in the
        // layout.
        return *std::find_if(
            layout.columns.begin(), layout.columns.end(),
            [&](const TReportColumn &c) { return c.field == QLatin1String(field); });
    };
    const TReportColumn delay = column("VARATRASO"), mark = column("IDCOMPARA");
    // In the order of comparedRows: 3.5 is worse and red, -0.12 better and green, shown by arrow
    // and amount without the sign. No change is "=", while a project new or gone has no change to
    // show and stays blank.
    const QStringList texts { u"▲ 3,50"_s, u"▼ 0,12"_s, u"="_s, QString(), u"="_s, QString() };
    const QStringList colours { u"#c00000"_s, u"#007a33"_s, {}, {}, {}, {} };
    const QStringList marks { {}, {}, {}, u"novo"_s, u"concluído"_s, u"saiu da lista"_s };
    for (int r = 0; r < 6; ++r) {
        QCOMPARE(doc.cellText(r, delay), texts.at(r));
        const QColor c = doc.cellColour(r, delay);
        QCOMPARE(c.isValid() ? c.name() : QString(), colours.at(r));
        QCOMPARE(doc.cellText(r, mark), marks.at(r));
    }

    // Set only now, as the cell checks above do not need it; the export does, for its second page.
    doc.setChartRows(branchIndexRows());
    const QString path = m_dir.filePath(u"comparada.pdf"_s);
    QString error;
    QCOMPARE(TReportExport::pdf(doc, path, {}, &error), TReportResult::Done);
    keep(path);
    const QStringList pages = pdfText(path).split(u'\f', Qt::SkipEmptyParts);
    QCOMPARE(pages.size(), 2);
    for (const QString &e :
         { u"Comparação com a análise nº 11, de 02/12/2026"_s, u"▲ 3,50"_s, u"▼ 0,12"_s, u"novo"_s,
           u"concluído"_s, u"saiu da lista"_s, u"Saíram da lista desde a análise nº 11"_s,
           u"Δ Atraso"_s, u"Página 1 de 2"_s })
        QVERIFY2(pages.at(0).contains(e), qPrintable(e));
    for (const QString &e : { u"CPI e SPI da filial nas últimas análises"_s, u"02/11/2026"_s,
                              u"02/12/2026"_s, u"18/12/2026 (hoje)"_s, u"0,88"_s, u"1,04"_s,
                              u"Filial: 0001 - Campinas"_s, u"Página 2 de 2"_s })
        QVERIFY2(pages.at(1).contains(e), qPrintable(e));
    // Neither the column titles nor a project's row may appear on the chart's page.
    QVERIFY(!pages.at(1).contains(u"Δ Atraso"_s));
    QVERIFY(!pages.at(1).contains(u"P1"_s));

    // Each series a line through its points left to right, higher values
    // higher: the height of its colour at the first, middle and last point.
    bool ok = false;
    run(u"pdftoppm"_s,
        { u"-r"_s, u"100"_s, u"-f"_s, u"2"_s, u"-l"_s, u"2"_s, u"-png"_s, u"-singlefile"_s, path,
          m_dir.filePath(u"comparada-linhas"_s) },
        &ok);
    QVERIFY(ok);
    const QImage page(m_dir.filePath(u"comparada-linhas.png"_s));
    QVERIFY(!page.isNull());
    // Finds a series by its colour and gives its mean height at three places. An image's y grows
    // downwards, so a smaller number means a higher value. If the colour is missing the list is
    // empty, and the size checks below fail before anything is indexed.
    const auto heights = [&](QRgb colour) {
        QMap<int, QList<int>> ys; // x -> the rows of that colour
        // Below the legend, where only the plot has the colour.
        for (int y = page.height() / 5; y < page.height(); ++y)
            for (int x = 0; x < page.width(); ++x)
                if ((page.pixel(x, y) & 0xffffff) == colour)
                    ys[x] << y;
        if (ys.isEmpty())
            return QList<double>();
        const int first = ys.firstKey(), last = ys.lastKey();
        QList<double> at;
        // The first and last columns with the colour stand for the first and last analysis, and
        // their middle for the second, as the three are evenly spaced. Each height is averaged
        // over five columns, x - 2 to x + 2, so the ends are taken two columns in.
        for (const int x : { first + 2, (first + last) / 2, last - 2 }) {
            double sum = 0;
            int n = 0;
            for (int dx = -2; dx <= 2; ++dx)
                for (int y : ys.value(x + dx)) {
                    sum += y;
                    ++n;
                }
            at << (n ? sum / n : -1);
        }
        return at;
    };
    const QList<double> cpi = heights(0x1f3b6e), spi = heights(0xb0621a); // 0.91 0.95 0.88
    QCOMPARE(cpi.size(), 3);
    QCOMPARE(spi.size(), 3); // 0.97 1.02 1.04
    // 0.95 is the highest CPI and 0.88 the lowest, so the second point has the smallest y and the
    // third the largest.
    QVERIFY2(cpi[1] < cpi[0] && cpi[0] < cpi[2],
             qPrintable(u"%1 %2 %3"_s.arg(cpi[0]).arg(cpi[1]).arg(cpi[2])));
    QVERIFY2(spi[2] < spi[1] && spi[1] < spi[0],
             qPrintable(u"%1 %2 %3"_s.arg(spi[0]).arg(spi[1]).arg(spi[2])));
    // The two lines share one scale: SPI 0.97 stands above CPI 0.91, and 1.02 above 0.95.
    QVERIFY(spi[0] < cpi[0] && spi[1] < cpi[1]);
}

void tst_ReportEngine::xlsxCells()
{
    const auto data = reportfixture::projects(3);
    const TReportLayout layout = builtIn(QStringLiteral("projetos.json"));
    const TReportDocument doc = document(layout, data);
    const QString path = m_dir.filePath(QStringLiteral("projetos.xlsx"));
    QString error;
    QCOMPARE(TReportExport::xlsx(doc, path, {}, &error), TReportResult::Done);
    bool ok = false;
    // With -p unzip writes the sheet's XML to standard output, so nothing has to be unpacked to
    // disk.
    const QString sheet
        = run(QStringLiteral("unzip"), { u"-p"_s, path, u"xl/worksheets/sheet1.xml"_s }, &ok);
    QVERIFY(ok);
    // cell reference -> (type attribute, value)
    QHash<QString, std::pair<QString, QString>> cells;
    QXmlStreamReader xml(sheet);
    // Gathered from a cell's start tag on and stored at its end tag. value is cleared at each
    // start, or a cell without a value would take over that of the cell before it.
    QString ref, type, value;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == u"c") {
            ref = xml.attributes().value(u"r"_s).toString();
            type = xml.attributes().value(u"t"_s).toString();
            value.clear();
        } else if (xml.isStartElement() && (xml.name() == u"v" || xml.name() == u"t")) {
            value = xml.readElementText();
        } else if (xml.isEndElement() && xml.name() == u"c") {
            cells.insert(ref, { type, value });
        }
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    // Turns a layout column into its sheet letter, which works for up to 26 columns. An unknown
    // field gives an empty text, so the lookup then finds no cell.
    auto columnOf = [&](const char *field) {
        for (int c = 0; c < layout.columns.size(); ++c)
            if (layout.columns.at(c).field == QLatin1String(field))
                return QString(QChar(u'A' + c));
        return QString();
    };
    QCOMPARE(cells.value(QStringLiteral("A1")).second, QStringLiteral("Situação"));
    // Numbers and dates are numeric cells (no type attribute), texts are not.
    const auto cost = cells.value(columnOf("VRCUSTOPLANPRJ") + u'2');
    QCOMPARE(cost.first, QString());
    QCOMPARE(cost.second.toDouble(),
             data->rows[0][size_t(data->indexOf(u"VRCUSTOPLANPRJ"_s))].toFloat());
    const auto start = cells.value(columnOf("DTINIPLANPRJ") + u'3');
    QCOMPARE(start.first, QString());
    // A spreadsheet's day number for a modern date equals the OLE one, so the raw value can be
    // compared as it is.
    QCOMPARE(start.second.toDouble(),
             data->rows[1][size_t(data->indexOf(u"DTINIPLANPRJ"_s))].toDateTime());
    const auto late = cells.value(columnOf("PERDTCONC") + u'3');
    // A project ahead of its date keeps the minus sign in the number.
    QCOMPARE(late.second.toDouble(), -3.0);
    const auto name = cells.value(columnOf("NMPROJETO") + u'3');
    QVERIFY(!name.first.isEmpty());
    QCOMPARE(name.second, QStringLiteral("Integração; fase \"A\""));
    QCOMPARE(cells.value(QStringLiteral("A2")).second, QStringLiteral("Em Andamento"));
    QVERIFY(!cells.contains(columnOf("DTCONCPROJ") + u'2')); // no end date: no cell
}

void tst_ReportEngine::csvRoundTrip()
{
    const auto data = reportfixture::projects(40);
    const TReportLayout layout = builtIn(QStringLiteral("projetos.json"));
    const TReportDocument doc = document(layout, data);
    const QString path = m_dir.filePath(QStringLiteral("projetos.csv"));
    QString error;
    QCOMPARE(TReportExport::csv(doc, path, {}, &error), TReportResult::Done);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QByteArray bytes = f.readAll();
    // The UTF-8 byte order mark, by which spreadsheet programs recognise the encoding. It is cut
    // off below, or it would stick to the first title.
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    const QStringList lines
        = QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    // One line of titles and 40 of data.
    QCOMPARE(lines.size(), 41);
    QStringList titles;
    for (const TReportColumn &c : layout.columns)
        titles << c.title;
    QCOMPARE(csvFields(lines.first()), titles);
    for (int r = 0; r < 40; ++r) {
        const QStringList fields = csvFields(lines.at(r + 1));
        QCOMPARE(fields.size(), layout.columns.size());
        for (int c = 0; c < layout.columns.size(); ++c) {
            const TReportColumn &col = layout.columns.at(c);
            if (col.isNumber()) {
                const auto n = doc.cellNumber(r, col);
                // Numbers are written with a decimal comma and without dots between thousands,
                // 1234567,89 and not 1.234.567,89, so that changing the comma to a dot is enough
                // to read them back.
                QVERIFY(!fields.at(c).contains(u'.'));
                // A missing number must be an empty field and not a zero.
                if (n)
                    QCOMPARE(QString(fields.at(c)).replace(u',', u'.').toDouble(), *n);
                else
                    QCOMPARE(fields.at(c), QString());
            } else {
                QCOMPARE(fields.at(c), doc.cellText(r, col));
            }
        }
    }
    // The name with a semicolon and quotes inside, from data row 1, must survive the quoting.
    QCOMPARE(csvFields(lines.at(2)).at(2), QStringLiteral("Integração; fase \"A\""));
}

// Measuring and drawing text needs an application object with its fonts, which this macro creates
// before the tests run.
QTEST_MAIN(tst_ReportEngine)
#include "tst_reportengine.moc"
