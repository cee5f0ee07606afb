/*
 * Drives the toolkit's plain controls as real widgets, by program calls and by simulated mouse,
 * keyboard and screen reader input, and checks their resulting state and the events they raised.
 * Lambdas connected to the controls count or log the events, so what a test does before connecting
 * stays out of the tally. The page tests for disabled tabs share one fixture and most of the focus
 * tests another, both built anew in each test. What outlives a test is application-wide: the
 * active window and the override cursor. Tests that depend on focus or layout therefore wait for
 * their own window first.
 */
#include <buttons.h>
#include <containers.h>
#include <edits.h>
#include <image.h>
#include <menuitem.h>
#include <pagecontrol.h>
#include <screen.h>

#include <errors.h>

#include <QAccessible>
#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScrollBar>
#include <QTabBar>
#include <QVBoxLayout>
#include <QtTest>

// Toolkit semantics of the plain controls, on real widgets.
class tst_Controls : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs these slots in declaration order. A slot ending in _data is not a test itself:
    // it fills the table whose rows the slot of the same name without the suffix then runs
    // through, with fresh local widgets for each row.
    void checkBoxClicks_data();
    void checkBoxClicks();
    void radioButtonClicks();
    void pageControlChanges();
    void disabledPageKeepsShownPage();
    void disabledPageRefusedFromEverySource_data();
    void disabledPageRefusedFromEverySource();
    void screenReaderHearsTheTabs();
    void pageChangeKeepsFocusInTheControl_data();
    void pageChangeKeepsFocusInTheControl();
    void enterExitFollowFocus();
    void exitHandlerMovingFocusBack();
    void focusInOtherWindowChangesNothing();
    void switchingMdiChildrenChangesNothing();
    void keyPressFilters_data();
    void keyPressFilters();
    void keyDownDrops();
    void editChanges();
    void buttonFlatGroups_data();
    void buttonFlatGroups();
    void menuItemCheckIsTheProgramsToSet();
    void screenCursorKeepsOneOverride();
    void editMaskTranslation_data();
    void editMaskTranslation();
    void alignAndSplitter();
    void scrollBoxScrollsUnalignedContent();
    void transparentPictures();
};

// The click event follows the change of state, not its origin: a change by the program counts as
// one click, while setting true on a box that is already checked counts as none.
void tst_Controls::checkBoxClicks_data()
{
    QTest::addColumn<bool>("initial");
    QTest::addColumn<QString>("action"); // set:0, set:1, click
    QTest::addColumn<int>("clicks");
    QTest::addColumn<bool>("checkedAfter");

    QTest::newRow("program checks unchecked box") << false << "set:1" << 1 << true;
    QTest::newRow("program unchecks checked box") << true << "set:0" << 1 << false;
    QTest::newRow("program sets the same state") << true << "set:1" << 0 << true;
    QTest::newRow("person clicks unchecked box") << false << "click" << 1 << true;
    QTest::newRow("person clicks checked box") << true << "click" << 1 << false;
}

void tst_Controls::checkBoxClicks()
{
    QFETCH(bool, initial);
    QFETCH(QString, action);
    QFETCH(int, clicks);
    QFETCH(bool, checkedAfter);

    TCheckBox box;
    box.setText(QStringLiteral("Todas"));
    // Set before the handler is connected, so reaching the initial state is not counted.
    box.setChecked(initial);
    int count = 0;
    QObject *sender = nullptr;
    connect(&box, &TCheckBox::OnClick, this, [&](QObject *s) {
        ++count;
        sender = s;
    });
    box.show();
    // The program's route writes the property by name and takes the value from the action's last
    // character: "set:1" gives true, "set:0" gives false. Qt stores an undeclared name as a
    // dynamic property without touching the control, so a renamed property would show up here as a
    // missing click.
    if (action == u"click")
        QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(8, box.height() / 2));
    else
        box.setProperty("Checked", action.endsWith(u'1'));
    QCOMPARE(count, clicks);
    QCOMPARE(box.isChecked(), checkedAfter);
    // Without an expected click the sender stays null, so it is compared only when one was raised.
    if (clicks)
        QCOMPARE(sender, &box);
}

// Buttons under one parent exclude each other. The one that loses its check raises nothing; the
// one that gains it raises its click, whether the program or the person did it.
void tst_Controls::radioButtonClicks()
{
    QWidget group;
    auto *all = new TRadioButton(&group);
    auto *list = new TRadioButton(&group);
    // Moved down so that the two do not overlap and each mouse click reaches its own button.
    list->move(0, 30);
    all->setChecked(true);
    QStringList events;
    connect(all, &TRadioButton::OnClick, this, [&] { events << QStringLiteral("all"); });
    connect(list, &TRadioButton::OnClick, this, [&] { events << QStringLiteral("list"); });
    group.show();

    list->setChecked(true); // program: only the button that becomes checked
    QCOMPARE(events, QStringList { QStringLiteral("list") });
    QVERIFY(!all->isChecked());

    QTest::mouseClick(all, Qt::LeftButton, {}, QPoint(6, all->height() / 2));
    QCOMPARE(events, (QStringList { QStringLiteral("list"), QStringLiteral("all") }));

    QTest::mouseClick(all, Qt::LeftButton, {}, QPoint(6, all->height() / 2));
    QCOMPARE(events.size(), 2); // already checked: no change, no event
}

