/*
 * Drives the data-bound widgets with real key and mouse events, then checks the widget and the
 * table behind it. A scripted seam answers the questions a control would put to a person, and a
 * handler collects error texts, so the outcome can be read from plain lists. Both are installed
 * before a test and taken out after it. Tests on bound controls usually load a client data set
 * from an in-memory packet, join it to the control through a data source, act, and compare state,
 * change count or log. The button tests write their own handler calls into the same log, which
 * makes the order of handlers and dialogs checkable.
 */
#include <btnpesquisa.h>
#include <dateeditplus.h>
#include <dbcontrols.h>
#include <formatpanel.h>
#include <hostwidgets.h>
#include <personseam.h>

#include <dataset.h>
#include <errors.h>
#include <formats.h>

#include <QCalendarWidget>
#include <QLabel>
#include <QLineEdit>
#include <QTextList>
#include <QToolButton>
#include <QtTest>

namespace {

// Answers in place of the person and records what was asked.
class ScriptedSeam : public TPersonSeam
{
public:
    // Entries are "kind:text" in call order. lookupButton() adds its own "before" and "after"
    // here, so one list shows how handlers and dialogs interleave.
    QStringList log;
    int lastFlags = 0;
    // False plays a cancelled dialog: both choosers then return false and leave the caller's
    // output untouched.
    bool accept = true;
    // Zero-based row handed back by chooseRow(); 2 makes the third record current, RecNo 3.
    int rowAnswer = 0;
    QStringList keysAnswer;
    // The keys as they stood on entry to chooseRows(), before the answer replaced them.
    QStringList preselected;
    QString keyFieldSeen;

    int messageBox(QWidget *, const QString &text, const QString &, int flags) override
    {
        log << u"message:"_qs + text;
        lastFlags = flags;
        return ID::OK;
    }
    // Returns 0 and logs nothing, as runDialog() does, so a test cannot tell from the log that
    // either was called.
    int showModal(QWidget *) override { return 0; }
    bool chooseRow(QWidget *, const QString &title, TDataSet *, int *chosenRow) override
    {
        log << u"chooseRow:"_qs + title;
        if (accept)
            *chosenRow = rowAnswer;
        return accept;
    }
    bool chooseRows(QWidget *, const QString &title, TDataSet *, const QString &keyField,
                    QStringList *keys) override
    {
        log << u"chooseRows:"_qs + title;
        keyFieldSeen = keyField;
        // The same list carries the earlier selection in and the answer out, so it has to be
        // copied before it is overwritten.
        preselected = *keys;
        if (accept)
            *keys = keysAnswer;
        return accept;
    }
    int runDialog(QWidget *, const QString &, QObject *) override { return 0; }
};

// Builds the value that SetData() loads. The values of a row must stand in the order of the
// fields, since nothing here ties them together by name.
Variant packet(const QList<PacketField> &fields, std::vector<PacketRow> rows)
{
    auto p = std::make_shared<DataPacket>();
    p->fields = fields;
    // The rows arrive by value and are moved on, so a caller that passes std::move(rows) causes no
    // copy of the table.
    p->rows = std::move(rows);
    return Variant(std::shared_ptr<const DataPacket>(std::move(p)));
}

// Makes keys padded to four digits: a count of 3 gives 0001 to 0003, named "Filial 1" to "Filial
// 3". A count of 0 still describes both fields, so the table opens but has no rows.
Variant branches(int count)
{
    std::vector<PacketRow> rows;
    for (int i = 1; i <= count; ++i)
        rows.push_back({ Variant(QStringLiteral("%1").arg(i, 4, 10, QLatin1Char('0'))),
                         Variant(QStringLiteral("Filial %1").arg(i)) });
    return packet(
        { { u"CDFILIAL"_qs, FieldKind::String, 4 }, { u"NMFILIAL"_qs, FieldKind::String, 30 } },
        std::move(rows));
}

} // namespace

