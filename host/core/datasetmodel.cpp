/*
 * Shows a data set's records and fields to Qt views as a table they can select in but not edit.
 * The row and column counts are copies kept here, changed only between the begin and end calls
 * that the data set's signals drive, so views never see a count they were not told of. Cells are
 * not copied: each request reads the data set, with its fields pointed at the wanted row for the
 * length of that one call.
 */
#include "datasetmodel.h"
#include "corelog_p.h"

#include "dataset.h"

#include <exception>

TDataSet *TDataSetModel::dataSet() const
{
    return m_dataSet;
}

TDataSetModel::TDataSetModel(TDataSet *dataSet, QObject *parent)
    : QAbstractTableModel(parent)
    , m_dataSet(dataSet)
{
    // Without a data set nothing is connected, so the model stays at zero rows and columns.
    if (!dataSet)
        return;
    m_rows = dataSet->rowCount();
    m_columns = int(dataSet->Fields().size());
    // The columns are counted anew as well, since a load can bring other fields.
    connect(dataSet, &TDataSet::dataReset, this, [this] {
        beginResetModel();
        m_rows = m_dataSet ? m_dataSet->rowCount() : 0;
        m_columns = m_dataSet ? int(m_dataSet->Fields().size()) : 0;
        endResetModel();
    });
    connect(dataSet, &TDataSet::rowAboutToBeInserted, this,
            [this](int row) { beginInsertRows(QModelIndex(), row, row); });
    connect(dataSet, &TDataSet::rowInserted, this, [this] {
        // The count moves between begin and end: views still get the old number during
        // beginInsertRows() and the new one once endInsertRows() tells them.
        ++m_rows;
        endInsertRows();
    });
    connect(dataSet, &TDataSet::rowAboutToBeRemoved, this,
            [this](int row) { beginRemoveRows(QModelIndex(), row, row); });
    connect(dataSet, &TDataSet::rowRemoved, this, [this] {
        --m_rows;
        endRemoveRows();
    });
    connect(dataSet, &TDataSet::rowChanged, this, [this](int row) {
        // With no columns the right-hand index would be column -1, which is invalid.
        if (row < 0 || row >= m_rows || m_columns == 0)
            return;
        Q_EMIT dataChanged(index(row, 0), index(row, m_columns - 1));
    });
    // By now only the QObject part of the data set is left, so the counts are zeroed without
    // asking it anything.
    connect(dataSet, &QObject::destroyed, this, [this] {
        beginResetModel();
        m_rows = 0;
        m_columns = 0;
        endResetModel();
    });
}

TField *TDataSetModel::fieldAt(int column) const
{
    // Both limits are needed: the data set's field list may differ from m_columns until the next
    // reset.
    if (!m_dataSet || column < 0 || column >= m_columns || column >= m_dataSet->Fields().size())
        return nullptr;
    return m_dataSet->Fields().at(column);
}

int TDataSetModel::columnOf(const QString &fieldName) const
{
    if (!m_dataSet)
        return -1;
    const TField *f = m_dataSet->FindField(fieldName);
    return f ? f->Index() : -1;
}

int TDataSetModel::rowCount(const QModelIndex &parent) const
{
    // Cells have no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : m_rows;
}

int TDataSetModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_columns;
}

QVariant TDataSetModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return QVariant();
    TField *f = fieldAt(index.column());
    // Between a change and its signal the data set may hold fewer rows.
    if (!f || index.row() >= m_dataSet->rowCount())
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        try {
            // The text is built before the scope ends, and a throwing hook ends it too, so the
            // fields never stay on the painted row.
            TDataSet::ReadRowScope scope(m_dataSet, index.row());
            return role == Qt::DisplayRole ? f->DisplayText() : f->Text();
        } catch (const std::exception &e) {
            // A faulty text hook must not take the view down with it.
            qCWarning(lcHostCore, "%s: %s", qPrintable(f->objectName()), e.what());
            return QString();
        } catch (...) {
            return QString();
        }
    case Qt::TextAlignmentRole:
        if (f->Kind() == FieldKind::Float || f->Kind() == FieldKind::Integer)
            return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    case ValueRole:
        // The raw value, past the text hooks; for the row being edited it comes from the edit
        // buffer.
        return QVariant::fromValue(m_dataSet->cellValue(index.row(), index.column()));
    case FieldRole:
        // Stored as QObject*, so a reader must take it out as that type and cast it.
        return QVariant::fromValue(static_cast<QObject *>(f));
    default:
        return QVariant();
    }
}

QVariant TDataSetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    if (orientation == Qt::Vertical)
        return section >= 0 && section < m_rows ? QVariant(section + 1) : QVariant();
    const TField *f = fieldAt(section);
    return f ? QVariant(f->DisplayLabel()) : QVariant();
}

Qt::ItemFlags TDataSetModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}