// Adds an empty page, which the page control then owns. The result is typed as QWidget so that it
// can serve directly as a parent; callers that need the sheet cast it back, which holds because a
// TTabSheet is created here.
static QWidget *page(TPageControl *pc, const QString &caption)
{
    auto *sheet = new TTabSheet;
    pc->addTab(sheet, caption);
    return sheet;
}

// The change event reports the person's choice only. Two page changes by the program leave the
// count at 0, and the first click on another tab brings it to 1.
void tst_Controls::pageControlChanges()
{
    TPageControl pc;
    page(&pc, QStringLiteral("Análise Crítica"));
    auto *ind = static_cast<TTabSheet *>(page(&pc, QStringLiteral("Indicadores")));
    page(&pc, QStringLiteral("Monitoramento do Projeto"));
    int changes = 0;
    connect(&pc, &TPageControl::OnChange, this, [&] { ++changes; });
    pc.resize(400, 200);
    pc.show();
    // The clicks below aim at the centre of tabRect, so the tab bar must have been laid out first.
    QVERIFY(QTest::qWaitForWindowExposed(&pc));

    pc.setActivePageIndex(2);
    pc.setActivePage(ind);
    QCOMPARE(pc.ActivePageIndex(), 1);
    QCOMPARE(changes, 0);

    QTabBar *bar = pc.tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(2).center());
    QCOMPARE(pc.ActivePageIndex(), 2);
    QCOMPARE(changes, 1);

    // A disabled page cannot be chosen by the person.
    ind->setEnabled(false);
    // Disabling the sheet has to reach its tab as well, since it is the tab that the person
    // clicks.
    QVERIFY(!pc.isTabEnabled(1));
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
    QCOMPARE(pc.ActivePageIndex(), 2);
    QCOMPARE(changes, 1);

    ind->setEnabled(true);
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
    QCOMPARE(pc.ActivePageIndex(), 1);
    QCOMPARE(changes, 2);
    // The sheet knows its own position: it was added second, so its index is 1.
    QCOMPARE(ind->PageIndex(), 1);

    // Tab pictures by image index, also when the images come later.
    QPixmap red(16, 16);
    red.fill(clRed);
    // Index 1 has no picture to point at yet, so the icon is null. The list set afterwards holds
    // an empty icon at 0 and the red one at 1, and the tab must pick up its picture without the
    // index being set again.
    ind->setImageIndex(1);
    QVERIFY(pc.tabIcon(1).isNull());
    pc.setImages({ QIcon(), QIcon(red) });
    QCOMPARE(pc.tabIcon(1).pixmap(16, 16).toImage().pixelColor(8, 8), clRed);
    // The caption is set on the sheet and read back from the control, so the two must stay in
    // step.
    ind->setCaption(u"Indicadores do projeto"_qs);
    QCOMPARE(pc.tabText(1), u"Indicadores do projeto"_qs);
}

// A plain QTabBar moves on to another enabled tab when its current one is disabled. Here the shown
// page must stay where it is, and no change event may be raised.
void tst_Controls::disabledPageKeepsShownPage()
{
    TPageControl pc;
    page(&pc, QStringLiteral("A"));
    auto *b = static_cast<TTabSheet *>(page(&pc, QStringLiteral("B")));
    int changes = 0;
    connect(&pc, &TPageControl::OnChange, this, [&] { ++changes; });
    pc.show();
    pc.setActivePageIndex(1);
    b->setEnabled(false);
    QCOMPARE(pc.ActivePageIndex(), 1);
    // The program may show a disabled page.
    pc.setActivePageIndex(0);
    pc.setActivePage(b);
    QCOMPARE(pc.ActivePageIndex(), 1);
    QCOMPARE(changes, 0);
}

namespace {
// Three pages, the second one disabled, the first one shown.
struct LockedPages
{
    TPageControl pc;
    TTabSheet *locked = nullptr;
    int changes = 0;

    LockedPages()
    {
        page(&pc, QStringLiteral("Análise Crítica"));
        locked = static_cast<TTabSheet *>(page(&pc, QStringLiteral("Indicadores")));
        page(&pc, QStringLiteral("Monitoramento do Projeto"));
        // The lambda writes to this object's counter through its address, so a fixture must stay
        // where it was constructed and not be copied.
        QObject::connect(&pc, &TPageControl::OnChange, &pc, [this] { ++changes; });
        pc.resize(400, 200);
        pc.show();
        // Disabled last, while the first page is the one shown, so every test starts on page 0
        // with no change counted.
        locked->setEnabled(false);
    }
    // The accessible child of the tab bar at a given index stands for the tab at that index. The
    // result may be null, so callers check it before use.
    QAccessibleInterface *tab(int index) const
    {
        QAccessibleInterface *bar = QAccessible::queryAccessibleInterface(pc.tabBar());
        return bar ? bar->child(index) : nullptr;
    }
};
} // namespace