// QtTest runs init() and cleanup() around each data row as well as around each plain test, so rows
// of one table do not see each other's log or errors.
class tst_DBControls : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void richEditShowsAndAutoEdits();
    void richEditRefusals_data();
    void richEditRefusals();
    void richEditEmptyTableInserts();
    void formatPanelEditsThroughTheTable();
    void navigatorRunsAfterTheMove();
    void dbTextFollowsTheRow();
    void lookupButton_data();
    void lookupButton();
    void lookupOnClickBoundDoesOnlyThat();
    void pesquisaLista_data();
    void pesquisaLista();
    void pesquisaListaRefusesMalformedSelection();
    void dateEdit_data();
    void dateEdit();
    void dateEditTypedText_data();
    void dateEditTypedText();
    void dateEditCalendar();
    void factoryKnowsTheControls();

private:
    ScriptedSeam m_seam;
    QStringList m_errors;
};

void tst_DBControls::init()
{
    // Assigning a fresh object resets answers and log in one step, while the address given to
    // setPersonSeam() stays valid.
    m_seam = ScriptedSeam();
    setPersonSeam(&m_seam);
    m_errors.clear();
    setHostErrorHandler(
        [this](const std::exception &e) { m_errors << QString::fromUtf8(e.what()); });
}

// The seam and the handler both point into this object. Taking them out here also covers a test
// that failed halfway, since QtTest still calls cleanup() then.
void tst_DBControls::cleanup()
{
    setPersonSeam(nullptr);
    setHostErrorHandler(nullptr);
}

// One row with a note and a branch key. A null byte array becomes a null field, while an empty one
// that is not null becomes an empty blob.
static Variant notes(const QByteArray &note)
{
    return packet(
        { { u"DSSOLUCMONIPROJ"_qs, FieldKind::Blob, 0 }, { u"CDFILIAL"_qs, FieldKind::String, 4 } },
        { { note.isNull() ? Variant() : Variant(note), Variant(u"0001"_qs) } });
}

namespace {

// A data source over a table of branches.
struct BranchSource
{
    // Declared before the source so that it is destroyed after it; the source points at this
    // table.
    TClientDataSet cds;
    TDataSource src;
    explicit BranchSource(int rows)
    {
        cds.SetData(branches(rows));
        src.setDataSet(&cds);
    }
};

// A rich edit bound to the note field of a table that holds data.
struct NoteBox
{
    // Members are destroyed in reverse order: the box goes first, then the source it listens to,
    // then the table.
    TClientDataSet cds;
    TDataSource src;
    TDBRichEdit edit;
    explicit NoteBox(const Variant &data)
    {
        cds.SetData(data);
        src.setDataSet(&cds);
        edit.setDataField(u"DSSOLUCMONIPROJ"_qs);
        edit.setDataSource(&src);
    }
};

} // namespace

void tst_DBControls::richEditShowsAndAutoEdits()
{
    // The escapes are the UTF-8 bytes of "çã". The markup shows that the box reads the blob as
    // rich text, as the next comparison sees the words without tags.
    NoteBox box(notes(QByteArray("<p>Solu\xc3\xa7\xc3\xa3o <b>antiga</b></p>")));
    auto &cds = box.cds;
    auto &edit = box.edit;
    edit.show();
    QCOMPARE(edit.toPlainText(), u"Solução antiga"_qs);
    QCOMPARE(cds.State(), TDataSetState::dsBrowse);

    // Typing goes in at the cursor, so it is moved behind "antiga" first; the text expected after
    // the post depends on it.
    edit.moveCursor(QTextCursor::End);
    QTest::keyClicks(&edit, u" nova"_qs);
    // Nobody called Edit(): the keystrokes themselves put the table into edit state through the
    // source.
    QCOMPARE(cds.State(), TDataSetState::dsEdit);
    cds.Post();
    QCOMPARE(cds.ChangeCount(), 1);
    const QByteArray stored = cds.FieldByName(u"DSSOLUCMONIPROJ"_qs)->AsBytes();
    // The blob holds formatted text, so it is read back through a separate document instead of
    // being compared with the plain string.
    QTextDocument doc;
    TDBRichEdit::fromBlob(&doc, stored);
    QCOMPARE(doc.toPlainText(), u"Solução antiga nova"_qs);
    QVERIFY(stored.contains("font-weight")); // the formatting travels with it

    // Cancel brings back what was stored; Clear empties only the box.
    QTest::keyClicks(&edit, u"!"_qs);
    cds.Cancel();
    QCOMPARE(edit.toPlainText(), u"Solução antiga nova"_qs);
    // Unlike typing, Clear() must not start an edit; the browse state and the unchanged blob below
    // prove it.
    edit.Clear();
    QCOMPARE(edit.toPlainText(), QString());
    QCOMPARE(cds.State(), TDataSetState::dsBrowse);
    QCOMPARE(cds.FieldByName(u"DSSOLUCMONIPROJ"_qs)->AsBytes(), stored);
    // The box is empty while the incoming value equals the old one. Skipping the reload because
    // the field looks unchanged would leave the box blank.
    cds.SetData(notes(stored)); // the same note fetched again shows again
    QCOMPARE(edit.toPlainText(), u"Solução antiga nova"_qs);

    // A plain text blob shows as it is.
    cds.SetData(notes(QByteArray("texto simples")));
    QCOMPARE(edit.toPlainText(), u"texto simples"_qs);
}

