#pragma once

#include "hostcore_global.h"

#include <QAbstractTableModel>
#include <QPointer>

class TDataSet;
class TField;

// A Qt item model over a data set: one row per record, one column per field
// (hidden ones included; views choose their columns). Display text goes
// through the field's hooks and format; a load is one model reset.
class HOSTCORE_EXPORT TDataSetModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Roles {
        ValueRole = Qt::UserRole + 1, // the cell's Variant
        FieldRole, // the TField* of the column (QVariant holding QObject*)
    };

    explicit TDataSetModel(TDataSet *dataSet, QObject *parent = nullptr);

    TDataSet *dataSet() const;
    TField *fieldAt(int column) const;
    int columnOf(const QString &fieldName) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    QPointer<TDataSet> m_dataSet;
    // What the views were last told; the data set may be ahead between signals.
    int m_rows = 0;
    int m_columns = 0;
};