// A disabled page stays shut whatever asks for it; the enabled ones still
// open, with their change event.
void tst_Controls::disabledPageRefusedFromEverySource_data()
{
    // The number selects the branch of the switch in the test's ask function.
    QTest::addColumn<int>("source");
    QTest::newRow("mouse on the tab") << 0;
    QTest::newRow("arrow key on the tabs") << 1;
    QTest::newRow("Ctrl+Tab in the control") << 2;
    QTest::newRow("screen reader's press") << 3;
    QTest::newRow("tab bar set by other code") << 4;
}

// Two rounds from page 0: the first asks for the disabled page 1, the second for the enabled page
// 2. Without the second, a control that refused everything would pass.
void tst_Controls::disabledPageRefusedFromEverySource()
{
    QFETCH(int, source);
    LockedPages f;
    QVERIFY(QTest::qWaitForWindowExposed(&f.pc));
    QTabBar *bar = f.pc.tabBar();
    // The key sources ignore the index, as they can only step to the next tab; the other sources
    // name the tab they want.
    const auto ask = [&](int index) {
        switch (source) {
        case 0:
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
            break;
        case 1:
            QTest::keyClick(bar, Qt::Key_Right);
            break;
        case 2:
            QTest::keyClick(&f.pc, Qt::Key_Tab, Qt::ControlModifier);
            break;
        case 3:
            // A failed QVERIFY inside the lambda leaves only the lambda. The test itself goes on,
            // with the failure recorded.
            QVERIFY(f.tab(index));
            f.tab(index)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
            break;
        case 4:
            bar->setCurrentIndex(index);
            break;
        }
    };
    ask(1);
    // A named request for page 1 is refused: the page stays 0 with no change. A key step skips the
    // disabled tab instead, so from 0 it lands on 2 and raises one change.
    QCOMPARE(f.pc.ActivePageIndex(), source == 1 || source == 2 ? 2 : 0);
    QCOMPARE(f.changes, source == 1 || source == 2 ? 1 : 0);
    QVERIFY(f.pc.ActivePage() != f.locked);
    // Going back by program raises no event, but the key sources have already counted one in the
    // first round, so the counter starts over too.
    f.pc.setActivePageIndex(0);
    f.changes = 0;
    ask(2);
    // All sources now agree: the named ones open page 2 directly, and the keys skip page 1 again
    // to reach it.
    QCOMPARE(f.pc.ActivePageIndex(), 2);
    QCOMPARE(f.changes, 1);
}

// Each tab is heard with its caption, its state and, when it can be
// chosen, its press action.
void tst_Controls::screenReaderHearsTheTabs()
{
    LockedPages f;
    QAccessibleInterface *bar = QAccessible::queryAccessibleInterface(f.pc.tabBar());
    QVERIFY(bar);
    QCOMPARE(bar->role(), QAccessible::PageTabList);
    const QStringList captions
        = { u"Análise Crítica"_qs, u"Indicadores"_qs, u"Monitoramento do Projeto"_qs };
    for (int i = 0; i < 3; ++i) {
        QAccessibleInterface *tab = f.tab(i);
        QVERIFY(tab);
        QCOMPARE(tab->role(), QAccessible::PageTab);
        QCOMPARE(tab->text(QAccessible::Name), captions.at(i));
        // Looking up a child and asking for its index must be inverse to each other, or a reader
        // loses its place among the tabs.
        QCOMPARE(bar->indexOfChild(tab), i);
        QCOMPARE(tab->parent(), bar);
        QCOMPARE(tab->state().disabled, i == 1);
        QCOMPARE(tab->state().selected, i == 0);
        // Tab 1 is the disabled one, so it must not offer an action that would be refused.
        QCOMPARE(tab->actionInterface()->actionNames().contains(
                     QAccessibleActionInterface::pressAction()),
                 i != 1);
        QVERIFY(!tab->rect().isEmpty());
    }
    // Enabling the page must show in the state at once; the tab is queried anew for that.
    f.locked->setEnabled(true);
    QVERIFY(!f.tab(1)->state().disabled);
}

namespace {
// A window with a header panel holding two edits, and an edit outside it.
struct FocusFixture
{
    // The window owns the panel and the outer edit, and the panel owns the two inner edits, so
    // destroying the window frees them all. The pointers are only for access.
    QWidget window;
    TPanel *panel = new TPanel(&window);
    TEdit *inner1 = new TEdit(panel);
    TEdit *inner2 = new TEdit(panel);
    TEdit *outer = new TEdit(&window);
    QStringList events;

