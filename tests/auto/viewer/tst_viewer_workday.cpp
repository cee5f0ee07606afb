// The project list's and the note's working aids on the offscreen platform,
// against a real application server on loopback over a demo database (SQLite,
// or with MQA_VIEWER_DRIVER=QPSQL or QIBASE a database of its own on the
// PostgreSQL or Firebird server of MQA_TEST_PG or MQA_TEST_FB): marked rows and their copy, who
// changed the note, the last confirmed filter kept across logins. Only the person is scripted.

#include "viewertestcase.h"

#include <dateeditplus.h>
#include <filtermemory.h>
#include <reportdialogs.h>
#include <reportdocument.h>
#include <selectiontext.h>
#include <servicecontract.h>
#include <sqlread.h>

#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QXmlStreamReader>

using Dialog = Cli_mqa08010::TfrmFiltroVisualizaPrj;

namespace {

// The person, with the file dialog answered by a path and the preview
// looked at by printing its pages to nextPath as a PDF.
class FileSeam : public TScriptedPersonSeam
{
public:
    // Serves both kinds of dialog: the path the file dialog answers with, and the PDF the preview
    // is printed to. It must be set before the command that opens the dialog.
    QString nextPath;
    // The base class decides the result from the queued answers; only a confirmed dialog has
    // further effects. The subject's type tells which dialog it is, and one of neither type passes
    // through unchanged.
    int runDialog(QWidget *parent, const QString &kind, QObject *subject) override
    {
        const int result = TScriptedPersonSeam::runDialog(parent, kind, subject);
        if (auto *request = qobject_cast<TReportFileRequest *>(subject); request && result == mrOk)
            request->chosenPath = nextPath;
        if (auto *job = qobject_cast<TReportJob *>(subject); job && result == mrOk) {
            QPrinter printer(QPrinter::HighResolution);
            // The job sets the printer up first; the PDF format and the path come after it, so
            // they are what holds when the pages are printed.
            job->setUpPrinter(&printer);
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(nextPath);
            job->print(&printer);
        }
        return result;
    }
};

// Returns the text of a PDF with its columns kept side by side, so that one project's figures stay
// on one line. If the tool is missing or takes over two minutes the text is empty or cut short,
// and the callers' comparisons fail.
QString pdfText(const QString &path)
{
    QProcess p;
    p.start(u"pdftotext"_s, { u"-layout"_s, path, u"-"_s });
    p.waitForFinished(120'000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Where each code stands in text as a word of its own (-1: not there).
QList<qsizetype> wordPositions(const QString &text, const QStringList &codes)
{
    QList<qsizetype> at;
    for (const QString &code : codes) {
        // The code is escaped and may touch no letter, digit or underscore on either side: P1 is
        // not found inside P10 or XP1.
        const QRegularExpression word(u"(?<![\\w])"_s + QRegularExpression::escape(code)
                                      + u"(?![\\w])"_s);
        at << text.indexOf(word);
    }
    return at;
}

// The cells of an XLSX file's first sheet: "B5" -> (type attribute, text).
QHash<QString, std::pair<QString, QString>> sheetCells(const QString &path)
{
    QProcess unzip;
    // Unpacks just the sheet's XML to standard output. If the tool is missing, too slow or fails,
    // the result is an empty table, which the caller checks for.
    unzip.start(u"unzip"_s, { u"-p"_s, path, u"xl/worksheets/sheet1.xml"_s });
    if (!unzip.waitForFinished(60'000) || unzip.exitCode() != 0)
        return {};
    QHash<QString, std::pair<QString, QString>> cells;
    QXmlStreamReader xml(unzip.readAllStandardOutput());
    QString ref, type, value;
    while (!xml.atEnd()) {
        // A cell's start notes its reference and type and empties the value, so a cell without
        // content does not take over the previous cell's. The text comes from either a v or a t
        // element, and the cell's end stores it. A B5 of type inlineStr holding X becomes "B5"
        // with (inlineStr, X).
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
    // A sheet that breaks off with an XML error counts as unreadable; half a table could still
    // satisfy some of the checks.
    return xml.hasError() ? QHash<QString, std::pair<QString, QString>>() : cells;
}

} // namespace
using namespace Qt::StringLiterals;

// Tests the working aids in the order a person meets them: marking and copying rows, the note's
// stamp, export and print of the list, and the filter remembered between logins. Each test starts
// on a fresh viewer from init(), but server and database are shared, so what one test stores the
// next can find. That is why the test that leaves a stored filter stands last. Files written go to
// m_files, and FileSeam plays the person who picks the path or looks at the preview.
class tst_ViewerWorkday : public ViewerTestCase
{
    Q_OBJECT

private:
    // Takes the exported and printed files and is removed, with all in it, when the test object is
    // destroyed.
    QTemporaryDir m_files;

    // Gives the fixture a seam that also handles files. The cast in files() relies on this: it is
    // valid only while m_seam is the object made here.
    TScriptedPersonSeam *makeSeam() override { return new FileSeam; }
    FileSeam *files() const { return static_cast<FileSeam *>(m_seam); }

    // The fixture's list of every project of the branch, three at least.
    void loadList()
    {
        loadRealList();
        QVERIFY(viewer()->cdsProjeto->RecordCount() >= 3);
    }

    // The monitoring page of a project, on an entry whose note was saved,
    // the solution sub-tab shown. The entry's key in *key.
    void openSavedNote(QStringList *key)
    {
        // Finds the manager's first note that has both a time and an author. The four values are
        // project, branch, task and activity; the caller gets the last three, so key.at(0) is the
        // branch, key.at(1) the task and key.at(2) the activity.
        const QStringList found = sqlRow(
            u"SELECT P.CDPROJETO, S.CDFILIAL, S.NRTAREFA, S.NRPLATIVTARE FROM SOLUMONIPROJ S"
            " JOIN TAREFA T ON T.CDFILIAL = S.CDFILIAL AND T.NRTAREFA = S.NRTAREFA"
            " JOIN PROJETO P ON P.CDFILIAL = T.CDFILIAL AND P.CDPROJETO = T.CDPROJETO"
            " WHERE P.CDFILIAL = ? AND P.CDOPERESPRJ = ? AND S.DTULTALT IS NOT NULL"
            " AND S.CDOPERULTALT IS NOT NULL ORDER BY P.CDPROJETO, S.NRTAREFA, S.NRPLATIVTARE"_s,
            { m_branch, m_manager });
        QVERIFY2(found.size() == 4, "the demo data has no saved note of the manager");
        loadList();
        if (QTest::currentTestFailed())
            return;
        TfrmVisualizaProjeto *v = viewer();
        // Steps to the project by hand and stops at the end of the list if it is not there. The
        // comparison after the loop turns that into a failure.
        v->cdsProjeto->First();
        while (!v->cdsProjeto->Eof() && v->cdsProjetoCDPROJETO->AsString() != found.at(0))
            v->cdsProjeto->Next();
        QCOMPARE(v->cdsProjetoCDPROJETO->AsString(), found.at(0));
        v->mnuAcompanhamento->Click();
        settle();
        v->cdsAcompanhamento->First();
        // Task and activity are compared together: both are part of a note's key, and the activity
        // number alone does not name an entry.
        while (!v->cdsAcompanhamento->Eof()
               && (v->cdsAcompanhamentoNRTAREFA->AsString() != found.at(2)
                   || v->cdsAcompanhamentoNRPLATIVTARE->AsString() != found.at(3)))
            v->cdsAcompanhamento->Next();
        QCOMPARE(v->cdsAcompanhamentoNRPLATIVTARE->AsString(), found.at(3));
        reactivate();
        v->pgcJustificativa->setCurrentIndex(v->pgcJustificativa->indexOf(v->tshSolucao));
        settle();
        *key = found.mid(1);
    }

    // A new login of code and a fresh viewer, as the next session starts:
    // the filter dialog is made anew at its next showing, from the record
    // as a module load leaves it.
    void logInAgain(const QString &code)
    {
        // The form, its global pointer and the filter record outlive a change of operator, so they
        // are cleared by hand. This has to be done before actAs(): otherwise the next session
        // would show what this process still remembers, not what the server kept.
        delete Cli_mqa08010::frmFiltroVisualizaPrj;
        processDeletes();
        QVERIFY(!Cli_mqa08010::frmFiltroVisualizaPrj);
        Cli_mqa08010::Filtro = Cli_mqa08010::TRecordFilter();
        actAs(code);
    }

    // The dialog shown once; script runs on it, then it is left unless the
    // script closed it.
    bool showDialog(const std::function<void(Dialog *)> &script)
    {
        // Queued first, because CriaFiltroVisualiza() does not return until the dialog is closed;
        // the script runs in between. A script that confirmed has already closed the dialog, so
        // only one still visible is left with sbtSair. The result is true after a confirmation and
        // false after leaving.
        m_seam->queueModal([&](QWidget *form) {
            auto *d = qobject_cast<Dialog *>(form);
            QVERIFY(d);
            script(d);
            if (d->isVisible())
                d->sbtSair->click();
        });
        return Cli_mqa08010::CriaFiltroVisualiza();
    }

    // Names all checked boxes and radio buttons, sorted, since the order of findChildren() says
    // nothing about the screen. Lists to compare with must be in alphabetical order as well.
    static QStringList checkedBoxes(Dialog *d)
    {
        QStringList checked;
        for (QAbstractButton *b : d->findChildren<QAbstractButton *>())
            if (b->isCheckable() && b->isChecked())
                checked << b->objectName();
        checked.sort();
        return checked;
    }

    // Empty both when the operator has no row and when the text kept is empty.
    QString storedFilter(const QString &code) const
    {
        return sqlRow(u"SELECT TXFILTRO FROM FILTROOPERADOR WHERE CDOPERADOR = ?"_s, { code })
            .value(0);
    }

private Q_SLOTS:
    // Qt Test calls this before every test function and again before each of its data rows.
    void init() { openFreshViewer(); }

    // Shift+Down marks rows while the cursor (and every panel behind it)
    // moves as before; the totals line counts them; Ctrl+C copies them;
    // a refresh of the list drops them.
    void markedRowsCopyAndCount()
    {
        loadList();
        TfrmVisualizaProjeto *v = viewer();
        TDBGrid *grid = v->dbgPadrao;
        focusTo(grid);
        const QString firstTotals = v->lblTotais->text();
        QVERIFY(!firstTotals.contains(u"marcad"_s));
        // Starting on row 1, the first press marks rows 1 and 2 and the second adds row 3: three
        // marked, cursor on row 3.
        QTest::keyClick(grid, Qt::Key_Down, Qt::ShiftModifier);
        QTest::keyClick(grid, Qt::Key_Down, Qt::ShiftModifier);
        QCOMPARE(v->cdsProjeto->RecNo(), 3);
        QCOMPARE(grid->markedCount(), 3);
        QCOMPARE(v->lblTotais->text(), firstTotals + u" · 3 linhas marcadas"_s);

        // Emptied first, so a copy that does nothing cannot pass on text left from before.
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier);
        const QStringList lines = QGuiApplication::clipboard()->text().split(u"\n"_s);
        QCOMPARE(lines.size(), 5); // titles, three rows, the last line's end
        QVERIFY(lines.at(0).startsWith(u"Situação\tCódigo\tProjeto\tGerente"_s));
        // The rows are already copied, so the cursor may be moved to read each project's code.
        // Section 1 is the second column, Código.
        for (int r = 0; r < 3; ++r) {
            v->cdsProjeto->setRecNo(r + 1);
            QCOMPARE(lines.at(r + 1).section(u'\t', 1, 1), v->cdsProjetoCDPROJETO->AsString());
        }
        // The situation's words, never an empty cell for an icon.
        QVERIFY(!lines.at(1).section(u'\t', 0, 0).isEmpty()
                || v->cdsProjetoIDSITPROJETO->AsString() != u"A"_s);

        // After the refresh the rows are new ones and old marks would point at the wrong projects.
        // The totals line must lose its count too and read as at the start.
        QTest::keyClick(grid, Qt::Key_F5);
        settle();
        QCOMPARE(grid->markedCount(), 0);
        QCOMPARE(v->lblTotais->text(), firstTotals);
    }

    void noteStampText_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QDateTime>("when");
        QTest::addColumn<QString>("expected");
        // The 59 seconds show that the time is cut to the minute and not rounded: 08:05:59 is
        // written 08:05.
        const QDateTime when(QDate(2026, 3, 9), QTime(8, 5, 59));
        QTest::newRow("name and time") << u"Ana Souza"_s << u"GER0001"_s << when
                                       << u"Alterada por Ana Souza em 09/03/2026 08:05"_s;
        QTest::newRow("an operator no longer known shows the code")
            << QString() << u"GER0009"_s << when << u"Alterada por GER0009 em 09/03/2026 08:05"_s;
        QTest::newRow("no time") << u"Ana Souza"_s << u"GER0001"_s << QDateTime()
                                 << u"Alterada por Ana Souza"_s;
        // A code of one blank counts as no author, so the wording drops "por" and keeps the time.
        QTest::newRow("no author")
            << QString() << u" "_s << when << u"Alterada em 09/03/2026 08:05"_s;
        QTest::newRow("never saved: nothing") << QString() << QString() << QDateTime() << QString();
    }
    // The text is made by a static function from name, code and time alone, so the wording can be
    // tested without a note on the screen.
    void noteStampText()
    {
        QFETCH(QString, name);
        QFETCH(QString, code);
        QFETCH(QDateTime, when);
        QFETCH(QString, expected);
        QCOMPARE(TfrmVisualizaProjeto::noteStampText(name, code, when), expected);
    }

    // The stamp the server keeps shows under the note; a save shows the
    // person's own; a refresh reads the server's again, now this operator.
    void noteStampFromTheServerAndAfterASave()
    {
        QStringList key;
        openSavedNote(&key);
        if (QTest::currentTestFailed())
            return;
        TfrmVisualizaProjeto *v = viewer();
        // The stamp as 'yyyy-MM-dd HH:mm:ss' text; Firebird has no TEXT type.
        const QStringList stored
            = sqlRow(u"SELECT O.NMOPERADOR, CAST(S.DTULTALT AS VARCHAR(30)) FROM SOLUMONIPROJ S"
                     " JOIN OPERADOR O ON O.CDOPERADOR = S.CDOPERULTALT"
                     " WHERE S.CDFILIAL = ? AND S.NRTAREFA = ? AND S.NRPLATIVTARE = ?"_s,
                     { key.at(0), key.at(1), key.at(2) });
        QCOMPARE(stored.size(), 2);
        // The text is cut to 19 characters, the length of yyyy-MM-dd HH:mm:ss, because some
        // databases append fractions of a second that the format would not accept.
        const QDateTime when
            = QDateTime::fromString(stored.at(1).left(19), u"yyyy-MM-dd HH:mm:ss"_s);
        QVERIFY(when.isValid());
        QVERIFY(v->lblNotaAlterada->isVisible());
        QCOMPARE(
            v->lblNotaAlterada->text(),
            u"Alterada por %1 em %2"_s.arg(stored.at(0), when.toString(u"dd/MM/yyyy HH:mm"_s)));
        QCOMPARE(v->lblNotaAlterada->accessibleName(), u"Última alteração da nota"_s);
        // Under the note, not over it.
        QVERIFY(v->lblNotaAlterada->geometry().top() >= v->dbrSolucao->geometry().bottom());

        focusTo(v->dbrSolucao);
        // The handler is called directly, and the state checked before typing. All text is
        // selected first, so what is typed replaces the note and is not added to it.
        v->sbtAlterarClick(v->sbtAlterar);
        QVERIFY(v->cdsSoluPlativ->State() == TDataSetState::dsEdit);
        v->dbrSolucao->selectAll();
        QTest::keyClicks(v->dbrSolucao, u"Revisado pelo gerente"_s);
        // One minute of slack. The stored time is read in whole seconds, so a save at 10:00:00.7
        // comes back as 10:00:00, earlier than a moment noted just before it.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-60);
        v->sbtConfirmarClick(v->sbtConfirmar);
        settle();
        QCOMPARE(v->cdsSoluPlativ->State(), TDataSetState::dsBrowse);
        // Right after the save the viewer writes "você". The operator's name appears only once the
        // stamp has been read back from the server, as checked at the end.
        QVERIFY(v->lblNotaAlterada->text().startsWith(u"Alterada por você em "_s));

        const QString myName
            = sqlRow(u"SELECT NMOPERADOR FROM OPERADOR WHERE CDOPERADOR = ?"_s, { m_manager })
                  .value(0);
        const QStringList saved
            = sqlRow(u"SELECT CDOPERULTALT, CAST(DTULTALT AS VARCHAR(30)) FROM SOLUMONIPROJ"
                     " WHERE CDFILIAL = ? AND NRTAREFA = ? AND NRPLATIVTARE = ?"_s,
                     { key.at(0), key.at(1), key.at(2) });
        QCOMPARE(saved.value(0), m_manager);
        const QDateTime savedAt
            = QDateTime::fromString(saved.value(1).left(19), u"yyyy-MM-dd HH:mm:ss"_s);
        QVERIFY(savedAt >= before);
        v->sbtVerificarClick(v->sbtVerificar);
        settle();
        // The refresh moves the cursor, so the entry is looked up again by task and activity;
        // otherwise the stamp read would be another note's.
        v->cdsAcompanhamento->First(); // the refresh's cursor
        while (!v->cdsAcompanhamento->Eof()
               && (v->cdsAcompanhamentoNRTAREFA->AsString() != key.at(1)
                   || v->cdsAcompanhamentoNRPLATIVTARE->AsString() != key.at(2)))
            v->cdsAcompanhamento->Next();
        QCOMPARE(v->cdsAcompanhamentoNRPLATIVTARE->AsString(), key.at(2));
        QCOMPARE(v->lblNotaAlterada->text(),
                 u"Alterada por %1 em %2"_s.arg(myName, savedAt.toString(u"dd/MM/yyyy HH:mm"_s)));
    }

    // An entry without a note says nothing under it.
    void noStampWithoutANote()
    {
        loadList();
        TfrmVisualizaProjeto *v = viewer();
        v->mnuAcompanhamento->Click();
        settle();
        bool found = false;
        for (v->cdsProjeto->First(); !found && !v->cdsProjeto->Eof(); v->cdsProjeto->Next()) {
            settle();
            for (v->cdsAcompanhamento->First(); !found && !v->cdsAcompanhamento->Eof();
                 v->cdsAcompanhamento->Next())
                found = v->cdsSoluPlativ->IsEmpty();
        }
        QVERIFY2(found, "the demo data has no entry without a note");
        QVERIFY(v->lblNotaAlterada->text().isEmpty());
        QVERIFY(v->lblNotaAlterada->isHidden());
    }

    // Operação → Exportar lista…: what the screen shows, as it shows it,
    // read back from the file.
    void exportListAsShown_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::newRow("spreadsheet") << u"xlsx"_s;
        QTest::newRow("CSV") << u"csv"_s;
    }
    // Both formats go through the same steps: arrange the screen, note down what it shows, export,
    // and read the file back with other tools. The expected titles, codes and figures come from
    // the grid and its dataset before the export, so the file is compared with the screen and not
    // with fixed data.
    void exportListAsShown()
    {
        QFETCH(QString, suffix);
        loadList();
        TfrmVisualizaProjeto *v = viewer();
        TDBGrid *grid = v->dbgPadrao;
        // The person's screen: the worst delay first, the real cost shown.
        grid->sortByColumn(grid->dataColOf(u"PERDTCONC"_s), false);
        // Sorting again by the same column turns the order round, which brings the largest delay
        // to the top.
        grid->sortByColumn(grid->dataColOf(u"PERDTCONC"_s), false);
        grid->showColumn(u"CUSTOREAL"_s, QString(), true);
        QStringList titles, codes;
        // The percentages, written as stored, say so in their titles.
        const QStringList percent { u"PERDTCONC"_s, u"PERCUSTO"_s, u"PERESFORCO"_s };
        for (int c = 0; c < grid->columnCount(); ++c) {
            const TColumn *column = grid->columnAt(c);
            // A column may have no field behind it, so that is tested before its name is asked
            // for. A percentage column titled "Atraso" is then expected as "Atraso %" in the file.
            const bool isPercent
                = column->Field() && percent.contains(column->Field()->FieldName());
            titles << column->Title() + (isPercent ? u" %"_s : QString());
        }
        QVERIFY(titles.contains(u"Atraso %"_s));
        // Collects the codes in the order shown. The loop ends past the last row, so the cursor is
        // put back on the first before its figures are read below.
        for (v->cdsProjeto->First(); !v->cdsProjeto->Eof(); v->cdsProjeto->Next())
            codes << v->cdsProjetoCDPROJETO->AsString();
        v->cdsProjeto->First();
        // Looked up only after the cost column has been shown, as the positions must be those of
        // the columns being exported. They serve as column numbers in the file too.
        const int delayCol = grid->dataColOf(u"PERDTCONC"_s);
        const int codeCol = grid->dataColOf(u"CDPROJETO"_s);
        const int costCol = grid->dataColOf(u"CUSTOREAL"_s);
        const int startCol = grid->dataColOf(u"DTINIPLANPRJ"_s);
        const int situationCol = grid->dataColOf(u"IDSITPROJETO"_s);
        QVERIFY(delayCol >= 0 && codeCol >= 0 && costCol >= 0 && startCol >= 0);
        const double worstDelay = v->cdsProjetoPERDTCONC->Value().toFloat();
        const double firstCost = v->cdsProjetoCUSTOREAL->Value().toFloat();
        const double firstStart
            = v->cdsProjeto->FieldByName(u"DTINIPLANPRJ"_s)->Value().toDateTime();

        const QString path = m_files.filePath(u"lista."_s + suffix);
        files()->nextPath = path;
        // The file dialog's answer is queued, and nextPath set, before the command; the dialog is
        // answered while the command runs.
        m_seam->queueDialog(mrOk);
        v->mnuExportarClick(v);
        QCOMPARE(m_seam->messageTexts().value(0),
                 u"Lista exportada para %1."_s.arg(QDir::toNativeSeparators(path)));

        const QString words = u"Situações: Em Andamento, Em Planejamento, Concluído, Suspenso,"
                              " Cancelado; Tipos: Manutenção Corretiva"_s;
        const QString sizes = u"Porte do cliente: Pequeno, Médio, Grande"_s;
        if (suffix == u"csv") {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QByteArray bytes = f.readAll();
            // The file must start with the three bytes of the UTF-8 mark, which tell a spreadsheet
            // program how to read the accents. They are cut off before the text is split into
            // lines.
            QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
            const QStringList lines = QString::fromUtf8(bytes.mid(3)).split(u"\r\n"_s);
            QVERIFY(lines.at(0).startsWith(u"Análise Crítica de Projeto"_s));
            QVERIFY2(lines.at(1).contains(words) && lines.at(1).contains(sizes)
                         && lines.at(1).contains(u"Período planejado: todos"_s),
                     qPrintable(lines.at(1)));
            QCOMPARE(lines.at(3).split(u';'), titles);
            for (int r = 0; r < codes.size(); ++r)
                QCOMPARE(lines.at(4 + r).split(u';').value(codeCol), codes.at(r));
            QCOMPARE(lines.at(4).split(u';').value(delayCol).replace(u',', u'.').toDouble(),
                     worstDelay);
            return;
        }
        const auto cells = sheetCells(path);
        QVERIFY(!cells.isEmpty());
        // Turns a column counted from 0 and a row counted from 1 into a cell's name: (2, 5) is C5.
        // Rows here are one more than the CSV's line numbers, so titles are in row 4 and projects
        // from row 5. A single letter reaches as far as column Z.
        auto at = [&](int col, int row) {
            return cells.value(QChar(u'A' + col) + QString::number(row));
        };
        QVERIFY(at(0, 1).second.startsWith(u"Análise Crítica de Projeto"_s));
        QVERIFY2(at(0, 2).second.contains(words) && at(0, 2).second.contains(sizes),
                 qPrintable(at(0, 2).second));
        for (int c = 0; c < titles.size(); ++c)
            QCOMPARE(at(c, 4).second, titles.at(c));
        for (int r = 0; r < codes.size(); ++r)
            QCOMPARE(at(codeCol, 5 + r).second, codes.at(r));
        // Figures and dates are the sheet's own numbers, texts are texts.
        QCOMPARE(at(delayCol, 5).first, QString());
        // The type alone is not enough: a missing cell also comes back with an empty one. The
        // value has to be there and equal the stored figure.
        QCOMPARE(at(delayCol, 5).second.toDouble(), worstDelay);
        QCOMPARE(at(costCol, 5).second.toDouble(), firstCost);
        QCOMPARE(at(startCol, 5).first, QString());
        QCOMPARE(at(startCol, 5).second.toDouble(), firstStart);
        QVERIFY(!at(codeCol, 5).first.isEmpty());
        // The situation is an icon on the screen and a code in the data; the file has to give it
        // in words.
        const QString situation = at(situationCol, 5).second;
        QVERIFY2(QStringList({ u"Em Andamento"_s, u"Em Planejamento"_s, u"Concluído"_s,
                               u"Suspenso"_s, u"Cancelado"_s })
                     .contains(situation),
                 qPrintable(situation));
        // Nothing may follow the last project. With three projects the rows are 5, 6 and 7, and A8
        // must not exist.
        QVERIFY(!cells.contains(QChar(u'A') + QString::number(5 + codes.size())));
    }

    // Nothing listed: nothing to write, and the person is told so.
    void exportWithoutAList()
    {
        viewer()->mnuExportarClick(viewer());
        QCOMPARE(m_seam->messageTexts(),
                 QStringList { u"Não há projetos listados para exportar."_s });
        // The check for an empty list has to come before the file dialog, so the person does not
        // choose a path for nothing.
        QVERIFY(m_seam->dialogs().isEmpty());
    }

    // Operação → Imprimir a lista…: the preview's pages are the list as
    // shown, in the screen's sort, its columns and figures, and the confirmed
    // filter in words (the period and clients too, which
    // the report's own parameters do not carry); a new sort prints anew.
    void printListAsShown()
    {
        namespace F = Cli_mqa08010;
        QStringList clients;
        for (QSqlQuery q = testsupport::query(
                 m_server.database(u"wire-viewer-read"_s),
                 u"SELECT DISTINCT CDCLIENTE FROM PROJETO WHERE CDFILIAL = ? ORDER BY 1"_s,
                 { m_branch });
             q.next();)
            clients << q.value(0).toString();
        // The filter shall name several clients, so the branch needs at least two.
        QVERIFY(clients.size() >= 2);
        // Plays the filter dialog: writes the filter, loads the list, marks it confirmed and
        // closes. It only runs later, when the focus goes from the branch box to the list.
        // setFilter() comes first, so the period and the clients set after it are not overwritten.
        m_seam->queueModal([&](QWidget *form) {
            setFilter(m_branch);
            F::dtInicial = DateToOle(QDate(2000, 1, 1));
            F::dtFinal = DateToOle(QDate(2099, 12, 31));
            F::stTData.clear();
            F::stTCdCliente.clear();
            F::stCdCliente = SelectionText::compose(clients);
            viewer()->CarregaProjeto();
            F::boConfirma = true;
            static_cast<TForm *>(form)->Close();
        });
        focusTo(viewer()->medFilial);
        focusTo(viewer()->dbgPadrao);
        TfrmVisualizaProjeto *v = viewer();
        QVERIFY(v->cdsProjeto->Active() && v->cdsProjeto->RecordCount() >= 3);
        TDBGrid *grid = v->dbgPadrao;
        grid->sortByColumn(grid->dataColOf(u"PERDTCONC"_s), false);
        grid->sortByColumn(grid->dataColOf(u"PERDTCONC"_s), false);
        grid->showColumn(u"CUSTOREAL"_s, QString(), true);

        // Leaves the cursor on the first row, on which the lines after each use depend when they
        // read the first project.
        auto shownCodes = [v] {
            QStringList codes;
            for (v->cdsProjeto->First(); !v->cdsProjeto->Eof(); v->cdsProjeto->Next())
                codes << v->cdsProjetoCDPROJETO->AsString();
            v->cdsProjeto->First();
            return codes;
        };
        // Prints through the menu item and returns the text of the PDF. Path and answer are set
        // anew each time, so each printout has a file of its own.
        auto print = [this, v](const QString &name) {
            files()->nextPath = m_files.filePath(name);
            m_seam->queueDialog(mrOk);
            v->mnuImprimirLista->Click();
            return pdfText(files()->nextPath);
        };
        // A code that was not found has position -1 and fails at once. 5, 40, 90 is in order; 5,
        // 40, 12 is not.
        auto inOrder = [](const QList<qsizetype> &at) {
            for (qsizetype i = 0; i < at.size(); ++i)
                if (at.at(i) < 0 || (i > 0 && at.at(i) < at.at(i - 1)))
                    return false;
            return true;
        };

        const QStringList byDelay = shownCodes();
        const QString first = v->cdsProjetoCDPROJETO->AsString();
        // The stored figures, as the export writes them (the screen's
        // "30" over the budget in red would read as 30 % on paper).
        const QList<double> figures { v->cdsProjetoPERDTCONC->AsFloat(),
                                      v->cdsProjetoCUSTOREAL->AsFloat() };
        const QString text = print(u"atraso.pdf"_s);
        QCOMPARE(m_seam->dialogs(), QStringList { u"reportPreview"_s });
        QVERIFY2(m_seam->messageTexts().isEmpty(), qPrintable(m_seam->messageTexts().join(u'\n')));
        QVERIFY2(text.contains(u"Análise Crítica de Projeto - lista de projetos"_s),
                 qPrintable(text.left(600)));
        // Line breaks and runs of blanks become single blanks, so a filter text or title is found
        // even where the page layout widens its gaps or breaks the line.
        const QString flat = text.simplified();
        for (const QString &words :
             { u"Período planejado: 01/01/2000 a 31/12/2099"_s, u"Clientes: "_s + clients.first(),
               u"Porte do cliente: Pequeno, Médio, Grande"_s,
               u"Situações: Em Andamento, Em Planejamento, Concluído"_s })
            QVERIFY2(flat.contains(words), qPrintable(words + u" in: "_s + flat.left(800)));
        QVERIFY2(inOrder(wordPositions(text, byDelay)), qPrintable(byDelay.join(u' ')));
        for (int c = 0; c < grid->columnCount(); ++c)
            QVERIFY2(flat.contains(grid->columnAt(c)->Title().simplified()),
                     qPrintable(grid->columnAt(c)->Title()));
        // Picks the printed line of the first project, so the figures are looked for in its own
        // row and not anywhere on the pages. If no line has the code the result is empty and no
        // figure is found.
        const QString firstLine
            = text.split(u'\n')
                  .filter(QRegularExpression(u"(?<![\\w])"_s + QRegularExpression::escape(first)
                                             + u"(?![\\w])"_s))
                  .value(0);
        QList<double> printed;
        // Finds amounts with two decimals, points between thousands and a decimal comma. 1.234,56
        // loses its point and gets a decimal point for the comma: 1234.56.
        static const QRegularExpression number(u"-?\\d{1,3}(\\.\\d{3})*,\\d\\d(?![\\d,])"_s);
        for (auto m = number.globalMatch(firstLine); m.hasNext();)
            printed << m.next().captured().remove(u'.').replace(u',', u'.').toDouble();
        // Paper shows two decimals while the stored figure may have more, so less than half a unit
        // of the last one is accepted: 12.344 matches a printed 12,34.
        for (const double figure : figures)
            QVERIFY2(std::any_of(printed.cbegin(), printed.cend(),
                                 [figure](double p) { return std::abs(p - figure) < 0.005; }),
                     qPrintable(QString::number(figure) + u" in: "_s + firstLine));

        // The person sorts by name and prints again: the new order.
        grid->sortByColumn(grid->dataColOf(u"NMPROJETO"_s), false);
        const QStringList byName = shownCodes();
        // If both sorts gave the same order, the second printout would prove nothing about
        // following the screen.
        QVERIFY(byName != byDelay);
        m_seam->clear();
        QVERIFY(inOrder(wordPositions(print(u"nome.pdf"_s), byName)));
    }

    // Nothing listed: nothing printed, and the person is told so; the
    // command is reached by its keys, heard by its name, and its keys are
    // no other command's.
    void printWithoutAList()
    {
        TfrmVisualizaProjeto *v = viewer();
        const QKeySequence keys(u"Ctrl+Shift+P"_s);
        QCOMPARE(v->mnuImprimirLista->shortcut(), keys);
        // Qt treats a shortcut held by two enabled actions as ambiguous and triggers neither, so
        // no other menu item of the form may have these keys.
        for (const TMenuItem *item : v->findChildren<TMenuItem *>())
            QVERIFY2(item == v->mnuImprimirLista || item->shortcut() != keys,
                     qPrintable(item->objectName()));
        // Looks for the menu that contains the item, because a screen reader reaches it as a child
        // of that menu. The item's place among the actions is also its number among the accessible
        // children.
        QMenu *menu = nullptr;
        for (QMenu *m : v->findChildren<QMenu *>())
            if (m->actions().contains(v->mnuImprimirLista))
                menu = m;
        QVERIFY(menu);
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(menu);
        QVERIFY(a);
        QAccessibleInterface *item = a->child(int(menu->actions().indexOf(v->mnuImprimirLista)));
        QVERIFY(item);
        QCOMPARE(item->text(QAccessible::Name), u"Imprimir a lista…"_s);

        v->mnuImprimirLista->trigger();
        QCOMPARE(m_seam->messageTexts(),
                 QStringList { u"Não há projetos listados para imprimir."_s });
        QVERIFY(m_seam->dialogs().isEmpty());
    }

    void filterMemoryText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("readable");
        QTest::newRow("nothing kept") << QString() << false;
        QTest::newRow("not JSON") << u"Todas=1"_s << false;
        QTest::newRow("another version") << u"{\"versao\":2}"_s << false;
        // Changes one value in an otherwise valid text, so only that value can be the reason for
        // refusing it. If the searched piece were not there the text would stay valid, and this
        // row would fail instead of passing by accident.
        QTest::newRow("a flag of the wrong kind")
            << FilterMemory::toText({}).replace(u"\"todas\":false"_s, u"\"todas\":1"_s) << false;
        QTest::newRow("a negative date")
            << FilterMemory::toText({}).replace(u"\"inicio\":0"_s, u"\"inicio\":-3"_s) << false;
        QTest::newRow("one written by this version") << FilterMemory::toText({}) << true;
    }
    void filterMemoryText()
    {
        QFETCH(QString, text);
        QFETCH(bool, readable);
        // fromText() gives no value for a text it cannot accept, instead of a half-filled filter.
        QCOMPARE(FilterMemory::fromText(text).has_value(), readable);
    }

    // Writes a filter as text and reads it back. Some flags are set and one left alone, so a
    // mixed-up pair would show. The client list and the group contain single and double quotes,
    // which must survive the JSON quoting.
    void filterMemoryRoundTrip()
    {
        FilterMemory::TRemembered r;
        r.filter.boTodas = true;
        r.filter.boHomologacao = true;
        r.filter.boGrande = true;
        r.filter.dtIniPlan = 46023;
        r.filter.dtFinPlan = 46113.0;
        r.filter.stCliente = u"'C1','O''Brien'"_s;
        r.gerente = u"'GER0001'"_s;
        r.filial = u"0002"_s;
        r.grupo = u"ERP \"novo\""_s;
        const auto back = FilterMemory::fromText(FilterMemory::toText(r));
        // The result may hold no value; this has to be known before the lines below look into it.
        QVERIFY(back);
        QCOMPARE(back->filter.boTodas, true);
        QCOMPARE(back->filter.boAndamento, false);
        QCOMPARE(back->filter.boHomologacao, true);
        QCOMPARE(back->filter.boGrande, true);
        QCOMPARE(back->filter.dtIniPlan, 46023.0);
        QCOMPARE(back->filter.dtFinPlan, 46113.0);
        QCOMPARE(back->filter.stCliente, r.filter.stCliente);
        QCOMPARE(back->gerente, r.gerente);
        QCOMPARE(back->filial, r.filial);
        QCOMPARE(back->grupo, r.grupo);
    }

    // The server keeps only texts it can bound, and only the caller's own.
    void serverRefusesAnOversizedFilter()
    {
        TNetConnection *net = viewer()->netAnCritProj;
        // One character above the limit is the shortest text that must be refused.
        const Variant big = VarToOle(net->AppServer().call(
            u"SetUltimoFiltro"_s,
            { Variant(QString(AnCritProj::UltimoFiltroMaxChars + 1, u'x')) }));
        QString error;
        // The server's refusal arrives as an ordinary reply and becomes an exception only in
        // CheckResultServ(). If nothing is thrown the error text stays empty and the next check
        // fails.
        try {
            CheckResultServ(big, true, 0);
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
        }
        QVERIFY2(error.contains(u"grande demais"_s), qPrintable(error));
        // Holds only as long as no earlier test has stored a filter for the manager.
        QVERIFY(storedFilter(m_manager).isEmpty());
    }

    // Must run last: it leaves a remembered filter on the server. A filter
    // confirmed in one session is the dialog's state at its first showing in
    // the next, with the header's branch and group; "Restaurar padrão" gives
    // the defaults back; another operator never gets it.
    void filterRememberedAcrossLogins()
    {
        const QString group
            = sqlRow(u"SELECT CDGRUPOPROJ FROM GRUPOPROJETO ORDER BY CDGRUPOPROJ"_s).value(0);
        QVERIFY(!group.isEmpty());
        TfrmVisualizaProjeto *v = viewer();
        // Set before the dialog is confirmed, since the header's group is kept together with the
        // filter.
        v->medGrupProj->setText(group);
        const double start = DateToOle(QDate(2026, 1, 5)), end = DateToOle(QDate(2026, 6, 30));
        QVERIFY(showDialog([&](Dialog *d) {
            // Clicked, not merely set, so that whatever hangs on the click runs too. ckbAndamento
            // and ckbPendente are checked by default and not touched here, yet they are missing
            // from the confirmed list.
            d->ckbTodas->click();
            d->ckbEvolutiva->setChecked(false);
            d->ckbCorretiva->setChecked(true);
            d->ckbEspecificacao->setChecked(true);
            d->chbPequeno->setChecked(false);
            d->chbMedio->setChecked(true);
            d->chbGrande->setChecked(true);
            d->depIniPlan->setDate(start);
            d->depFinPlan->setDate(end);
            d->sbtConfirma->click();
        }));
        const QString stored = storedFilter(m_manager);
        QVERIFY(stored.contains(u"\"grupo\":\"%1\""_s.arg(group)));

        // Both lists are in alphabetical order, as checkedBoxes() returns its names. The two radio
        // buttons are in each because the script leaves them as they are.
        const QStringList confirmed
            = { u"chbGrande"_s, u"chbMedio"_s,     u"ckbCorretiva"_s, u"ckbEspecificacao"_s,
                u"ckbTodas"_s,  u"rbtClienteTd"_s, u"rbtTdGerente"_s };
        const QStringList defaults = { u"chbPequeno"_s,  u"ckbAndamento"_s, u"ckbEvolutiva"_s,
                                       u"ckbPendente"_s, u"rbtClienteTd"_s, u"rbtTdGerente"_s };
        logInAgain(m_manager);
        if (QTest::currentTestFailed())
            return;
        // Branch and group must be in the header right after the login, before the filter dialog
        // has been shown.
        QCOMPARE(viewer()->medGrupProj->text(), group);
        QVERIFY(!viewer()->edtGrupProj->text().isEmpty());
        QCOMPARE(viewer()->medFilial->text(), m_branch);
        QStringList shown, restored;
        // The starting values differ from the expected ones, start and 0.0, so a script that never
        // ran cannot pass.
        double shownStart = 0, restoredStart = -1;
        // The state is read before btfPadrao is clicked and again after it. The script then ends
        // without confirming, so the dialog is left and the result is false.
        QVERIFY(!showDialog([&](Dialog *d) {
            shown = checkedBoxes(d);
            shownStart = d->depIniPlan->Date();
            QCOMPARE(d->btfPadrao->accessibleName(), u"Restaurar padrão"_s);
            QVERIFY(d->btfPadrao->isVisible());
            // The button must not cover the exit button or the screen code beside it.
            QVERIFY(!d->btfPadrao->geometry().intersects(d->sbtSair->geometry()));
            QVERIFY(!d->btfPadrao->geometry().intersects(d->lblCodTela->geometry()));
            d->btfPadrao->click();
            restored = checkedBoxes(d);
            restoredStart = d->depIniPlan->Date();
        }));
        QCOMPARE(shown, confirmed);
        QCOMPARE(shownStart, start);
        QCOMPARE(restored, defaults);
        QCOMPARE(restoredStart, 0.0);
        QCOMPARE(storedFilter(m_manager), stored); // left without confirming: kept

        const QString other = sqlRow(u"SELECT CDOPERADOR FROM OPERADOR WHERE IDOPERATIVO = 'A'"
                                     " AND CDOPERADOR <> ? ORDER BY CDOPERADOR"_s,
                                     { m_manager })
                                  .value(0);
        QVERIFY(!other.isEmpty());
        logInAgain(other);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(viewer()->medGrupProj->text().isEmpty());
        // The variable still holds the manager's boxes, so the comparison with the defaults also
        // shows that the dialog was really opened for this operator.
        QVERIFY(!showDialog([&](Dialog *d) { shown = checkedBoxes(d); }));
        QCOMPARE(shown, defaults);
        // Neither the login nor a dialog that was only left may store a filter for this operator.
        QVERIFY(storedFilter(other).isEmpty());
        // Returns to the manager, the operator the fixture's data is chosen for.
        logInAgain(m_manager);
    }
};

QTEST_MAIN(tst_ViewerWorkday)
#include "tst_viewer_workday.moc"
