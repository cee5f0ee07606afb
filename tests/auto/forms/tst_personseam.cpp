/*
 * Drives the dialogs behind the person seam with keys and clicks, and checks what the calling code
 * gets back. The real seam blocks until its dialog closes, so a test first hands whenModal the
 * input to send, then calls the seam, and compares results once the call has returned. The
 * callbacks write into locals captured by reference, which are still alive because the callback
 * runs inside that blocking call. The list tests each build a fresh five-row data set. The
 * scripted seam needs no window: answers are queued first and the calls then use them up.
 */
#include <application.h>
#include <dataset.h>
#include <dialogpersonseam.h>
#include <errors.h>
#include <listdialog.h>
#include <scriptedpersonseam.h>

#include <QAbstractButton>
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

// Acts on the modal dialog as soon as it is up (the real seam blocks). The
// poll belongs to the application, so it goes even if no dialog ever comes.
void whenModal(std::function<void(QWidget *)> act)
{
    auto *poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, act = std::move(act)] {
        // start(0) makes the first tick come at once; from then on the ticks are 10 ms apart, so
        // waiting for a dialog does not spin.
        poll->setInterval(10);
        if (QWidget *w = QApplication::activeModalWidget()) {
            // Stopped before acting, because act can run events of its own and another tick would
            // act a second time. The delete is deferred since this lambda, with act inside it,
            // belongs to the timer's own connection.
            poll->stop();
            poll->deleteLater();
            act(w);
        }
    });
    poll->start(0);
}

std::unique_ptr<TClientDataSet> operators()
{
    auto cds = std::make_unique<TClientDataSet>();
    cds->AddField(QStringLiteral("CDOPERADOR"), FieldKind::String, 12);
    cds->AddField(QStringLiteral("NMOPERADOR"), FieldKind::String, 40);
    cds->CreateDataSet();
    // Tests refer to these rows by position from 0: "O'B" is row 2 and Carlos Dias is row 3. The
    // apostrophes in row 2 show whether a key or a name passes through unchanged.
    const std::pair<const char *, const char *> rows[] = {
        { "001", "Ana Souza" },   { "002", "Bruno Lima" },  { "O'B", "Carla O'Brien" },
        { "004", "Carlos Dias" }, { "005", "Elisa Rocha" },
    };
    for (const auto &[code, name] : rows) {
        cds->Append();
        cds->FieldByName(QStringLiteral("CDOPERADOR"))->setAsString(QString::fromUtf8(code));
        cds->FieldByName(QStringLiteral("NMOPERADOR"))->setAsString(QString::fromUtf8(name));
        cds->Post();
    }
    // Appending leaves the cursor on the last record, so it is put back to the first before the
    // set is handed out.
    cds->First();
    return cds;
}

} // namespace

class tst_PersonSeam : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void messageBox_data();
    void messageBox();
    void chooseRowBySearch();
    void chooseRowsKeepsChecksAcrossSearch();
    void cancelLeavesKeys();
    void scriptedSeamAnswersInOrder();
    void unknownDialogIsRefused();

private:
    TDialogPersonSeam m_real;
};

void tst_PersonSeam::messageBox_data()
{
    // A row with a nonzero key sends that key and ignores the button column; with key 0 the button
    // of that caption is clicked.
    QTest::addColumn<int>("flags");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("expected");
    QTest::newRow("ok") << int(MB::OK | MB::ICONERROR) << 0 << "OK" << int(ID::OK);
    QTest::newRow("yes/no, No clicked")
        << int(MB::YESNO | MB::ICONQUESTION) << 0 << "Não" << int(ID::NO);
    // Esc must give an answer even where there is no Cancel button: it counts as No here, and as
    // Cancel in the next row.
    QTest::newRow("yes/no, Esc") << int(MB::YESNO) << int(Qt::Key_Escape) << "" << int(ID::NO);
    QTest::newRow("yes/no/cancel, Esc")
        << int(MB::YESNOCANCEL) << int(Qt::Key_Escape) << "" << int(ID::CANCEL);
    // Enter takes the default button, which the flag moves to the second one, Cancel. Without such
    // a flag it is the first, hence Yes in the last row.
    QTest::newRow("second button default, Enter")
        << int(MB::OKCANCEL | MB::DEFBUTTON2) << int(Qt::Key_Return) << "" << int(ID::CANCEL);
    QTest::newRow("yes/no, Enter") << int(MB::YESNO) << int(Qt::Key_Return) << "" << int(ID::YES);
}

void tst_PersonSeam::messageBox()
{
    QFETCH(int, flags);
    QFETCH(int, key);
    QFETCH(QString, button);
    QFETCH(int, expected);
    QString text, caption;
    whenModal([&](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        QVERIFY(box);
        // Copied out while the box is still open; the comparison waits until the seam has
        // returned.
        text = box->text();
        caption = box->windowTitle();
        if (key) {
            QTest::keyClick(box, Qt::Key(key));
            return;
        }
        // Captions are compared whole, so "Não" matches only a button with exactly that text.
        for (QAbstractButton *b : box->buttons()) {
            if (b->text() == button)
                b->click();
        }
    });
    QCOMPARE(m_real.messageBox(nullptr, QStringLiteral("Confirma exclusão?"),
                               QStringLiteral("Galeria"), flags),
             expected);
    QCOMPARE(text, QStringLiteral("Confirma exclusão?"));
    QCOMPARE(caption, QStringLiteral("Galeria"));
}

