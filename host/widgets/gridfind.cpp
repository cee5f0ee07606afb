/*
 * Searches the rows of a grid's dataset from a small frame laid over the grid. Keys reach it
 * through an event filter on both the grid and the edit, which leads to open() or findNext(),
 * while edited text goes straight to find(). There the text is compared with the chosen fields,
 * the dataset is moved to the matching row, and the outcome is passed to say(). The dataset is
 * asked for anew on each search, so it may be absent or change in between. The grid must not be
 * null: it is the parent and is used at once.
 */
#include "gridfind.h"

#include "dbgrid.h"
#include "errorboundary.h"

#include <dataset.h>

#include <QAccessible>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

TGridFind::TGridFind(TDBGrid *grid, const QStringList &fieldNames, const QString &notFound)
    : QFrame(grid)
    , m_grid(grid)
    , m_fieldNames(fieldNames)
    , m_notFound(notFound)
    , m_edit(new QLineEdit(this))
    , m_status(new QLabel(this))
{
    setObjectName(grid->objectName() + QStringLiteral("Find"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    auto *label = new QLabel(QStringLiteral("&Localizar:"), this);
    label->setBuddy(m_edit);
    m_edit->setAccessibleName(QStringLiteral("Localizar na lista"));
    m_edit->setClearButtonEnabled(true);
    m_edit->setMinimumWidth(m_edit->fontMetrics().averageCharWidth() * 24);
    m_status->setAccessibleName(QStringLiteral("Resultado da busca"));
    layout->addWidget(label);
    layout->addWidget(m_edit, 1);
    layout->addWidget(m_status);
    // Hidden explicitly, so showing the grid does not show the field too; open() does that.
    hide();
    grid->installEventFilter(this);
    m_edit->installEventFilter(this);
    connect(m_edit, &QLineEdit::textEdited, this, [this] {
        // Typing narrows from the row the person stands on.
        const int row = m_grid->dataSet() ? m_grid->dataSet()->currentRow() : -1;
        // The current row itself is included, so a longer text stays on a row that still matches.
        // Without a current row, -1 becomes 0.
        find(qMax(0, row), false, true);
    });
    connect(m_edit, &QLineEdit::returnPressed, this, [this] { findNext(); });
}

QString TGridFind::folded(const QString &text)
{
    // Form D splits an accented letter into its base and a combining mark, and the loop drops the
    // mark: "São" becomes "sao" after case folding. Both sides of a comparison must pass through
    // here.
    const QString d = text.normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(d.size());
    for (const QChar c : d)
        if (c.category() != QChar::Mark_NonSpacing)
            out.append(c);
    return out.toCaseFolded();
}

QString TGridFind::text() const
{
    return m_edit->text();
}

QString TGridFind::status() const
{
    return m_status->text();
}

void TGridFind::open(const QString &text)
{
    place();
    show();
    raise();
    m_edit->setFocus(Qt::ShortcutFocusReason);
    if (text.isEmpty()) {
        // Selected, the previous text is kept for another search but is replaced by the first
        // letter typed.
        m_edit->selectAll();
        return;
    }
    m_edit->setText(text);
    // setText() does not emit textEdited, so it is emitted here to run the same search as typing
    // does.
    Q_EMIT m_edit->textEdited(text);
}

bool TGridFind::findNext(bool backwards)
{
    TDataSet *ds = m_grid->dataSet();
    const int row = ds ? ds->currentRow() : -1;
    // Going forward, a row of -1 makes the search begin at row 0.
    return find(row, backwards, false);
}

bool TGridFind::find(int from, bool backwards, bool includeFrom)
{
    TDataSet *ds = m_grid->dataSet();
    const QString wanted = folded(m_edit->text().trimmed());
    // An empty search clears the status; a missing, closed or empty dataset counts as no match.
    // Past this point the row count is above zero, which the modulo below needs.
    if (wanted.isEmpty() || !ds || !ds->Active() || ds->rowCount() == 0) {
        say(wanted.isEmpty() ? QString() : m_notFound);
        return false;
    }
    QList<int> columns;
    // Names without a field in this dataset are skipped; if none is left, no row can match.
    for (const QString &name : std::as_const(m_fieldNames))
        if (const TField *f = ds->FindField(name))
            columns << f->Index();
    const int n = ds->rowCount();
    const int step = backwards ? -1 : 1;
    // Up to n steps, so without includeFrom the starting row is still tried, as the last one.
    for (int i = includeFrom ? 0 : 1; i <= n; ++i) {
        // Adding n before the second modulo keeps the row in 0..n-1, as % can be negative. With 5
        // rows, backwards from 0 gives -1, then 4; forward from 4 gives 0.
        const int row = ((from + step * i) % n + n) % n;
        for (int c : std::as_const(columns)) {
            if (!folded(ds->cellValue(row, c).toString()).contains(wanted))
                continue;
            say(QString());
            if (row != ds->currentRow())
                callGuarded([&] { ds->setRecNo(row + 1); });
            return true;
        }
    }
    say(m_notFound);
    return false;
}

void TGridFind::say(const QString &status)
{
    // An unchanged status is neither laid out nor announced again.
    if (m_status->text() == status)
        return;
    m_status->setText(status);
    // The label's text changes the width the frame needs, so it is fitted to the corner again.
    place();
    if (!status.isEmpty() && QAccessible::isActive()) {
        QAccessibleEvent event(m_status, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
}

void TGridFind::place()
{
    adjustSize();
    const QRect area = m_grid->viewport()->geometry();
    // Never wider than the grid; the move then puts it at the viewport's lower right, with no
    // negative offset.
    resize(qMin(sizeHint().width(), m_grid->width()), sizeHint().height());
    move(qMax(0, area.right() - width()), qMax(0, area.bottom() - height()));
}

bool TGridFind::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize && watched == m_grid && isVisible())
        place();
    if (event->type() != QEvent::KeyPress)
        return QFrame::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    // The keypad flag says where a key sits, not that a modifier is held, so it must not spoil the
    // comparisons below.
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    if (key->key() == Qt::Key_F3 && (mods == Qt::NoModifier || mods == Qt::ShiftModifier)) {
        if (m_edit->text().isEmpty())
            open();
        else
            findNext(mods == Qt::ShiftModifier);
        return true;
    }
    if (watched == m_grid) {
        if (key->matches(QKeySequence::Find)) {
            open();
            return true;
        }
        // Letters typed on a grid that cannot take them start a search.
        const QString typed = key->text();
        const bool printable = !typed.isEmpty() && typed.at(0).isPrint() && !typed.at(0).isSpace()
            && !(mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
        // While a cell is edited its editor has the keys, not the grid.
        if (printable && !m_grid->cellEditable(m_grid->currentIndex())) {
            open(typed);
            return true;
        }
        // Other keys go on to the grid, which handles them as usual.
        return false;
    }
    if (watched == m_edit && key->key() == Qt::Key_Escape && mods == Qt::NoModifier) {
        // Focus first: hiding the focused field would hand the focus on as
        // a Tab does, and a grid that tabs between cells would move its cell.
        m_grid->setFocus(Qt::OtherFocusReason);
        hide();
        return true;
    }
    if (watched == m_edit && (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down)) {
        findNext(key->key() == Qt::Key_Up);
        return true;
    }
    return QFrame::eventFilter(watched, event);
}
