// The viewer of screen MQA08000 on the offscreen platform, against a real
// application server on loopback over a demo database that the client also
// reads (read-only) for its lookups: SQLite, or with MQA_VIEWER_DRIVER=QPSQL a
// database of its own on the PostgreSQL server of MQA_TEST_PG. Only the
// person is scripted.

#include <adoibquery.h>
#include <appserver.h>
#include <btnpesquisa.h>
#include <containers.h>
#include <filtereveryproject.h>
#include <formatpanel.h>
#include <pgtest.h>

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
#include <form.h>
#include <formats.h>
#include <formloader.h>
#include <gridfind.h>
#include <hostsession.h>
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

namespace {

// One row per case with a table's own field list; the keys get a value
// where the table has them.
Variant tablePacket(AnCritProj::FieldList fields,
                    const QList<QList<std::pair<const char *, Variant>>> &rows)
{
    // The packet stays mutable while fields and rows go in and is handed over as a shared pointer
    // to const at the end, so what a case passes to SetData or to a canned reply is finished
    // before anyone else sees it.
    auto packet = std::make_shared<DataPacket>();
    // The fields keep the order of the list passed in, and each row below is addressed by the
    // position indexOf finds, so columns and values agree even if a field list is reordered.
    for (const AnCritProj::FieldDef &f : fields)
        packet->fields.append({ QString::fromLatin1(f.name), f.kind, f.size });
    // Both key positions are looked up once and may be negative, since some of the field lists
    // lack these columns. That is why the row loop tests them before writing a default key.
    const int filial = packet->indexOf(QStringLiteral("CDFILIAL"));
    const int projeto = packet->indexOf(QStringLiteral("CDPROJETO"));
    // Counts the project keys handed out. It advances only for tables that have CDPROJETO, and it
    // restarts with each packet, so two packets built separately contain the same codes.
    int n = 0;
    for (const auto &values : rows) {
        // A row is made as wide as the field list. Fields a case does not mention keep a default
        // Variant, the same value the cases pass explicitly as their null.
        PacketRow row(size_t(packet->fields.size()));
        if (filial >= 0)
            row[size_t(filial)] = QStringLiteral("0001");
        // Four digits padded with zeros give P0001 for the first row and P0002 for the second, so
        // rows in one packet differ by key even when the case names no values at all.
        if (projeto >= 0)
            row[size_t(projeto)] = QStringLiteral("P%1").arg(++n, 4, 10, QChar(u'0'));
        // The case's own values are written after the default keys and so win over them;
        // costFigures relies on this to put a real branch and project in the row. Every name must
        // be in the field list, because its index is used directly as the position.
        for (const auto &[name, value] : values)
            row[size_t(packet->indexOf(QString::fromLatin1(name)))] = value;
        packet->rows.push_back(std::move(row));
    }
    return Variant(std::shared_ptr<const DataPacket>(std::move(packet)));
}

Variant projectPacket(const QList<QList<std::pair<const char *, Variant>>> &rows)
{
    // An argument of one empty row gives an open table with a single record that has just its
    // keys, while an empty argument gives an open table without records. stateChangeRules depends
    // on that difference to tell open from open with rows.
    return tablePacket(AnCritProj::CamposProjeto(), rows);
}

QRgb rgb(const QColor &c)
{
    // The alpha byte is forced to opaque here and on the pixels read back from images, so that a
    // comparison of two QRgb values depends on red, green and blue alone.
    return c.rgb() | 0xff000000;
}

// The layout's pixels as the loader scales them for the running font.
TDesignScale design()
{
    // The scale is worked out from the application font at the moment of the call. Expected sizes
    // are therefore right only while the viewer on screen was loaded under that same font, which
    // is why textFitsItsCell reopens the viewer after changing it.
    return designScale(QApplication::font());
}

QByteArray envelope(const Variant &data)
{
    // Gives the bytes of a successful reply, ready for the proxy's canned table. Data goes inside
    // the envelope; respAtivTextReply encodes a bare Variant instead, because there the reply
    // itself has to be a text.
    return Cbor::encode(Envelope::ok(data));
}

QByteArray failureEnvelope(const QString &text)
{
    // The counterpart of envelope for a refused call. The text is what the tests expect to find,
    // word for word, among the scripted person's messages when the failure is shown.
    return Cbor::encode(Envelope::failure(text));
}

} // namespace

using namespace Qt::StringLiterals;

// The test functions share one server, one proxy, one shell and, unless a test reopens it, one
// viewer, and they run in the order they are declared. State left behind matters: filterRefused,
// for example, expects that no list is open when it starts. A test that changes the branch, the
// sort order, the modules directory, the font or the session puts it back before it ends.
class tst_Viewer : public QObject
{
    Q_OBJECT

private:
    // Runs for the whole class. Tests also read its database directly through one named
    // connection, which lets them compare what the viewer shows with what is really stored,
    // without a call through the proxy.
    AppServer m_server;
    // A canned reply serves one call and is then gone, so the next call reaches the server again.
    // clear() resets the counts but leaves canned replies in place: indicatorsFailures inserts its
    // reply first, clears second and still receives it. While down is set, calls through the proxy
    // fail.
    RecordingProxy m_proxy; // every call of the viewer goes through it
    // Records the messages and modal forms the viewer opens and answers them from a queue. An
    // answer has to be queued before the action that opens the dialog, because the dialog runs
    // inside that action. Created in initTestCase and deleted last in cleanupTestCase.
    TScriptedPersonSeam *m_seam = nullptr;
    MainWindow *m_main = nullptr; // the shell's own, so closing it is the real path
    // Belongs to m_main and is only borrowed here, so it is not deleted separately and must not be
    // used once the shell is gone.
    QMdiArea *m_mdi = nullptr;
    // The branch the login returned for the manager. Most tests filter by it and expect it in
    // medFilial, so a test that types another branch restores this one at its end.
    QString m_branch;
    QString m_manager; // the logged-in operator, who manages the most projects
    QString m_managerToken;
    QString m_branchName;
    // Holds the file of chosen columns for this run. The directory disappears with the test
    // object, so one run's choices cannot show up in the next.
    QTemporaryDir m_columnsDir;

    // Reads the module's global each time. It is null after the form has closed and been deleted,
    // and it points to another object after openFreshViewer, so a local copy taken before a
    // reopening must be fetched again.
    TfrmVisualizaProjeto *viewer() const { return Cli_mqa08000::frmVisualizaProjeto; }

    static void settle()
    {
        // Several passes are made because handling one event may post another, for instance a
        // focus change that leads to a repaint. Deferred deletes are not delivered by
        // processEvents called like this; processDeletes is there for them.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    static void processDeletes()
    {
        // A form closed with deleteLater stays alive until its DeferredDelete event is sent, and
        // outside a running event loop that has to be done by hand. The rounds repeat because
        // destroying one object can queue events or deletes for others.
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
        // The activation has to come first: a widget in an inactive window is merely remembered as
        // the focus widget and receives no focus event, so the viewer's enter and leave handlers
        // would not run.
        reactivate();
        w->setFocus(Qt::TabFocusReason);
        settle();
    }
    void reactivate()
    {
        // The activation is requested only when it is missing, so a test that calls this with the
        // main window already active does not add window events of its own.
        if (!m_main->isActiveWindow()) {
            QApplication::setActiveWindow(m_main);
            settle();
        }
    }

    QString branchName(const QString &code) const
    {
        // The same connection name is passed by every direct query of this class, so they share
        // the read connection that the server object hands out.
        QSqlDatabase db = m_server.database(QStringLiteral("wire-viewer-read"));
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT NMFILIAL FROM FILIAL WHERE CDFILIAL = ?"));
        q.addBindValue(code);
        // An unknown code and a failed query both give an empty string. initTestCase rules out the
        // second for the login's branch by requiring a name, and branchCheck expects the empty
        // name for a code that is not registered.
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
        // cellRect answers in the grid's coordinates, while the image below is a grab of the
        // viewport alone. Subtracting the viewport's position removes the offset of headers and
        // frame, so the rectangle indexes the image directly.
        const QRect cell = grid->cellRect(0, dataCol).translated(-grid->viewport()->pos());
        QVERIFY(!cell.isEmpty());
        // RGB32 gives one plain colour per pixel whatever format the grab had, so the arithmetic
        // below can read the channels without a colour table or transparency.
        const QImage image
            = grid->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // The whole cell must be inside the grab, because image.pixel is read up to its last row
        // and column. A cell that is partly scrolled away fails here with the grid's size in the
        // message, which is why callers scroll to the column first.
        QVERIFY2(image.rect().contains(cell),
                 qPrintable(QStringLiteral("grid %1x%2").arg(grid->width()).arg(grid->height())));

        // Every pixel of the cell is the background, the ink, or a blend of
        // the two at a glyph's edge; some pixels must be (nearly) the ink.
        int left = INT_MAX, top = INT_MAX, inked = 0, foreign = 0;
        // The vector from background to ink in RGB space. A pixel on an antialiased edge lies on
        // the line between the two colours, so each pixel can be judged by how far along that line
        // it is and how far away from it.
        const int dr = qRed(ink) - qRed(background), dg = qGreen(ink) - qGreen(background),
                  db = qBlue(ink) - qBlue(background);
        // The squared length of that vector, the divisor for the projection. It is zero if ink and
        // background are equal, so a case must expect two different colours.
        const double dd = double(dr * dr + dg * dg + db * db);
        for (int y = cell.top(); y <= cell.bottom(); ++y) {
            for (int x = cell.left(); x <= cell.right(); ++x) {
                const QRgb p = image.pixel(x, y) | 0xff000000;
                // Background pixels say nothing about the text and are passed over, so that left
                // and top below describe painted pixels, blended edges included.
                if (p == background)
                    continue;
                left = qMin(left, x);
                top = qMin(top, y);
                const int pr = qRed(p) - qRed(background), pg = qGreen(p) - qGreen(background),
                          pb = qBlue(p) - qBlue(background);
                // The share of ink in the pixel. For black on white the vector is -255 in each
                // channel and dd is 195075; a grey of 128 gives 3 × 127 × 255 / 195075, about 0.5,
                // which counts as an edge and as neither ink nor foreign.
                const double t = (pr * dr + pg * dg + pb * db) / dd;
                const double er = pr - t * dr, eg = pg - t * dg, eb = pb - t * db;
                // The distance from the line between the colours. With red on white, a pure blue
                // pixel projects to 0.5 but lies about 312 away, so it is foreign; an even blend
                // of red and white has a distance close to zero.
                const double residual = std::sqrt(er * er + eg * eg + eb * eb);
                // The margin of 60 lets rounding and small colour shifts at glyph edges pass.
                // Pixels beyond it must not occur at all, so text drawn in a wrong colour is
                // caught even if it is placed correctly.
                if (residual > 60)
                    ++foreign;
                else if (t > 0.7)
                    ++inked;
            }
        }
        // Two opposite corners that the text does not reach are expected to be plain background.
        // They show that the fill covers the cell up to its edges and that the right background
        // was chosen for a selected or unselected cell.
        QCOMPARE(image.pixel(cell.left(), cell.bottom()) | 0xff000000, background);
        QCOMPARE(image.pixel(cell.right(), cell.top()) | 0xff000000, background);
        // A few pixels of nearly full ink are required. Without this check an empty cell would
        // pass the colour test, since it has no foreign pixel either.
        QVERIFY2(inked > 3, "no pixel of the expected text colour");
        QCOMPARE(foreign, 0);
        // Against the right edge as the running font measures the text (and
        // 4 pixels); written 3 pixels below the top.
        const int x
            = cell.left() + cell.width() - (QFontMetrics(grid->font()).horizontalAdvance(text) + 4);
        // Two pixels of tolerance allow for the space a font leaves before its first glyph. For a
        // cell starting at 100 that is 60 wide and a text measuring 30, x is 126 and the first
        // painted pixel may be at 126, 127 or 128. The lower bound is held at the cell's edge.
        QVERIFY2(left >= qMax(x, cell.left()) && left <= x + 2,
                 qPrintable(QStringLiteral("text starts at %1, placed at %2").arg(left).arg(x)));
        // Only a lower limit, because the height of the first painted pixel depends on the glyphs:
        // digits usually start some pixels below the top of the text line.
        QVERIFY2(top >= cell.top() + 3, qPrintable(QStringLiteral("text top %1").arg(top)));
    }

    // The list of the logged-in operator's branch, through the header and
    // the (scripted) filter dialog, with at least two projects.
    void loadRealList()
    {
        // Goes through the header like a person, so besides the rows this also brings the enabled
        // tabs and toolbar that follow a confirmation. Setting the filter and pressing refresh, as
        // the test refresh does, skips the dialog.
        confirmFilter(m_branch);
        QVERIFY(viewer()->cdsProjeto->Active());
        // Two rows are the least that tests moving to record 2 or calling Next can work with. A
        // failure here returns from this helper only; a caller that goes on to use rows must ask
        // currentTestFailed itself.
        QVERIFY(viewer()->cdsProjeto->RecordCount() >= 2);
    }

    // ---- monitoring fixtures ------------------------------------------------

    // One row of the server's database, for the fixture's facts.
    QStringList sqlRow(const QString &sql, const QVariantList &binds = {}) const
    {
        // Reads just the first row of the result, each column as text. No row or a failed query
        // gives an empty list, and callers take value(0) from it, which is then an empty string
        // and not an out-of-range access.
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
        // The word is placed before the inner SELECT on the note table, so the same query can
        // demand an entry that has a note or one that has none. It is fixed text from this
        // function; the values go in as binds.
        const QString notes
            = entryWithoutNote ? QStringLiteral("NOT EXISTS") : QStringLiteral("EXISTS");
        // The binds follow the question marks: branch, manager, least number of entries. The order
        // by code makes the choice the same in each run on the same data. If no project qualifies
        // the result is empty, and goToProject then fails with a message about the demo data.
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
        // Reads the row behind the viewer's back, so a test can prove that a save reached the
        // database and that a dropped edit did not. The three values are the entry's key in the
        // order entryKey returns them.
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
        // An empty code comes from a query that found nothing, and walking the list for it would
        // end in a comparison that is hard to read. The check also protects the other fixtures
        // built on this one, which stop when currentTestFailed is set.
        QVERIFY2(!code.isEmpty(), "the demo data has no project for this case");
        loadRealList();
        TfrmVisualizaProjeto *v = viewer();
        // The walk goes through the dataset's cursor as the screen does, so the handlers of a
        // cursor move run on the way. Eof ends it when the code is not in the list, and the
        // comparison after the loop reports that.
        v->cdsProjeto->First();
        while (!v->cdsProjeto->Eof() && v->cdsProjetoCDPROJETO->AsString() != code)
            v->cdsProjeto->Next();
        QCOMPARE(v->cdsProjetoCDPROJETO->AsString(), code);
    }

    // The monitoring list's cursor on the first entry with (or without) a note.
    void goToEntry(bool withNote)
    {
        TfrmVisualizaProjeto *v = viewer();
        // Each move makes the viewer load the texts of the entry reached, so cdsSoluPlativ speaks
        // of the current entry when it is tested. With withNote true the walk continues while that
        // table is empty, with false while it has a row.
        v->cdsAcompanhamento->First();
        while (!v->cdsAcompanhamento->Eof() && v->cdsSoluPlativ->IsEmpty() == withNote)
            v->cdsAcompanhamento->Next();
        // When no entry qualifies the walk ends with the cursor on the last entry, and this
        // comparison fails. Callers check currentTestFailed before they touch the note.
        QCOMPARE(v->cdsSoluPlativ->IsEmpty(), !withNote);
    }

    // The person clicks a sub-tab of the justification and the note.
    void clickSubTab(TTabSheet *page)
    {
        TPageControl *pages = viewer()->pgcJustificativa;
        // Changing the tab index runs the page change handler. setActivePage alone is not enough
        // for that, which is why subTabDropsTheEdit calls pgcJustificativaChange itself after it.
        pages->setCurrentIndex(pages->indexOf(page)); // as the tab bar does
        settle();
        QCOMPARE(pages->ActivePage(), page);
    }

    // The plain text as displayed, without formatting. Comparing it with storedText separates what
    // is on screen from what is in the database; formattingKept covers bold and bullets.
    QString shownNote() const { return viewer()->dbrSolucao->toPlainText(); }

    // The key of the monitoring list's current entry.
    QStringList entryKey() const
    {
        // The order is branch, task, activity, as storedNote binds them. Tests take the key before
        // they edit or refresh, so they can still look up the same entry after the cursor has
        // moved.
        const TfrmVisualizaProjeto *v = viewer();
        return { v->cdsAcompanhamentoCDFILIAL->AsString(), v->cdsAcompanhamentoNRTAREFA->AsString(),
                 v->cdsAcompanhamentoNRPLATIVTARE->AsString() };
    }
    // The plain text of an entry's stored note.
    QString storedText(const QStringList &key)
    {
        // The stored bytes are decoded with the control's own fromBlob, so a difference found by a
        // test lies in the text and not in two ways of reading the HTML.
        QTextDocument d;
        TDBRichEdit::fromBlob(&d, storedNote(key.at(0), key.at(1), key.at(2)));
        return d.toPlainText();
    }

    // The calls that would reload a page.
    int reloads() const
    {
        // The sum covers the calls since the last clear of the proxy. Saving a note is a different
        // method and is not included, so a test can require zero reloads and count saves
        // separately.
        int n = 0;
        for (const char *m :
             { "GetProjeto", "GetAcompanhamento", "GetRespAtiv", "GetIndicadores", "GetSoliServ" })
            n += m_proxy.count(m);
        return n;
    }

    // Logs in as code and opens a fresh viewer for that operator.
    void actAs(const QString &code)
    {
        // The login goes straight to the server's port, so it does not appear in the proxy's
        // counts. m_branch and m_manager keep the first login's values, which lets a test come
        // back with actAs(m_manager).
        const TLoginResult login
            = Login(m_server.host(), m_server.port(), code, m_server.password());
        TNetSession::setLogin(login.token, login.operatorCode, login.branch);
        // The current session is copied and just the operator replaced. Its port must stay the
        // proxy's, otherwise the new viewer would bypass the counts and the canned replies.
        HostSession session = HostSession::current();
        session.operador = login.operatorCode;
        HostSession::set(session);
        openFreshViewer();
    }

    // The viewer on the monitoring page of a project of m_manager, the
    // solution sub-tab clicked (which puts the focus in the note).
    void openNotesOf(const QString &project, bool withNote)
    {
        // Both helpers called here may fail, and their checks return only from themselves. Without
        // the two tests of currentTestFailed the rest would run on a wrong project or entry and
        // hide the first failure behind later ones.
        goToProject(project);
        if (QTest::currentTestFailed())
            return;
        TfrmVisualizaProjeto *v = viewer();
        v->mnuAcompanhamento->Click();
        goToEntry(withNote);
        if (QTest::currentTestFailed())
            return;
        // The filter dialog that loaded the list may have left the shell inactive. The click on
        // the sub-tab is expected to put the focus in the note, and that needs an active window.
        reactivate();
        // The other sub-tab is shown first so that the click is a real change. Setting a tab bar
        // to the index it already has emits nothing, and the note would not get the focus.
        v->pgcJustificativa->setActivePage(v->tshJustificativa);
        clickSubTab(v->tshSolucao);
    }

    // The manager types over the note, the first word bold, as a bullet.
    void typeNote(const QString &text)
    {
        TfrmVisualizaProjeto *v = viewer();
        // Selecting everything first makes the typed text replace the old note. If no edit is
        // open, the typing itself starts one, which noteEditSurvivesPageCommands uses.
        v->dbrSolucao->selectAll();
        QTest::keyClicks(v->dbrSolucao, text);
        QTextCursor c = v->dbrSolucao->textCursor();
        // The selection runs from the start of the text to the end of its first word; for
        // \"Revisado com o cliente\" that is \"Revisado\". It has to be set on the editor before
        // setBold, because the format panel works on the editor's selection.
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
        // A cursor reports the format of the character before it, so it is moved past the first
        // one. The bold of the first word and the bullet of its paragraph can then be read from
        // the same place; currentList is null outside a list and is tested before use.
        QTextCursor c(&d);
        c.movePosition(QTextCursor::NextCharacter);
        return c.charFormat().fontWeight() == QFont::Bold && c.currentList()
            && c.currentList()->format().style() == QTextListFormat::ListDisc;
    }

    void openFreshViewer()
    {
        // The old form must be destroyed before another is made, because the module keeps its form
        // in one global. Close only starts that; processDeletes carries it out.
        if (viewer()) {
            viewer()->Close();
            processDeletes();
        }
        // Cleared after the old form has gone and before the new one is made, so the messages a
        // test finds afterwards come from the new viewer, including those of its creation.
        m_seam->clear();
        Cli_mqa08000::CriaVisualizaProjeto();
        QVERIFY(viewer());
        QMdiSubWindow *sub = viewer()->subWindow();
        QVERIFY(sub);
        // Making the sub-window active runs the form's first activation, which puts the focus in
        // the branch field and shows the first page. createdState checks that result.
        m_mdi->setActiveSubWindow(sub);
        settle();
    }

    // The person's next filter dialog: confirmed for the projects of branch.
    void queueFilterConfirmation(const QString &branch)
    {
        // The lambda runs when the dialog opens, so viewer() is read at that time. The order
        // matters: the filter is written, the list loaded from it, the confirmation flag raised,
        // and only then is the form closed, after which the viewer looks at the flag. Closing
        // without the flag is the refusal tested in filterRefused.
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
        // Queued before the focus moves, because the dialog opens and closes inside the second
        // focusTo. The first one makes sure the focus is in the header, so that going to the grid
        // really leaves it; entering the header also closes a list still open.
        queueFilterConfirmation(branch);
        focusTo(viewer()->medFilial);
        focusTo(viewer()->dbgPadrao);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The order of this setup is fixed by dependencies: server, login, the client's own
        // database, the scripted person, the shell, the session pointing at the proxy, the
        // package, and last the first viewer, which needs everything before it.
        const QString driver = qEnvironmentVariable("MQA_VIEWER_DRIVER", QStringLiteral("QSQLITE"));
        const QString pg = qEnvironmentVariable("MQA_TEST_PG");
        if (driver == u"QPSQL" && pg.isEmpty())
            MQA_SKIP_WITHOUT_PG("MQA_TEST_PG names no PostgreSQL server");
        // start reports failure as a text and success as an empty string. A failure here ends the
        // setup, and with it the run of the test functions.
        const QString error = m_server.start(driver, pg, 40);
        if (!error.isEmpty())
            QFAIL(qPrintable(error));
        // An active operator who manages the most projects.
        QString operatorCode;
        {
            QSqlQuery q(m_server.database(QStringLiteral("wire-viewer-read")));
            // Only operators with status A count, and a tie in the number of projects is settled
            // by the lower code, so the same data gives the same manager each time. Having many
            // projects makes it likely that managedProject finds one for each note case.
            QVERIFY(q.exec(QStringLiteral(
                "SELECT o.CDOPERADOR FROM OPERADOR o JOIN PROJETO p "
                "ON p.CDOPERESPRJ = o.CDOPERADOR WHERE o.IDOPERATIVO = 'A' "
                "GROUP BY o.CDOPERADOR ORDER BY COUNT(*) DESC, o.CDOPERADOR LIMIT 1")));
            QVERIFY(q.next());
            operatorCode = q.value(0).toString();
        }
        // The login uses the server's own port. The session built further down uses the proxy's
        // port, so the split between setup and counted viewer calls starts here.
        const TLoginResult login
            = Login(m_server.host(), m_server.port(), operatorCode, m_server.password());
        TNetSession::setLogin(login.token, login.operatorCode, login.branch);
        m_branch = login.branch;
        m_manager = login.operatorCode;
        m_managerToken = login.token;
        m_branchName = branchName(m_branch);
        // An empty name would make later comparisons of edtFilial pass for a viewer that shows
        // nothing, so it is excluded once for the whole class.
        QVERIFY(!m_branchName.isEmpty());

        // The client reads its lookups from the same database the server uses. PostgreSQL needs
        // the connection's parts from the server object, SQLite needs just the file's path, and
        // the settings of the other kind stay at their defaults.
        DbConnectionSettings settings;
        settings.driver = driver;
        if (driver == u"QPSQL") {
            settings.host = m_server.pg().value(QStringLiteral("host"));
            settings.port = m_server.pg().value(QStringLiteral("port")).toInt();
            settings.name = m_server.pg().value(QStringLiteral("dbname"));
            settings.user = m_server.pg().value(QStringLiteral("user"));
            settings.password = m_server.pg().value(QStringLiteral("password"));
        } else {
            settings.path = m_server.databasePath();
        }
        // Opened before the first viewer is made, since the lookups for branch and group read
        // through this connection.
        OpenDBGeral(settings);

        // In place before the shell and the forms exist, so that a message or modal dialog has
        // someone to answer it and does not stop the run.
        m_seam = new TScriptedPersonSeam;
        // Closing the shell in a test must not end the test.
        QApplication::setQuitOnLastWindowClosed(false);
        // The real shell, not a bare window, because discardingANoteAsks closes it and expects the
        // question about an unsaved note on that path. The MDI area is taken from it and
        // registered so that forms open as sub-windows.
        m_main = new MainWindow;
        m_mdi = m_main->mdiArea();
        m_main->resize(1200, 800);
        m_main->show();
        QApplication::setActiveWindow(m_main);
        // The focus tests depend on an active window from the start. Waiting here makes a platform
        // that cannot activate fail in the setup rather than in the first test about focus.
        QVERIFY(QTest::qWaitForWindowActive(m_main));
        Application()->setMainForm(m_main);
        Application()->setMdiArea(m_mdi);
        HostSession session;
        session.operador = login.operatorCode;
        session.filiProc = m_branch;
        session.webUrl = m_server.host();
        // The proxy listens first and is asked for its port afterwards, because the port is known
        // only once it listens. From then on the viewer's connection settings lead to it.
        QVERIFY(m_proxy.listen(m_server.host(), m_server.port()));
        session.webPort = m_proxy.port();
        HostSession::set(session);

        // Loaded after the session is set and before CriaVisualizaProjeto is called. The package
        // comes from the build directory, so the run tests the module just built.
        QVERIFY(ModuleRuntime::LoadPackage(qEnvironmentVariable("MQA_BUILD_DIR")
                                           + QStringLiteral("/modules/libPkg_mqa08000.so")));
        // Never the person's own chosen columns.
        QVERIFY(m_columnsDir.isValid());
        // The file has to be named before the first viewer opens, because the form reads the
        // chosen columns while it is created.
        TfrmVisualizaProjeto::setColumnsFile(m_columnsDir.filePath(QStringLiteral("colunas.ini")));
        openFreshViewer();
    }

    void cleanupTestCase()
    {
        // m_main is still null when the setup ended early, for instance for lack of a database
        // server, and then there is nothing to take down.
        if (!m_main)
            return;
        // The forms go first, since they live in the shell's MDI area, then the pending deletes,
        // then the modules whose code the forms run. The shell and the scripted person are deleted
        // after that, when no form is left to use them.
        Application()->FreeForms();
        processDeletes();
        ModuleRuntime::FinalizeAll();
        delete m_main;
        delete m_seam;
    }

    void layoutSettings_data()
    {
        QTest::addColumn<QString>("component");
        QTest::addColumn<QByteArray>("property");
        QTest::addColumn<QVariant>("expected");
        // Each row is tagged component.property, so a failing setting is identified by the test
        // output alone. The expected value is a QVariant, which lets texts, numbers, colours and
        // rectangles share one table.
        auto row = [](const char *component, const char *property, const QVariant &expected) {
            QTest::addRow("%s.%s", component, property)
                << QString::fromLatin1(component) << QByteArray(property) << expected;
        };
        row("frmVisualizaProjeto", "windowTitle", QStringLiteral("Análise Critica de Projeto"));
        row("lblCodTela", "text", QStringLiteral("MQA08000"));
        // Sizes are written in the layout's pixels and passed through design(), because the loader
        // scales them to the font. A bare 61 would hold only for the font the layout was drawn
        // with.
        row("panFiltro", "height", design().sy(61));
        row("lblFilial", "text", QStringLiteral("Filial"));
        row("medFilial", "MaxLength", 4);
        row("medFilial", "Color", QColor(clInfoBk.color()));
        row("edtFilial", "Color", QColor(clBtnFace.color()));
        row("edtGrupProj", "Color", QColor(clBtnFace.color()));
        // The grid's options are compared as one text with the names separated by commas, so an
        // option too many fails as well as one that is missing.
        row("dbgPadrao", "Options",
            QStringLiteral("dgTitles,dgColumnResize,dgColLines,dgRowLines,dgTabs,"
                           "dgAlwaysShowSelection,dgConfirmDelete,dgCancelOnExit"));
        row("btpFilial", "Hint", QStringLiteral("Pesquisar"));
        row("btpFilial", "Title", QStringLiteral("Filial"));
        row("btpFilial", "EmptyError", QStringLiteral("Não há filial cadastrada."));
        row("edtFilial", "enabled", false);
        row("lblGrupProj", "text", QStringLiteral("Grupo de Projeto"));
        row("medGrupProj", "MaxLength", 10);
        row("btpGrupProjeto", "Title", QStringLiteral("Grupo de Projeto"));
        row("btpGrupProjeto", "EmptyError", QStringLiteral("Não há projetos cadastrados."));
        row("edtGrupProj", "enabled", false);
        row("sbtFiltro", "Hint", QStringLiteral("Filtrar"));
        row("sbtSoliServ", "Hint", QStringLiteral("Solicitações"));
        row("sbtSoliServ", "geometry", design().rect(QRect(216, 4, 21, 21)));
        row("mnuFiltro", "text", QStringLiteral("Fi&ltrar"));
        row("mnuFiltro", "ShortCut", QStringLiteral("Ctrl+L"));
        row("mnuSoliServ", "text", QStringLiteral("Exibir &Solicitações"));
        row("mnuSoliServ", "ShortCut", QStringLiteral("Ctrl+S"));
        row("mnuAnCritica", "text", QStringLiteral("Análise Crítica"));
        row("mnuIndicadores", "text", QStringLiteral("Indicadores"));
        row("mnuAcompanhamento", "text", QStringLiteral("Monitoramento do Projeto"));
        row("tshPadrao", "Caption", QStringLiteral("Análise Crítica"));
        row("tshIndicadores", "Caption", QStringLiteral("Indicadores"));
        row("tshAcompanhamento", "Caption", QStringLiteral("Monitoramento do Projeto"));
        row("netAnCritProj", "ServerName", QStringLiteral("MQA08000.rdmAnCritProj"));
        row("netAnCritProj", "ThrowException", false);
    }
    void layoutSettings()
    {
        QFETCH(QString, component);
        QFETCH(QByteArray, property);
        QFETCH(QVariant, expected);
        // findChild searches the descendants and does not return the object it is called on, so
        // the form's own settings need this separate case.
        QObject *o = component == viewer()->objectName()
            ? viewer()
            : viewer()->findChild<QObject *>(component);
        QVERIFY2(o, qPrintable(component));
        const QVariant value = o->property(property.constData());
        // An unknown property gives an invalid QVariant. Testing for that first names the property
        // in the message, where the comparison would only say that two values differ.
        QVERIFY2(value.isValid(), property.constData());
        QCOMPARE(value, expected);
    }

    void headerLabelsAreBoldBuddies()
    {
        // A label's buddy decides which field its keyboard shortcut reaches and what a screen
        // reader calls that field; accessibility checks that the fields do have such a name.
        for (const auto &[label, edit] : { std::pair { "lblFilial", "medFilial" },
                                           std::pair { "lblGrupProj", "medGrupProj" } }) {
            auto *l = viewer()->findChild<QLabel *>(QString::fromLatin1(label));
            QVERIFY(l);
            QVERIFY(l->font().bold());
            QCOMPARE(l->buddy(), viewer()->findChild<QWidget *>(QString::fromLatin1(edit)));
        }
    }

    void gridColumns_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("width"); // -1: the grid's default
        QTest::addColumn<int>("alignment");
        QTest::addColumn<bool>("visible");
        // Widths are in layout pixels and gridColumns scales them. The value -1 marks a column
        // whose layout gives no width; for those the test checks hasWidth and leaves the actual
        // number to the grid.
        const int def = -1;
        QTest::newRow("situação") << 0 << "IDSITPROJETO"
                                  << "Situação" << 50 << int(taLeftJustify) << true;
        QTest::newRow("código") << 1 << "CDPROJETO"
                                << "Código" << 71 << int(taLeftJustify) << true;
        QTest::newRow("projeto") << 2 << "NMPROJETO"
                                 << "Projeto" << 156 << int(taLeftJustify) << true;
        QTest::newRow("gerente") << 3 << "NMOPERADOR"
                                 << "Gerente" << 142 << int(taLeftJustify) << true;
        QTest::newRow("início") << 4 << "DTINIPLANPRJ"
                                << "Dt. Início Planejada" << def << int(taLeftJustify) << true;
        QTest::newRow("conc. planejada")
            << 5 << "DTFIMPLANPRJ"
            << "Dt. Conc. Planejada" << 105 << int(taRightJustify) << true;
        QTest::newRow("conc. real") << 6 << "DTCONCPROJ"
                                    << "Dt. Conc. Real" << 77 << int(taRightJustify) << true;
        // Wider than drawn (45): "185,45%" and "-26,03%" fit whole.
        QTest::newRow("atraso") << 7 << "PERDTCONC"
                                << "Atraso" << 60 << int(taLeftJustify) << true;
        // From here on the columns exist but are hidden. They are the ones the title menu offers
        // in chosenColumnsAndTimeline, and the painting tests make them visible for a case and
        // hide them again.
        QTest::newRow("conc.") << 8 << "VRPERCONCPRJ"
                               << "Conc." << def << int(taRightJustify) << false;
        QTest::newRow("esforço prev.") << 9 << "HRPREV"
                                       << "Esforço Prev." << def << int(taRightJustify) << false;
        QTest::newRow("esforço real") << 10 << "HRREAL"
                                      << "Esforço Real" << def << int(taRightJustify) << false;
        QTest::newRow("esforço") << 11 << "PERESFORCO"
                                 << "Esforço" << def << int(taRightJustify) << false;
        QTest::newRow("custo prev.") << 12 << "CUSTOPLANEJADO"
                                     << "Custo Prev." << def << int(taRightJustify) << false;
        QTest::newRow("custo real") << 13 << "CUSTOREAL"
                                    << "Custo Real" << def << int(taRightJustify) << false;
        QTest::newRow("custo") << 14 << "PERCUSTO"
                               << "Custo" << def << int(taRightJustify) << false;
    }
    void gridColumns()
    {
        QFETCH(int, index);
        QFETCH(QString, field);
        QFETCH(QString, title);
        QFETCH(int, width);
        QFETCH(int, alignment);
        QFETCH(bool, visible);
        const auto &columns = viewer()->dbgPadrao->Columns();
        // Fifteen is the count without the timeline, which is added as a further column only when
        // an operator has chosen it. A timeline left switched on by another test would show up
        // here.
        QCOMPARE(columns.size(), 15);
        TColumn *c = columns.at(index);
        QCOMPARE(c->FieldName(), field);
        QCOMPARE(c->Title(), title);
        // Whether a width is set is checked apart from its value, so a column that should follow
        // the grid's default cannot pass by happening to have the same number of pixels.
        QCOMPARE(c->hasWidth(), width >= 0);
        if (width >= 0)
            QCOMPARE(c->Width(), design().sx(width));
        QCOMPARE(int(c->Alignment()), alignment);
        QCOMPARE(c->Visible(), visible);
    }