// Four ways in which typing must leave box and table alone. Only the last one expects a message.
void tst_DBControls::richEditRefusals_data()
{
    QTest::addColumn<QString>("why");
    QTest::newRow("read only box") << "readonly";
    QTest::newRow("source does not edit automatically") << "noautoedit";
    QTest::newRow("before edit aborts silently") << "abort";
    QTest::newRow("before edit fails") << "fail";
}

void tst_DBControls::richEditRefusals()
{
    QFETCH(QString, why);
    NoteBox box(notes(QByteArray("nota")));
    auto &cds = box.cds;
    auto &src = box.src;
    auto &edit = box.edit;
    if (why == u"readonly")
        edit.setReadOnly(true);
    if (why == u"noautoedit")
        src.setAutoEdit(false);
    // Abort() stops the edit with a silent exception, so the row expects the error list to stay
    // empty.
    if (why == u"abort")
        cds.BeforeEdit = [](TDataSet *) { Abort(); };
    // The keystroke reaches the box as an event, with no caller to catch the error, so the text is
    // expected in the host handler.
    if (why == u"fail")
        cds.BeforeEdit = [](TDataSet *) { throw EDatabaseError(u"Registro bloqueado."_qs); };
    edit.show();
    QTest::keyClicks(&edit, u"xyz"_qs);
    // A refused key must not leave its character in the box, or the box would show text the table
    // does not hold.
    QCOMPARE(edit.toPlainText(), u"nota"_qs);
    QCOMPARE(cds.State(), TDataSetState::dsBrowse);
    QCOMPARE(cds.ChangeCount(), 0);
    // Three keys are typed, and the test fixes the first message without saying how many come.
    // value(0) gives an empty string for an empty list, so a missing report fails the comparison
    // and does not crash.
    if (why == u"fail")
        QCOMPARE(m_errors.value(0), u"Registro bloqueado."_qs);
    else
        QCOMPARE(m_errors, QStringList());
}

// With no row to edit, the first key has to start an insert. The other keys go into that same new
// record, which is why one post yields one row with the whole word.
void tst_DBControls::richEditEmptyTableInserts()
{
    NoteBox box(packet({ { u"DSSOLUCMONIPROJ"_qs, FieldKind::Blob, 0 } }, {}));
    auto &cds = box.cds;
    auto &edit = box.edit;
    edit.show();
    QTest::keyClicks(&edit, u"primeira"_qs);
    QCOMPARE(cds.State(), TDataSetState::dsInsert);
    cds.Post();
    QCOMPARE(cds.RecordCount(), 1);
    QTextDocument doc;
    TDBRichEdit::fromBlob(&doc, cds.FieldByName(u"DSSOLUCMONIPROJ"_qs)->AsBytes());
    QCOMPARE(doc.toPlainText(), u"primeira"_qs);
}

