#include "listdialog.h"

#include <dataset.h>
#include <datasetmodel.h>

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QVBoxLayout>

TListDialog::TListDialog(QWidget *parent, const QString &title, TDataSet *rows, bool multiple)
    : QDialog(parent)
    , m_model(new TDataSetModel(rows, this))
    , m_proxy(new QSortFilterProxyModel(this))
    , m_search(new QLineEdit(this))
    , m_view(new QTableView(this))
{
    setWindowTitle(title);
    setObjectName(QStringLiteral("dlgPesquisaLista"));
    m_proxy->setSourceModel(m_model);
    m_proxy->setFilterKeyColumn(-1);
    m_proxy->setFilterCaseSensitivity(Qt::CaseInsensitive);

    auto *label = new QLabel(tr("&Pesquisar:"), this);
    label->setBuddy(m_search);
    m_search->setObjectName(QStringLiteral("edtPesquisa"));
    m_search->setClearButtonEnabled(true);
    m_search->installEventFilter(this);
    connect(m_search, &QLineEdit::textChanged, this, &TListDialog::searchChanged);

    m_view->setObjectName(QStringLiteral("grdLista"));
    m_view->setAccessibleName(title);
    m_view->setModel(m_proxy);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(multiple ? QAbstractItemView::ExtendedSelection
                                      : QAbstractItemView::SingleSelection);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setTabKeyNavigation(false);
    m_view->verticalHeader()->hide();
    m_view->horizontalHeader()->setStretchLastSection(true);
    for (int c = 0; c < m_model->columnCount(); ++c) {
        const TField *field = m_model->fieldAt(c);
        if (field && !field->Visible())
            m_view->hideColumn(c);
    }
    m_view->installEventFilter(this);
    connect(m_view, &QTableView::doubleClicked, this, &QDialog::accept);

    auto *buttons = new QDialogButtonBox(this);
    QPushButton *ok = buttons->addButton(tr("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("btnOk"));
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
    m_proxy->setFilterFixedString(text);
    if (!m_view->selectionModel()->hasSelection())
        moveToFirst();
}

void TListDialog::moveToFirst()
{
    if (m_proxy->rowCount() == 0)
        return;
    // With multiple choice the cursor moves without choosing anything.
    const auto flags = m_view->selectionMode() == QAbstractItemView::SingleSelection
        ? QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows
        : QItemSelectionModel::NoUpdate;
    m_view->selectionModel()->setCurrentIndex(m_proxy->index(0, 0), flags);
}

bool TListDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    if (watched == m_search) {
        // Arrows and paging move in the list while typing.
        switch (key->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            QCoreApplication::sendEvent(m_view, event);
            return true;
        default:
            break;
        }
    } else if (watched == m_view && !key->text().isEmpty() && key->text().at(0).isPrint()
               && key->key() != Qt::Key_Space) {
        // Typing on the list goes on with the search.
        m_search->setFocus();
        m_search->insert(key->text());
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

QList<int> TListDialog::chosenRows() const
{
    QList<int> rows;
    const auto selected = m_view->selectionModel()->selectedRows();
    for (const QModelIndex &i : selected)
        rows << m_proxy->mapToSource(i).row();
    if (rows.isEmpty() && m_view->selectionMode() == QAbstractItemView::SingleSelection
        && m_view->currentIndex().isValid())
        rows << m_proxy->mapToSource(m_view->currentIndex()).row();
    std::sort(rows.begin(), rows.end());
    return rows;
}

void TListDialog::selectRows(const QList<int> &rows)
{
    QItemSelection selection;
    for (int r : rows) {
        const QModelIndex i = m_proxy->mapFromSource(m_model->index(r, 0));
        if (i.isValid())
            selection.select(i, i);
    }
    m_view->selectionModel()->select(
        selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    if (!rows.isEmpty())
        m_view->selectionModel()->setCurrentIndex(
            m_proxy->mapFromSource(m_model->index(rows.first(), 0)), QItemSelectionModel::NoUpdate);
}