    FocusFixture()
    {
        auto *layout = new QVBoxLayout(&window);
        auto *pl = new QVBoxLayout(panel);
        pl->addWidget(inner1);
        pl->addWidget(inner2);
        layout->addWidget(panel);
        layout->addWidget(outer);
        // The names are what the event log shows: "panFiltro+" is an enter of the panel,
        // "panFiltro-" its exit.
        panel->setObjectName(QStringLiteral("panFiltro"));
        inner1->setObjectName(QStringLiteral("medFilial"));
        inner2->setObjectName(QStringLiteral("medGrupProj"));
        outer->setObjectName(QStringLiteral("edtOutro"));
        // Generic because panels and edits are different classes: the signal is taken from the
        // class of the pointer passed in, so each control is connected through its own type.
        auto track = [this](auto *w) {
            QObject::connect(w, &std::remove_pointer_t<decltype(w)>::OnEnter, &window,
                             [this](QObject *s) { events << s->objectName() + u'+'; });
            QObject::connect(w, &std::remove_pointer_t<decltype(w)>::OnExit, &window,
                             [this](QObject *s) { events << s->objectName() + u'-'; });
        };
        track(panel);
        track(inner1);
        track(inner2);
        track(outer);
    }
    // Returns false when the window does not become active in time. Tests must stop then, because
    // focus moves in an inactive window give no reliable events. Showing may itself log events, so
    // tests clear the log afterwards.
    bool show()
    {
        window.show();
        QApplication::setActiveWindow(&window);
        return QTest::qWaitForWindowActive(&window);
    }
};
} // namespace

// The page holding the focus is hidden before the next one is shown; the focus
// must not travel to the header panel before it (whose enter event, on the
// real screen, closes every table).
void tst_Controls::pageChangeKeepsFocusInTheControl_data()
{
    QTest::addColumn<bool>("byClick");
    QTest::newRow("page set by the program") << false;
    QTest::newRow("tab clicked") << true;
}

void tst_Controls::pageChangeKeepsFocusInTheControl()
{
    QFETCH(bool, byClick);
    FocusFixture f;
    auto *pc = new TPageControl(&f.window);
    f.window.layout()->addWidget(pc);
    // Each page gets an edit of its own, so the page that opens also has something that can take
    // the focus.
    auto *first = new TEdit(page(pc, QStringLiteral("Análise Crítica")));
    new TEdit(page(pc, QStringLiteral("Monitoramento")));
    QVERIFY(f.show());
    first->setFocus();
    QCOMPARE(QApplication::focusWidget(), first);
    f.events.clear();

    if (byClick)
        QTest::mouseClick(pc->tabBar(), Qt::LeftButton, {}, pc->tabBar()->tabRect(1).center());
    else
        pc->setActivePageIndex(1);
    QCOMPARE(pc->ActivePageIndex(), 1);
    QVERIFY(!f.events.contains(u"panFiltro+"_qs));
    // Either the tabs or a control on the new page may hold the focus; the test fixes only that it
    // stays inside. A focus lost altogether gives null and fails as well.
    QVERIFY(pc->isAncestorOf(QApplication::focusWidget()));
}

// Checks the order of events: the exits come first, from the inside out, then the enters, from the
// outside in. Containers that hold both the old and the new focus take no part.
void tst_Controls::enterExitFollowFocus()
{
    FocusFixture f;
    f.outer->setFocus();
    QVERIFY(f.show());
    // Asked for again after activation so that the first step surely starts from the outer edit;
    // what was logged until then is dropped.
    f.outer->setFocus();
    f.events.clear();

    f.inner1->setFocus();
    QCOMPARE(f.events, (QStringList { u"edtOutro-"_qs, u"panFiltro+"_qs, u"medFilial+"_qs }));
    f.events.clear();

    f.inner2->setFocus(); // inside the panel: the panel neither exits nor enters
    QCOMPARE(f.events, (QStringList { u"medFilial-"_qs, u"medGrupProj+"_qs }));
    f.events.clear();

    QTest::keyClick(f.inner2, Qt::Key_Tab); // out through the keyboard
    QCOMPARE(f.events, (QStringList { u"medGrupProj-"_qs, u"panFiltro-"_qs, u"edtOutro+"_qs }));
}

void tst_Controls::exitHandlerMovingFocusBack()
{
    FocusFixture f;
    QVERIFY(f.show());
    f.inner1->setFocus();
    // The header check fails and puts the focus back into the branch field.
    connect(f.panel, &TPanel::OnExit, &f.window, [&] { f.inner1->setFocus(); });
    // The fixture's recorder was connected to the panel before the handler above, and Qt calls
    // slots in connection order. The panel's exit is therefore logged before the handler moves the
    // focus.
    f.events.clear();

    // The handler runs inside this call, so the nested focus move is complete when it returns.
    f.outer->setFocus();
    QCOMPARE(QApplication::focusWidget(), f.inner1);
    // The outer edit never got an enter of the abandoned round; the panel is
    // entered again with the branch field.
    QCOMPARE(
        f.events,
        (QStringList { u"medFilial-"_qs, u"panFiltro-"_qs, u"panFiltro+"_qs, u"medFilial+"_qs }));
}