// The bar must reach the table by the same route as typing: its first click starts the edit, and
// the later settings join it until Post().
void tst_DBControls::formatPanelEditsThroughTheTable()
{
    NoteBox box(notes(QByteArray("nota")));
    auto &cds = box.cds;
    auto &edit = box.edit;
    // Declared after the box, so it is destroyed while the edit it points to still exists.
    TFormatPanel bar;
    bar.setRichEdit(&edit);
    edit.show();
    bar.show();
    // The stored text is later checked at its first character, so the formatting has to cover the
    // text from the start.
    edit.selectAll();
    QTest::mouseClick(bar.button(u"bold"_qs), Qt::LeftButton);
    QCOMPARE(cds.State(), TDataSetState::dsEdit);
    bar.setColor(clRed);
    bar.setAlignment(Qt::AlignRight);
    QTest::mouseClick(bar.button(u"bullets"_qs), Qt::LeftButton);
    QVERIFY(bar.button(u"bullets"_qs)->isChecked());
    cds.Post();
    QTextDocument doc;
    TDBRichEdit::fromBlob(&doc, cds.FieldByName(u"DSSOLUCMONIPROJ"_qs)->AsBytes());
    QTextCursor c(&doc);
    // charFormat() describes the character before the cursor; one step forward makes it report the
    // first letter.
    c.movePosition(QTextCursor::NextCharacter);
    QCOMPARE(c.charFormat().fontWeight(), int(QFont::Bold));
    QCOMPARE(c.charFormat().foreground().color(), clRed);
    // An alignment value may carry further flags, such as Qt::AlignAbsolute. The mask leaves the
    // horizontal ones for the comparison.
    QCOMPARE(c.blockFormat().alignment()
                 & (Qt::AlignLeft | Qt::AlignRight | Qt::AlignHCenter | Qt::AlignJustify),
             Qt::AlignRight);
    // currentList() is null outside a list, so this check also guards the dereference that
    // follows.
    QVERIFY(c.currentList());
    QCOMPARE(c.currentList()->format().style(), QTextListFormat::ListDisc);

    // The second click takes the paragraph out of the list again.
    edit.selectAll();
    QTest::mouseClick(bar.button(u"bullets"_qs), Qt::LeftButton);
    QVERIFY(!bar.button(u"bullets"_qs)->isChecked());
    cds.Post();
    TDBRichEdit::fromBlob(&doc, cds.FieldByName(u"DSSOLUCMONIPROJ"_qs)->AsBytes());
    // A new cursor stands at the start of the document, in the paragraph the button acted on; c
    // was placed in the content loaded before.
    QVERIFY(!QTextCursor(&doc).currentList());
    // Leaving the list must also take back any indent, or the paragraph would stay shifted without
    // its bullet.
    QCOMPARE(QTextCursor(&doc).blockFormat().indent(), 0);

    // A read-only box is not changed by the bar.
    edit.setReadOnly(true);
    QVERIFY(!bar.button(u"italic"_qs)->isEnabled());
    // Called directly because a click has no effect on a disabled button. The setter has to refuse
    // by itself, without opening an edit.
    bar.setItalic(true);
    QCOMPARE(cds.State(), TDataSetState::dsBrowse);
    QCOMPARE(cds.ChangeCount(), 1); // the one row, changed twice
}

// The handler records RecNo at the moment it runs. Starting on row 1 of 3, next, last and first
// give 2, 3 and 1; a handler that ran before the move would record 1, 2 and 3.
void tst_DBControls::navigatorRunsAfterTheMove()
{
    BranchSource table(3);
    auto &cds = table.cds;
    auto &src = table.src;
    TDBNavigator nav;
    nav.setDataSource(&src);
    QList<std::pair<int, int>> clicks; // button, RecNo seen in the handler
    connect(&nav, &TDBNavigator::OnNavClick, this, [&](QObject *, int button) {
        clicks << std::pair { button, cds.RecNo() };
    });
    nav.show();
    QVERIFY(!nav.button(nbPrior)->isEnabled()); // on the first row
    QTest::mouseClick(nav.button(nbNext), Qt::LeftButton);
    QTest::mouseClick(nav.button(nbLast), Qt::LeftButton);
    QVERIFY(!nav.button(nbNext)->isEnabled());
    QTest::mouseClick(nav.button(nbFirst), Qt::LeftButton);
    QCOMPARE(clicks, (QList<std::pair<int, int>> { { nbNext, 2 }, { nbLast, 3 }, { nbFirst, 1 } }));

    // A move whose events fail is reported, and the handler does not run.
    cds.AfterScroll = [](TDataSet *) { throw EServerError(u"Falha."_qs); };
    QTest::mouseClick(nav.button(nbNext), Qt::LeftButton);
    QCOMPARE(m_errors, QStringList { u"Falha."_qs });
    QCOMPARE(clicks.size(), 3);
    // No button set was chosen in this test, so these two lines fix the default: refresh is
    // offered, insert is not.
    QVERIFY(nav.button(nbRefresh)->isVisible());
    QVERIFY(!nav.button(nbInsert)->isVisible());
}

