/*
 * Shows the rows of a data set in a searchable table and reports the chosen ones as data set rows.
 * Rows pass from TDataSetModel, through TCheckedRowsModel when several may be chosen, into the
 * filter proxy and then the view. Positions in the view are therefore filtered positions and must
 * be mapped back before they mean a data set row. The event filter joins the search field and the
 * table, so the keyboard works in both without moving the focus by hand.
 */
#include "listdialog.h"

#include <dataset.h>
#include <datasetmodel.h>

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QVBoxLayout>

// Adds a check box to the first column; the checks are kept by source row.
class TCheckedRowsModel : public QIdentityProxyModel
{
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    // Row numbers of the source model, which the identity proxy leaves unchanged. Nothing here
    // renumbers them, so the rows must keep their order while the checks are in use.
    QSet<int> checked;

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role == Qt::CheckStateRole && index.column() == 0)
            return checked.contains(index.row()) ? Qt::Checked : Qt::Unchecked;
        return QIdentityProxyModel::data(index, role);
    }
    bool setData(const QModelIndex &index, const QVariant &value, int role) override
    {
        if (role != Qt::CheckStateRole || index.column() != 0)
            return false;
        if (value.toInt() == Qt::Checked)
            checked.insert(index.row());
        else
            checked.remove(index.row());
        // Tells the filter proxy and the view above that the box changed; without it the old state
        // could stay on screen.
        Q_EMIT dataChanged(index, index, { Qt::CheckStateRole });
        return true;
    }
    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        Qt::ItemFlags f = QIdentityProxyModel::flags(index);
        if (index.column() == 0)
            f |= Qt::ItemIsUserCheckable;
        return f;
    }
};