    void createdState()
    {
        // Earlier tests have used the old form, and what is checked here holds for a form just
        // created and activated for the first time.
        openFreshViewer();
        TfrmVisualizaProjeto *v = viewer();
        QCOMPARE(v->medFilial->text(), m_branch);
        QCOMPARE(v->edtFilial->text(), m_branchName);
        QVERIFY(!v->tshIndicadores->isEnabled());
        QVERIFY(!v->tshAcompanhamento->isEnabled());
        QVERIFY(!v->mnuIndicadores->isEnabled());
        QVERIFY(!v->mnuAcompanhamento->isEnabled());
        QVERIFY(!v->sbtFiltro->isEnabled() && !v->mnuFiltro->isEnabled());
        QVERIFY(!v->sbtSoliServ->isEnabled() && !v->mnuSoliServ->isEnabled());
        QVERIFY(!v->sbtImprimir->isEnabled() && !v->mnuListagem->isEnabled());
        QVERIFY(!v->mnuConfigImpressora->isEnabled());
        QVERIFY(v->mnuAnCritica->Checked());
        QVERIFY(!v->cdsProjeto->Active());
        QVERIFY(v->cdsVdFilial->Active());
        // The requests panel starts hidden; the grid panel's design height is kept.
        QCOMPARE(Cli_mqa08000::iHeightSoli, design().sy(183));
        QVERIFY(!v->panSolic->isVisible());
        QCOMPARE(alignOf(v->panDbgPadrao), alClient);
        QCOMPARE(v->cdsAcompanhamentoTEMPO->EditMask(), QStringLiteral("99999:99;1; "));
        // First activation: focus in the branch, first page.
        QCOMPARE(QApplication::focusWidget(), v->medFilial);
        QCOMPARE(v->pgcPadrao->ActivePage(), v->tshPadrao);
        // The flag is down once the first activation has run, which is what keeps the second
        // activation further on from moving the focus back to the branch.
        QVERIFY(!Cli_mqa08000::boPrimVez);
        QVERIFY(m_seam->messageTexts().isEmpty());

        // A second activation moves neither the focus nor the page.
        focusTo(v->medGrupProj);
        // Focus and page are put where the first activation would not leave them, so a repeated
        // first-activation step would be visible in either. The first page is restored afterwards
        // for the tests that follow.
        v->pgcPadrao->setActivePage(v->tshIndicadores);
        v->activateForm();
        QCOMPARE(QApplication::focusWidget(), v->medGrupProj);
        QCOMPARE(v->pgcPadrao->ActivePage(), v->tshIndicadores);
        v->pgcPadrao->setActivePage(v->tshPadrao);
    }