void tst_DBControls::dbTextFollowsTheRow()
{
    BranchSource table(2);
    auto &cds = table.cds;
    auto &src = table.src;
    TDBText text;
    text.setDataField(u"NMFILIAL"_qs);
    text.setDataSource(&src);
    // The text is there as soon as the source is attached, without showing the widget or running
    // the event loop.
    QCOMPARE(text.text(), u"Filial 1"_qs);
    cds.Next();
    QCOMPARE(text.text(), u"Filial 2"_qs);
    cds.Close();
    // A closed table must blank the text; keeping "Filial 2" would show a record that is no longer
    // there.
    QCOMPARE(text.text(), QString());
}

void tst_DBControls::lookupButton_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("accept");
    QTest::addColumn<QStringList>("log");
    QTest::addColumn<int>("recNoInAfter"); // -1: no after handler

    QTest::newRow("chosen row is current in the after handler")
        << 3 << true << QStringList { u"before"_qs, u"chooseRow:Filial"_qs, u"after"_qs } << 3;
    QTest::newRow("cancelled: no after handler")
        << 3 << false << QStringList { u"before"_qs, u"chooseRow:Filial"_qs } << -1;
    QTest::newRow("empty list: the error message")
        << 0 << true << QStringList { u"before"_qs, u"message:Não há filial cadastrada."_qs } << -1;
}

void tst_DBControls::lookupButton()
{
    QFETCH(int, rows);
    QFETCH(bool, accept);
    QFETCH(QStringList, log);
    QFETCH(int, recNoInAfter);

    // Declared first and so destroyed last. The table and the source live on the stack and leave
    // their parent before it deletes its children; the button is on the heap and is deleted by the
    // form.
    QWidget form;
    TClientDataSet qry(&form);
    TDataSource dts(&form);
    // The button finds its source by this object name among the form's objects, so it must match
    // the string given to the property below.
    dts.setObjectName(u"dtsFilial"_qs);
    dts.setDataSet(&qry);
    auto *btp = new TBtnPesquisa(&form);
    btp->setTitle(u"Filial"_qs);
    btp->setEmptyError(u"Não há filial cadastrada."_qs);
    btp->setProperty("DataSource", u"dtsFilial"_qs); // as a layout names it
    QCOMPARE(btp->DataSource(), &dts);
    // Keeps -1 when the after handler does not run, which is what the cancelled and empty rows
    // expect.
    int recNo = -1;
    // The before handler reopens the list, as the forms do.
    connect(btp, &TBtnPesquisa::OnBeforePesq, this, [&] {
        // The table has no data before this handler runs. The button must therefore test for an
        // empty list after the handler; testing earlier would show the error even with 3 rows to
        // come.
        m_seam.log << u"before"_qs;
        qry.SetData(branches(rows));
    });
    connect(btp, &TBtnPesquisa::OnAfterPesq, this, [&] {
        m_seam.log << u"after"_qs;
        recNo = qry.RecNo();
    });
    m_seam.accept = accept;
    m_seam.rowAnswer = 2;
    form.show();
    QTest::mouseClick(btp, Qt::LeftButton);
    QCOMPARE(m_seam.log, log);
    QCOMPARE(recNo, recNoInAfter);
    // The flags mean something only where a message was shown, which is the row with an empty
    // list.
    if (rows == 0)
        QVERIFY(m_seam.lastFlags & MB::ICONERROR);
    QVERIFY(m_errors.isEmpty());
}

// A handler on OnClick takes the place of the lookup. The source has two rows, so a lookup would
// have had something to offer, yet the log stays empty.
void tst_DBControls::lookupOnClickBoundDoesOnlyThat()
{
    BranchSource table(2);
    auto &dts = table.src;
    TBtnPesquisa btp;
    btp.setDataSource(&dts);
    int clicks = 0;
    connect(&btp, &TBtnPesquisa::OnClick, this, [&] { ++clicks; });
    btp.show();
    QTest::mouseClick(&btp, Qt::LeftButton);
    QCOMPARE(clicks, 1);
    QCOMPARE(m_seam.log, QStringList());
}

