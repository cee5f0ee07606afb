#pragma once

// What every test of the viewer shares: the viewer of screen MQA08000 on the
// offscreen platform, against a real application server on loopback over a
// demo database that the client also reads (read-only) for its lookups:
// SQLite, or with MQA_VIEWER_DRIVER=QPSQL (QIBASE) a database of its own on
// the PostgreSQL server of MQA_TEST_PG (the Firebird server of MQA_TEST_FB).
// Only the person is scripted. Each tst_viewer_* derives its test class from
// ViewerTestCase, which starts the server, the shell's main window and the
// viewer once per executable.

#include <adoibquery.h>
#include <appserver.h>
#include <btnpesquisa.h>
#include <containers.h>
#include <fbtest.h>
#include <filtereveryproject.h>
#include <formatpanel.h>

#include "recordingproxy.h"

#include <Cli_mqa08000.h>
#include <Cli_mqa08010.h>
#include <anacritproj.h>
#include <application.h>
#include <busyanimation.h>
#include <buttons.h>
#include <cbor.h>
#include <checkresult.h>
#include <dataset.h>
#include <dbcontrols.h>
#include <dbgrid.h>
#include <dtmdbgeral.h>
#include <edits.h>
#include <errors.h>
#include <forecastband.h>
#include <form.h>
#include <formats.h>
#include <formloader.h>
#include <gridfind.h>
#include <image.h>
#include <login.h>
#include <mainwindow.h>
#include <menuitem.h>
#include <moduleruntime.h>
#include <netconnection.h>
#include <netsession.h>
#include <pagecontrol.h>
#include <resultenvelope.h>
#include <routines.h>
#include <screen.h>
#include <scriptedpersonseam.h>
#include <testmodulelog.h>
#include <variant.h>

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QScrollBar>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QtTest>

#include <cmath>
#include <functional>

using Cli_mqa08000::TfrmVisualizaProjeto;

using namespace Qt::StringLiterals;

class ViewerTestCase : public QObject
{
    Q_OBJECT

protected:
    // One row per case with a table's own field list; the keys get a value
    // where the table has them.
    static Variant tablePacket(AnCritProj::FieldList fields,
                               const QList<QList<std::pair<const char *, Variant>>> &rows)
    {
        auto packet = std::make_shared<DataPacket>();
        for (const AnCritProj::FieldDef &f : fields)
            packet->fields.append({ QString::fromLatin1(f.name), f.kind, f.size });
        const int filial = packet->indexOf(QStringLiteral("CDFILIAL"));
        const int projeto = packet->indexOf(QStringLiteral("CDPROJETO"));
        int n = 0;
        for (const auto &values : rows) {
            PacketRow row(size_t(packet->fields.size()));
            if (filial >= 0)
                row[size_t(filial)] = QStringLiteral("0001");
            if (projeto >= 0)
                row[size_t(projeto)] = QStringLiteral("P%1").arg(++n, 4, 10, QChar(u'0'));
            for (const auto &[name, value] : values)
                row[size_t(packet->indexOf(QString::fromLatin1(name)))] = value;
            packet->rows.push_back(std::move(row));
        }
        return Variant(std::shared_ptr<const DataPacket>(std::move(packet)));
    }

    static Variant projectPacket(const QList<QList<std::pair<const char *, Variant>>> &rows)
    {
        return tablePacket(AnCritProj::CamposProjeto(), rows);
    }

    static QRgb rgb(const QColor &c) { return c.rgb() | 0xff000000; }

    // The layout's pixels as the loader scales them for the running font.
    static TDesignScale design() { return designScale(QApplication::font()); }

    static QByteArray envelope(const Variant &data) { return Cbor::encode(Envelope::ok(data)); }

    static QByteArray failureEnvelope(const QString &text)
    {
        return Cbor::encode(Envelope::failure(text));
    }

    AppServer m_server;
    RecordingProxy m_proxy; // every call of the viewer goes through it
    TScriptedPersonSeam *m_seam = nullptr;
    MainWindow *m_main = nullptr; // the shell's own, so closing it is the real path
    QMdiArea *m_mdi = nullptr;
    QString m_branch;
    QString m_manager; // the logged-in operator, who manages the most projects
    QString m_managerToken;
    QString m_branchName;
    QTemporaryDir m_columnsDir;

    TfrmVisualizaProjeto *viewer() const { return Cli_mqa08000::frmVisualizaProjeto; }
    // The scripted person; a test that answers more dialogs brings its own.
    virtual TScriptedPersonSeam *makeSeam() { return new TScriptedPersonSeam; }

