#pragma once

#include "hostforms_global.h"

#include <QDialog>
#include <QStringList>

class QLineEdit;
class QSortFilterProxyModel;
class QTableView;
class TDataSet;
class TDataSetModel;

// The list lookup: the rows of a data set in a table (visible fields only),
// narrowed while the person types in the search field. Enter or a double
// click chooses, Esc cancels; with multiple choice Ctrl/Shift and Space
// extend the selection.
class HOSTFORMS_EXPORT TListDialog : public QDialog
{
    Q_OBJECT
public:
    TListDialog(QWidget *parent, const QString &title, TDataSet *rows, bool multiple);

    QLineEdit *searchEdit() const { return m_search; }
    QTableView *view() const { return m_view; }

    // 0-based rows of the data set, in the order shown.
    QList<int> chosenRows() const;
    void selectRows(const QList<int> &rows);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void searchChanged(const QString &text);
    void moveToFirst();

    TDataSetModel *m_model;
    QSortFilterProxyModel *m_proxy;
    QLineEdit *m_search;
    QTableView *m_view;
};