// The selection travels as one string of quoted keys parted by commas, with a quote inside a key
// doubled, the same form coming in and going out. The seam sees the plain keys.
void tst_DBControls::pesquisaLista_data()
{
    QTest::addColumn<QString>("selected");
    QTest::addColumn<bool>("keepAbsent");
    QTest::addColumn<bool>("accept");
    QTest::addColumn<QStringList>("chosen");
    QTest::addColumn<QStringList>("preselected");
    QTest::addColumn<QString>("result");
    QTest::addColumn<bool>("returned");

    QTest::newRow("first choice") << "" << false << true << QStringList { u"0001"_qs, u"0003"_qs }
                                  << QStringList() << "'0001','0003'" << true;
    // 'O''B' is unpacked to O'B for the dialog. It is not among the chosen keys, so it is gone
    // from the result.
    QTest::newRow("earlier keys come pre-selected")
        << "'0002','O''B'" << false << true << QStringList { u"0002"_qs }
        << QStringList { u"0002"_qs, u"O'B"_qs } << "'0002'" << true;
    QTest::newRow("quotes in chosen keys are doubled")
        << "" << false << true << QStringList { u"D'Ávila"_qs } << QStringList() << "'D''Ávila'"
        << true;
    // Accepting with nothing marked returns true and an empty string; a cancel returns false and
    // changes nothing.
    QTest::newRow("nothing chosen")
        << "'0001'" << false << true << QStringList() << QStringList { u"0001"_qs } << "" << true;
    QTest::newRow("cancelled keeps the selection")
        << "'0001'" << false << false << QStringList() << QStringList { u"0001"_qs } << "'0001'"
        << false;
    // The list holds 0001 to 0003. 0001 was offered and not chosen, so it goes; 9999 could not be
    // offered, so it stays, placed after the chosen key.
    QTest::newRow("keys the list lacks are kept when asked")
        << "'9999','0001'" << true << true << QStringList { u"0002"_qs }
        << QStringList { u"9999"_qs, u"0001"_qs } << "'0002','9999'" << true;
}

void tst_DBControls::pesquisaLista()
{
    QFETCH(QString, selected);
    QFETCH(bool, keepAbsent);
    QFETCH(bool, accept);
    QFETCH(QStringList, chosen);
    QFETCH(QStringList, preselected);
    QFETCH(QString, result);
    QFETCH(bool, returned);

    BranchSource table(3);
    auto &dts = table.src;
    m_seam.accept = accept;
    m_seam.keysAnswer = chosen;
    // selected is read and rewritten by the call, so the call has to come before the comparison
    // with the result.
    QCOMPARE(PesquisaLista(&dts, u"CDFILIAL"_qs, u"Operador"_qs, keepAbsent, selected), returned);
    QCOMPARE(selected, result);
    QCOMPARE(m_seam.preselected, preselected);
    QCOMPARE(m_seam.keyFieldSeen, u"CDFILIAL"_qs);
    QCOMPARE(m_seam.log, QStringList { u"chooseRows:Operador"_qs });
}

void tst_DBControls::pesquisaListaRefusesMalformedSelection()
{
    BranchSource table(3);
    auto &qry = table.cds;
    auto &dts = table.src;
    // Without quotes this is not a valid selection. It must be refused before a dialog opens and
    // must keep its text.
    QString selected = u"0001,0002"_qs;
    QVERIFY_THROWS_EXCEPTION(EConvertError,
                             PesquisaLista(&dts, u"CDFILIAL"_qs, u"T"_qs, false, selected));
    QCOMPARE(selected, u"0001,0002"_qs);
    QVERIFY(m_seam.log.isEmpty());

    // An empty selection is valid, so the next two errors come from the unknown field and the
    // closed table, not from the text.
    selected.clear();
    QVERIFY_THROWS_EXCEPTION(EDatabaseError,
                             PesquisaLista(&dts, u"NAOEXISTE"_qs, u"T"_qs, false, selected));
    qry.Close();
    QVERIFY_THROWS_EXCEPTION(EDatabaseError,
                             PesquisaLista(&dts, u"CDFILIAL"_qs, u"T"_qs, false, selected));
}