// Enter and exit describe moves within one window. Going to another window and coming back to the
// same edit must raise neither, or a header check would run each time a dialog opens.
void tst_Controls::focusInOtherWindowChangesNothing()
{
    FocusFixture f;
    QVERIFY(f.show());
    f.inner1->setFocus();
    f.events.clear();

    QWidget dialog; // a modal dialog opened by a handler
    // This edit is not logged; the empty list at the end speaks for the controls of the fixture's
    // window.
    auto *edit = new TEdit(&dialog);
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    edit->setFocus();
    dialog.hide();
    QApplication::setActiveWindow(&f.window);
    f.inner1->setFocus();
    QCOMPARE(f.events, QStringList());
}

void tst_Controls::switchingMdiChildrenChangesNothing()
{
    QMdiArea area;
    QStringList events;
    // Builds one MDI child holding a panel with an edit and returns the edit. The area wraps the
    // form in a sub-window and owns it. The handlers copy the name, since the parameter is gone
    // when they run, but refer to the log, which lives as long as the test.
    auto child = [&](const QString &name) {
        auto *form = new QWidget;
        auto *panel = new TPanel(form);
        panel->setObjectName(name);
        auto *edit = new TEdit(panel);
        edit->setObjectName(name + QStringLiteral("Edit"));
        panel->resize(100, 40);
        connect(panel, &TPanel::OnEnter, this, [&, name] { events << name + u'+'; });
        connect(panel, &TPanel::OnExit, this, [&, name] { events << name + u'-'; });
        area.addSubWindow(form)->resize(150, 100);
        return edit;
    };
    TEdit *a = child(u"a"_qs);
    TEdit *b = child(u"b"_qs);
    area.resize(400, 300);
    area.show();
    QApplication::setActiveWindow(&area);
    QVERIFY(QTest::qWaitForWindowActive(&area));
    for (TEdit *e : { a, b, a, b }) {
        // Activation works on the sub-window, so the loop climbs from the edit through its parents
        // to the QMdiSubWindow around it.
        QWidget *sub = e;
        while (sub && !qobject_cast<QMdiSubWindow *>(sub))
            sub = sub->parentWidget();
        area.setActiveSubWindow(qobject_cast<QMdiSubWindow *>(sub));
        e->setFocus();
        QCOMPARE(QApplication::focusWidget(), e);
    }
    // Each child's panel is entered once, when its form first gets the
    // focus, and never left.
    events.sort();
    // Sorted because the order of the two enters is not under test. Four switches, a, b, a, b,
    // must leave just two events: a second enter or any exit would lengthen the list.
    QCOMPARE(events, (QStringList { u"a+"_qs, u"b+"_qs }));
}

void tst_Controls::keyPressFilters_data()
{
    QTest::addColumn<QString>("filter"); // digits, upper
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected");

    QTest::newRow("digits pass") << "digits"
                                 << "0123"
                                 << "0123";
    QTest::newRow("letters and blanks dropped") << "digits"
                                                << "1a b2"
                                                << "12";
    QTest::newRow("lower case turned upper") << "upper"
                                             << "ab-c_9"
                                             << "AB-C_9";
    QTest::newRow("blank dropped in group code") << "upper"
                                                 << "a b"
                                                 << "AB";
    QTest::newRow("ordinal indicators pass") << "upper"
                                             << "1ª2º"
                                             << "1ª2º";
}

void tst_Controls::keyPressFilters()
{
    QFETCH(QString, filter);
    QFETCH(QString, typed);
    QFETCH(QString, expected);

    TMaskEdit edit;
    // Longer than any text typed here, so a missing character can only be the filter's doing.
    edit.setMaxLength(10);
    // The handler receives the character by pointer: it may replace it, or set it to 0 to drop the
    // key.
    connect(&edit, &TEdit::OnKeyPress, this, [&](QObject *, QChar *key) {
        if (filter == u"upper")
            *key = key->toUpper();
        // Read after the upper-casing. Taken earlier, "b" would fall outside 'A' to 'Z' and be
        // dropped instead of becoming "B". Codes 8, 13 and 27 are backspace, return and escape;
        // 170 and 186 are the two ordinal indicators.
        const char16_t c = key->unicode();
        const bool pass = c == 8 || c == 13 || c == 27 || (c >= '0' && c <= '9')
            || (filter == u"upper"
                && ((c >= 'A' && c <= 'Z') || c == '-' || c == '_' || c == 170 || c == 186));
        if (!pass)
            *key = QChar(0);
    });
    edit.show();
    QTest::keyClicks(&edit, typed);
    QCOMPARE(edit.text(), expected);

    // Backspace passes the filter and still edits.
    QTest::keyClick(&edit, Qt::Key_Backspace);
    // With "12" expected above, one backspace leaves "1". A filter that dropped code 8 would leave
    // the text unchanged.
    QCOMPARE(edit.text(), expected.chopped(1));
}