TListDialog::TListDialog(QWidget *parent, const QString &title, TDataSet *rows, bool multiple)
    : QDialog(parent)
    , m_multiple(multiple)
    , m_model(new TDataSetModel(rows, this))
    , m_proxy(new QSortFilterProxyModel(this))
    , m_search(new QLineEdit(this))
    , m_view(new QTableView(this))
{
    setWindowTitle(title);
    setObjectName(QStringLiteral("dlgPesquisaLista"));
    // The checks sit below the filter, so they are keyed by data set row and not by visible
    // position. If the search leaves only rows 4 and 7, checking the second visible line stores 7,
    // and it stays checked when the filter changes.
    if (multiple) {
        m_checks = new TCheckedRowsModel(this);
        m_checks->setSourceModel(m_model);
        m_proxy->setSourceModel(m_checks);
    } else {
        m_proxy->setSourceModel(m_model);
    }
    // -1 makes the filter look in every column of the model, including those the view hides below.
    m_proxy->setFilterKeyColumn(-1);
    m_proxy->setFilterCaseSensitivity(Qt::CaseInsensitive);

    auto *label = new QLabel(tr("&Pesquisar:"), this);
    label->setBuddy(m_search);
    m_search->setObjectName(QStringLiteral("edtPesquisa"));
    m_search->setAccessibleName(tr("Pesquisar"));
    m_search->setClearButtonEnabled(true);
    m_search->installEventFilter(this);
    connect(m_search, &QLineEdit::textChanged, this, &TListDialog::searchChanged);

    m_view->setObjectName(QStringLiteral("grdLista"));
    m_view->setAccessibleName(title);
    m_view->setModel(m_proxy);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab leaves the table for the next control instead of stepping through its cells.
    m_view->setTabKeyNavigation(false);
    m_view->verticalHeader()->hide();
    m_view->horizontalHeader()->setStretchLastSection(true);
    for (int c = 0; c < m_model->columnCount(); ++c) {
        const TField *field = m_model->fieldAt(c);
        if (field && !field->Visible())
            m_view->hideColumn(c);
    }
    m_view->installEventFilter(this);
    connect(m_view, &QTableView::doubleClicked, this, [this] {
        if (!m_multiple)
            accept();
    });

    auto *buttons = new QDialogButtonBox(this);
    QPushButton *ok = buttons->addButton(tr("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("btnOk"));
    // As the default button, it answers Enter while the focus is in the search field.
    ok->setDefault(true);
    buttons->addButton(tr("Cancelar"), QDialogButtonBox::RejectRole)
        ->setObjectName(QStringLiteral("btnCancelar"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    auto *searchRow = new QHBoxLayout;
    searchRow->addWidget(label);
    searchRow->addWidget(m_search);
    layout->addLayout(searchRow);
    layout->addWidget(m_view);
    layout->addWidget(buttons);
    resize(520, 360);

    moveToFirst();
    m_search->setFocus();
}

void TListDialog::searchChanged(const QString &text)
{
    // A text that matches nothing leaves the view without a current row. When a later text brings
    // rows back, the first one becomes current, so a single choice has something to return again.
    m_proxy->setFilterFixedString(text);
    if (!m_view->currentIndex().isValid())
        moveToFirst();
}

void TListDialog::moveToFirst()
{
    if (m_proxy->rowCount() > 0)
        m_view->setCurrentIndex(m_proxy->index(0, 0));
}

void TListDialog::toggleCurrent()
{
    const QModelIndex current = m_view->currentIndex();
    if (!m_checks || !current.isValid())
        return;
    // The current cell may be in any column, but the box exists only in column 0 of that row.
    // Reading and writing through the filter proxy lets it map the visible row to the data set
    // row.
    const QModelIndex first = m_proxy->index(current.row(), 0);
    const bool on = first.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    m_proxy->setData(first, on ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
}

bool TListDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    // On the list Space alone toggles the box. In the search field a plain space is text to search
    // for, so there it takes Ctrl+Space.
    if (key->key() == Qt::Key_Space && m_checks
        && (watched == m_view || key->modifiers() & Qt::ControlModifier)) {
        toggleCurrent();
        return true;
    }
    if (watched == m_search) {
        // Arrows and paging move in the list while typing.
        switch (key->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            // The resent event passes through this filter again, now with the view as the watched
            // object. These keys carry no printable text, so that second pass lets them reach the
            // table.
            QCoreApplication::sendEvent(m_view, event);
            return true;
        default:
            break;
        }
    } else if (watched == m_view && !key->text().isEmpty() && key->text().at(0).isPrint()) {
        // Typing on the list goes on with the search.
        m_search->setFocus();
        // Inserting by hand keeps the character that was typed on the table, and the change of
        // text narrows the list at once. Enter and Esc are not printable, so they never get here
        // and still reach the dialog.
        m_search->insert(key->text());
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

QList<int> TListDialog::chosenRows() const
{
    QList<int> rows;
    if (m_checks) {
        // A set has no order, hence the sort: rows checked as 7, 2, 4 come back as 2, 4, 7.
        // Checked rows that the search hides are included.
        rows = QList<int>(m_checks->checked.begin(), m_checks->checked.end());
        std::sort(rows.begin(), rows.end());
    } else if (m_view->currentIndex().isValid()) {
        // With a single choice the filter sits directly on the data set model, so one mapping
        // gives the data set row. Without a current row the list stays empty, even after OK.
        rows << m_proxy->mapToSource(m_view->currentIndex()).row();
    }
    return rows;
}

void TListDialog::selectRows(const QList<int> &rows)
{
    // Adds to the checks already made; it does not clear them first.
    if (m_checks) {
        for (int r : rows)
            m_checks->setData(m_checks->index(r, 0), Qt::Checked, Qt::CheckStateRole);
    }
    if (!rows.isEmpty()) {
        const QModelIndex source
            = m_checks ? m_checks->index(rows.first(), 0) : m_model->index(rows.first(), 0);
        // A row the current search hides has no place in the proxy and maps to an invalid index,
        // so call this before the list is narrowed.
        m_view->setCurrentIndex(m_proxy->mapFromSource(source));
    }
}