// Dates are OLE numbers: the whole part counts days and the fraction is the time, so day + 0.75 is
// 18:00 on that day.
void tst_DBControls::dateEdit_data()
{
    QTest::addColumn<double>("set");
    QTest::addColumn<bool>("saveTime");
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("read");
    QTest::addColumn<QString>("weekday");

    const double day = DateToOle(QDate(2024, 3, 15));
    // Zero stands for no date, though as an OLE number it would be 30 December 1899.
    QTest::newRow("zero is empty") << 0.0 << false << "" << 0.0 << "";
    QTest::newRow("date") << day << false << "15/03/2024" << day << "Sexta";
    QTest::newRow("time dropped") << day + 0.75 << false << "15/03/2024" << day << "Sexta";
    QTest::newRow("time kept with SaveTime")
        << day + 0.75 << true << "15/03/2024" << day + 0.75 << "Sexta";
    QTest::newRow("sunday") << DateToOle(QDate(2024, 3, 17)) << false << "17/03/2024"
                            << DateToOle(QDate(2024, 3, 17)) << "Domingo";
    QTest::newRow("saturday") << DateToOle(QDate(2024, 3, 16)) << false << "16/03/2024"
                              << DateToOle(QDate(2024, 3, 16)) << "Sábado";
}

void tst_DBControls::dateEdit()
{
    QFETCH(double, set);
    QFETCH(bool, saveTime);
    QFETCH(QString, text);
    QFETCH(double, read);
    QFETCH(QString, weekday);

    TDateEditPlus edit;
    edit.setSaveTime(saveTime);
    // Set before the signal is connected, so it is not counted. It also makes setting zero a real
    // change, which is why one change is expected in each row.
    edit.setDate(DateToOle(QDate(2000, 1, 1))); // something to replace
    int changes = 0;
    connect(&edit, &TDateEditPlus::OnChange, this, [&] { ++changes; });
    edit.setDate(set);
    QCOMPARE(edit.Text(), text);
    QCOMPARE(edit.Date(), read);
    QCOMPARE(edit.property("Date").toDouble(), read);
    QCOMPARE(edit.findChild<QLabel *>(u"weekday"_qs)->text(), weekday);
    QCOMPARE(edit.isEmpty(), set == 0);
    QCOMPARE(changes, 1);
    // Blue marks a date that is present; an empty field must not use it.
    const QColor shown = edit.lineEdit()->palette().color(QPalette::Text);
    QCOMPARE(shown == clBlue, set != 0);
}

void tst_DBControls::dateEditTypedText_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<double>("date"); // -1: refused with an error
    // Only digits are typed, day first: 01022025 reads as 1 February 2025, with the separators
    // coming from the field itself.
    QTest::newRow("whole date") << "01022025" << DateToOle(QDate(2025, 2, 1));
    QTest::newRow("nothing typed") << "" << 0.0;
    QTest::newRow("no such day") << "31022025" << -1.0;
    // Day and month without a year are refused, not completed with some default year.
    QTest::newRow("half typed") << "0102" << -1.0;
}

void tst_DBControls::dateEditTypedText()
{
    QFETCH(QString, typed);
    QFETCH(double, date);
    TDateEditPlus edit;
    edit.show();
    edit.lineEdit()->setFocus();
    // Places the cursor at the first position without selecting, so the digits fill the field from
    // the left.
    edit.lineEdit()->home(false);
    QTest::keyClicks(edit.lineEdit(), typed);
    if (date < 0) {
        QVERIFY_THROWS_EXCEPTION(EConvertError, edit.Date());
        // For the same unreadable text Date() throws while dateOrZero() answers 0, so a caller of
        // the latter cannot tell it from an empty field.
        QCOMPARE(edit.dateOrZero(), 0.0);
        QVERIFY(edit.lineEdit()->palette().color(QPalette::Text) != clBlue);
    } else {
        QCOMPARE(edit.Date(), date);
    }
}

void tst_DBControls::dateEditCalendar()
{
    TDateEditPlus edit;
    edit.setDate(DateToOle(QDate(2024, 3, 15)));
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    edit.lineEdit()->setFocus();
    QTest::keyClick(edit.lineEdit(), Qt::Key_F4);
    // The pointer is tested before it is used, so a calendar that was not created fails the check
    // instead of crashing.
    QVERIFY(edit.calendar() && edit.calendar()->isVisible());
    QCOMPARE(edit.calendar()->selectedDate(), QDate(2024, 3, 15));
    QCOMPARE(edit.calendar()->firstDayOfWeek(), Qt::Sunday);
    edit.calendar()->setSelectedDate(QDate(2024, 4, 2));
    // The key goes to the child that holds the focus inside the calendar. Return closes the popup,
    // and the date must then be in the edit.
    QTest::keyClick(edit.calendar()->focusWidget(), Qt::Key_Return);
    QVERIFY(!edit.calendar()->isVisible());
    QCOMPARE(edit.Date(), DateToOle(QDate(2024, 4, 2)));
    QCOMPARE(edit.findChild<QLabel *>(u"weekday"_qs)->text(), u"Terça"_qs);
}