void tst_Controls::keyDownDrops()
{
    TEdit edit;
    // The key code can be set to 0 here too. Of "axb", the x stops at this stage, so only a and b
    // go on to the key press.
    connect(&edit, &TEdit::OnKeyDown, this, [](QObject *, int *key, Qt::KeyboardModifiers) {
        if (*key == Qt::Key_X)
            *key = 0;
    });
    int pressed = 0;
    connect(&edit, &TEdit::OnKeyPress, this, [&] { ++pressed; });
    edit.show();
    QTest::keyClicks(&edit, QStringLiteral("axb"));
    QCOMPARE(edit.text(), u"ab"_qs);
    QCOMPARE(pressed, 2); // a dropped key-down never becomes a key press
}

void tst_Controls::editChanges()
{
    TMaskEdit code;
    TEdit name;
    code.setMaxLength(4);
    name.setText(u"Matriz"_qs);
    int changes = 0;
    // As the header does: a new code clears the name found for the old one.
    connect(&code, &TEdit::OnChange, this, [&] {
        ++changes;
        name.clear();
    });
    // A change by the program raises the event too, so a lookup has to write the code first and
    // the name after it; the other way round the name would be cleared.
    code.setText(u"0001"_qs); // by the program, as a lookup writes it
    QCOMPARE(changes, 1);
    QCOMPARE(name.text(), QString());
    name.setText(u"Matriz"_qs);
    code.setText(u"0001"_qs); // the same text is no change
    QCOMPARE(changes, 1);
    QCOMPARE(name.text(), u"Matriz"_qs);
    code.show();
    code.setFocus();
    // Puts the cursor at the end with nothing selected, so that the backspace removes one
    // character and not a selection.
    code.end(false);
    QTest::keyClick(&code, Qt::Key_Backspace);
    QTest::keyClicks(&code, u"29"_qs); // the fourth character fits, the fifth not
    // From "0001", the backspace gives "000" (change 2), the 2 gives "0002" (change 3), and the 9
    // is refused at four characters without a change.
    QCOMPARE(code.text(), u"0002"_qs);
    QCOMPARE(changes, 3);
}

void tst_Controls::buttonFlatGroups_data()
{
    QTest::addColumn<int>("groupIndex");
    QTest::addColumn<bool>("allowAllUp");
    QTest::addColumn<QString>("clicks"); // 'a' or 'b' per person's click
    QTest::addColumn<QString>("downAfter"); // "ab" flags, e.g. "10"

    QTest::newRow("no group never stays down") << 0 << false << "aa"
                                               << "00";
    QTest::newRow("group of one, all up: each click flips") << 1 << true << "a"
                                                            << "10";
    QTest::newRow("group of one, all up: second click raises") << 1 << true << "aa"
                                                               << "00";
    QTest::newRow("group, no all up: stays down") << 1 << false << "aa"
                                                  << "10";
    QTest::newRow("group: the other is raised") << 1 << false << "ab"
                                                << "01";
    // Traced: a goes down; b goes down and raises a; the second click on b raises b again, so both
    // end up.
    QTest::newRow("group with all up: the other is raised") << 1 << true << "abb"
                                                            << "00";
}

void tst_Controls::buttonFlatGroups()
{
    QFETCH(int, groupIndex);
    QFETCH(bool, allowAllUp);
    QFETCH(QString, clicks);
    QFETCH(QString, downAfter);

    QWidget toolbar;
    // Declared after the toolbar and so destroyed before it. In the reverse order the toolbar
    // would delete its children, which live on the stack.
    TButtonFlat a(&toolbar), b(&toolbar);
    // Each button is 21 pixels wide, so an offset of 30 keeps them apart and a click at (10, 10)
    // hits just one.
    b.move(30, 0);
    for (TButtonFlat *btn : { &a, &b }) {
        btn->setGroupIndex(groupIndex);
        btn->setAllowAllUp(allowAllUp);
        btn->resize(21, 21);
    }
    QList<bool> downSeenInClick;
    // Records the state as the handler sees it, for the first button alone.
    connect(&a, &TSpeedButton::OnClick, this, [&] { downSeenInClick << a.Down(); });
    toolbar.show();
    for (QChar c : clicks)
        QTest::mouseClick(c == u'a' ? &a : &b, Qt::LeftButton, {}, QPoint(10, 10));
    // Joins the two states into the form of the data rows: a down and b up gives "10".
    QCOMPARE(QString(QChar(a.Down() ? u'1' : u'0')) + QChar(b.Down() ? u'1' : u'0'), downAfter);
    // The toolkit's flag and Qt's own checked state must not drift apart.
    QCOMPARE(a.isChecked(), a.Down());

    // OnClick runs after the flip.
    if (groupIndex && allowAllUp && clicks.startsWith(u"aa"))
        QCOMPARE(downSeenInClick, (QList<bool> { true, false }));
}