void tst_PersonSeam::chooseRowBySearch()
{
    auto cds = operators();
    int shownRows = -1;
    whenModal([&](QWidget *w) {
        auto *dialog = qobject_cast<TListDialog *>(w);
        QVERIFY(dialog);
        // Typing narrows the list; Down moves in it from the search field.
        QTest::keyClicks(dialog->searchEdit(), QStringLiteral("car"));
        // Counted before Return closes the dialog, while the filter is still in force.
        shownRows = dialog->view()->model()->rowCount();
        // "car" leaves two rows with the first one current, so one Down reaches Carlos Dias and
        // Return accepts him.
        QTest::keyClick(dialog->searchEdit(), Qt::Key_Down);
        QTest::keyClick(dialog->searchEdit(), Qt::Key_Return);
    });
    int chosen = -1;
    QVERIFY(m_real.chooseRow(nullptr, QStringLiteral("Operador"), cds.get(), &chosen));
    QCOMPARE(shownRows, 2); // Carla O'Brien, Carlos Dias
    // The answer is a row of the data set, not of the narrowed list: Carlos Dias is second in the
    // list but row 3 in the set.
    QCOMPARE(chosen, 3);
}

void tst_PersonSeam::chooseRowsKeepsChecksAcrossSearch()
{
    auto cds = operators();
    QStringList keys { QStringLiteral("002") };
    whenModal([&](QWidget *w) {
        auto *dialog = qobject_cast<TListDialog *>(w);
        QVERIFY(dialog);
        // The key passed in, "002", is row 1, so that row must come up already checked.
        QCOMPARE(dialog->chosenRows(), QList<int>({ 1 }));
        // Watches the model through the filtering and checking below, and reports a broken model
        // rule as a test failure.
        QAbstractItemModelTester tester(dialog->view()->model(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QTest::keyClicks(dialog->searchEdit(), QStringLiteral("brien"));
        QCOMPARE(dialog->view()->model()->rowCount(), 1);
        // Space has to go to the list to toggle the check of its current row; in the search field
        // it would be typed as text.
        dialog->view()->setFocus();
        QTest::keyClick(dialog->view(), Qt::Key_Space);
        // Brings all rows back before accepting. The check on "002", hidden by the search, must
        // have survived along with the new one.
        dialog->searchEdit()->clear();
        QTest::keyClick(dialog->searchEdit(), Qt::Key_Return);
    });
    QVERIFY(m_real.chooseRows(nullptr, QStringLiteral("Operador"), cds.get(),
                              QStringLiteral("CDOPERADOR"), &keys));
    // Both keys come back in row order, and the apostrophe is neither doubled nor quoted.
    QCOMPARE(keys, QStringList({ u"002"_s, u"O'B"_s }));
}

void tst_PersonSeam::cancelLeavesKeys()
{
    auto cds = operators();
    QStringList keys { QStringLiteral("001") };
    whenModal([](QWidget *w) { QTest::keyClick(w, Qt::Key_Escape); });
    QVERIFY(!m_real.chooseRows(nullptr, QStringLiteral("Operador"), cds.get(),
                               QStringLiteral("CDOPERADOR"), &keys));
    // A cancelled choice returns false and must leave the caller's list as it was.
    QCOMPARE(keys, QStringList({ u"001"_s }));
}

void tst_PersonSeam::scriptedSeamAnswersInOrder()
{
    TPersonSeam *before = personSeam();
    auto cds = operators();
    {
        // Constructing the scripted seam makes it the current one, and leaving this block puts the
        // earlier one back, as the last check confirms.
        TScriptedPersonSeam seam;
        QCOMPARE(personSeam(), &seam);
        seam.queueAnswer(ID::NO);
        seam.queueRow(2);
        // An empty optional stands for a person who cancels the list.
        seam.queueKeys(std::nullopt);
        QCOMPARE(seam.messageBox(nullptr, QStringLiteral("a"), QString(), MB::YESNO), int(ID::NO));
        // The only queued answer is used up, so this box gets Yes by default. That does not count
        // as unexpected, unlike a row choice with nothing queued.
        QCOMPARE(seam.messageBox(nullptr, QStringLiteral("b"), QString(), MB::YESNO), int(ID::YES));
        int row = -1;
        QVERIFY(seam.chooseRow(nullptr, QStringLiteral("t"), cds.get(), &row));
        QCOMPARE(row, 2);
        QStringList keys { QStringLiteral("001") };
        QVERIFY(!seam.chooseRows(nullptr, QStringLiteral("t"), cds.get(),
                                 QStringLiteral("CDOPERADOR"), &keys));
        QCOMPARE(keys, QStringList({ u"001"_s }));
        // Entry 0 is the chooseRow call above and entry 1 is chooseRows; keysIn holds the keys as
        // they were on entry.
        QCOMPARE(seam.choices().at(1).keysIn, QStringList({ u"001"_s }));
        QCOMPARE(seam.messageTexts(), QStringList({ u"a"_s, u"b"_s }));
        QVERIFY(seam.unexpected().isEmpty());
        // Nothing queued: cancelled, and listed.
        QVERIFY(!seam.chooseRow(nullptr, QStringLiteral("sem roteiro"), cds.get(), &row));
        QCOMPARE(seam.unexpected(), QStringList({ u"chooseRow sem roteiro"_s }));
    }
    QCOMPARE(personSeam(), before);
}

void tst_PersonSeam::unknownDialogIsRefused()
{
    try {
        // A dialog name the seam does not know must throw, with the name quoted in the message;
        // QFAIL is reached only if the call returns.
        m_real.runDialog(nullptr, QStringLiteral("report"), nullptr);
        QFAIL("runDialog returned");
    } catch (const Exception &e) {
        QCOMPARE(e.Message(), QStringLiteral("O diálogo \"report\" não existe nesta versão."));
    }
}

// Creates a full QApplication, which the widgets need and which owns the timers made by whenModal.
QTEST_MAIN(tst_PersonSeam)
#include "tst_personseam.moc"