// Creates each class the factory lists and sets it up by property name, the way a layout does.
void tst_DBControls::factoryKnowsTheControls()
{
    QWidget parent;
    for (const QString &cls : hostWidgetClassNames()) {
        QWidget *w = createHostWidget(cls, &parent, u"x"_qs + cls);
        QVERIFY2(w, qPrintable(cls));
        QCOMPARE(w->objectName(), u"x"_qs + cls);
        QCOMPARE(w->parentWidget(), &parent);
        // The meta-object name must equal the name asked for, so a class without its own Q_OBJECT
        // would report its base here.
        QCOMPARE(QString::fromLatin1(w->metaObject()->className()), cls);
        // A layout switches any control off or hides it by the platform's names.
        QVERIFY2(w->setProperty("Enabled", false), qPrintable(cls));
        QVERIFY(!w->isEnabled());
        if (cls != u"TTabSheet") {
            QVERIFY2(w->setProperty("Visible", false), qPrintable(cls));
            QVERIFY(w->isHidden());
        }
    }
    QVERIFY(hostWidgetClassNames().contains(u"TBtnPesquisa"_qs));
    // A plain Qt class is outside the factory's list and gives null, not a widget.
    QCOMPARE(createHostWidget(u"QPushButton"_qs, &parent, u"n"_qs), nullptr);
    // Layout settings go through properties.
    QWidget *btn = createHostWidget(u"TButtonFlat"_qs, &parent, u"sbtSoliServ"_qs);
    QVERIFY(btn->setProperty("GroupIndex", 1));
    QVERIFY(btn->setProperty("AllowAllUp", true));
    QVERIFY(btn->setProperty("Down", true));
    QCOMPARE(btn->property("Down").toBool(), true);
    QWidget *grid = createHostWidget(u"TDBGrid"_qs, &parent, u"dbgPadrao"_qs);
    QVERIFY(grid->setProperty("Options", u"dgTitles,dgColLines,dgAlwaysShowSelection"_qs));
    QCOMPARE(grid->property("Options").toString(), u"dgTitles,dgColLines,dgAlwaysShowSelection"_qs);
    // Colours by the platform's names follow the palette; others as Qt reads them.
    QVERIFY(grid->setProperty("Color", u"clInfoBk"_qs));
    QCOMPARE(grid->property("Color").value<QColor>(), QColor(clInfoBk));
    QVERIFY(grid->setProperty("BorderStyle", u"bsNone"_qs));
    // Written as a style name but read back as a bool: bsNone gives false and bsSingle true.
    QCOMPARE(grid->property("BorderStyle").toBool(), false);
    QVERIFY(grid->setProperty("BorderStyle", u"bsSingle"_qs));
    QCOMPARE(grid->property("BorderStyle").toBool(), true);
    QWidget *panel = createHostWidget(u"TPanel"_qs, &parent, u"panFiltro"_qs);
    // A label names its control, which may come later in the layout.
    auto *label = qobject_cast<QLabel *>(createHostWidget(u"TLabel"_qs, panel, u"lblFilial"_qs));
    // No widget of that name exists yet. The label has to keep the name and find its buddy later,
    // at the latest when the form is shown.
    QVERIFY(label->setProperty("FocusControl", u"medFilial"_qs));
    QWidget *edit = createHostWidget(u"TMaskEdit"_qs, panel, u"medFilial"_qs);
    parent.show();
    QCOMPARE(label->buddy(), edit);
    QVERIFY(panel->setProperty("Color", u"#102030"_qs));
    QCOMPARE(panel->property("Color").value<QColor>(), QColor(0x10, 0x20, 0x30));
}

QTEST_MAIN(tst_DBControls)
#include "tst_dbcontrols.moc"