void tst_Controls::menuItemCheckIsTheProgramsToSet()
{
    QWidget w;
    TMenuItem item(&w);
    // Qt fires an action's shortcut only when the action belongs to a widget, so without this
    // Ctrl+S would do nothing.
    w.addAction(&item);
    item.setText(QStringLiteral("Exibir &Solicitações"));
    item.setShortCutText(QStringLiteral("Ctrl+S"));
    int clicks = 0;
    connect(&item, &TMenuItem::OnClick, this, [&] { ++clicks; });
    // A plain command shows no empty check box.
    QVERIFY(!item.isCheckable());
    item.setCheckedState(true);
    QVERIFY(item.isCheckable());
    // Qt flips a checkable action when it is triggered. Here the click is raised but the mark
    // stays as set, since it is the handler that decides.
    item.trigger();
    QCOMPARE(clicks, 1);
    QVERIFY(item.Checked());
    QVERIFY(item.isChecked());

    w.show();
    QApplication::setActiveWindow(&w);
    QVERIFY(QTest::qWaitForWindowActive(&w));
    // Shortcuts work in the active window, hence the wait above. The mark stays unaffected by this
    // route as well.
    QTest::keyClick(&w, Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(clicks, 2);
    QCOMPARE(item.ShortCutText(), u"Ctrl+S"_qs);

    // A disabled item ignores even a click made by the program, so the count stays at 2.
    item.setEnabled(false);
    item.Click();
    QCOMPARE(clicks, 2);

    // Clearing the mark also takes the check box away: the item is a plain command again.
    item.setCheckedState(false);
    QVERIFY(!item.isChecked());
    QVERIFY(!item.isCheckable());
    // With automatic checking, each trigger flips the mark without help from a handler.
    item.setAutoCheck(true);
    item.setEnabled(true);
    item.trigger();
    QVERIFY(item.Checked() && item.isChecked());
    item.trigger();
    QVERIFY(!item.Checked() && !item.isChecked());
    QVERIFY(item.isCheckable()); // a toggle keeps its box
}

void tst_Controls::screenCursorKeepsOneOverride()
{
    // The override cursor belongs to the application, so one left by an earlier test would spoil
    // this one.
    QVERIFY(!QGuiApplication::overrideCursor());
    // Qt keeps override cursors on a stack. If each of these three calls pushed one, a single
    // return to the default would leave two behind and the cursor would stay changed.
    Screen::setCursor(crHandPoint);
    Screen::setCursor(crHandPoint);
    Screen::setCursor(crHourGlass);
    QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    Screen::setCursor(crDefault);
    QVERIFY(!QGuiApplication::overrideCursor()); // one restore undid everything
    QCOMPARE(Screen::cursor(), int(crDefault));
}

// The digit codes trade places: 9 is an optional digit in the platform's masks but a required one
// in Qt's, and 0 is the reverse. Of the two fields after the mask, the blank character is carried
// over and the middle one leaves no trace in the result.
void tst_Controls::editMaskTranslation_data()
{
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("qt");
    QTest::newRow("time of an entry") << "99999:99;1; "
                                      << "00000:00; ";
    QTest::newRow("required digits, blank _") << "00/00/0000;1;_"
                                              << "99/99/9999;_";
    QTest::newRow("letters, case and literal") << ">LL\\-aa;0;_"
                                               << ">AA\\-nn;_";
    // H is a plain letter in the platform's mask but a hexadecimal digit in Qt's, so it must come
    // out escaped. The doubled backslash is a single one in the string.
    QTest::newRow("qt meta characters as literals") << "0H;1; "
                                                    << "9\\H; ";
    // An empty mask stays empty: no separator or blank character is added, so the edit remains
    // unmasked.
    QTest::newRow("no mask") << ""
                             << "";
}

void tst_Controls::editMaskTranslation()
{
    QFETCH(QString, platform);
    QFETCH(QString, qt);
    QCOMPARE(qtInputMask(platform), qt);
}

void tst_Controls::alignAndSplitter()
{
    TPanel page;
    // Without a bevel the children can use the whole 300 by 400, which the exact numbers below
    // rely on.
    page.setBevelOuter(bvNone);
    page.resize(300, 400);
    auto *grid = new TPanel(&page);
    auto *split = new TSplitter(&page);
    auto *requests = new TPanel(&page);
    grid->resize(300, 183);
    grid->setAlignValue(alTop);
    split->setAlignValue(alTop);
    split->resize(300, 4);
    split->move(0, 183);
    requests->setAlignValue(alClient);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));

    // Aligned to the top, the grid keeps its height of 183 and the splitter its 4. The client
    // panel takes the rest: 400 - 183 - 4 = 213.
    QCOMPARE(grid->geometry(), QRect(0, 0, 300, 183));
    QCOMPARE(split->geometry(), QRect(0, 183, 300, 4));
    QCOMPARE(requests->geometry(), QRect(0, 187, 300, 213));

    QCOMPARE(split->resizedControl(), grid);
    QTest::mousePress(split, Qt::LeftButton, {}, QPoint(10, 2));
    // Built by hand to say that the left button is held during the move; the event's own button is
    // NoButton, as a move presses nothing.
    QMouseEvent move(QEvent::MouseMove, QPointF(10, 42), split->mapToGlobal(QPointF(10, 42)),
                     Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(split, &move);
    QTest::mouseRelease(split, Qt::LeftButton, {}, QPoint(10, 42));
    // Dragged from 2 to 42, the splitter moves by 40: the grid grows from 183 to 223, the splitter
    // follows to 223, and the panel below starts at 227 with 173 left.
    QCOMPARE(grid->height(), 223);
    QCOMPARE(split->y(), 223);
    QCOMPARE(requests->geometry(), QRect(0, 227, 300, 173));

    // Hidden and client-aligned, the grid fills the page.
    split->hide();
    requests->hide();
    // The requests panel is client-aligned too. Hidden controls take up no space, so the grid gets
    // the whole page.
    grid->setAlignValue(alClient);
    QCOMPARE(grid->geometry(), QRect(0, 0, 300, 400));
}