    void keyFilters_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::newRow("branch digits") << "medFilial"
                                       << "0042"
                                       << "0042";
        // Typed as a, 1, blank, b, -, 2, of which the two digits remain. Characters are refused as
        // they come and do not stop the ones after them.
        QTest::newRow("branch drops letters and blanks") << "medFilial"
                                                         << "a1 b-2"
                                                         << "12";
        QTest::newRow("group to upper case") << "medGrupProj"
                                             << "erp"
                                             << "ERP";
        QTest::newRow("group keeps - _ ª º") << "medGrupProj"
                                             << "a-b_ªº9"
                                             << "A-B_ªº9";
        // The blank, the full stop and the slash are dropped and the letters raised, so \"a
        // b.c/d\" ends as ABCD. The row before it shows which signs the group code may contain.
        QTest::newRow("group drops blanks and signs") << "medGrupProj"
                                                      << "a b.c/d"
                                                      << "ABCD";
    }
    void keyFilters()
    {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        auto *edit = viewer()->findChild<TMaskEdit *>(field);
        QVERIFY(edit);
        edit->clear();
        // The text is sent as single key events, because the filter works on keys. Setting the
        // text directly, as other tests do, would go past it.
        QTest::keyClicks(edit, typed);
        QCOMPARE(edit->text(), shown);
        edit->clear();
    }

    void branchCheck_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("known");
        // The code is filled with zeros on the left to four digits when the field is left: 7
        // becomes 0007 and 9 becomes 0009. The last row shows that the filling also happens for a
        // branch that does not exist.
        QTest::newRow("7 becomes 0007") << "7"
                                        << "0007" << true;
        QTest::newRow("0003 as typed") << "0003"
                                       << "0003" << true;
        QTest::newRow("unknown 9") << "9"
                                   << "0009" << false;
    }
    void branchCheck()
    {
        QFETCH(QString, typed);
        QFETCH(QString, code);
        QFETCH(bool, known);
        TfrmVisualizaProjeto *v = viewer();
        // The messages are compared as a complete list below, so whatever an earlier row left must
        // go first.
        m_seam->clear();
        focusTo(v->medFilial);
        v->medFilial->clear();
        QTest::keyClicks(v->medFilial, typed);
        // The focus stays within the header. That runs the branch check but not the step for
        // leaving the header, and so no filter dialog may appear, as the check on modalForms
        // confirms.
        focusTo(v->medGrupProj); // leaves the branch field only
        QCOMPARE(v->medFilial->text(), code);
        if (known) {
            QCOMPARE(v->edtFilial->text(), branchName(code));
            QVERIFY(m_seam->messageTexts().isEmpty());
            QCOMPARE(QApplication::focusWidget(), v->medGrupProj);
        } else {
            // An unknown branch shows no name, one message, and the focus returns to the field.
            // The zero-filled code remains, so the person can see what was looked up.
            QCOMPARE(v->edtFilial->text(), QString());
            QCOMPARE(m_seam->messageTexts(),
                     QStringList { QStringLiteral("Filial não cadastrada.") });
            QCOMPARE(QApplication::focusWidget(), v->medFilial);
        }
        QVERIFY(m_seam->modalForms().isEmpty());
        // The code is restored before the name, because a change of the code clears the name, as
        // namesClearedOnChange shows. In the other order edtFilial would end up empty.
        v->medFilial->setText(m_branch);
        v->edtFilial->setText(m_branchName);
    }

    void tabLeavesTheBranchField()
    {
        // The branch filter drops every other character, but Tab is not one.
        TfrmVisualizaProjeto *v = viewer();
        m_seam->clear();
        focusTo(v->medFilial);
        // A real Tab key is sent here instead of moving the focus by call, because the question is
        // whether the field's key filter lets it through to the focus handling.
        QTest::keyClick(v->medFilial, Qt::Key_Tab);
        settle();
        QVERIFY(QApplication::focusWidget() != v->medFilial);
        // The new focus must still be in the header panel. Had Tab gone on to the grid, the header
        // would have been left and the filter dialog opened.
        QVERIFY(v->panFiltro->isAncestorOf(QApplication::focusWidget()));
        QCOMPARE(v->medFilial->text(), m_branch);
        QVERIFY(m_seam->messageTexts().isEmpty());
    }

    void namesClearedOnChange()
    {
        TfrmVisualizaProjeto *v = viewer();
        v->edtFilial->setText(QStringLiteral("Nome"));
        v->edtGrupProj->setText(QStringLiteral("Grupo"));
        focusTo(v->medFilial);
        // The cursor is moved behind the last digit without a selection, so that Backspace removes
        // one character and the text really changes.
        v->medFilial->end(false);
        QTest::keyClick(v->medFilial, Qt::Key_Backspace);
        // Each code clears its own name and leaves the other's alone: the branch name goes here
        // while the group name stays until the group code changes in the next lines.
        QCOMPARE(v->edtFilial->text(), QString());
        QCOMPARE(v->edtGrupProj->text(), QStringLiteral("Grupo"));
        v->medGrupProj->setText(QStringLiteral("X"));
        QCOMPARE(v->edtGrupProj->text(), QString());
        v->medGrupProj->clear();
        v->medFilial->setText(m_branch);
    }

    void groupCheck()
    {
        TfrmVisualizaProjeto *v = viewer();
        m_seam->clear();
        // The code is brought to 10 characters before the lookup.
        v->medGrupProj->setText(QStringLiteral("ERP"));
        // callGuarded returns false when the call raised, after the error has been shown. The
        // check is called directly, so the test does not depend on which focus move would trigger
        // it.
        QVERIFY(!callGuarded([v] { v->Vd_GrupoProj(); }));
        // Seven zeros are put before ERP to reach ten characters. The lookup uses the filled code,
        // and the field keeps it even though the lookup fails.
        QCOMPARE(v->medGrupProj->text(), QStringLiteral("0000000ERP"));
        QCOMPARE(m_seam->messageTexts(),
                 QStringList { QStringLiteral("Grupo de Projeto não cadastrado.") });
        QCOMPARE(QApplication::focusWidget(), v->medGrupProj);
        // An empty group is not an error.
        m_seam->clear();
        v->medGrupProj->clear();
        // The group is optional, unlike the branch: an empty one ends the check without an error
        // and without a lookup message.
        QVERIFY(callGuarded([v] { v->Vd_GrupoProj(); }));
        QVERIFY(m_seam->messageTexts().isEmpty());
    }

    void groupLookupWritesCodeThenName()
    {
        TfrmVisualizaProjeto *v = viewer();
        m_seam->clear();
        // Rows are counted from zero, so this picks the second group. The choice is queued before
        // the button is clicked because the list opens and closes inside the click.
        m_seam->queueRow(1);
        v->btpGrupProjeto->Click();
        QCOMPARE(m_seam->choices().size(), 1);
        QCOMPARE(m_seam->choices().at(0).title, QStringLiteral("Grupo de Projeto"));
        QVERIFY(!v->medGrupProj->text().isEmpty());
        // A change of the code clears the name, so a name is left here only if the lookup writes
        // the code first and the name after it.
        QVERIFY(!v->edtGrupProj->text().isEmpty());
        QCOMPARE(v->edtGrupProj->text(),
                 v->qryGrupoProj->FieldByName(QStringLiteral("NMGRUPOPROJ"))->AsString());
        // A group chosen from the list passes the header's check as it stands.
        m_seam->clear();
        // The chosen code must go through the header's check without being changed into one that
        // is not found. This ties the list's values to the ten-character form that groupCheck
        // requires.
        QVERIFY(callGuarded([v] { v->Vd_GrupoProj(); }));
        QVERIFY(m_seam->messageTexts().isEmpty());
        m_seam->queueRow(0);
        v->btpFilial->Click();
        QCOMPARE(v->medFilial->text(), QStringLiteral("0001"));
        QCOMPARE(v->edtFilial->text(), branchName(QStringLiteral("0001")));
        // Both header fields go back to what the other tests expect: no group, and the login's
        // branch with its name, code before name.
        v->medGrupProj->clear();
        v->medFilial->setText(m_branch);
        v->edtFilial->setText(m_branchName);
    }

    void leavingHeaderWithEmptyBranch()
    {
        TfrmVisualizaProjeto *v = viewer();
        m_seam->clear();
        // Emptying the branch by a call still counts as a change. The two focus moves that follow
        // separate the rule for the field, which accepts an empty code, from the rule for the
        // whole header, which does not.
        focusTo(v->medFilial);
        v->medFilial->clear();
        // Leaving only the branch field shows nothing.
        focusTo(v->medGrupProj);
        QVERIFY(m_seam->messageTexts().isEmpty());
        // Leaving the header does, and opens no filter dialog.
        focusTo(v->dbgPadrao);
        QCOMPARE(m_seam->messageTexts(),
                 QStringList { QStringLiteral("Filial deve ser informada.") });
        // The missing branch is reported before the filter is considered. No dialog was queued
        // here, and none may have been opened.
        QVERIFY(m_seam->modalForms().isEmpty());
        QCOMPARE(QApplication::focusWidget(), v->medFilial);
        v->medFilial->setText(m_branch);
    }

    void filterRefused()
    {
        TfrmVisualizaProjeto *v = viewer();
        m_seam->clear();
        // Closes the form without raising the confirmation flag, which is how the person cancels.
        // The viewer has to tell this from a confirmation although both end with a closed dialog.
        m_seam->queueModal([](QWidget *form) { static_cast<TForm *>(form)->Close(); });
        focusTo(v->medFilial);
        focusTo(v->dbgPadrao);
        QCOMPARE(m_seam->modalForms(), QStringList { QStringLiteral("frmFiltroVisualizaPrj") });
        reactivate();
        // No list may come from a refused dialog, and the pages that need one stay locked. The
        // focus is sent back to the branch, so the header can be left again for another attempt.
        QVERIFY(!v->cdsProjeto->Active());
        QVERIFY(!v->tshIndicadores->isEnabled() && !v->tshAcompanhamento->isEnabled());
        QCOMPARE(QApplication::focusWidget(), v->medFilial);
        QVERIFY(m_seam->messageTexts().isEmpty());
    }

    void filterConfirmed()
    {
        TfrmVisualizaProjeto *v = viewer();
        m_seam->clear();
        confirmFilter(m_branch);
        QVERIFY(m_seam->unexpected().isEmpty());
        QVERIFY(v->cdsProjeto->Active());
        QVERIFY(v->cdsProjeto->RecordCount() > 0);
        QVERIFY(v->tshIndicadores->isEnabled() && v->mnuIndicadores->isEnabled());
        QVERIFY(v->tshAcompanhamento->isEnabled() && v->mnuAcompanhamento->isEnabled());
        QVERIFY(v->sbtFiltro->isEnabled() && v->mnuFiltro->isEnabled());
        QVERIFY(v->sbtSoliServ->isEnabled() && v->mnuSoliServ->isEnabled());
        QVERIFY(v->sbtImprimir->isEnabled());
        QVERIFY(!v->sbtIncluir->isEnabled() && !v->sbtAlterar->isEnabled());
        QVERIFY(!v->sbtExcluir->isEnabled() && !v->mnuExcluir->isEnabled());
        // Checks the model at once and after each signal it sends. It lives until the end of the
        // function, so closing the list further down is covered as well as the loaded state.
        QAbstractItemModelTester tester(v->dbgPadrao->model(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(v->dbtNome->text(),
                 v->cdsProjeto->FieldByName(QStringLiteral("NMPROJETO"))->AsString());

        // Entering the header again, from the monitoring page, closes
        // every table and comes back to the first page.
        v->pgcPadrao->setActivePage(v->tshAcompanhamento);
        focusTo(v->medFilial);
        // These seven tables depend on the list and must not show data of a project that is no
        // longer selected. The branch lookup is not among them: it stays open, since the header
        // still needs it.
        for (TClientDataSet *t :
             { v->cdsProjeto, v->cdsAcompanhamento, v->cdsRespPlativ, v->cdsSoliServ,
               v->cdsdbgEsforPla, v->cdsdbgPatch, v->cdsSoluPlativ })
            QVERIFY2(!t->Active(), qPrintable(t->objectName()));
        QVERIFY(v->cdsVdFilial->Active());
        QCOMPARE(v->pgcPadrao->ActivePage(), v->tshPadrao);
        QVERIFY(!v->tshIndicadores->isEnabled() && !v->tshAcompanhamento->isEnabled());
        // The page menu items keep their marks: no page change ran.
        QVERIFY(v->mnuAnCritica->Checked());
    }

    void confirmedEmptyListStillEnablesTabs()
    {
        TfrmVisualizaProjeto *v = viewer();
        m_seam->clear();
        // Branch 0009 is not registered, as branchCheck shows, so its list is empty without any
        // fixture data. Other tests use the same code when they need a confirmed filter that finds
        // nothing.
        confirmFilter(QStringLiteral("0009"));
        QVERIFY(v->cdsProjeto->IsEmpty());
        // The confirmation opens both pages whatever was found. stateChangeRules has monitoring
        // disabled for an empty list when the state handler runs alone, so the confirmation's step
        // has to come after that handler.
        QVERIFY(v->tshIndicadores->isEnabled());
        QVERIFY(v->tshAcompanhamento->isEnabled());
        // The state handler was run by hand: no rows, no monitoring, no print.
        QVERIFY(!v->sbtImprimir->isEnabled());
        focusTo(v->medFilial);
    }

    void realFilterDialogConfirms()
    {
        // The person confirms the real dialog with its defaults: it writes
        // the filter, loads the list and closes; the viewer then opens its
        // tabs and its toolbar follows the list.
        TfrmVisualizaProjeto *v = viewer();
        m_seam->clear();
        // The scripted person presses the dialog's own button, so unlike in confirmFilter the
        // filter, the load and the flag are produced by the real form.
        m_seam->queueModal([](QWidget *form) {
            auto *confirma = form->findChild<TSpeedButton *>(QStringLiteral("sbtConfirma"));
            QVERIFY(confirma);
            confirma->Click();
        });
        focusTo(v->medFilial);
        focusTo(v->dbgPadrao);
        reactivate();
        QVERIFY2(m_seam->messageTexts().isEmpty(), qPrintable(m_seam->messageTexts().join(u'|')));
        QCOMPARE(Cli_mqa08010::stFilial, m_branch);
        QVERIFY(v->tshIndicadores->isEnabled() && v->tshAcompanhamento->isEnabled());
        // The dialog's defaults may find nothing in the demo data, and then the list is closed.
        // The print button is compared with the list's state so that the test holds in both cases.
        QCOMPARE(v->sbtImprimir->isEnabled(), v->cdsProjeto->Active());
        if (v->cdsProjeto->Active()) {
            for (int row = 1; row <= v->cdsProjeto->RecordCount(); ++row) {
                // Record numbers start at 1. Each row is visited to show that the branch in the
                // header limits the list, not just its first row.
                v->cdsProjeto->setRecNo(row);
                QCOMPARE(v->cdsProjetoCDFILIAL->AsString(), m_branch);
            }
        }
        focusTo(v->medFilial);
    }

    void filterCommands()
    {
        // Both open the dialog and ignore what it returns.
        TfrmVisualizaProjeto *v = viewer();
        // A confirmed list is needed first, because it enables the two commands tested here. The
        // scripted person is cleared afterwards so that its record starts with them.
        confirmFilter(m_branch);
        m_seam->clear();
        QVERIFY(v->sbtFiltro->isEnabled() && v->mnuFiltro->isEnabled());
        // One closing is queued for each of the two commands. The recorded forms are compared as a
        // list of two, so a command that opens nothing is noticed, as is one that opens the dialog
        // twice.
        for (int i = 0; i < 2; ++i)
            m_seam->queueModal([](QWidget *form) { static_cast<TForm *>(form)->Close(); });
        QTest::mouseClick(v->sbtFiltro, Qt::LeftButton);
        v->mnuFiltro->Click();
        reactivate();
        QCOMPARE(m_seam->modalForms(),
                 QStringList({ QStringLiteral("frmFiltroVisualizaPrj"),
                               QStringLiteral("frmFiltroVisualizaPrj") }));
        // The dialogs were closed without confirming, and the list loaded before must survive
        // that.
        QVERIFY(v->cdsProjeto->Active());
        QVERIFY(m_seam->unexpected().isEmpty());
        focusTo(v->medFilial);
    }

    void stateChangeRules_data()
    {
        QTest::addColumn<QString>("list"); // closed, empty, rows
        QTest::addColumn<bool>("filtro");
        QTest::addColumn<bool>("monitoramento");
        QTest::addColumn<bool>("solicitacoes");
        QTest::addColumn<bool>("imprimir");
        // The three states show what each command needs: the filter is offered in all of them, the
        // requests need an open list even if it is empty, monitoring and printing need at least
        // one row.
        QTest::newRow("closed") << "closed" << true << false << false << false;
        QTest::newRow("open, empty") << "empty" << true << false << true << false;
        QTest::newRow("open with rows") << "rows" << true << true << true << true;
    }
    void stateChangeRules()
    {
        QFETCH(QString, list);
        QFETCH(bool, filtro);
        QFETCH(bool, monitoramento);
        QFETCH(bool, solicitacoes);
        QFETCH(bool, imprimir);
        TfrmVisualizaProjeto *v = viewer();
        // One row is loaded and closed again so that there is a change of state even if the list
        // was closed already. Without it the handler might not run for the closed case, and the
        // controls would show an earlier test's result.
        v->cdsProjeto->SetData(projectPacket({ {} }));
        v->cdsProjeto->Close();
        if (list == u"empty")
            v->cdsProjeto->SetData(projectPacket({}));
        else if (list == u"rows")
            v->cdsProjeto->SetData(projectPacket({ {}, {} }));
        QCOMPARE(v->sbtFiltro->isEnabled(), filtro);
        QCOMPARE(v->mnuFiltro->isEnabled(), filtro);
        QCOMPARE(v->tshAcompanhamento->isEnabled(), monitoramento);
        QCOMPARE(v->mnuAcompanhamento->isEnabled(), monitoramento);
        QCOMPARE(v->mnuSoliServ->isEnabled(), solicitacoes);
        QCOMPARE(v->sbtSoliServ->isEnabled(), solicitacoes);
        QCOMPARE(v->sbtImprimir->isEnabled(), imprimir);
        QVERIFY(!v->sbtIncluir->isEnabled() && !v->mnuIncluir->isEnabled());
        QVERIFY(!v->sbtAlterar->isEnabled() && !v->mnuAlterar->isEnabled());
        v->cdsProjeto->Close();
    }

    void situationTexts_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("P") << "P"
                           << "Pendente";
        QTest::newRow("A") << "A"
                           << "Em Andamento";
        QTest::newRow("C") << "C"
                           << "Concluído";
        // E and S have icons but no text of their own in the field. A screen reader still gets a
        // name for them, which cellsAreHeardWhole checks through the grid's accessible cells.
        QTest::newRow("E has no text") << "E"
                                       << "";
        QTest::newRow("S has no text") << "S"
                                       << "";
        QTest::newRow("blank") << " "
                               << "";
        QTest::newRow("other") << "X"
                               << "";
    }
    void situationTexts()
    {
        QFETCH(QString, code);
        QFETCH(QString, text);
        TfrmVisualizaProjeto *v = viewer();
        v->cdsProjeto->SetData(projectPacket({ { { "IDSITPROJETO", code } } }));
        // DisplayText runs the viewer's handler for the field's text. The stored code is
        // unchanged; only its display depends on the table of cases.
        QCOMPARE(v->cdsProjetoIDSITPROJETO->DisplayText(), text);
        v->cdsProjeto->Close();
    }

    void situationFromText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("stored");
        QTest::newRow("Em Andamento") << "Em Andamento"
                                      << "A";
        QTest::newRow("Pendente") << "Pendente"
                                  << "P";
        QTest::newRow("Concluído") << "Concluído"
                                   << "C";
        // The match is exact, case included. A text that is not one of the three leaves the stored
        // S in place, so an unknown word cannot clear the situation.
        QTest::newRow("other case unchanged") << "em andamento"
                                              << "S";
        QTest::newRow("unknown unchanged") << "Suspenso"
                                           << "S";
    }
    void situationFromText()
    {
        QFETCH(QString, text);
        QFETCH(QString, stored);
        TfrmVisualizaProjeto *v = viewer();
        // The row starts with S, a code none of the three texts produces, so an unchanged value
        // can be told from a converted one.
        v->cdsProjeto->SetData(projectPacket({ { { "IDSITPROJETO", QStringLiteral("S") } } }));
        // The field can be written only while the dataset is in edit. Cancel drops the change
        // afterwards, so nothing is left in the table's log when it closes.
        v->cdsProjeto->Edit();
        v->cdsProjetoIDSITPROJETO->setText(text);
        QCOMPARE(v->cdsProjetoIDSITPROJETO->AsString(), stored);
        v->cdsProjeto->Cancel();
        v->cdsProjeto->Close();
    }

    void fieldTexts_data()
    {
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<Variant>("value");
        QTest::addColumn<QString>("text");
        // Above 100 the field shows what exceeds the plan: 130 becomes 30 and 150.25 becomes
        // 50,25. Up to and including 100 it shows the value itself, so 100 stays 100. A null cost
        // reads as 0.
        QTest::newRow("cost 130 shows the excess")
            << QByteArray("PERCUSTO") << Variant(130.0) << "30";
        QTest::newRow("cost 100") << QByteArray("PERCUSTO") << Variant(100.0) << "100";
        QTest::newRow("cost 99.5") << QByteArray("PERCUSTO") << Variant(99.5) << "99,5";
        QTest::newRow("cost null") << QByteArray("PERCUSTO") << Variant() << "0";
        QTest::newRow("effort 150.25") << QByteArray("PERESFORCO") << Variant(150.25) << "50,25";
        // The excess carries the decimals the value shows, not the binary noise.
        QTest::newRow("cost 100.3") << QByteArray("PERCUSTO") << Variant(100.3) << "0,3";
        QTest::newRow("effort 1545.65")
            << QByteArray("PERESFORCO") << Variant(1545.65) << "1445,65";
        QTest::newRow("planned effort hidden") << QByteArray("ESFPREVISTO") << Variant(12.0) << "";
        QTest::newRow("actual effort hidden") << QByteArray("QTTEMPREAL") << Variant(7.5) << "";
        // The delay has no such rule. It is shown as it is, and a null stays empty where a null
        // cost gives 0.
        QTest::newRow("delay 12.5") << QByteArray("PERDTCONC") << Variant(12.5) << "12,5";
        QTest::newRow("delay null") << QByteArray("PERDTCONC") << Variant() << "";
        QTest::newRow("money") << QByteArray("CUSTOREAL") << Variant(1234567.891) << "1.234.567,89";
    }
    void fieldTexts()
    {
        QFETCH(QByteArray, field);
        QFETCH(Variant, value);
        QFETCH(QString, text);
        TfrmVisualizaProjeto *v = viewer();
        v->cdsProjeto->SetData(projectPacket({ { { field.constData(), value } } }));
        // The text is read from the field without a grid. The percent sign in paintedCells is
        // therefore added by the painting and not by the field.
        QCOMPARE(v->cdsProjeto->FieldByName(QString::fromLatin1(field))->DisplayText(), text);
        v->cdsProjeto->Close();
    }

    // The painting on real pixels: each case is one row, its cell drawn by
    // the grid with the viewer's handler.
    void paintedCells_data()
    {
        QTest::addColumn<QString>("gridName");
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<Variant>("value");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("colour"); // red, green, normal
        const QByteArray atraso("PERDTCONC"), custo("PERCUSTO"), esforco("PERESFORCO");
        const QString projetos(u"dbgPadrao"_qs), solicitacoes(u"dbgSoliServ"_qs);
        // Each case is made twice, because a selected cell has another background. Red and green
        // must stay the same on it, while normal text changes to the highlight's text colour.
        for (const bool sel : { false, true }) {
            const char *s = sel ? "selected" : "unselected";
            QTest::addRow("delay 12.5 %s", s)
                << projetos << atraso << Variant(12.5) << sel << "12,5%"
                << "red";
            QTest::addRow("delay 0 %s", s) << projetos << atraso << Variant(0.0) << sel << "0%"
                                           << "normal";
            QTest::addRow("delay -3 %s", s) << projetos << atraso << Variant(-3.0) << sel << "-3%"
                                            << "normal";
            // A delay without a value is painted as the sign alone, in the normal colour. The null
            // cost below is different: its field gives 0, so the cell shows 0% in green.
            QTest::addRow("delay null %s", s) << projetos << atraso << Variant() << sel << "%"
                                              << "normal";
            QTest::addRow("cost 130 %s", s) << projetos << custo << Variant(130.0) << sel << "30%"
                                            << "red";
            QTest::addRow("cost 100 %s", s) << projetos << custo << Variant(100.0) << sel << "100%"
                                            << "green";
            QTest::addRow("cost 99.5 %s", s) << projetos << custo << Variant(99.5) << sel << "99,5%"
                                             << "green";
            QTest::addRow("cost null %s", s) << projetos << custo << Variant() << sel << "0%"
                                             << "green";
            QTest::addRow("effort 150 %s", s)
                << projetos << esforco << Variant(150.0) << sel << "50%"
                << "red";
            QTest::addRow("request delay 3 %s", s)
                << solicitacoes << QByteArray("ATRASO") << Variant(3.0) << sel << "3%"
                << "red";
            QTest::addRow("request delay 0 %s", s)
                << solicitacoes << QByteArray("ATRASO") << Variant(0.0) << sel << "0%"
                << "normal";
            QTest::addRow("request effort 150 %s", s)
                << solicitacoes << esforco << Variant(150.0) << sel << "50%"
                << "red";
            QTest::addRow("request cost 100 %s", s)
                << solicitacoes << custo << Variant(100.0) << sel << "100%"
                << "green";
            QTest::addRow("request cost 100.5 %s", s)
                << solicitacoes << custo << Variant(100.5) << sel << "0,5%"
                << "red";
        }
    }
    void paintedCells()
    {
        // At another scale one logical pixel is not one pixel of the grab, and the positions
        // computed from cellRect would point to other places in the image.
        if (viewer()->devicePixelRatioF() != 1)
            QSKIP("pixel by pixel at 100 % only; textFitsItsCell checks every scale");
        QFETCH(QString, gridName);
        QFETCH(QByteArray, field);
        QFETCH(Variant, value);
        QFETCH(bool, selected);
        QFETCH(QString, text);
        QFETCH(QString, colour);
        TfrmVisualizaProjeto *v = viewer();
        const bool requests = gridName == u"dbgSoliServ";
        TDBGrid *grid = requests ? v->dbgSoliServ : v->dbgPadrao;
        TClientDataSet *table = requests ? v->cdsSoliServ : v->cdsProjeto;
        // The requests grid shows when its panel is toggled on for a
        // project; the list's hidden columns are shown for the case.
        if (requests) {
            // The requests panel needs a project in the list before it can be switched on, so one
            // row with just its keys is loaded first.
            v->cdsProjeto->SetData(projectPacket({ {} }));
            v->mnuSoliServ->Click();
            QVERIFY(v->panSolic->isVisible());
        }
        // A hidden column has no cell to paint. Making one visible that is visible already changes
        // nothing, so the delay column needs no special case here.
        for (TColumn *c : grid->Columns())
            if (c->FieldName() == QLatin1String(field))
                c->setVisible(true);
        // Loaded after the panel has been opened, because opening it fetches the requests of the
        // current project and would replace the case's row.
        table->SetData(
            tablePacket(requests ? AnCritProj::CamposSoliServ() : AnCritProj::CamposProjeto(),
                        { { { field.constData(), value } } }));
        settle();
        // The number counts the visible columns in their order on screen and is negative for a
        // hidden one. The header turns this position into the model's column, which is what
        // index() expects.
        const int dataCol = grid->dataColOf(QString::fromLatin1(field));
        QVERIFY(dataCol >= 0);
        grid->scrollTo(grid->model()->index(0, grid->horizontalHeader()->logicalIndex(dataCol)));
        // The current cell is the painted one, or the code beside it.
        const int currentCol = selected ? dataCol
                                        : grid->dataColOf(requests ? QStringLiteral("SOLICITACAO")
                                                                   : QStringLiteral("CDPROJETO"));
        // Moving the current cell to the code column leaves the painted cell in the current row
        // without being selected itself, so the test tells a highlighted cell from a highlighted
        // row.
        grid->setCurrentIndex(
            grid->model()->index(0, grid->horizontalHeader()->logicalIndex(currentCol)));
        settle();
        const QRgb background = rgb(selected ? clHighlight.color() : clInfoBk.color());
        // Red and green are tested before the selection, since they win over it. Only normal text
        // depends on whether the cell is selected.
        const QRgb ink = colour == u"red" ? rgb(clRed)
            : colour == u"green"          ? rgb(clGreen)
            : selected                    ? rgb(clHighlightText.color())
                                          : rgb(clWindowText.color());
        verifyCellPaint(grid, dataCol, background, ink, text);
        // The check inside the helper returns from the helper alone. Stopping here keeps its
        // message as the reported failure.
        if (QTest::currentTestFailed())
            return;
        table->Close();
        // The cost and effort columns are hidden by default and go back to that, while the delay
        // column belongs to the visible ones and is left alone. gridColumns describes that
        // default.
        if (!requests)
            for (TColumn *c : grid->Columns())
                if (c->FieldName() == QLatin1String(field) && field != "PERDTCONC")
                    c->setVisible(false);
        if (requests) {
            // The panel is switched off while the list is still open, because its command is
            // disabled once the list is closed.
            v->mnuSoliServ->Click();
            v->cdsProjeto->Close();
        }
    }

    void situationIcons_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("image");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("selected");
        for (const bool sel : { false, true }) {
            const char *s = sel ? "selected" : "unselected";
            QTest::addRow("A %s", s) << "A"
                                     << "imgAndamento" << QSize(16, 16) << sel;
            QTest::addRow("C %s", s) << "C"
                                     << "imgConcluida" << QSize(16, 16) << sel;
            QTest::addRow("P %s", s) << "P"
                                     << "imgParalisada" << QSize(16, 16) << sel;
            QTest::addRow("E %s", s) << "E"
                                     << "imgCancelado" << QSize(15, 16) << sel;
            QTest::addRow("S %s", s) << "S"
                                     << "imgSuspenso" << QSize(16, 16) << sel;
            // An unknown code has no picture. The empty name makes the test expect a cell of plain
            // background.
            QTest::addRow("other %s", s) << "X"
                                         << "" << QSize() << sel;
        }
    }
    void situationIcons()
    {
        if (viewer()->devicePixelRatioF() != 1)
            QSKIP("pixel by pixel at 100 % only; textFitsItsCell checks every scale");
        QFETCH(QString, code);
        QFETCH(QString, image);
        QFETCH(QSize, size);
        QFETCH(bool, selected);
        TfrmVisualizaProjeto *v = viewer();
        TDBGrid *grid = v->dbgPadrao;
        v->cdsProjeto->SetData(projectPacket({ { { "IDSITPROJETO", code } } }));
        const int dataCol = grid->dataColOf(QStringLiteral("IDSITPROJETO"));
        grid->scrollTo(grid->model()->index(0, 0));
        // As in paintedCells, the unselected case puts the current cell in the code column of the
        // same row.
        const int currentCol = selected ? dataCol : grid->dataColOf(QStringLiteral("CDPROJETO"));
        grid->setCurrentIndex(
            grid->model()->index(0, grid->horizontalHeader()->logicalIndex(currentCol)));
        settle();
        const QRect cell = grid->cellRect(0, dataCol).translated(-grid->viewport()->pos());
        const QImage shot
            = grid->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRgb background = rgb(selected ? clHighlight.color() : clInfoBk.color());

        QImage picture;
        if (!image.isEmpty()) {
            auto *img = v->findChild<TImage *>(image);
            QVERIFY(img);
            // The images lie on the form only as a store of pictures for the grid and must not be
            // visible themselves.
            QVERIFY(!img->isVisible());
            picture = img->Picture().convertToFormat(QImage::Format_RGB32);
            QCOMPARE(picture.size(), size);
            // The number of colours is read from the stored picture and not from the converted
            // copy, because an RGB32 image has no colour table. The corner pixel below shows that
            // olive is the picture's surround.
            QCOMPARE(img->Picture().colorCount(), 16);
            QCOMPARE(picture.pixel(0, 0) | 0xff000000, rgb(clOlive));
        }
        int iconPixels = 0;
        for (int y = cell.top(); y <= cell.bottom(); ++y) {
            for (int x = cell.left(); x <= cell.right(); ++x) {
                // The picture is expected one pixel in from the cell's left edge and flush with
                // its top. With the cell starting at x = 10, the picture's first column is at x =
                // 11.
                const int ix = x - cell.left() - 1, iy = y - cell.top();
                QRgb expected = background;
                if (ix >= 0 && ix < picture.width() && iy < picture.height()) {
                    const QRgb p = picture.pixel(ix, iy) | 0xff000000;
                    // Olive stands for transparent: at those places the cell's background must
                    // show, highlighted or not. Other picture pixels must appear unchanged, so a
                    // selected icon is not tinted.
                    if (p != rgb(clOlive)) {
                        expected = p;
                        ++iconPixels;
                    }
                }
                const QRgb got = shot.pixel(x, y) | 0xff000000;
                // No tolerance is given here, unlike for text, because the picture is copied
                // without scaling and has no blended edges. The message gives the position inside
                // the picture and both colours in hex.
                if (got != expected)
                    QFAIL(qPrintable(QStringLiteral("pixel %1,%2 is %3, expected %4")
                                         .arg(ix)
                                         .arg(iy)
                                         .arg(got, 0, 16)
                                         .arg(expected, 0, 16)));
            }
        }
        // Guards both ways: a picture that is olive throughout would otherwise pass as plain
        // background, and the unknown code must not have drawn anything.
        QCOMPARE(iconPixels > 0, !image.isEmpty());
        v->cdsProjeto->Close();
    }

    void refresh()
    {
        TfrmVisualizaProjeto *v = viewer();
        m_seam->clear();
        // The filter is written directly and no dialog is involved. The refresh uses the filter in
        // force, so this is enough to choose what it loads.
        setFilter(m_branch);
        v->pgcPadrao->setActivePage(v->tshPadrao);
        v->sbtVerificar->click();
        QVERIFY(v->cdsProjeto->Active());
        const int rows = v->cdsProjeto->RecordCount();
        QVERIFY(rows > 0);
        QCOMPARE(v->cdsProjetoCDFILIAL->AsString(), m_branch);

        // Server gone: the list stays, nobody is told.
        v->cdsProjeto->setRecNo(2);
        // With the viewer's connection closed the refresh cannot fetch. The row count, the current
        // record and the empty message list show that the failed call has no visible effect.
        v->netAnCritProj->Close();
        v->sbtVerificar->click();
        QCOMPARE(v->cdsProjeto->RecordCount(), rows);
        QCOMPARE(v->cdsProjeto->RecNo(), 2);
        QVERIFY(m_seam->messageTexts().isEmpty());
        // The busy display is put up for the length of a call. It must be taken down on the
        // failing path too, or it would stay over the screen.
        QVERIFY(!TBusyOverlay::current());
        v->netAnCritProj->Open();

        // Nothing found: the list closes and the toolbar follows.
        setFilter(QStringLiteral("0009"));
        v->sbtVerificar->click();
        // A successful call that finds nothing differs from a failed one: it closes the list, and
        // the commands that need a project go off with it.
        QVERIFY(!v->cdsProjeto->Active());
        QVERIFY(!v->sbtSoliServ->isEnabled());
        QVERIFY(!v->tshAcompanhamento->isEnabled());
        QVERIFY(m_seam->messageTexts().isEmpty());
    }

    void doubleClickOpensProject()
    {
        TfrmVisualizaProjeto *v = viewer();
        // From here the module that opens a project is taken from the test modules, which write
        // their calls into a log. The directory is put back at the end so that later tests load
        // the real ones.
        ModuleRuntime::setModulesDir(qEnvironmentVariable("MQA_BUILD_DIR")
                                     + QStringLiteral("/testmodules"));
        Pkg_mqa20000_Log() = TestModuleLog();
        v->cdsProjeto->Close();
        // A double click with no list open must do nothing. This is checked first, while the log
        // is still empty.
        QTest::mouseDClick(v->dbgPadrao->viewport(), Qt::LeftButton);
        QVERIFY(Pkg_mqa20000_Log().events.isEmpty());

        setFilter(m_branch);
        v->sbtVerificar->click();
        v->cdsProjeto->setRecNo(3);
        const QString project = v->cdsProjetoCDPROJETO->AsString();
        // Row 2 counted from zero is record 3, the one made current above. cellRect is in the
        // grid's coordinates, so the viewport's position is taken off to get the point the event
        // needs.
        QTest::mouseDClick(v->dbgPadrao->viewport(), Qt::LeftButton, {},
                           v->dbgPadrao->cellRect(2, 1).center() - v->dbgPadrao->viewport()->pos());
        QVERIFY(Pkg_mqa20000_Log().events.contains(QStringLiteral("IniProcParams")));
        // The opened screen receives the branch, the project under the cursor and true. Comparing
        // the whole array also fixes the order, on which the receiving module depends.
        QCOMPARE(Pkg_mqa20000_Log().lastParams,
                 VariantArray({ Variant(m_branch), Variant(project), Variant(true) }));
        ModuleRuntime::setModulesDir(QString());
    }

    // Enter on a row opens the project as the double click does.
    void enterOpensProject()
    {
        TfrmVisualizaProjeto *v = viewer();
        ModuleRuntime::setModulesDir(qEnvironmentVariable("MQA_BUILD_DIR")
                                     + QStringLiteral("/testmodules"));
        Pkg_mqa20000_Log() = TestModuleLog();
        loadRealList();
        // Moved off the first record, so that a key handler which always takes the first row would
        // be noticed.
        v->cdsProjeto->setRecNo(2);
        const QString project = v->cdsProjetoCDPROJETO->AsString();
        focusTo(v->dbgPadrao);
        QTest::keyClick(v->dbgPadrao, Qt::Key_Return);
        QCOMPARE(Pkg_mqa20000_Log().lastParams,
                 VariantArray({ Variant(m_branch), Variant(project), Variant(true) }));
        ModuleRuntime::setModulesDir(QString());
    }

    // The manager's day on the list: sort by delay, find a project, read the
    // totals, across a refresh and an empty load.
    void sortFindAndTotals()
    {
        TfrmVisualizaProjeto *v = viewer();
        m_seam->clear();
        loadRealList();
        const int rows = v->cdsProjeto->RecordCount();
        int late = 0;
        // A project is late when its delay is above zero. The count is made from the loaded rows
        // and compared with the label, so the expected figure needs no knowledge of the demo data.
        for (v->cdsProjeto->First(); !v->cdsProjeto->Eof(); v->cdsProjeto->Next())
            late += v->cdsProjetoPERDTCONC->AsFloat() > 0;
        QVERIFY(v->lblTotais->isVisible());
        // The compared part stops inside the word, before its ending, so the check is the same for
        // one late project and for several.
        QVERIFY2(v->lblTotais->text().startsWith(
                     QStringLiteral("%1 projetos · %2 atrasado").arg(rows).arg(late)),
                 qPrintable(v->lblTotais->text()));
        QVERIFY(v->lblTotais->text().contains(QStringLiteral("Custo prev. ")));

        // Sort by delay, worst first: a click on the title, a second to reverse.
        v->cdsProjeto->setRecNo(2);
        // The project under the cursor is remembered by its code, since its record number may
        // change with the order. It must still be current after two sorts.
        const QString standing = v->cdsProjetoCDPROJETO->AsString();
        m_proxy.clear();
        QHeaderView *h = v->dbgPadrao->horizontalHeader();
        const int logical = h->logicalIndex(v->dbgPadrao->dataColOf(QStringLiteral("PERDTCONC")));
        // Five pixels into the section and at half its height, so the click falls on the title
        // itself. The section's position already takes horizontal scrolling into account.
        const QPoint title(h->sectionViewportPosition(logical) + 5, h->height() / 2);
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, title);
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, title);
        QCOMPARE(m_proxy.count("GetProjeto"), 0); // local to the loaded rows
        QCOMPARE(v->cdsProjetoCDPROJETO->AsString(), standing);
        // Starts at the largest double, so the first delay passes whatever it is. From then on
        // each must be no larger than the one before, which is the descending order the second
        // click asks for.
        double previous = std::numeric_limits<double>::max();
        bool nulls = false;
        for (int r = 0; r < rows; ++r) {
            const Variant d = v->cdsProjeto->cellValue(r, v->cdsProjetoPERDTCONC->Index());
            // Once a row without a delay has been seen, no row with a figure may follow, so empty
            // delays are last although the order is descending.
            QVERIFY2(!nulls || d.isNull(), "an empty delay before a figure");
            nulls = nulls || d.isNull();
            if (!d.isNull()) {
                QVERIFY(d.toFloat() <= previous);
                previous = d.toFloat();
            }
        }
        // A refresh keeps the order and the totals follow the load.
        v->sbtVerificar->click();
        QVERIFY(v->cdsProjeto->cellValue(0, v->cdsProjetoPERDTCONC->Index()).toFloat()
                >= v->cdsProjeto->cellValue(1, v->cdsProjetoPERDTCONC->Index()).toFloat());

        // Find by a piece of the name, accents and case aside.
        v->cdsProjeto->Last();
        const QString name = v->cdsProjeto->FieldByName(QStringLiteral("NMPROJETO"))->AsString();
        const QString code = v->cdsProjetoCDPROJETO->AsString();
        v->cdsProjeto->First();
        focusTo(v->dbgPadrao);
        QTest::keyClick(v->dbgPadrao, Qt::Key_F, Qt::ControlModifier);
        QVERIFY(v->dbgPadraoFind->isVisible());
        // Typed in capitals to show that case does not matter. The names are compared in capitals
        // as well, and by name rather than by code, because two projects might have the same name.
        QTest::keyClicks(v->dbgPadraoFind->editor(), name.toUpper());
        QCOMPARE(v->dbgPadraoFind->status(), QString());
        QCOMPARE(v->cdsProjeto->FieldByName(QStringLiteral("NMPROJETO"))->AsString().toUpper(),
                 name.toUpper());
        v->dbgPadraoFind->editor()->clear();
        QTest::keyClicks(v->dbgPadraoFind->editor(), code);
        QCOMPARE(v->cdsProjetoCDPROJETO->AsString(), code);
        // The letters are added to the code already in the box, so the search text matches
        // nothing. The cursor stays on the project found before and the status line says why.
        QTest::keyClicks(v->dbgPadraoFind->editor(), QStringLiteral("zzz"));
        QCOMPARE(v->dbgPadraoFind->status(), QStringLiteral("Nenhum projeto encontrado"));
        QCOMPARE(v->cdsProjetoCDPROJETO->AsString(), code);
        QTest::keyClick(v->dbgPadraoFind->editor(), Qt::Key_Escape);
        QVERIFY(!v->dbgPadraoFind->isVisible());

        // An empty load: the totals say so.
        setFilter(QStringLiteral("0009"));
        v->sbtVerificar->click();
        QCOMPARE(v->lblTotais->text(), QStringLiteral("Nenhum projeto listado"));
        QVERIFY(m_seam->messageTexts().isEmpty());
        // The sort keys belong to the dataset and survive a reload, as the refresh above shows.
        // They are removed so that later tests get the list in its loaded order.
        v->cdsProjeto->setSortKeys({});
    }

    // The help lists every shortcut the screen's menus hold.
    void shortcutsHelp()
    {
        TfrmVisualizaProjeto *v = viewer();
        m_seam->clear();
        v->mnuAtalhos->Click();
        QCOMPARE(m_seam->messageTexts().size(), 1);
        const QString shown = m_seam->messageTexts().first();
        // The box must show exactly what the static function returns, so the loop below, which
        // reads the box, tests the function's text at the same time.
        QCOMPARE(shown, TfrmVisualizaProjeto::shortcutsText());
        const QList<TMenuItem *> items = v->findChildren<TMenuItem *>();
        // Makes sure the menus were found at all; the loop below would pass without checking
        // anything on an empty list.
        QVERIFY(items.size() > 5);
        for (const TMenuItem *item : items) {
            const QString keys = item->ShortCutText();
            // The keys must be followed by a colon or a blank. A plain search for Ctrl+S would
            // also be satisfied by a longer combination that merely begins with the same letters.
            if (!keys.isEmpty())
                QVERIFY2(shown.contains(keys + u':') || shown.contains(keys + u' '),
                         qPrintable(keys));
        }
    }

    void timelineText_data()
    {
        QTest::addColumn<QDate>("real");
        QTest::addColumn<QDate>("today");
        QTest::addColumn<QString>("heard");
        const QString planned = QStringLiteral("Planejado de 01/03/2026 a 31/03/2026; ");
        QTest::newRow("concluded early")
            << QDate(2026, 3, 20) << QDate(2026, 6, 1)
            << planned + QStringLiteral("concluído em 20/03/2026, no prazo");
        // The day after the planned end counts as one, in the singular. An open project is
        // measured against today instead: from 31 March to 10 April is 10 days, and on 31 March
        // itself it is still in time.
        QTest::newRow("concluded one day late")
            << QDate(2026, 4, 1) << QDate(2026, 6, 1)
            << planned + QStringLiteral("concluído em 01/04/2026, 1 dia de atraso");
        QTest::newRow("open, late counted to today")
            << QDate() << QDate(2026, 4, 10)
            << planned + QStringLiteral("em aberto, 10 dias de atraso até hoje");
        QTest::newRow("open, within the plan")
            << QDate() << QDate(2026, 3, 31) << planned + QStringLiteral("em aberto, no prazo");
    }

    void timelineText()
    {
        QFETCH(QDate, real);
        QFETCH(QDate, today);
        QFETCH(QString, heard);
        // The current date is a parameter, so the open cases give the same text on whatever day
        // the test runs.
        QCOMPARE(
            TfrmVisualizaProjeto::timelineText(QDate(2026, 3, 1), QDate(2026, 3, 31), real, today),
            heard);
        // Without one of the planned dates the text says just that, whatever the real date and
        // today are; both come from the data row and make no difference here.
        QCOMPARE(TfrmVisualizaProjeto::timelineText(QDate(), QDate(2026, 3, 31), real, today),
                 QStringLiteral("Sem datas planejadas"));
    }

    // The hidden columns and the timeline through the titles' menu, kept for
    // the operator who chose them and for nobody else.
    void chosenColumnsAndTimeline()
    {
        TfrmVisualizaProjeto *v = viewer();
        loadRealList();
        // The menu is built anew for each call, so its check marks reflect the columns at that
        // moment. deleteLater keeps it alive long enough for the returned action to be triggered.
        // v is captured by reference, and the lambda therefore follows when v is set to another
        // viewer below.
        auto menuAction = [&v](const QString &title) -> QAction * {
            QMenu *menu = v->dbgPadrao->columnMenu(v);
            menu->deleteLater();
            for (QAction *a : menu->actions())
                if (a->text() == title)
                    return a;
            return nullptr;
        };
        QStringList titles;
        {
            std::unique_ptr<QMenu> menu(v->dbgPadrao->columnMenu(nullptr));
            for (QAction *a : menu->actions())
                titles << a->text();
        }
        // The seven columns hidden by default come in the grid's order, followed by the timeline.
        // The visible ones are not offered, so they cannot be hidden from this menu.
        QCOMPARE(titles,
                 (QStringList { u"Conc."_s, u"Esforço Prev."_s, u"Esforço Real"_s, u"Esforço"_s,
                                u"Custo Prev."_s, u"Custo Real"_s, u"Custo"_s, u"Cronograma"_s }));
        QAction *cost = menuAction(u"Custo Real"_s);
        QVERIFY(cost && !cost->isChecked());
        cost->trigger();
        QVERIFY(v->dbgPadrao->dataColOf(u"CUSTOREAL"_s) >= 0);
        menuAction(u"Cronograma"_s)->trigger();
        // The timeline is drawn in a column bound to ESFPREVISTO, a field whose own text is empty.
        // Looking the column up by that field and checking its title shows that the right one was
        // added.
        const int timeline = v->dbgPadrao->dataColOf(u"ESFPREVISTO"_s);
        QVERIFY(timeline >= 0);
        QCOMPARE(v->dbgPadrao->columnAt(timeline)->Title(), u"Cronograma"_s);

        // A late project's bar turns red past its planned end; its words say so.
        int lateRow = -1;
        // Looks for a row with a planned end and a delay above zero; without the planned end there
        // would be no point at which the bar could turn red.
        for (int r = 0; r < v->cdsProjeto->rowCount() && lateRow < 0; ++r)
            if (!v->cdsProjeto->cellValue(r, v->cdsProjeto->FieldByName(u"DTFIMPLANPRJ"_s)->Index())
                     .isNull()
                && v->cdsProjeto->cellValue(r, v->cdsProjetoPERDTCONC->Index()).toFloat() > 0)
                lateRow = r;
        QVERIFY2(lateRow >= 0, "the demo data has no late project");
        // Rows counted from zero become record numbers counted from one. Making the row current
        // and scrolling to it brings it into view before its cell is grabbed.
        v->cdsProjeto->setRecNo(lateRow + 1);
        v->dbgPadrao->scrollTo(v->dbgPadrao->currentIndex());
        // The timeline is the last column and may lie beyond the right edge, so the grid is
        // scrolled as far as it goes.
        v->dbgPadrao->horizontalScrollBar()->setValue(
            v->dbgPadrao->horizontalScrollBar()->maximum());
        settle();
        const QRect cell = v->dbgPadrao->cellRect(lateRow, timeline);
        const QImage img = v->dbgPadrao->grab(cell).toImage();
        int red = 0;
        // Only pure red counts. Blended pixels at the bar's ends are left out, so a few stray edge
        // pixels do not satisfy the check.
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                red += img.pixelColor(x, y) == QColor(255, 0, 0);
        QVERIFY2(red > 0, "no red part on a late project's bar");
        QString whole;
        // The third argument receives the full text behind the cell. A bar has no letters to
        // compare, so its description is what can be tested here.
        v->dbgPadrao->paintedText(lateRow, timeline, &whole);
        QVERIFY2(whole.contains(u"de atraso"_s), qPrintable(whole));
        QVERIFY(whole.startsWith(u"Planejado de "_s));

        // Another operator starts with the columns hidden; the chooser gets
        // them back on the next opening.
        const QString other = sqlRow(QStringLiteral("SELECT CDOPERADOR FROM OPERADOR WHERE "
                                                    "IDOPERATIVO = 'A' AND CDOPERADOR <> ? "
                                                    "ORDER BY CDOPERADOR"),
                                     { m_manager })
                                  .value(0);
        // Logging in as another operator opens a new viewer, which reads the choices stored for
        // that operator. Both columns must be missing, although they were just switched on by
        // someone else.
        actAs(other);
        QCOMPARE(viewer()->dbgPadrao->dataColOf(u"CUSTOREAL"_s), -1);
        QCOMPARE(viewer()->dbgPadrao->dataColOf(u"ESFPREVISTO"_s), -1);
        actAs(m_manager);
        // The form was replaced twice by the two logins, so the local pointer must be renewed
        // before it is used again.
        v = viewer();
        QVERIFY(v->dbgPadrao->dataColOf(u"CUSTOREAL"_s) >= 0);
        QVERIFY(v->dbgPadrao->dataColOf(u"ESFPREVISTO"_s) >= 0);
        // A restored timeline must be wired like one just chosen: without this function the column
        // would be there but its bar would have no words.
        QVERIFY(v->dbgPadrao->columnAt(v->dbgPadrao->dataColOf(u"ESFPREVISTO"_s))->Describe);

        // Hidden again, and so it stays.
        menuAction(u"Custo Real"_s)->trigger();
        menuAction(u"Cronograma"_s)->trigger();
        openFreshViewer();
        QCOMPARE(viewer()->dbgPadrao->dataColOf(u"CUSTOREAL"_s), -1);
        QCOMPARE(viewer()->dbgPadrao->dataColOf(u"ESFPREVISTO"_s), -1);
        QCOMPARE(viewer()->dbgPadrao->Columns().size(), 15); // a hidden timeline is not made
        // The file itself is removed, not just the choices, so that viewers opened by later tests
        // start from the layout's defaults.
        QFile::remove(TfrmVisualizaProjeto::columnsFile());
        openFreshViewer();
    }

    void pointerOverGrid_data()
    {
        QTest::addColumn<bool>("rows");
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<int>("cursor");
        QTest::newRow("filled grid") << true << QPoint(20, 30) << int(crHandPoint);
        QTest::newRow("left edge") << true << QPoint(0, 30) << int(crDefault);
        QTest::newRow("empty grid") << false << QPoint(20, 30) << int(crDefault);
    }
    void pointerOverGrid()
    {
        QFETCH(bool, rows);
        QFETCH(QPoint, at);
        QFETCH(int, cursor);
        TfrmVisualizaProjeto *v = viewer();
        if (rows)
            v->cdsProjeto->SetData(projectPacket({ {}, {} }));
        else
            v->cdsProjeto->Close();
        Screen::setCursor(crDefault);
        // The handler is called with coordinates of its own and no real pointer is moved. The hand
        // appears over a filled grid, but not at x = 0 and not over an empty grid.
        v->dbgPadraoMouseMove(v->dbgPadrao, {}, at.x(), at.y());
        QCOMPARE(Screen::cursor(), cursor);
        // The header takes the hand away.
        v->panFiltroMouseMove(v->panFiltro, {}, 5, 5);
        QCOMPARE(Screen::cursor(), int(crDefault));
        v->cdsProjeto->Close();
    }

    // Every title and every figure of both grids shows whole in its cell, at
    // the default font and at a font half as large again (a larger system
    // font; ctest runs this again under QT_SCALE_FACTOR=1.5): the layout's
    // pixels are scaled to the font, and what the painting wrote is what the
    // field says, not an elided or cut piece of it.
    void textFitsItsCell_data()
    {
        QTest::addColumn<double>("fontScale");
        QTest::newRow("default font") << 1.0;
        QTest::newRow("font at 150%") << 1.5;
    }
    void textFitsItsCell()
    {
        QFETCH(double, fontScale);
        const QFont original = QApplication::font();
        QFont larger = original;
        larger.setPointSizeF(original.pointSizeF() * fontScale);
        QApplication::setFont(larger);
        // The loader scales the layout while the form is created, so the form must be made after
        // the font has changed. An open form would keep its old column widths.
        openFreshViewer();
        TfrmVisualizaProjeto *v = viewer();
        // The checks below return from the function when they fail. The guard still restores the
        // font and reopens the viewer in that case, so the larger font does not spread to the
        // following tests.
        const auto restore = qScopeGuard([&] {
            QApplication::setFont(original);
            openFreshViewer();
        });
        const double date = DateToOle(QDate(2025, 12, 31));
        // The values are chosen to be wide: long codes, full dates, and a positive and a negative
        // percentage. The second row leaves the other fields null to show that empty cells fit as
        // well.
        v->cdsProjeto->SetData(
            projectPacket({ { { "IDSITPROJETO", Variant(QStringLiteral("A")) },
                              { "CDPROJETO", Variant(QStringLiteral("PR00000051")) },
                              { "NMPROJETO", Variant(QStringLiteral("Portal")) },
                              { "DTINIPLANPRJ", Variant::fromDateTime(date) },
                              { "DTFIMPLANPRJ", Variant::fromDateTime(date) },
                              { "DTCONCPROJ", Variant::fromDateTime(date) },
                              { "PERDTCONC", Variant(185.45) } },
                            { { "CDPROJETO", Variant(QStringLiteral("PR00000059")) },
                              { "PERDTCONC", Variant(-26.03) } } }));
        v->mnuSoliServ->Click();
        // Set after the panel is open, since the click fetches the real requests and would
        // otherwise overwrite these figures.
        v->cdsSoliServ->SetData(tablePacket(AnCritProj::CamposSoliServ(),
                                            { { { "DTFINITCRPRJ", Variant::fromDateTime(date) },
                                                { "DTENCESOLI", Variant::fromDateTime(date) },
                                                { "VRPERCONCSOL", Variant(100.0) },
                                                { "ATRASO", Variant(1445.65) },
                                                { "PERESFORCO", Variant(1545.65) },
                                                { "CUSTOPLANEJADO", Variant(10355.5) },
                                                { "CUSTOREAL", Variant(1234567.89) },
                                                { "PERCUSTO", Variant(1545.65) } } }));
        settle();
        // Asks whether the panel was hidden by itself, which does not depend on whether the
        // windows around it are showing.
        QVERIFY(!v->panSolic->isHidden());

        // Misfits are collected and reported together at the end, so one run shows every column
        // that is too narrow and not just the first.
        QStringList whole, cut;
        for (TDBGrid *grid : { v->dbgPadrao, v->dbgSoliServ }) {
            QHeaderView *header = grid->horizontalHeader();
            const QFontMetrics titles(header->font());
            // The style's header margin is taken on both sides of the title, in line with the way
            // the header draws it.
            const int margins = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin);
            for (int col = 0; col < grid->columnCount(); ++col) {
                const TColumn *c = grid->columnAt(col);
                const int width = header->sectionSize(header->logicalIndex(col));
                if (titles.horizontalAdvance(c->Title()) + margins > width)
                    cut << QStringLiteral("title %1 in %2 pixels").arg(c->Title()).arg(width);
                for (int row = 0; row < grid->model()->rowCount(); ++row) {
                    QString full;
                    // The painting reports both what it wrote and the full text. If they differ,
                    // the text was elided; if they agree, its measured width plus 4 must still fit
                    // in the column.
                    const QString shown = grid->paintedText(row, col, &full);
                    if (shown != full)
                        cut << QStringLiteral("%1 shows %2 of %3").arg(c->FieldName(), shown, full);
                    else if (c->FieldName() != u"IDSITPROJETO" // an icon: its text is only read
                             && QFontMetrics(grid->font()).horizontalAdvance(shown) + 4 > width)
                        cut << QStringLiteral("%1: %2 in %3 pixels")
                                   .arg(c->FieldName(), shown)
                                   .arg(width);
                    whole << shown;
                }
            }
        }
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral("; "))));
        // Guards against a loop that compared nothing or only empty texts: these figures must have
        // been seen. An effort of 1545.65 appears as 1445,65%, because just the excess over 100 is
        // shown.
        for (const char *figure :
             { "185,45%", "-26,03%", "1445,65%", "10.355,50", "PR00000051", "PR00000059" })
            QVERIFY2(whole.contains(QString::fromUtf8(figure)), figure);
        v->mnuSoliServ->Click();
    }

    // A text too wide for its cell is elided at its end, keeping the sign,
    // the leading digits and the "%", and the cell's tooltip is the whole.
    void narrowCellIsElided()
    {
        TfrmVisualizaProjeto *v = viewer();
        v->cdsProjeto->SetData(projectPacket({ { { "PERDTCONC", Variant(-123456.78) } } }));
        settle();
        // The delay column has a width of 60 layout pixels, enough for figures like 185,45% but
        // not for this one.
        const int col = v->dbgPadrao->dataColOf(QStringLiteral("PERDTCONC"));
        QString full;
        const QString shown = v->dbgPadrao->paintedText(0, col, &full);
        QCOMPARE(full, QStringLiteral("-123456,78%"));
        // The ellipsis stands before the percent sign, so a cut figure can still be recognised as
        // a percentage with its sign and first digit.
        QVERIFY2(shown != full && shown.startsWith(QStringLiteral("-1"))
                     && shown.endsWith(QStringLiteral("\u2026%")),
                 qPrintable(shown));
        v->cdsProjeto->Close();
    }

    // Screen readers: the grid is a table of its visible columns named by
    // their titles, cells read as painted; the requests toggle is a toggle
    // button whose press shows the panel as a click does.
    void accessibility()
    {
        TfrmVisualizaProjeto *v = viewer();
        v->cdsProjeto->SetData(projectPacket({ { { "PERDTCONC", Variant(12.5) } } }));
        settle();
        QAccessibleInterface *grid = QAccessible::queryAccessibleInterface(v->dbgPadrao);
        QVERIFY(grid);
        QCOMPARE(grid->role(), QAccessible::Table);
        QAccessibleTableInterface *table = grid->tableInterface();
        QVERIFY(table);
        QStringList names;
        for (int c = 0; c < table->columnCount(); ++c)
            names << table->columnDescription(c);
        // Just the eight visible columns are announced. A hidden column in this list would be read
        // out although nobody can see it.
        QCOMPARE(names,
                 QStringList({ u"Situação"_qs, u"Código"_qs, u"Projeto"_qs, u"Gerente"_qs,
                               u"Dt. Início Planejada"_qs, u"Dt. Conc. Planejada"_qs,
                               u"Dt. Conc. Real"_qs, u"Atraso"_qs }));
        QCOMPARE(table->rowCount(), 1);
        const int atraso = int(names.indexOf(QStringLiteral("Atraso")));
        QAccessibleInterface *cell = table->cellAt(0, atraso);
        QVERIFY(cell);
        QCOMPARE(cell->role(), QAccessible::Cell);
        QCOMPARE(cell->text(QAccessible::Name), QStringLiteral("12,5%"));
        QCOMPARE(cell->tableCellInterface()->columnHeaderCells().at(0)->text(QAccessible::Name),
                 QStringLiteral("Atraso"));
        // One header row and one data row make two cells for each column, so the headers are
        // children of the table along with the data.
        QCOMPARE(grid->childCount(), 2 * table->columnCount());

        // Every edit of the header is named after its label.
        for (QWidget *edit :
             { static_cast<QWidget *>(v->medFilial), static_cast<QWidget *>(v->medGrupProj) })
            QVERIFY(
                !QAccessible::queryAccessibleInterface(edit)->text(QAccessible::Name).isEmpty());

        // The requests button is enabled only with a list, so a real one is loaded before its
        // accessible interface is tested.
        confirmFilter(m_branch);
        m_seam->clear();
        QAccessibleInterface *toggle = QAccessible::queryAccessibleInterface(v->sbtSoliServ);
        QVERIFY(toggle);
        QCOMPARE(toggle->role(), QAccessible::Button);
        QCOMPARE(toggle->text(QAccessible::Name), QStringLiteral("Solicitações"));
        QVERIFY(toggle->state().checkable);
        QVERIFY(!toggle->state().checked);
        QAccessibleActionInterface *actions = toggle->actionInterface();
        QVERIFY(actions);
        QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
        // The press must do what a click does: the button goes down, the menu item is checked and
        // the panel appears. The toggle action below takes all three back.
        actions->doAction(QAccessibleActionInterface::pressAction());
        QVERIFY(v->sbtSoliServ->Down());
        QVERIFY(v->mnuSoliServ->Checked());
        QVERIFY(!v->panSolic->isHidden());
        QVERIFY(toggle->state().checked);
        actions->doAction(QAccessibleActionInterface::toggleAction());
        QVERIFY(!v->sbtSoliServ->Down());
        QVERIFY(v->panSolic->isHidden());
        QVERIFY(!v->mnuSoliServ->Checked());
        QVERIFY(m_seam->messageTexts().isEmpty());

        // The screen's own window icon, not the toolkit's.
        QVERIFY(!v->windowIcon().isNull());
        // Two icons are the same object if their cache keys agree, so a form that merely inherits
        // the application's icon fails here.
        QVERIFY(v->windowIcon().cacheKey() != QApplication::windowIcon().cacheKey());
    }

    // A screen reader hears a cut project name whole, and a situation shown
    // only by its icon by the situation's name.
    void cellsAreHeardWhole()
    {
        TfrmVisualizaProjeto *v = viewer();
        const QString longName = QStringLiteral("Reunião de acompanhamento mensal da carteira");
        const QStringList codes { QStringLiteral("A"), QStringLiteral("C"), QStringLiteral("P"),
                                  QStringLiteral("E"), QStringLiteral("S") };
        // One row for each of the five codes, with the same long name in each, so that a single
        // load serves both checks.
        QList<QList<std::pair<const char *, Variant>>> rows;
        for (const QString &code : codes)
            rows.append({ { "IDSITPROJETO", Variant(code) }, { "NMPROJETO", Variant(longName) } });
        v->cdsProjeto->SetData(projectPacket(rows));
        settle();
        QAccessibleTableInterface *table
            = QAccessible::queryAccessibleInterface(v->dbgPadrao)->tableInterface();
        QVERIFY(table);
        const int situation = v->dbgPadrao->dataColOf(QStringLiteral("IDSITPROJETO"));
        const int name = v->dbgPadrao->dataColOf(QStringLiteral("NMPROJETO"));
        QStringList situations;
        for (int r = 0; r < table->rowCount(); ++r)
            situations << table->cellAt(r, situation)->text(QAccessible::Name);
        QCOMPARE(situations,
                 QStringList({ QStringLiteral("Em Andamento"), QStringLiteral("Concluído"),
                               QStringLiteral("Pendente"), QStringLiteral("Cancelado"),
                               QStringLiteral("Suspenso") }));
        // First confirms that the name really is cut on the screen. Without that, reading the
        // whole name would prove nothing about how a cut cell is announced.
        QVERIFY(v->dbgPadrao->paintedText(0, name) != longName); // cut on screen
        QCOMPARE(table->cellAt(0, name)->text(QAccessible::Name), longName);
        QCOMPARE(table->cellAt(0, name)->text(QAccessible::Description), longName);
        v->cdsProjeto->Close();
    }

    void pageMenus_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<int>("page");
        QTest::newRow("Indicadores") << "mnuIndicadores" << 1;
        QTest::newRow("Monitoramento") << "mnuAcompanhamento" << 2;
        QTest::newRow("Análise Crítica") << "mnuAnCritica" << 0;
    }
    void pageMenus()
    {
        QFETCH(QString, item);
        QFETCH(int, page);
        TfrmVisualizaProjeto *v = viewer();
        // There is no list in this test, so the pages and menu items are enabled by hand. Only the
        // change of page is examined, not what it loads.
        for (TTabSheet *t : { v->tshIndicadores, v->tshAcompanhamento })
            t->setEnabled(true);
        for (TMenuItem *m : { v->mnuIndicadores, v->mnuAcompanhamento })
            m->setEnabled(true);
        auto *menu = v->findChild<TMenuItem *>(item);
        QVERIFY(menu);
        // From another page: the page is set and the page change runs.
        v->pgcPadrao->setActivePageIndex(page == 0 ? 2 : 0);
        // The cursor serves as a probe. A page change sets it back to the default, so a hand that
        // is still there after the second click proves that no page change ran.
        Screen::setCursor(crHandPoint);
        menu->Click();
        QCOMPARE(v->pgcPadrao->ActivePageIndex(), page);
        const QList<TMenuItem *> items
            = { v->mnuAnCritica, v->mnuIndicadores, v->mnuAcompanhamento };
        for (int i = 0; i < 3; ++i)
            QCOMPARE(items.at(i)->Checked(), i == page);
        QCOMPARE(Screen::cursor(), int(crDefault));
        // Already there: nothing runs.
        Screen::setCursor(crHandPoint);
        menu->Click();
        QCOMPARE(Screen::cursor(), int(crHandPoint));
        Screen::setCursor(crDefault);
        v->pgcPadrao->setActivePage(v->tshPadrao);
    }

    void printOpensTheReport()
    {
        TfrmVisualizaProjeto *v = viewer();
        m_seam->clear();
        confirmFilter(m_branch);
        QCOMPARE(m_seam->unexpected(), QStringList());
        m_seam->clear();
        QVERIFY(v->sbtImprimir->isEnabled());
        // Queued before the print button is clicked, since the report form is modal and opens
        // inside the click.
        m_seam->queueModal([](QWidget *form) { static_cast<TForm *>(form)->Close(); });
        QTest::mouseClick(v->sbtImprimir, Qt::LeftButton);
        reactivate();
        QCOMPARE(m_seam->modalForms(), QStringList { QStringLiteral("frmRelAnaliseCritProj") });
        // The report form has been closed and is deleted here, before the next test looks for
        // forms or messages.
        processDeletes();
        focusTo(v->medFilial);
    }

    void serviceRequestsPanel()
    {
        TfrmVisualizaProjeto *v = viewer();
        confirmFilter(m_branch);
        m_seam->clear();
        QVERIFY(v->cdsProjeto->RecordCount() > 1);
        QVERIFY(v->mnuSoliServ->isEnabled());
        // Ctrl+S works as the button: shown, fetched for the current project.
        focusTo(v->dbgPadrao);
        QTest::keyClick(v->dbgPadrao, Qt::Key_S, Qt::ControlModifier);
        QVERIFY(v->sbtSoliServ->Down());
        QVERIFY(v->mnuSoliServ->Checked());
        QVERIFY(v->panSolic->isVisible() && v->splSolic->isVisible());
        QCOMPARE(alignOf(v->panDbgPadrao), alTop);
        // The height laid out for the grid panel applies while the requests are shown. While they
        // are hidden the panel fills the page and its actual height is not that value.
        const int designed = design().sy(183);
        QCOMPARE(v->panDbgPadrao->height(), designed);
        // bottom() is the last row inside the panel, so the splitter belongs one pixel further
        // down, directly against it.
        QCOMPARE(v->splSolic->y(), v->panDbgPadrao->geometry().bottom() + 1);
        QVERIFY(v->cdsSoliServ->Active());
        QAbstractItemModelTester tester(v->dbgSoliServ->model(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);

        // Each move fetches the requests of the project reached.
        v->cdsProjeto->setRecNo(2);
        // The move happens while the panel is shown, and so it fetches. Further down the same kind
        // of move with the panel hidden must not.
        QVERIFY(v->cdsSoliServ->Active());
        QVERIFY(Cli_mqa08000::boNewProj);

        // The height dragged with the splitter survives hiding and showing.
        const QPoint grip(v->splSolic->width() / 2, 2);
        // Press, move and release by 57 pixels. The height is taken over when the panel is hidden,
        // which is where iHeightSoli is checked.
        QTest::mousePress(v->splSolic, Qt::LeftButton, {}, grip);
        QTest::mouseMove(v->splSolic, grip + QPoint(0, 57));
        QTest::mouseRelease(v->splSolic, Qt::LeftButton, {}, grip + QPoint(0, 57));
        settle();
        QCOMPARE(v->panDbgPadrao->height(), designed + 57);
        v->mnuSoliServ->Click();
        QVERIFY(!v->panSolic->isVisible());
        QCOMPARE(alignOf(v->panDbgPadrao), alClient);
        QCOMPARE(Cli_mqa08000::iHeightSoli, designed + 57);
        const int before = v->cdsSoliServ->RecordCount();
        // The list goes back to the first project with the panel hidden. The requests table must
        // keep the rows it had, and showing the panel again uses the dragged height.
        v->cdsProjeto->setRecNo(1);
        QCOMPARE(v->cdsSoliServ->RecordCount(), before); // hidden: nothing fetched
        v->mnuSoliServ->Click();
        QCOMPARE(v->panDbgPadrao->height(), designed + 57);
        v->mnuSoliServ->Click();
        QVERIFY(m_seam->messageTexts().isEmpty());
    }

    // A failed fetch leaves the grid filling the page; hiding then must not
    // take that height for the panel's next showing, and a stored height
    // larger than the page still leaves room for the requests.
    void serviceRequestsPanelKeepsASaneHeight()
    {
        TfrmVisualizaProjeto *v = viewer();
        confirmFilter(m_branch);
        m_seam->clear();
        QVERIFY(v->cdsProjeto->RecordCount() > 0);
        // The height in force is remembered because the test changes the global below and must
        // give it back.
        const int stored = Cli_mqa08000::iHeightSoli;
        QVERIFY(stored > 0 && stored < v->tshPadrao->height());

        v->netAnCritProj->Close(); // the fetch fails
        v->sbtSoliServ->click();
        v->netAnCritProj->Open();
        // The failed fetch is told once. The button stays down while the panel stays hidden, the
        // odd state in which the next click must not record the height of a grid that fills the
        // page.
        QCOMPARE(m_seam->messageTexts().size(), 1);
        QVERIFY(v->sbtSoliServ->Down());
        QVERIFY(v->panSolic->isHidden());
        v->sbtSoliServ->click(); // up again: nothing was shown, nothing is recorded
        QCOMPARE(Cli_mqa08000::iHeightSoli, stored);
        v->sbtSoliServ->click();
        QVERIFY(!v->panSolic->isHidden());
        QCOMPARE(v->panDbgPadrao->height(), stored);
        v->sbtSoliServ->click();

        // A height beyond the page, as might remain from a larger window. The grid must be held
        // below the page's height and the requests must still get at least the splitter's minimum.
        Cli_mqa08000::iHeightSoli = v->tshPadrao->height() + 500;
        v->sbtSoliServ->click();
        settle();
        QVERIFY(v->panDbgPadrao->height() < v->tshPadrao->height());
        QVERIFY2(v->panSolic->height() >= v->splSolic->MinSize(),
                 qPrintable(QString::number(v->panSolic->height())));
        v->sbtSoliServ->click();
        Cli_mqa08000::iHeightSoli = stored;
        QCOMPARE(m_seam->messageTexts().size(), 1);
    }

    // The print command is in the menu whenever the button is, so the
    // report is reachable without a mouse.
    void printIsInTheMenu()
    {
        TfrmVisualizaProjeto *v = viewer();
        confirmFilter(m_branch);
        QVERIFY(v->cdsProjeto->RecordCount() > 0);
        QVERIFY(v->sbtImprimir->isEnabled());
        QVERIFY(v->mnuListagem->isEnabled());
        v->cdsProjeto->Close();
        // The state handler is called directly, so the menu item and the button are compared after
        // the same run of the same rule.
        v->dtsPadraoStateChange(v->dtsPadrao);
        QVERIFY(!v->sbtImprimir->isEnabled());
        QVERIFY(!v->mnuListagem->isEnabled());
    }

    // ---- indicators ------------------------------------------------------

    void indicatorsFetchOncePerProject()
    {
        TfrmVisualizaProjeto *v = viewer();
        m_seam->clear();
        loadRealList();
        // The flag says that the indicators do not belong to the current project. The first
        // showing of the page fetches and lowers it, a cursor move raises it again.
        QVERIFY(Cli_mqa08000::boNewProj);
        m_proxy.clear();
        v->mnuIndicadores->Click();
        QCOMPARE(m_proxy.count("GetIndicadores"), 1);
        QVERIFY(!Cli_mqa08000::boNewProj);
        QCOMPARE(v->cdsdbgEsforPla->RecordCount(), 1);
        QCOMPARE(v->cdsdbgEsforPla->State(), TDataSetState::dsBrowse);
        QVERIFY(v->dbgEsforPla->ReadOnly() && v->dbgPatch->ReadOnly());
        // The server's reply does not decide these costs: they are written from the project row,
        // rounded to two decimals, and posted, which is why the table must be back in browse.
        QCOMPARE(v->cdsdbgEsforPlaCUSTOREAL->AsFloat(),
                 RoundDec(v->cdsProjetoCUSTOREAL->AsFloat(), 2));
        QCOMPARE(v->cdsdbgEsforPlaCUSTOPLANEJADO->AsFloat(),
                 RoundDec(v->cdsProjetoCUSTOPLANEJADO->AsFloat(), 2));
        // Both model checkers stay in place for the rest of the test, so the reloads below are
        // checked for correct model signals as well.
        QAbstractItemModelTester esforco(v->dbgEsforPla->model(),
                                         QAbstractItemModelTester::FailureReportingMode::QtTest);
        QAbstractItemModelTester patch(v->dbgPatch->model(),
                                       QAbstractItemModelTester::FailureReportingMode::QtTest);

        // Shown again for the same project: no call.
        v->mnuAnCritica->Click();
        v->mnuIndicadores->Click();
        QCOMPARE(m_proxy.count("GetIndicadores"), 1);
        // The refresh always fetches, and leaves the flag alone.
        v->sbtVerificar->click();
        v->sbtVerificar->click();
        QCOMPARE(m_proxy.count("GetIndicadores"), 3);
        QVERIFY(!Cli_mqa08000::boNewProj);
        // A cursor move marks them stale; the next showing fetches.
        v->cdsProjeto->Next();
        QVERIFY(Cli_mqa08000::boNewProj);
        QCOMPARE(m_proxy.count("GetIndicadores"), 3);
        v->mnuAnCritica->Click();
        v->mnuIndicadores->Click();
        QCOMPARE(m_proxy.count("GetIndicadores"), 4);
        QVERIFY(m_seam->messageTexts().isEmpty());
        v->mnuAnCritica->Click();
    }

    // The costs come from the project row, the ratio is the viewer's; the
    // ratio cell on real pixels.
    void costFigures_data()
    {
        QTest::addColumn<Variant>("planned");
        QTest::addColumn<Variant>("actual");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("red");
        // 250 / 200 × 100 is 125 and is red because it exceeds 100. With nothing planned the
        // division has no meaning: any real cost then counts as 100 and no cost as 0.
        QTest::newRow("200 planned, 250 spent")
            << Variant(200.0) << Variant(250.0) << 125.0 << "125%" << true;
        QTest::newRow("nothing planned, 250 spent")
            << Variant(0.0) << Variant(250.0) << 100.0 << "100%" << false;
        QTest::newRow("nothing planned or spent")
            << Variant(0.0) << Variant(0.0) << 0.0 << "0%" << false;
        QTest::newRow("both missing") << Variant() << Variant() << 0.0 << "0%" << false;
        // The costs are rounded to two decimals before the ratio is formed. 0.004 becomes 0, so
        // this counts as nothing spent and not as 100%.
        QTest::newRow("nothing planned, 0.004 spent rounds to 0")
            << Variant(0.0) << Variant(0.004) << 0.0 << "0%" << false;
        QTest::newRow("exactly as planned")
            << Variant(10000.0) << Variant(10000.0) << 100.0 << "100%" << false;
        // 10001 / 10000 gives 100.01, the smallest excess that two decimals can show, and it is
        // already red. In this grid the full ratio is displayed, not the part above 100.
        QTest::newRow("just over plan")
            << Variant(10000.0) << Variant(10001.0) << 100.01 << "100,01%" << true;
        QTest::newRow("ratio rounded")
            << Variant(3.0) << Variant(1.0) << 33.33 << "33,33%" << false;
    }
    void costFigures()
    {
        if (viewer()->devicePixelRatioF() != 1)
            QSKIP("pixel by pixel at 100 % only");
        QFETCH(Variant, planned);
        QFETCH(Variant, actual);
        QFETCH(double, ratio);
        QFETCH(QString, text);
        QFETCH(bool, red);
        TfrmVisualizaProjeto *v = viewer();
        m_seam->clear();
        loadRealList();
        // A real project, the case's costs.
        const QString filial = v->cdsProjetoCDFILIAL->AsString();
        const QString projeto = v->cdsProjetoCDPROJETO->AsString();
        v->cdsProjeto->SetData(projectPacket({ { { "CDFILIAL", Variant(filial) },
                                                 { "CDPROJETO", Variant(projeto) },
                                                 { "CUSTOPLANEJADO", planned },
                                                 { "CUSTOREAL", actual } } }));
        v->mnuIndicadores->Click();
        QVERIFY2(m_seam->messageTexts().isEmpty(), qPrintable(m_seam->messageTexts().join(u'|')));
        QCOMPARE(v->cdsdbgEsforPlaPERCENTUALCUS->AsFloat(), ratio);
        QCOMPARE(v->cdsdbgEsforPlaCUSTOREAL->AsFloat(), RoundDec(actual.toFloat(), 2));
        QCOMPARE(v->cdsdbgEsforPlaCUSTOPLANEJADO->AsFloat(), RoundDec(planned.toFloat(), 2));
        settle();
        // The expected ink follows from the ratio: red above 100, green otherwise, also for 0%.
        // The background is that of an unselected cell.
        verifyCellPaint(v->dbgEsforPla, v->dbgEsforPla->dataColOf(QStringLiteral("PERCENTUALCUS")),
                        rgb(clInfoBk.color()), red ? rgb(clRed) : rgb(clGreen), text);
        v->mnuAnCritica->Click();
    }

    void statusTexts_data()
    {
        QTest::addColumn<Variant>("status");
        QTest::addColumn<QString>("text");
        QTest::newRow("U is used") << Variant(QStringLiteral("U")) << "Utilizada";
        QTest::newRow("N") << Variant(QStringLiteral("N")) << "Não Utilizada";
        QTest::newRow("lower-case u") << Variant(QStringLiteral("u")) << "Não Utilizada";
        QTest::newRow("other letter") << Variant(QStringLiteral("X")) << "Não Utilizada";
        // Only a capital U means used. Everything else, an empty or a null status included, falls
        // to the other text.
        QTest::newRow("empty") << Variant(QString()) << "Não Utilizada";
        QTest::newRow("null") << Variant() << "Não Utilizada";
    }
    void statusTexts()
    {
        QFETCH(Variant, status);
        QFETCH(QString, text);
        TfrmVisualizaProjeto *v = viewer();
        v->cdsdbgPatch->SetData(
            tablePacket(AnCritProj::CamposPatch(), { { { "STATUS", status } } }));
        TField *field = v->cdsdbgPatch->FieldByName(QStringLiteral("STATUS"));
        // Both texts are compared because a field has one for display and one for editing, and the
        // viewer's handler must answer the same for each.
        QCOMPARE(field->DisplayText(), text);
        QCOMPARE(field->Text(), text);
        v->cdsdbgPatch->Close();
    }

    // A Null element keeps its table: the one reply the real server never
    // gives, canned at the connection.
    void nullElementKeepsItsTable()
    {
        if (viewer()->devicePixelRatioF() != 1)
            QSKIP("pixel by pixel at 100 % only");
        TfrmVisualizaProjeto *v = viewer();
        m_seam->clear();
        loadRealList();
        v->mnuIndicadores->Click();
        QCOMPARE(v->cdsdbgEsforPla->RecordCount(), 1);
        // Remembered before the refresh, so that the value found afterwards can be shown to be the
        // earlier one and not a default.
        const Variant esforcoAntes
            = v->cdsdbgEsforPla->FieldByName(QStringLiteral("ESFORCOPLA"))->Value();
        const Variant patchPacket
            = tablePacket(AnCritProj::CamposPatch(),
                          { { { "NRBASELINEPR", Variant(QStringLiteral("901")) },
                              { "STATUS", Variant(QStringLiteral("U")) } },
                            { { "NRBASELINEPR", Variant(QStringLiteral("902")) } } });
        // The reply is a pair: the effort table first, the patches second. Here the first is null,
        // so the effort table must keep its row while the patches are replaced by two.
        m_proxy.canned.insert("GetIndicadores", envelope(VariantArray { Variant(), patchPacket }));
        v->sbtVerificar->click();
        QVERIFY(m_seam->messageTexts().isEmpty());
        QCOMPARE(v->cdsdbgPatch->RecordCount(), 2);
        QCOMPARE(v->cdsdbgPatch->FieldByName(QStringLiteral("NRBASELINEPR"))->AsString(),
                 QStringLiteral("901"));
        QCOMPARE(v->cdsdbgEsforPla->RecordCount(), 1);
        QCOMPARE(v->cdsdbgEsforPla->FieldByName(QStringLiteral("ESFORCOPLA"))->Value(),
                 esforcoAntes);

        // The other way round, and an effort ratio the server left out:
        // "%" alone, in green.
        const Variant esforco
            = tablePacket(AnCritProj::CamposEsforPla(), { { { "ESFORCOPLA", Variant(10.0) } } });
        // The second canned reply turns it round. The two patch rows must survive it, and the
        // effort row has no PERCENTUALESF, which the field then reports as null.
        m_proxy.canned.insert("GetIndicadores", envelope(VariantArray { esforco, Variant() }));
        v->sbtVerificar->click();
        QCOMPARE(v->cdsdbgPatch->RecordCount(), 2);
        QCOMPARE(v->cdsdbgEsforPla->FieldByName(QStringLiteral("ESFORCOPLA"))->AsFloat(), 10.0);
        QVERIFY(v->cdsdbgEsforPla->FieldByName(QStringLiteral("PERCENTUALESF"))->IsNull());
        settle();
        verifyCellPaint(v->dbgEsforPla, v->dbgEsforPla->dataColOf(QStringLiteral("PERCENTUALESF")),
                        rgb(clInfoBk.color()), rgb(clGreen), QStringLiteral("%"));
        v->mnuAnCritica->Click();
    }

    // From the page change the failure is shown and the page is not asked
    // again; from the refresh nothing is shown.
    void indicatorsFailures()
    {
        TfrmVisualizaProjeto *v = viewer();
        m_seam->clear();
        loadRealList();
        const QString text = QStringLiteral("Os indicadores não estão disponíveis agora.");
        // The proxy's count is cleared after the reply is put in place. The canned reply remains,
        // so the next fetch is both refused and counted.
        m_proxy.canned.insert("GetIndicadores", failureEnvelope(text));
        m_proxy.clear();
        v->mnuIndicadores->Click();
        QCOMPARE(m_seam->messageTexts(), QStringList { text });
        QVERIFY(!TBusyOverlay::current());
        // The flag is lowered although the fetch failed. Showing the page again therefore does not
        // repeat the call or the message; a refresh is the way to try again.
        QVERIFY(!Cli_mqa08000::boNewProj);
        v->mnuAnCritica->Click();
        v->mnuIndicadores->Click();
        QCOMPARE(m_proxy.count("GetIndicadores"), 1);
        // The grid follows the table again after the failed fetch.
        QVERIFY(!v->cdsdbgEsforPla->ControlsDisabled());

        m_seam->clear();
        m_proxy.canned.insert("GetIndicadores", failureEnvelope(text));
        v->sbtVerificar->click();
        // The same refusal through the refresh is silent, though the call was made: the count goes
        // from 1 to 2.
        QVERIFY(m_seam->messageTexts().isEmpty());
        QVERIFY(!TBusyOverlay::current());
        QCOMPARE(m_proxy.count("GetIndicadores"), 2);
        // The refresh fetches again for real.
        v->sbtVerificar->click();
        QCOMPARE(v->cdsdbgEsforPla->RecordCount(), 1);
        v->mnuAnCritica->Click();
    }

    // The forecast band follows the project: fetched with the indicators,
    // again after a move, its plan the project row's; the header closes it.
    void forecastBandFollowsTheProject()
    {
        TfrmVisualizaProjeto *v = viewer();
        m_seam->clear();
        loadRealList();
        m_proxy.clear();
        v->mnuIndicadores->Click();
        QCOMPARE(m_proxy.count("GetPrevisao"), 1);
        QVERIFY(v->panPrevisao->isVisible());
        QVERIFY(v->dbgPrevisao->ReadOnly());
        QAbstractItemModelTester tester(v->dbgPrevisao->model(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The checks are shared by the three fetches of this test. The first row is the project
        // itself, and its plan must equal the planned cost of the current project, null staying
        // null.
        const auto verifyProjectRow = [v] {
            QVERIFY(v->cdsPrevisao->RecordCount() >= 1);
            v->cdsPrevisao->First();
            QCOMPARE(v->cdsPrevisao->FieldByName(QStringLiteral("ITEM"))->AsString(),
                     QStringLiteral("Projeto"));
            const TField *bac = v->cdsPrevisao->FieldByName(QStringLiteral("BAC"));
            QCOMPARE(bac->IsNull(), v->cdsProjetoCUSTOPLANEJADO->IsNull());
            QCOMPARE(bac->AsFloat(), RoundDec(v->cdsProjetoCUSTOPLANEJADO->AsFloat(), 2));
        };
        verifyProjectRow();
        const QString first = v->cdsProjetoCDPROJETO->AsString();

        // Moved with the navigator's next while another page is shown: the
        // next showing asks for the new project's forecast.
        v->mnuAnCritica->Click();
        v->cdsProjeto->Next();
        QVERIFY(v->cdsProjetoCDPROJETO->AsString() != first);
        v->mnuIndicadores->Click();
        QCOMPARE(m_proxy.count("GetPrevisao"), 2);
        verifyProjectRow();
        v->sbtVerificar->click();
        QCOMPARE(m_proxy.count("GetPrevisao"), 3);
        QVERIFY(m_seam->messageTexts().isEmpty());

        // A refused forecast reaches the person; the indicators stay loaded.
        const QString text = QStringLiteral("A previsão não está disponível agora.");
        m_proxy.canned.insert("GetPrevisao", failureEnvelope(text));
        v->mnuAnCritica->Click();
        // Going back to the earlier project makes the page stale, so its next showing asks again
        // and meets the canned refusal.
        v->cdsProjeto->Prior();
        v->mnuIndicadores->Click();
        QCOMPARE(m_seam->messageTexts(), QStringList { text });
        // The indicators arrive by a call of their own, so a refused forecast must not leave them
        // empty or still in edit.
        QCOMPARE(v->cdsdbgEsforPla->RecordCount(), 1);
        QCOMPARE(v->cdsdbgEsforPla->State(), TDataSetState::dsBrowse);
        QVERIFY(!TBusyOverlay::current());

        v->mnuAnCritica->Click();
        focusTo(v->medFilial);
        QVERIFY(!v->cdsPrevisao->Active());
    }

    // CPI and SPI in red below 0.95, green from 1, black between; the
    // shell's settings move both limits.
    void forecastIndexInk_data()
    {
        QTest::addColumn<double>("cpi");
        QTest::addColumn<double>("red");
        QTest::addColumn<double>("green");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QRgb>("ink");
        QTest::newRow("below the red limit")
            << 0.9 << 0.95 << 1.0 << QStringLiteral("0,90") << rgb(clRed);
        // The limits are compared with the exact value, not with what is shown: 0.9499 appears as
        // 0,95 and is still red, and 0.9999 appears as 1,00 without being green.
        QTest::newRow("just below, shown as the limit")
            << 0.9499 << 0.95 << 1.0 << QStringLiteral("0,95") << rgb(clRed);
        QTest::newRow("at the red limit")
            << 0.95 << 0.95 << 1.0 << QStringLiteral("0,95") << rgb(clBlack);
        QTest::newRow("just below green")
            << 0.9999 << 0.95 << 1.0 << QStringLiteral("1,00") << rgb(clBlack);
        QTest::newRow("on target") << 1.0 << 0.95 << 1.0 << QStringLiteral("1,00") << rgb(clGreen);
        QTest::newRow("ahead") << 1.5 << 0.95 << 1.0 << QStringLiteral("1,50") << rgb(clGreen);
        // With the red limit moved to 1.1 an index of 1.0 is below it. This shows that the colours
        // come from the session's settings and not from constants.
        QTest::newRow("on target under a stricter red limit")
            << 1.0 << 1.1 << 1.2 << QStringLiteral("1,00") << rgb(clRed);
        QTest::newRow("between moved limits")
            << 1.15 << 1.1 << 1.2 << QStringLiteral("1,15") << rgb(clBlack);
    }
    void forecastIndexInk()
    {
        if (viewer()->devicePixelRatioF() != 1)
            QSKIP("pixel by pixel at 100 % only");
        QFETCH(double, cpi);
        QFETCH(double, red);
        QFETCH(double, green);
        QFETCH(QString, text);
        QFETCH(QRgb, ink);
        const HostSession before = HostSession::current();
        // The limits are part of the session that all tests share. The guard puts the former
        // session back even when a check ends the function early.
        const auto restore = qScopeGuard([before] { HostSession::set(before); });
        HostSession limits = before;
        limits.previsaoVermelho = red;
        limits.previsaoVerde = green;
        HostSession::set(limits);
        TfrmVisualizaProjeto *v = viewer();
        m_seam->clear();
        // The list is loaded once and then kept for the following rows of the table, since a case
        // needs just some current project.
        if (!v->cdsProjeto->Active() || v->cdsProjeto->IsEmpty())
            loadRealList();
        v->mnuIndicadores->Click();
        // Inserted after the page has been shown, so the showing uses the real forecast and the
        // refresh that follows takes this one. Both indices get the same value, so one expected
        // ink serves for two columns.
        m_proxy.canned.insert(
            "GetPrevisao",
            envelope(tablePacket(AnCritProj::CamposPrevisao(),
                                 { { { "ITEM", Variant(QStringLiteral("Projeto")) },
                                     { "CPI", Variant(cpi) },
                                     { "SPIHR", Variant(cpi) } } })));
        v->sbtVerificar->click();
        QVERIFY(m_seam->messageTexts().isEmpty());
        QCOMPARE(v->cdsPrevisao->FieldByName(QStringLiteral("CPI"))->DisplayText(), text);
        settle();
        for (const char *name : { "CPI", "SPIHR" }) {
            const int col = v->dbgPrevisao->dataColOf(QString::fromLatin1(name));
            // The band has more columns than may fit, and verifyCellPaint needs the whole cell in
            // view.
            v->dbgPrevisao->scrollTo(v->dbgPrevisao->model()->index(0, col));
            settle();
            verifyCellPaint(v->dbgPrevisao, col, rgb(clInfoBk.color()), ink, text);
        }
        v->mnuAnCritica->Click();
    }

    // A confirmed filter that found nothing: the page asks nothing and
    // shows empty tables.
    void indicatorsWithoutProjects()
    {
        TfrmVisualizaProjeto *v = viewer();
        m_seam->clear();
        confirmFilter(QStringLiteral("0009"));
        QVERIFY(!v->cdsProjeto->Active() || v->cdsProjeto->IsEmpty());
        m_proxy.clear();
        // The flag is raised by hand, so a missing call cannot be explained by indicators that
        // count as up to date. What stops the call must be the absence of a project.
        Cli_mqa08000::boNewProj = true;
        v->mnuIndicadores->Click();
        QCOMPARE(m_proxy.count("GetIndicadores"), 0);
        QVERIFY(m_seam->messageTexts().isEmpty());
        // Open and empty is expected, not closed: the grids then show their titles with no rows.
        QVERIFY(v->cdsdbgEsforPla->Active() && v->cdsdbgEsforPla->IsEmpty());
        QVERIFY(v->cdsdbgPatch->Active() && v->cdsdbgPatch->IsEmpty());
        v->mnuAnCritica->Click();
        focusTo(v->medFilial);
    }

    // ---- monitoring ----------------------------------------------------------

    void monitoringFetches()
    {
        TfrmVisualizaProjeto *v = viewer();
        m_seam->clear();
        // At least two entries are needed for the step to the next one below, and one of them has
        // a note.
        goToProject(managedProject(2, false));
        if (QTest::currentTestFailed())
            return;
        m_proxy.clear();
        v->mnuAcompanhamento->Click();
        QCOMPARE(m_proxy.count("GetAcompanhamento"), 1);
        // Opening the page asks for the list once and for the texts of its first entry once, no
        // matter how many entries the list has.
        QCOMPARE(m_proxy.count("GetRespAtiv"), 1);
        QVERIFY(v->cdsAcompanhamento->RecordCount() >= 2);
        QAbstractItemModelTester tester(v->dbgAcompanhamento->model(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        const QList<TMenuItem *> items
            = { v->mnuAnCritica, v->mnuIndicadores, v->mnuAcompanhamento };
        for (int i = 0; i < 3; ++i)
            QCOMPARE(items.at(i)->Checked(), i == 2);
        // Each entry reached brings its own texts.
        v->cdsAcompanhamento->Next();
        QCOMPARE(m_proxy.count("GetRespAtiv"), 2);
        const QByteArray stored = storedNote(v->cdsAcompanhamentoCDFILIAL->AsString(),
                                             v->cdsAcompanhamentoNRTAREFA->AsString(),
                                             v->cdsAcompanhamentoNRPLATIVTARE->AsString());
        // The note table has a row exactly when the database has a note for this entry. Where it
        // has one, the bytes must be identical.
        QCOMPARE(v->cdsSoluPlativ->IsEmpty(), stored.isEmpty());
        if (!stored.isEmpty())
            QCOMPARE(v->cdsSoluPlativ->FieldByName(QStringLiteral("DSSOLUCMONIPROJ"))->AsBytes(),
                     stored);
        // Refresh: the page change, then the entry step once more.
        v->sbtVerificar->click();
        // The entry texts had been fetched twice. The refresh adds one fetch for the reloaded list
        // and one for the entry step it runs at the end, which makes four.
        QCOMPARE(m_proxy.count("GetAcompanhamento"), 2);
        QCOMPARE(m_proxy.count("GetRespAtiv"), 4);
        // The navigator's move runs the project's cursor move, then its own
        // fetch: twice.
        v->dbnPadrao->BtnClick(nbNext);
        QCOMPARE(m_proxy.count("GetAcompanhamento"), 4);
        // The read-only list: no edit, no new row, no message.
        // Lambdas, not member-function pointers: GCC 12's vptr check reads
        // an unset spill slot when it calls through a non-virtual one.
        TClientDataSet *list = v->cdsAcompanhamento;
        const std::function<void()> changes[]
            = { [list] { list->Edit(); }, [list] { list->Insert(); } };
        for (const auto &change : changes) {
            // A refusal may come as a silent EAbort or as no reaction at all, and both are
            // accepted. Another exception would leave the loop and fail the test.
            try {
                change();
            } catch (const EAbort &) { }
            QCOMPARE(list->State(), TDataSetState::dsBrowse);
        }
        QVERIFY(m_seam->messageTexts().isEmpty());
        // The analysis page empties the justification box.
        v->mnuAnCritica->Click();
        // The justification has no table cell to be cleared with, so the box itself must be
        // emptied when the page is left.
        QVERIFY(v->dbrJustificativa->toPlainText().isEmpty());
    }

    // A failure answered as a text: shown as it is from the page, not at
    // all from the refresh; the note table keeps what it had.
    void respAtivTextReply()
    {
        TfrmVisualizaProjeto *v = viewer();
        m_seam->clear();
        goToProject(managedProject(1, false));
        if (QTest::currentTestFailed())
            return;
        v->mnuAcompanhamento->Click();
        goToEntry(true);
        const QByteArray note
            = v->cdsSoluPlativ->FieldByName(QStringLiteral("DSSOLUCMONIPROJ"))->AsBytes();
        const QString text = QStringLiteral("A atividade está sendo revisada; tente mais tarde.");
        v->mnuAnCritica->Click();
        // The value is encoded without an envelope, so the call succeeds and returns a text where
        // the viewer expects a pair of tables. The text is the server's way of explaining itself
        // to the person.
        m_proxy.canned.insert("GetRespAtiv", Cbor::encode(Variant(text)));
        v->mnuAcompanhamento->Click();
        QCOMPARE(m_seam->messageTexts(), QStringList { text });
        // The justification is emptied while the note table keeps its bytes.
        // failedEntryStepRefusesTheEdit shows the other half of this: such a note cannot be
        // edited.
        QVERIFY(v->dbrJustificativa->toPlainText().isEmpty());
        QCOMPARE(v->cdsSoluPlativ->FieldByName(QStringLiteral("DSSOLUCMONIPROJ"))->AsBytes(), note);
        m_seam->clear();
        m_proxy.canned.insert("GetRespAtiv", Cbor::encode(Variant(text)));
        v->sbtVerificar->click();
        QVERIFY(m_seam->messageTexts().isEmpty());
        QVERIFY(!TBusyOverlay::current());
        v->mnuAnCritica->Click();
    }

    // No entries: nothing of an earlier entry stays, nothing can be typed.
    void projectWithoutEntries()
    {
        TfrmVisualizaProjeto *v = viewer();
        m_seam->clear();
        // This may find nothing, as the comment below explains. The rest of the test asks
        // empty.isEmpty() to choose between a real project and a canned empty list.
        const QString empty = sqlRow(QStringLiteral("SELECT P.CDPROJETO FROM PROJETO P WHERE "
                                                    "P.CDFILIAL = ? AND "
                                                    "NOT EXISTS (SELECT 1 FROM TAREFA T JOIN "
                                                    "PLATIVTARE A ON A.CDFILIAL = T.CDFILIAL AND "
                                                    "A.NRTAREFA = T.NRTAREFA WHERE T.CDPROJETO = "
                                                    "P.CDPROJETO) ORDER BY P.CDPROJETO"),
                                     { m_branch })
                                  .value(0);
        // Starts from an entry whose note is on the screen, so that there is something which could
        // wrongly remain when the project changes.
        openNotesOf(managedProject(1, false), true);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(!shownNote().isEmpty());
        // The project cursor moves, on the monitoring page, to one without
        // entries; where the demo data has none, the next project's list
        // comes back empty from the connection.
        v->cdsProjeto->First();
        while (!empty.isEmpty() && v->cdsProjetoCDPROJETO->AsString() != empty)
            v->cdsProjeto->Next();
        if (empty.isEmpty()) {
            // Put in place before the move, because the cursor's step to the next project fetches
            // the list at once.
            m_proxy.canned.insert("GetAcompanhamento",
                                  envelope(tablePacket(AnCritProj::CamposAcompanhamento(), {})));
            v->cdsProjeto->Next();
        }
        // Confirms that the canned list was really used. Otherwise the empty tables could have
        // another reason than the one under test.
        QVERIFY(m_proxy.canned.isEmpty());
        QVERIFY(v->cdsAcompanhamento->IsEmpty());
        // The tables are open without rows. The note must also refuse typing, since there is no
        // entry a new note could belong to.
        QVERIFY(v->cdsRespPlativ->Active() && v->cdsRespPlativ->IsEmpty());
        QVERIFY(v->cdsSoluPlativ->Active() && v->cdsSoluPlativ->IsEmpty());
        QVERIFY(shownNote().isEmpty() && v->dbrJustificativa->toPlainText().isEmpty());
        QVERIFY(v->dbrSolucao->ReadOnly());
        v->dbrSolucao->setFocus();
        settle();
        QVERIFY(!v->sbtAlterar->isEnabled());
        // A refresh sends no call with empty keys.
        if (empty.isEmpty())
            m_proxy.canned.insert("GetAcompanhamento",
                                  envelope(tablePacket(AnCritProj::CamposAcompanhamento(), {})));
        m_proxy.clear();
        v->sbtVerificar->click();
        // The refresh reloads the list, finds no entry and stops there. Asking for texts would
        // send a key with empty parts.
        QCOMPARE(m_proxy.count("GetRespAtiv"), 0);
        QVERIFY(m_seam->messageTexts().isEmpty());
        v->mnuAnCritica->Click();
    }

    // ---- solution notes ------------------------------------------------------

    void otherOperatorOnlyReads()
    {
        // Any other active operator will do; the lowest code is taken. The project still belongs
        // to m_manager, so the new operator may open the note but not change it.
        const QString other = sqlRow(QStringLiteral("SELECT CDOPERADOR FROM OPERADOR WHERE "
                                                    "IDOPERATIVO = 'A' AND CDOPERADOR <> ? "
                                                    "ORDER BY CDOPERADOR"),
                                     { m_manager })
                                  .value(0);
        QVERIFY(!other.isEmpty());
        actAs(other);
        TfrmVisualizaProjeto *v = viewer();
        openNotesOf(managedProject(1, false), true);
        const QString before = shownNote();
        // The focus is in the note, where the manager would be offered the edit button. That it is
        // disabled here therefore comes from the right to edit and not from the focus.
        QCOMPARE(QApplication::focusWidget(), v->dbrSolucao);
        QVERIFY(v->dbrSolucao->ReadOnly());
        QVERIFY(!v->sbtAlterar->isEnabled() && !v->mnuAlterar->isEnabled());
        QTest::keyClicks(v->dbrSolucao, QStringLiteral("xyz"));
        settle();
        QCOMPARE(v->cdsSoluPlativ->State(), TDataSetState::dsBrowse);
        QCOMPARE(shownNote(), before);
        // Clicking the disabled button must have no effect either, and the note table stays in
        // browse. The last line logs the manager in again for the tests that follow.
        v->sbtAlterar->click();
        QCOMPARE(v->cdsSoluPlativ->State(), TDataSetState::dsBrowse);
        QVERIFY(m_seam->messageTexts().isEmpty());
        actAs(m_manager);
    }

    // The edit button is offered while the note box has the focus; while
    // editing, everything that would leave the note is locked, whichever of
    // the two state handlers ran last.
    void managerEditsSavesAndSeesIt()
    {
        TfrmVisualizaProjeto *v = viewer();
        m_seam->clear();
        openNotesOf(managedProject(1, false), true);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(!v->dbrSolucao->ReadOnly());
        QVERIFY(v->sbtAlterar->isEnabled() && v->mnuAlterar->isEnabled());
        focusTo(v->dbgAcompanhamento);
        QVERIFY(!v->sbtAlterar->isEnabled());
        focusTo(v->dbrSolucao);
        QVERIFY(v->sbtAlterar->isEnabled());

        v->sbtAlterar->click();
        QCOMPARE(v->cdsSoluPlativ->State(), TDataSetState::dsEdit);
        // Lists what would take the person away from the note: the other pages, the other sub-tab,
        // the entry list, the navigator, the header, filter and requests. Confirm and cancel must
        // be the way out.
        const auto lockedWhileEditing = [v] {
            QVERIFY(v->sbtConfirmar->isEnabled() && v->mnuConfirmar->isEnabled());
            QVERIFY(v->sbtCancelar->isEnabled() && v->mnuCancelar->isEnabled());
            for (QWidget *w : std::initializer_list<QWidget *> {
                     v->tshPadrao, v->tshIndicadores, v->tshJustificativa, v->dbgAcompanhamento,
                     v->sbtFiltro, v->sbtSoliServ, v->sbtAlterar, v->dbnPadrao, v->panFiltro })
                QVERIFY2(!w->isEnabled(), qPrintable(w->objectName()));
            QVERIFY(!v->mnuFiltro->isEnabled() && !v->mnuSoliServ->isEnabled());
        };
        lockedWhileEditing();
        // The list's state handler keeps the note's locks.
        v->dtsPadraoStateChange(v->dtsPadrao);
        // The state handler of the project list, called just before, enables filter and requests
        // when it runs alone. The second run of the checks shows that it respects an open edit.
        lockedWhileEditing();

        const QString text = QStringLiteral("Revisado com o cliente: prazo mantido");
        typeNote(text);
        m_proxy.clear();
        v->sbtConfirmar->click();
        // One call carries the save. An empty change log afterwards means that the server's
        // acceptance was taken over and the same change will not be sent twice.
        QCOMPARE(m_proxy.count("SetSoluPlativ"), 1);
        QVERIFY(m_seam->messageTexts().isEmpty());
        QCOMPARE(v->cdsSoluPlativ->State(), TDataSetState::dsBrowse);
        QCOMPARE(v->cdsSoluPlativ->ChangeCount(), 0);
        QVERIFY(v->sbtFiltro->isEnabled() && v->sbtSoliServ->isEnabled());
        QVERIFY(v->tshPadrao->isEnabled() && v->dbgAcompanhamento->isEnabled());
        QVERIFY(!v->sbtConfirmar->isEnabled() && !v->sbtCancelar->isEnabled());
        const QString filial = v->cdsAcompanhamentoCDFILIAL->AsString();
        const QString tarefa = v->cdsAcompanhamentoNRTAREFA->AsString();
        const QString atividade = v->cdsAcompanhamentoNRPLATIVTARE->AsString();
        // Read straight from the database, since the editor would show bold and bullet even if
        // they had been lost on the way there.
        const QByteArray saved = storedNote(filial, tarefa, atividade);
        QVERIFY(formattingKept(saved));
        // Fetched again: the same text, the same formatting.
        const int recNo = v->cdsAcompanhamento->RecNo();
        v->sbtVerificar->click();
        // The refresh loads the list again and may leave the cursor elsewhere, so the entry is
        // found by its record number. The activity number on the next line confirms that it is the
        // same one.
        v->cdsAcompanhamento->setRecNo(recNo);
        QCOMPARE(v->cdsAcompanhamentoNRPLATIVTARE->AsString(), atividade);
        QCOMPARE(v->cdsSoluPlativ->FieldByName(QStringLiteral("DSSOLUCMONIPROJ"))->AsBytes(),
                 saved);
        QCOMPARE(shownNote(), text);
        QTextCursor c(v->dbrSolucao->document());
        c.movePosition(QTextCursor::NextCharacter);
        QCOMPARE(c.charFormat().fontWeight(), int(QFont::Bold));
        v->mnuAnCritica->Click();
    }

    // Ctrl+Enter confirms the note being edited, Escape drops it.
    void noteKeys()
    {
        TfrmVisualizaProjeto *v = viewer();
        m_seam->clear();
        openNotesOf(managedProject(1, false), true);
        if (QTest::currentTestFailed())
            return;
        focusTo(v->dbrSolucao);
        v->sbtAlterar->click();
        QCOMPARE(v->cdsSoluPlativ->State(), TDataSetState::dsEdit);
        typeNote(QStringLiteral("Confirmada pelo teclado"));
        m_proxy.clear();
        // The key must be taken as the command to confirm. Treated as an ordinary Enter it would
        // add a line to the note and the count of saves would stay at zero.
        QTest::keyClick(v->dbrSolucao, Qt::Key_Return, Qt::ControlModifier);
        QCOMPARE(m_proxy.count("SetSoluPlativ"), 1);
        QCOMPARE(v->cdsSoluPlativ->State(), TDataSetState::dsBrowse);
        QCOMPARE(shownNote(), QStringLiteral("Confirmada pelo teclado"));

        focusTo(v->dbrSolucao);
        v->sbtAlterar->click();
        typeNote(QStringLiteral("Descartada"));
        QTest::keyClick(v->dbrSolucao, Qt::Key_Escape);
        QCOMPARE(v->cdsSoluPlativ->State(), TDataSetState::dsBrowse);
        // The count is still the one save from before, so Escape sent nothing, and the editor
        // shows the last confirmed text again.
        QCOMPARE(m_proxy.count("SetSoluPlativ"), 1);
        QCOMPARE(shownNote(), QStringLiteral("Confirmada pelo teclado"));
        QVERIFY(m_seam->messageTexts().isEmpty());
        v->mnuAnCritica->Click();
    }

    // Sorting the monitoring list by date keeps the entry under the cursor,
    // its note and the manager's right to edit it: no entry step runs again.
    void sortingTheEntriesKeepsTheNote()
    {
        TfrmVisualizaProjeto *v = viewer();
        m_seam->clear();
        openNotesOf(managedProject(2, false), true);
        if (QTest::currentTestFailed())
            return;
        // The entry and its text are noted before sorting. The cursor must stay with the entry
        // even though its row number changes.
        const QString entry = v->cdsAcompanhamentoNRPLATIVTARE->AsString();
        const QString note = shownNote();
        m_proxy.clear();
        QHeaderView *h = v->dbgAcompanhamento->horizontalHeader();
        const int logical = h->logicalIndex(v->dbgAcompanhamento->dataColOf(u"DATA"_s));
        const QPoint title(h->sectionViewportPosition(logical) + 5, h->height() / 2);
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, title);
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, title);
        // The first click sorts upwards and the second reverses it, so the key list has the one
        // field with descending set.
        QCOMPARE(v->cdsAcompanhamento->SortKeys(), (QList<TSortKey> { { u"DATA"_s, true } }));
        for (const char *method : { "GetAcompanhamento", "GetRespAtiv" })
            QCOMPARE(m_proxy.count(method), 0); // local to the loaded rows
        const int data = v->cdsAcompanhamento->FieldByName(u"DATA"_s)->Index();
        // Compares neighbouring rows from the second on. Equal dates are allowed, since several
        // entries may fall on one day.
        for (int r = 1; r < v->cdsAcompanhamento->rowCount(); ++r)
            QVERIFY(v->cdsAcompanhamento->cellValue(r - 1, data).toDateTime()
                    >= v->cdsAcompanhamento->cellValue(r, data).toDateTime());
        QCOMPARE(v->cdsAcompanhamentoNRPLATIVTARE->AsString(), entry);
        QCOMPARE(shownNote(), note);
        focusTo(v->dbrSolucao);
        QVERIFY(v->sbtAlterar->isEnabled());
        QVERIFY(m_seam->messageTexts().isEmpty());
        v->cdsAcompanhamento->setSortKeys({});
        v->mnuAnCritica->Click();
    }

    void entryWithoutNoteGetsANewRow()
    {
        TfrmVisualizaProjeto *v = viewer();
        m_seam->clear();
        openNotesOf(managedProject(1, true), false);
        if (QTest::currentTestFailed())
            return;
        v->sbtAlterar->click();
        // Without a stored note there is no row to edit, so the same button starts an insert. The
        // focus must be in the box for typing to begin at once.
        QCOMPARE(v->cdsSoluPlativ->State(), TDataSetState::dsInsert);
        QCOMPARE(QApplication::focusWidget(), v->dbrSolucao);
        typeNote(QStringLiteral("Primeira nota da atividade"));
        v->sbtConfirmar->click();
        QVERIFY2(m_seam->messageTexts().isEmpty(), qPrintable(m_seam->messageTexts().join(u'|')));
        // The person never types a key, so the new row has to take it from the current entry. A
        // wrong part would attach the note to another activity.
        QCOMPARE(v->cdsSoluPlativCDFILIAL->AsString(), v->cdsAcompanhamentoCDFILIAL->AsString());
        QCOMPARE(v->cdsSoluPlativNRTAREFA->AsString(), v->cdsAcompanhamentoNRTAREFA->AsString());
        QCOMPARE(v->cdsSoluPlativNRPLATIVTARE->AsString(),
                 v->cdsAcompanhamentoNRPLATIVTARE->AsString());
        QCOMPARE(storedText(entryKey()), QStringLiteral("Primeira nota da atividade"));
        v->mnuAnCritica->Click();
    }

    // A refused save (another client saved in between, or the server gone)
    // shows why, falls back to the loaded note and keeps the typed text on
    // the clipboard.
    void refusedSaveFallsBack_data()
    {
        QTest::addColumn<bool>("serverGone");
        QTest::newRow("another client saved first") << false;
        QTest::newRow("server gone during the save") << true;
    }
    void refusedSaveFallsBack()
    {
        QFETCH(bool, serverGone);
        TfrmVisualizaProjeto *v = viewer();
        m_seam->clear();
        openNotesOf(managedProject(1, false), true);
        if (QTest::currentTestFailed())
            return;
        // The note as it was loaded is what the editor must return to in both cases, even when the
        // database has a different one by then.
        const QByteArray loaded
            = v->cdsSoluPlativ->FieldByName(QStringLiteral("DSSOLUCMONIPROJ"))->AsBytes();
        const QString filial = v->cdsAcompanhamentoCDFILIAL->AsString();
        const QString tarefa = v->cdsAcompanhamentoNRTAREFA->AsString();
        const QString atividade = v->cdsAcompanhamentoNRPLATIVTARE->AsString();
        v->sbtAlterar->click();
        const QString typed = QStringLiteral("Texto que nao pode se perder");
        typeNote(typed);

        QByteArray other;
        if (serverGone) {
            // From here the proxy answers no calls, so the save fails on the way. The server
            // itself keeps running, which allows the direct look at the database below.
            m_proxy.down = true;
        } else {
            // A second client of the same manager saves the same note.
            TNetConnection second;
            // This connection goes to the server's own port. Its calls are therefore not counted
            // by the proxy, and it saves while the viewer's edit is still open.
            second.setServerName(QString::fromLatin1(AnCritProj::ServerName));
            second.setHost(m_server.host());
            second.setPort(m_server.port());
            second.Open();
            const Variant reply
                = second.AppServer().call(QString::fromLatin1(AnCritProj::Method::GetRespAtiv),
                                          { Variant(filial), Variant(tarefa), Variant(atividade) });
            TClientDataSet note;
            AnCritProj::DeclareFields(&note, AnCritProj::CamposSoluPlativ());
            // The reply to GetRespAtiv is a pair whose second element is the note. Loading it into
            // a dataset and posting a change there produces the same kind of delta the viewer
            // sends.
            note.SetData(reply.toArray().at(1));
            note.Edit();
            other = QByteArrayLiteral("<p>Nota do outro cliente</p>");
            note.FieldByName(QStringLiteral("DSSOLUCMONIPROJ"))->setAsBytes(other);
            note.Post();
            // The other client's save must succeed for the conflict to exist; a refusal is raised
            // as an error here and ends the test.
            CheckResultServ(
                second.AppServer().call(QString::fromLatin1(AnCritProj::Method::SetSoluPlativ),
                                        { note.Delta() }),
                true, 0);
        }
        v->sbtConfirmar->click();
        // The way to the server is opened again before the checks, so that a failing one does not
        // leave the following tests without a connection.
        m_proxy.down = false;
        QCOMPARE(m_seam->messageTexts().size(), 1);
        const QString message = m_seam->messageTexts().constFirst();
        QVERIFY2(message.contains(QStringLiteral("área de transferência")), qPrintable(message));
        if (!serverGone)
            QVERIFY2(message.contains(QStringLiteral("alterada por outra pessoa")),
                     qPrintable(message));
        QVERIFY(!TBusyOverlay::current());
        QCOMPARE(v->cdsSoluPlativ->State(), TDataSetState::dsBrowse);
        QCOMPARE(v->cdsSoluPlativ->ChangeCount(), 0);
        QCOMPARE(v->cdsSoluPlativ->FieldByName(QStringLiteral("DSSOLUCMONIPROJ"))->AsBytes(),
                 loaded);
        // With the server gone the old note is still stored. With the other client the stored note
        // is theirs, so the refused save did not overwrite it.
        QCOMPARE(storedNote(filial, tarefa, atividade), serverGone ? loaded : other);
        const QMimeData *clip = QGuiApplication::clipboard()->mimeData();
        QVERIFY(clip && clip->text() == typed);
        // The clipboard has the text in two forms. The HTML one must contain the bold word and the
        // bullet, so that pasting it back loses nothing.
        QVERIFY(formattingKept(clip->html().toUtf8()));
        v->mnuAnCritica->Click();
    }

    void subTabDropsTheEdit()
    {
        TfrmVisualizaProjeto *v = viewer();
        m_seam->clear();
        openNotesOf(managedProject(1, false), true);
        if (QTest::currentTestFailed())
            return;
        const QString before = shownNote();
        v->sbtAlterar->click();
        typeNote(QStringLiteral("rascunho"));
        // The person cannot pick the justification sub-tab while editing (it
        // is locked); should it be shown all the same, its change drops the edit.
        QVERIFY(!v->tshJustificativa->isEnabled());
        // setActivePage changes the page even though its tab is locked, and the change handler is
        // then called by hand, because this way of showing a page does not run it.
        v->pgcJustificativa->setActivePage(v->tshJustificativa);
        v->pgcJustificativaChange(v->pgcJustificativa);
        settle();
        QCOMPARE(v->cdsSoluPlativ->State(), TDataSetState::dsBrowse);
        QCOMPARE(v->cdsSoluPlativ->ChangeCount(), 0);
        QCOMPARE(shownNote(), before);
        QCOMPARE(QApplication::focusWidget(), v->dbrJustificativa);
        // Confirm and cancel on another sub-tab leave the note alone.
        v->sbtConfirmarClick(v->sbtConfirmar);
        QCOMPARE(v->cdsSoluPlativ->ChangeCount(), 0);
        v->mnuAnCritica->Click();
    }

    // ---- a note being typed: nothing takes it away unasked -------------------

    // Everything that would reload the page under the note is off while it
    // is typed, whichever way the person reaches it; the edit stays whole.
    void noteEditSurvivesPageCommands_data()
    {
        QTest::addColumn<int>("path");
        QTest::newRow("Atualizar on the toolbar") << 0;
        QTest::newRow("Operação → Atualizar (F5)") << 1;
        QTest::newRow("Operação → Indicadores, then Monitoramento") << 2;
        QTest::newRow("Operação → Análise Crítica") << 3;
        QTest::newRow("Indicadores tab pressed by a screen reader") << 4;
        QTest::newRow("Ctrl+Tab on the pages") << 5;
    }
    void noteEditSurvivesPageCommands()
    {
        QFETCH(int, path);
        TfrmVisualizaProjeto *v = viewer();
        m_seam->clear();
        openNotesOf(managedProject(1, false), true);
        if (QTest::currentTestFailed())
            return;
        // The key is taken before typing, so the database can be asked about the same entry
        // afterwards, whatever the command did to the cursor.
        const QStringList key = entryKey();
        const QString before = storedText(key);
        // Typed straight into the box, as a person does: the edit starts itself.
        auto *atualizar = v->findChild<TMenuItem *>(QStringLiteral("mnuAtualizar"));
        QVERIFY(atualizar);
        const QString typed = QStringLiteral("Combinado com o cliente na reuniao");
        typeNote(typed);
        QCOMPARE(v->cdsSoluPlativ->State(), TDataSetState::dsEdit);

        m_proxy.clear();
        // The paths are the ways a person can reach a command that reloads or leaves the page:
        // toolbar, menu, screen reader and keyboard. After each of them the same checks must hold.
        switch (path) {
        case 0:
            v->sbtVerificar->click();
            break;
        case 1:
            atualizar->trigger();
            break;
        case 2:
            v->mnuIndicadores->trigger();
            v->mnuAcompanhamento->trigger();
            break;
        case 3:
            v->mnuAnCritica->trigger();
            break;
        case 4: {
            QAccessibleInterface *tabs
                = QAccessible::queryAccessibleInterface(v->pgcPadrao->tabBar());
            QVERIFY(tabs && tabs->child(1));
            // The tab is checked by its name, so a changed tab order cannot make the test press
            // the wrong one. It must report itself as disabled, yet the press is still sent to
            // show that it is refused.
            QCOMPARE(tabs->child(1)->text(QAccessible::Name), QStringLiteral("Indicadores"));
            QVERIFY(tabs->child(1)->state().disabled);
            tabs->child(1)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
            break;
        }
        case 5:
            QTest::keyClick(v->pgcPadrao, Qt::Key_Tab, Qt::ControlModifier);
            break;
        }
        settle();
        QCOMPARE(v->pgcPadrao->ActivePage(), v->tshAcompanhamento);
        // Not one of the fetching methods may have been called. A reload under the open note would
        // replace the row being edited.
        QCOMPARE(reloads(), 0);
        QCOMPARE(v->cdsSoluPlativ->State(), TDataSetState::dsEdit);
        QCOMPARE(shownNote(), typed);
        QCOMPARE(storedText(key), before);
        QVERIFY(m_seam->messageTexts().isEmpty());
        // The menu actions must be disabled themselves, because a shortcut such as F5 goes to the
        // action and does not pass through the toolbar button.
        for (QAction *a : std::initializer_list<QAction *> {
                 atualizar, v->mnuAnCritica, v->mnuIndicadores, v->mnuAcompanhamento })
            QVERIFY2(!a->isEnabled(), qPrintable(a->objectName()));
        QVERIFY(!v->sbtVerificar->isEnabled());

        // The edit is whole: confirmed, it is what the database holds.
        v->sbtConfirmar->click();
        QVERIFY2(m_seam->messageTexts().isEmpty(), qPrintable(m_seam->messageTexts().join(u'|')));
        QCOMPARE(storedText(key), typed);
        // The lock ends with the edit: the same four actions are enabled again after the save,
        // with no further step by the person.
        for (QAction *a : std::initializer_list<QAction *> {
                 atualizar, v->mnuAnCritica, v->mnuIndicadores, v->mnuAcompanhamento })
            QVERIFY2(a->isEnabled(), qPrintable(a->objectName()));
        QVERIFY(v->sbtVerificar->isEnabled());
        v->mnuAnCritica->Click();
    }

    // Every path that would drop a typed note asks first; Não keeps the
    // edit open and the screen (and the shell) with it.
    void discardingANoteAsks_data()
    {
        QTest::addColumn<int>("path");
        QTest::addColumn<bool>("discard");
        const char *paths[]
            = { "the Justificativa sub-tab shown", "the screen closed", "the shell closed" };
        // Each of the three paths is answered once with No and once with Yes, which makes six
        // rows.
        for (int p = 0; p < 3; ++p) {
            QTest::addRow("%s, Não", paths[p]) << p << false;
            QTest::addRow("%s, Sim", paths[p]) << p << true;
        }
    }
    void discardingANoteAsks()
    {
        QFETCH(int, path);
        QFETCH(bool, discard);
        TfrmVisualizaProjeto *v = viewer();
        m_seam->clear();
        openNotesOf(managedProject(1, false), true);
        if (QTest::currentTestFailed())
            return;
        const QStringList key = entryKey();
        const QString before = shownNote();
        const QString stored = storedText(key);
        v->sbtAlterar->click();
        const QString typed = QStringLiteral("Nota que ainda nao foi gravada");
        typeNote(typed);
        m_seam->clear();
        // The answer is queued after the clear, right before the action that asks. Exactly one
        // question is expected, so one answer is enough.
        m_seam->queueAnswer(discard ? ID::YES : ID::NO);
        // A QPointer becomes null when its object is destroyed. It tells a form that was really
        // deleted from one that is merely no longer registered in the global.
        const QPointer<TfrmVisualizaProjeto> alive(v);
        switch (path) {
        case 0:
            // Its tab is locked; the program may still show it.
            v->pgcJustificativa->setActivePage(v->tshJustificativa);
            v->pgcJustificativaChange(v->pgcJustificativa);
            break;
        case 1:
            v->subWindow()->close(); // the sub-window's close button
            break;
        case 2:
            m_main->close();
            break;
        }
        // A closed form is deleted later, so without this the pointer would still be set and the
        // check for a closed viewer would fail.
        processDeletes();
        QCOMPARE(m_seam->messages().size(), 1);
        QCOMPARE(m_seam->messages().at(0).text, QStringLiteral("Descartar as alterações da nota?"));
        // The lowest four bits of the flags hold the choice of buttons. Masking them leaves out
        // the bits for icon and default button, which are not the subject here.
        QCOMPARE(m_seam->messages().at(0).flags & 0xF, int(MB::YESNO));
        QCOMPARE(storedText(key), stored);
        if (!discard) {
            // With No the close is refused: the form, the shell, the sub-tab, the open edit and
            // the typed text are all as before, and the note can still be saved.
            QVERIFY(alive && viewer() == v && v->isVisible());
            QVERIFY(m_main->isVisible());
            QCOMPARE(v->cdsSoluPlativ->State(), TDataSetState::dsEdit);
            QCOMPARE(v->pgcJustificativa->ActivePage(), v->tshSolucao);
            QCOMPARE(shownNote(), typed);
            v->sbtConfirmar->click();
            QCOMPARE(storedText(key), typed);
            v->mnuAnCritica->Click();
            return;
        }
        // Showing the other sub-tab drops the edit but leaves the viewer open, so this path ends
        // here. The two closing paths go on to check that the form is gone.
        if (path == 0) {
            QCOMPARE(v->cdsSoluPlativ->State(), TDataSetState::dsBrowse);
            QCOMPARE(shownNote(), before);
            v->mnuAnCritica->Click();
            return;
        }
        QVERIFY(!alive && !viewer());
        if (path == 2) {
            QVERIFY(!m_main->isVisible());
            // The shell was closed but not destroyed, and the setup keeps the application from
            // ending with it. It is shown and activated again for the tests that follow.
            m_main->show();
            QApplication::setActiveWindow(m_main);
            QVERIFY(QTest::qWaitForWindowActive(m_main));
        }
        openFreshViewer();
    }

    // A failed entry step leaves the earlier entry's note on screen (the
    // table keeps it), but it cannot be edited until a step succeeds.
    void failedEntryStepRefusesTheEdit()
    {
        TfrmVisualizaProjeto *v = viewer();
        m_seam->clear();
        openNotesOf(managedProject(2, false), true);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(!v->dbrSolucao->ReadOnly());
        const QByteArray note
            = v->cdsSoluPlativ->FieldByName(QStringLiteral("DSSOLUCMONIPROJ"))->AsBytes();
        // The key has to lead to a neighbouring entry, so from the last entry the test goes up and
        // from any other it goes down. The way back uses the opposite key.
        const bool last = v->cdsAcompanhamento->RecNo() == v->cdsAcompanhamento->RecordCount();
        const QString text = QStringLiteral("A atividade está sendo revisada; tente mais tarde.");
        m_proxy.canned.insert("GetRespAtiv", Cbor::encode(Variant(text)));
        m_proxy.clear();
        focusTo(v->dbgAcompanhamento);
        QTest::keyClick(v->dbgAcompanhamento, last ? Qt::Key_Up : Qt::Key_Down);
        settle();
        QCOMPARE(m_seam->messageTexts(), QStringList { text });
        QVERIFY(v->dbrJustificativa->toPlainText().isEmpty());
        // The note on the screen still belongs to the earlier entry while the cursor is on
        // another. Saving it now would use the wrong key, which is the reason for the locks tested
        // next.
        QCOMPARE(v->cdsSoluPlativ->FieldByName(QStringLiteral("DSSOLUCMONIPROJ"))->AsBytes(), note);

        focusTo(v->dbrSolucao);
        QVERIFY(v->dbrSolucao->ReadOnly());
        QVERIFY(!v->sbtAlterar->isEnabled() && !v->mnuAlterar->isEnabled());
        QTest::keyClicks(v->dbrSolucao, QStringLiteral("xyz"));
        // Calls the handler itself, past the disabled button, to show that the refusal does not
        // depend on the button's state alone.
        v->sbtAlterarClick(v->sbtAlterar);
        QCOMPARE(v->cdsSoluPlativ->State(), TDataSetState::dsBrowse);
        QVERIFY(!v->sbtConfirmar->isEnabled());
        QCOMPARE(m_proxy.count("SetSoluPlativ"), 0);

        // A step that succeeds gives the edit back.
        focusTo(v->dbgAcompanhamento);
        QTest::keyClick(v->dbgAcompanhamento, last ? Qt::Key_Down : Qt::Key_Up);
        focusTo(v->dbrSolucao);
        // The return to the first entry fetches its texts again, this time from the server, and
        // the right to edit is worked out anew. The message count is still one.
        QVERIFY(!v->dbrSolucao->ReadOnly());
        QVERIFY(v->sbtAlterar->isEnabled());
        QCOMPARE(m_seam->messageTexts().size(), 1);
        v->mnuAnCritica->Click();
    }

    // The manager's note is open for typing; the navigator moves to another
    // manager's project: its note is read only at once, before any focus move.
    void projectMoveRechecksTheManager()
    {
        TfrmVisualizaProjeto *v = viewer();
        m_seam->clear();
        loadRealList();
        // Counts a project's entries in the database. Both projects of the pair need some, because
        // without an entry the note would be read only for a different reason.
        const auto entries = [this](const QString &project) {
            return sqlRow(QStringLiteral("SELECT COUNT(*) FROM TAREFA T JOIN PLATIVTARE A ON "
                                         "A.CDFILIAL = T.CDFILIAL AND A.NRTAREFA = T.NRTAREFA "
                                         "WHERE T.CDPROJETO = ?"),
                          { project })
                .value(0)
                .toInt();
        };
        QString mine;
        QStringList codes, managers;
        for (v->cdsProjeto->First(); !v->cdsProjeto->Eof(); v->cdsProjeto->Next()) {
            codes << v->cdsProjetoCDPROJETO->AsString();
            managers << v->cdsProjetoCDOPERESPRJ->AsString();
        }
        // Looks for two neighbours in the list's order, the first of the manager and the second of
        // someone else, so that a single step of the navigator crosses from one to the other.
        for (qsizetype i = 0; i + 1 < codes.size() && mine.isEmpty(); ++i)
            if (managers.at(i) == m_manager && managers.at(i + 1) != m_manager
                && entries(codes.at(i)) > 0 && entries(codes.at(i + 1)) > 0)
                mine = codes.at(i);
        QVERIFY2(!mine.isEmpty(), "no project of the manager followed by another's");
        goToProject(mine);
        v->mnuAcompanhamento->Click();
        reactivate();
        clickSubTab(v->tshSolucao);
        QCOMPARE(QApplication::focusWidget(), v->dbrSolucao);
        QVERIFY(!v->dbrSolucao->ReadOnly() && v->sbtAlterar->isEnabled());

        m_proxy.clear();
        v->dbnPadrao->BtnClick(nbNext);
        QVERIFY(v->cdsProjetoCDOPERESPRJ->AsString() != m_manager);
        // The focus has not moved, so the lock cannot come from the handlers that run when the
        // note is entered. It must come from the change of project.
        QCOMPARE(QApplication::focusWidget(), v->dbrSolucao);
        QVERIFY(v->dbrSolucao->ReadOnly());
        QVERIFY(!v->sbtAlterar->isEnabled() && !v->mnuAlterar->isEnabled());
        QTest::keyClicks(v->dbrSolucao, QStringLiteral("xyz"));
        settle();
        QCOMPARE(v->cdsSoluPlativ->State(), TDataSetState::dsBrowse);
        QVERIFY(!v->sbtConfirmar->isEnabled() && !v->sbtCancelar->isEnabled());
        // The typed letters must not have started an edit. If they had, the locks of an open edit
        // would show on the page tabs and the navigator.
        QVERIFY(v->tshPadrao->isEnabled() && v->dbnPadrao->isEnabled());
        QCOMPARE(m_proxy.count("SetSoluPlativ"), 0);
        // Back on the manager's project the note opens again.
        v->dbnPadrao->BtnClick(nbPrior);
        QCOMPARE(v->cdsProjetoCDPROJETO->AsString(), mine);
        QVERIFY(!v->dbrSolucao->ReadOnly());
        QVERIFY(m_seam->messageTexts().isEmpty());
        v->mnuAnCritica->Click();
    }

    // The indicators of a project shown, then a list that comes back empty:
    // the page shows nothing of the project that went, and asks nothing.
    void emptyListEmptiesTheIndicators_data()
    {
        QTest::addColumn<bool>("byRefresh");
        QTest::newRow("filter confirmed on the toolbar") << false;
        QTest::newRow("refresh of the list page") << true;
    }
    void emptyListEmptiesTheIndicators()
    {
        QFETCH(bool, byRefresh);
        TfrmVisualizaProjeto *v = viewer();
        m_seam->clear();
        loadRealList();
        v->mnuIndicadores->Click();
        QCOMPARE(v->cdsdbgEsforPla->RecordCount(), 1);
        v->mnuAnCritica->Click();
        // The two ways differ in how the list becomes empty: the refresh loads with a changed
        // filter, the toolbar command goes through the dialog. The indicators must end up the
        // same.
        if (byRefresh) {
            setFilter(QStringLiteral("0009"));
            v->sbtVerificar->click();
        } else {
            queueFilterConfirmation(QStringLiteral("0009"));
            v->sbtFiltro->click();
        }
        QVERIFY(!v->cdsProjeto->Active());
        // Cleared after the list has been emptied, so the count covers just the showing of the
        // page.
        m_proxy.clear();
        v->mnuIndicadores->Click();
        QCOMPARE(v->pgcPadrao->ActivePage(), v->tshIndicadores);
        QCOMPARE(m_proxy.count("GetIndicadores"), 0);
        // The page had a row for the earlier project. Open and empty tables show that it was
        // removed and not simply left because no fetch took place.
        QVERIFY(v->cdsdbgEsforPla->Active() && v->cdsdbgEsforPla->IsEmpty());
        QVERIFY(v->cdsdbgPatch->Active() && v->cdsdbgPatch->IsEmpty());
        QVERIFY2(m_seam->messageTexts().isEmpty(), qPrintable(m_seam->messageTexts().join(u'|')));
        v->mnuAnCritica->Click();
        focusTo(v->medFilial);
    }

    // A failure while the costs are written leaves the effort table out of
    // edit, so the next fetch loads it.
    void failedCostStepLeavesNoEdit_data()
    {
        QTest::addColumn<bool>("byRefresh");
        QTest::newRow("page change") << false;
        QTest::newRow("refresh") << true;
    }
    void failedCostStepLeavesNoEdit()
    {
        QFETCH(bool, byRefresh);
        TfrmVisualizaProjeto *v = viewer();
        m_seam->clear();
        loadRealList();
        // For the refresh case the page must be showing already, since a refresh loads what
        // belongs to the active page. This first fetch runs without the error.
        if (byRefresh)
            v->mnuIndicadores->Click();
        const QString text = QStringLiteral("Os custos do projeto não puderam ser gravados.");
        // The costs are written into the effort row and posted, so an exception before the post
        // strikes while the table is in edit. That is the state the viewer has to clean up.
        v->cdsdbgEsforPla->BeforePost = [text](TDataSet *) { throw Exception(text); };
        {
            // The hook is removed at the end of this block, before the second refresh, which must
            // be able to post normally.
            const auto unhook = qScopeGuard([v] { v->cdsdbgEsforPla->BeforePost = nullptr; });
            if (byRefresh)
                v->sbtVerificar->click();
            else
                v->mnuIndicadores->Click();
        }
        QCOMPARE(m_seam->messageTexts(), byRefresh ? QStringList() : QStringList { text });
        // Back in browse means that the open edit was cancelled on the way out of the error. A
        // table still in edit would stand in the way of the next load.
        QCOMPARE(v->cdsdbgEsforPla->State(), TDataSetState::dsBrowse);
        QVERIFY(!TBusyOverlay::current());
        m_seam->clear();
        v->sbtVerificar->click();
        QCOMPARE(v->cdsdbgEsforPla->State(), TDataSetState::dsBrowse);
        QCOMPARE(v->cdsdbgEsforPla->RecordCount(), 1);
        QCOMPARE(v->cdsdbgEsforPlaCUSTOREAL->AsFloat(),
                 RoundDec(v->cdsProjetoCUSTOREAL->AsFloat(), 2));
        QVERIFY(m_seam->messageTexts().isEmpty());
        v->mnuAnCritica->Click();
    }

    // After the header closed everything, the note's rule (run last by the
    // closing note table) must not offer the requests of no project.
    void closedListKeepsRequestsOff()
    {
        TfrmVisualizaProjeto *v = viewer();
        m_seam->clear();
        openNotesOf(managedProject(1, false), true);
        if (QTest::currentTestFailed())
            return;
        // Entering the header closes the tables one after another, and the handlers run as each
        // closes, so the order of closing decides which rule has the last word on the buttons.
        focusTo(v->medFilial);
        QVERIFY(!v->cdsProjeto->Active() && !v->cdsSoluPlativ->Active());
        QVERIFY(!v->sbtSoliServ->isEnabled() && !v->mnuSoliServ->isEnabled());
        // The filter remains available, since it is the way to a new list, whereas the requests
        // need a current project.
        QVERIFY(v->sbtFiltro->isEnabled());
        QVERIFY(!v->sbtAlterar->isEnabled());
    }

    void formCreateWithoutServer()
    {
        // The server is not there: the error is shown, the form still opens,
        // without the branch and without the first-activation step.
        if (viewer()) {
            viewer()->Close();
            processDeletes();
        }
        m_seam->clear();
        HostSession session = HostSession::current();
        // The proxy's port is kept so that it can be put back as soon as the form has been
        // created.
        const int port = session.webPort;
        session.webPort = 9;
        HostSession::set(session);
        Cli_mqa08000::CriaVisualizaProjeto();
        // Restored before the checks, so that a failing one does not leave the shared session
        // pointing at a port where nothing answers.
        session.webPort = port;
        HostSession::set(session);
        QVERIFY(viewer());
        QCOMPARE(m_seam->messageTexts().size(), 1);
        // The message names the address that was tried, which shows that the error comes from this
        // connection. One message is expected even though several steps of the creation need the
        // server.
        QVERIFY(m_seam->messageTexts().at(0).contains(QStringLiteral("127.0.0.1:9")));
        QCOMPARE(viewer()->medFilial->text(), QString());
        QCOMPARE(viewer()->edtFilial->text(), QString());
        QVERIFY(!viewer()->cdsVdFilial->Active());
        QVERIFY(!TBusyOverlay::current());
        // The viewer made without a server has no branch and no lookup table. It is replaced so
        // that no later code meets this half-filled form.
        openFreshViewer();
    }
};

// Creates a full QApplication before running the tests, which the forms, the focus handling and
// the clipboard need. The program that only starts others under a display makes do without it.
QTEST_MAIN(tst_Viewer)
#include "tst_viewer.moc"