    static void settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    static void processDeletes()
    {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    // Focus moves as the person's Tab would move it. A modal dialog that
    // closed leaves the offscreen platform without an active window; the
    // window system would give the activation back to the main window.
    void focusTo(QWidget *w)
    {
        reactivate();
        w->setFocus(Qt::TabFocusReason);
        settle();
    }
    void reactivate()
    {
        if (!m_main->isActiveWindow()) {
            QApplication::setActiveWindow(m_main);
            settle();
        }
    }

    QString branchName(const QString &code) const
    {
        QSqlDatabase db = m_server.database(QStringLiteral("wire-viewer-read"));
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT NMFILIAL FROM FILIAL WHERE CDFILIAL = ?"));
        q.addBindValue(code);
        return q.exec() && q.next() ? q.value(0).toString() : QString();
    }

    // A filter that finds the projects of branch f: what the dialog's
    // confirmation writes, before it loads the list.
    static void setFilter(const QString &f) { testsupport::filterEveryProject(f); }

    // The first row's cell of dataCol on real pixels: only the background,
    // the ink and their blends at glyph edges; text (with its "%") against
    // the right edge as the font measures it, 3 below the top.
    void verifyCellPaint(TDBGrid *grid, int dataCol, QRgb background, QRgb ink, const QString &text)
    {
        const QRect cell = grid->cellRect(0, dataCol).translated(-grid->viewport()->pos());
        QVERIFY(!cell.isEmpty());
        const QImage image
            = grid->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QVERIFY2(image.rect().contains(cell),
                 qPrintable(QStringLiteral("grid %1x%2").arg(grid->width()).arg(grid->height())));

        // Every pixel of the cell is the background, the ink, or a blend of
        // the two at a glyph's edge; some pixels must be (nearly) the ink.
        int left = INT_MAX, top = INT_MAX, inked = 0, foreign = 0;
        const int dr = qRed(ink) - qRed(background), dg = qGreen(ink) - qGreen(background),
                  db = qBlue(ink) - qBlue(background);
        const double dd = double(dr * dr + dg * dg + db * db);
        for (int y = cell.top(); y <= cell.bottom(); ++y) {
            for (int x = cell.left(); x <= cell.right(); ++x) {
                const QRgb p = image.pixel(x, y) | 0xff000000;
                if (p == background)
                    continue;
                left = qMin(left, x);
                top = qMin(top, y);
                const int pr = qRed(p) - qRed(background), pg = qGreen(p) - qGreen(background),
                          pb = qBlue(p) - qBlue(background);
                const double t = (pr * dr + pg * dg + pb * db) / dd;
                const double er = pr - t * dr, eg = pg - t * dg, eb = pb - t * db;
                const double residual = std::sqrt(er * er + eg * eg + eb * eb);
                if (residual > 60)
                    ++foreign;
                else if (t > 0.7)
                    ++inked;
            }
        }
        QCOMPARE(image.pixel(cell.left(), cell.bottom()) | 0xff000000, background);
        QCOMPARE(image.pixel(cell.right(), cell.top()) | 0xff000000, background);
        QVERIFY2(inked > 3, "no pixel of the expected text colour");
        QCOMPARE(foreign, 0);
        // Against the right edge as the running font measures the text (and
        // 4 pixels); written 3 pixels below the top.
        const int x
            = cell.left() + cell.width() - (QFontMetrics(grid->font()).horizontalAdvance(text) + 4);
        QVERIFY2(left >= qMax(x, cell.left()) && left <= x + 2,
                 qPrintable(QStringLiteral("text starts at %1, placed at %2").arg(left).arg(x)));
        QVERIFY2(top >= cell.top() + 3, qPrintable(QStringLiteral("text top %1").arg(top)));
    }

    // The list of the logged-in operator's branch, through the header and
    // the (scripted) filter dialog, with at least two projects.
    void loadRealList()
    {
        confirmFilter(m_branch);
        QVERIFY(viewer()->cdsProjeto->Active());
        QVERIFY(viewer()->cdsProjeto->RecordCount() >= 2);
    }

    // ---- monitoring fixtures ------------------------------------------------

    // One row of the server's database, for the fixture's facts.
    QStringList sqlRow(const QString &sql, const QVariantList &binds = {}) const
    {
        QSqlQuery q(m_server.database(QStringLiteral("wire-viewer-read")));
        q.prepare(sql);
        for (const QVariant &b : binds)
            q.addBindValue(b);
        QStringList row;
        if (q.exec() && q.next())
            for (int i = 0; i < q.record().count(); ++i)
                row << q.value(i).toString();
        return row;
    }

    // A project of the branch managed by m_manager whose entries count
    // `entries` or more, with (or without) an entry that has no note yet.
    QString managedProject(int entries, bool entryWithoutNote) const
    {
        const QString notes
            = entryWithoutNote ? QStringLiteral("NOT EXISTS") : QStringLiteral("EXISTS");
        return sqlRow(QStringLiteral(
                          "SELECT P.CDPROJETO FROM PROJETO P WHERE P.CDFILIAL = ? AND "
                          "P.CDOPERESPRJ = ? AND (SELECT COUNT(*) FROM TAREFA T JOIN PLATIVTARE A "
                          "ON A.CDFILIAL = T.CDFILIAL AND A.NRTAREFA = T.NRTAREFA WHERE "
                          "T.CDPROJETO = P.CDPROJETO) >= ? AND EXISTS (SELECT 1 FROM TAREFA T "
                          "JOIN PLATIVTARE A ON A.CDFILIAL = T.CDFILIAL AND A.NRTAREFA = "
                          "T.NRTAREFA WHERE T.CDPROJETO = P.CDPROJETO AND %1 (SELECT 1 FROM "
                          "SOLUMONIPROJ S WHERE S.CDFILIAL = A.CDFILIAL AND S.NRTAREFA = "
                          "A.NRTAREFA AND S.NRPLATIVTARE = A.NRPLATIVTARE)) ORDER BY P.CDPROJETO")
                          .arg(notes),
                      { m_branch, m_manager, entries })
            .value(0);
    }

    // The stored note of an entry (UTF-8 HTML), or null when it has none.
    QByteArray storedNote(const QString &filial, const QString &tarefa, const QString &atividade)
    {
        QSqlQuery q(m_server.database(QStringLiteral("wire-viewer-read")));
        q.prepare(QStringLiteral("SELECT DSSOLUCMONIPROJ FROM SOLUMONIPROJ WHERE CDFILIAL = ? AND "
                                 "NRTAREFA = ? AND NRPLATIVTARE = ?"));
        q.addBindValue(filial);
        q.addBindValue(tarefa);
        q.addBindValue(atividade);
        return q.exec() && q.next() ? q.value(0).toByteArray() : QByteArray();
    }

    // The list loaded, the cursor on that project.
    void goToProject(const QString &code)
    {
        QVERIFY2(!code.isEmpty(), "the demo data has no project for this case");
        loadRealList();
        TfrmVisualizaProjeto *v = viewer();
        v->cdsProjeto->First();
        while (!v->cdsProjeto->Eof() && v->cdsProjetoCDPROJETO->AsString() != code)
            v->cdsProjeto->Next();
        QCOMPARE(v->cdsProjetoCDPROJETO->AsString(), code);
    }

    // The monitoring list's cursor on the first entry with (or without) a note.
    void goToEntry(bool withNote)
    {
        TfrmVisualizaProjeto *v = viewer();
        v->cdsAcompanhamento->First();
        while (!v->cdsAcompanhamento->Eof() && v->cdsSoluPlativ->IsEmpty() == withNote)
            v->cdsAcompanhamento->Next();
        QCOMPARE(v->cdsSoluPlativ->IsEmpty(), !withNote);
    }

    // The person clicks a sub-tab of the justification and the note.
    void clickSubTab(TTabSheet *page)
    {
        TPageControl *pages = viewer()->pgcJustificativa;
        pages->setCurrentIndex(pages->indexOf(page)); // as the tab bar does
        settle();
        QCOMPARE(pages->ActivePage(), page);
    }

    QString shownNote() const { return viewer()->dbrSolucao->toPlainText(); }

    // The key of the monitoring list's current entry.
    QStringList entryKey() const
    {
        const TfrmVisualizaProjeto *v = viewer();
        return { v->cdsAcompanhamentoCDFILIAL->AsString(), v->cdsAcompanhamentoNRTAREFA->AsString(),
                 v->cdsAcompanhamentoNRPLATIVTARE->AsString() };
    }
    // The plain text of an entry's stored note.
    QString storedText(const QStringList &key)
    {
        QTextDocument d;
        TDBRichEdit::fromBlob(&d, storedNote(key.at(0), key.at(1), key.at(2)));
        return d.toPlainText();
    }

    // The calls that would reload a page.
    int reloads() const
    {
        int n = 0;
        for (const char *m :
             { "GetProjeto", "GetAcompanhamento", "GetRespAtiv", "GetIndicadores", "GetSoliServ" })
            n += m_proxy.count(m);
        return n;
    }

    // Logs in as code and opens a fresh viewer for that operator.
    void actAs(const QString &code)
    {
        const TLoginResult login
            = Login(m_server.host(), m_server.port(), code, m_server.password());
        TNetSession::setLogin(login.token, login.operatorCode, login.branch);
        openFreshViewer();
    }

    // The viewer on the monitoring page of a project of m_manager, the
    // solution sub-tab clicked (which puts the focus in the note).
    void openNotesOf(const QString &project, bool withNote)
    {
        goToProject(project);
        if (QTest::currentTestFailed())
            return;
        TfrmVisualizaProjeto *v = viewer();
        v->mnuAcompanhamento->Click();
        goToEntry(withNote);
        if (QTest::currentTestFailed())
            return;
        reactivate();
        v->pgcJustificativa->setActivePage(v->tshJustificativa);
        clickSubTab(v->tshSolucao);
    }

    // The manager types over the note, the first word bold, as a bullet.
    void typeNote(const QString &text)
    {
        TfrmVisualizaProjeto *v = viewer();
        v->dbrSolucao->selectAll();
        QTest::keyClicks(v->dbrSolucao, text);
        QTextCursor c = v->dbrSolucao->textCursor();
        c.movePosition(QTextCursor::Start);
        c.movePosition(QTextCursor::EndOfWord, QTextCursor::KeepAnchor);
        v->dbrSolucao->setTextCursor(c);
        v->fpnSolucao->setBold(true);
        v->fpnSolucao->setBullets(true);
        settle();
    }

    static bool formattingKept(const QByteArray &html)
    {
        QTextDocument d;
        TDBRichEdit::fromBlob(&d, html);
        QTextCursor c(&d);
        c.movePosition(QTextCursor::NextCharacter);
        return c.charFormat().fontWeight() == QFont::Bold && c.currentList()
            && c.currentList()->format().style() == QTextListFormat::ListDisc;
    }

    void openFreshViewer()
    {
        if (viewer()) {
            viewer()->Close();
            processDeletes();
        }
        m_seam->clear();
        Cli_mqa08000::CriaVisualizaProjeto();
        QVERIFY(viewer());
        QMdiSubWindow *sub = viewer()->subWindow();
        QVERIFY(sub);
        m_mdi->setActiveSubWindow(sub);
        settle();
    }

    // The person's next filter dialog: confirmed for the projects of branch.
    void queueFilterConfirmation(const QString &branch)
    {
        m_seam->queueModal([this, branch](QWidget *form) {
            setFilter(branch);
            viewer()->CarregaProjeto();
            Cli_mqa08010::boConfirma = true;
            static_cast<TForm *>(form)->Close();
        });
    }

    // Leaves the header for the grid with the person confirming the filter
    // dialog: the confirmation writes the filter and loads the list, as the
    // dialog does.
    void confirmFilter(const QString &branch)
    {
        queueFilterConfirmation(branch);
        focusTo(viewer()->medFilial);
        focusTo(viewer()->dbgPadrao);
    }

private Q_SLOTS:
    void initTestCase()
    {
        const QString driver = qEnvironmentVariable("MQA_VIEWER_DRIVER", QStringLiteral("QSQLITE"));
        const QString server = testsupport::serverText(driver);
        MQA_SKIP_WITHOUT_SERVER(driver, server);
        const QString error = m_server.start(driver, server, 40);
        if (!error.isEmpty())
            QFAIL(qPrintable(error));
        // An active operator who manages the most projects.
        const QString operatorCode = m_server.operatorCode();
        QVERIFY(!operatorCode.isEmpty());
        const TLoginResult login
            = Login(m_server.host(), m_server.port(), operatorCode, m_server.password());
        TNetSession::setLogin(login.token, login.operatorCode, login.branch);
        m_branch = login.branch;
        m_manager = login.operatorCode;
        m_managerToken = login.token;
        m_branchName = branchName(m_branch);
        QVERIFY(!m_branchName.isEmpty());

        OpenDBGeral(m_server.clientDatabase());

        m_seam = makeSeam();
        // Closing the shell in a test must not end the test.
        QApplication::setQuitOnLastWindowClosed(false);
        m_main = new MainWindow;
        m_mdi = m_main->mdiArea();
        m_main->resize(1200, 800);
        m_main->show();
        QApplication::setActiveWindow(m_main);
        QVERIFY(QTest::qWaitForWindowActive(m_main));
        Application()->setMainForm(m_main);
        Application()->setMdiArea(m_mdi);
        QVERIFY(m_proxy.listen(m_server.host(), m_server.port()));
        TNetSession::setServer(m_server.host(), m_proxy.port());

        QVERIFY(ModuleRuntime::LoadPackage(qEnvironmentVariable("MQA_BUILD_DIR")
                                           + QStringLiteral("/modules/libPkg_mqa08000.so")));
        // Never the person's own chosen columns.
        QVERIFY(m_columnsDir.isValid());
        TfrmVisualizaProjeto::setColumnsFile(m_columnsDir.filePath(QStringLiteral("colunas.ini")));
        openFreshViewer();
    }

    void cleanupTestCase()
    {
        if (!m_main)
            return;
        Application()->FreeForms();
        processDeletes();
        ModuleRuntime::FinalizeAll();
        delete m_main;
        delete m_seam;
    }
};