void tst_Controls::scrollBoxScrollsUnalignedContent()
{
    TScrollBox box;
    // A frame would take some of the 200 by 100 and shift every number below.
    box.setBorder(false);
    box.resize(200, 100);
    auto *wide = new TPanel(&box);
    wide->setGeometry(0, 10, 500, 40);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QVERIFY(box.HorzScrollBar()->isVisible());
    QVERIFY(!box.VertScrollBar()->isVisible());
    // The content is 500 wide in a view of 200, so 300 remain to scroll. Its lower edge at 50 fits
    // the height, hence no vertical bar.
    QCOMPARE(box.HorzScrollBar()->maximum(), 300);

    box.HorzScrollBar()->setValue(120);
    // Scrolling moves the child itself: 0 - 120 = -120. Going back to 0 must restore the first
    // position exactly, with no offset left over.
    QCOMPARE(wide->pos(), QPoint(-120, 10));
    box.HorzScrollBar()->setValue(0);
    QCOMPARE(wide->pos(), QPoint(0, 10));

    // Content that fits needs no bars; a grid filling the box never scrolls.
    wide->resize(150, 40);
    QVERIFY(!box.HorzScrollBar()->isVisible());
    auto *grid = new TPanel(&box);
    grid->setAlignValue(alClient);
    grid->show(); // made after the box was shown
    wide->hide();
    // An aligned child takes its size from the view, so it cannot overflow it and cause bars.
    QCOMPARE(grid->geometry(), QRect(0, 0, 200, 100));
    QVERIFY(!box.HorzScrollBar()->isVisible());
    QVERIFY(!box.VertScrollBar()->isVisible());
}

void tst_Controls::transparentPictures()
{
    // Olive background with a navy square, as the situation icons are drawn.
    QImage icon(16, 16, QImage::Format_RGB32);
    // The navy square covers 6 to 9 in both directions, 4 by 4, so 16 pixels; the count at the end
    // relies on that.
    icon.fill(clOlive);
    for (int y = 6; y < 10; ++y)
        for (int x = 6; x < 10; ++x)
            icon.setPixelColor(x, y, clNavy);

    QWidget back;
    back.setAutoFillBackground(true);
    QPalette p = back.palette();
    // Red occurs nowhere in the icon, so a red pixel in the picture's area can only be the parent
    // showing through.
    p.setColor(QPalette::Window, clRed);
    back.setPalette(p);
    back.resize(60, 30);
    auto *img = new TImage(&back);
    img->setPicture(icon);
    img->resize(16, 16);
    QCOMPARE(img->TransparentColor(), clOlive); // the lower-left pixel
    auto *btn = new TSpeedButton(&back);
    btn->setGlyph(QPixmap::fromImage(icon));
    // Placed at 30, clear of the 16-pixel picture, so that the two areas can be examined
    // separately.
    btn->setGeometry(30, 0, 26, 26);
    back.show();
    QVERIFY(QTest::qWaitForWindowExposed(&back));

    QImage shot = back.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(shot.pixelColor(0, 0), clOlive); // opaque until asked
    img->setTransparent(true);
    // A grab is a snapshot, so the window is drawn anew after the change.
    shot = back.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(shot.pixelColor(0, 0), clRed);
    QCOMPARE(shot.pixelColor(7, 7), clNavy);
    QCOMPARE(img->Picture().pixelColor(0, 0), clOlive); // the bitmap keeps its key colour

    // The comparisons add 0 or 1 for each pixel inside the button.
    int olive = 0, navy = 0;
    const QRect b = btn->geometry();
    for (int y = b.top(); y <= b.bottom(); ++y)
        for (int x = b.left(); x <= b.right(); ++x) {
            olive += shot.pixelColor(x, y) == clOlive;
            navy += shot.pixelColor(x, y) == clNavy;
        }
    // The button leaves out the background colour without being asked, unlike the picture above.
    // Exactly 16 navy pixels also show that the glyph is drawn whole, unscaled and in its own
    // colour.
    QCOMPARE(olive, 0);
    QCOMPARE(navy, 16);
}

// Supplies main with a QApplication, which widgets need. The moc output is included below because
// the Q_OBJECT class is declared in this source and not in a header.
QTEST_MAIN(tst_Controls)
#include "tst_controls.moc"
