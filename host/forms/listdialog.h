#pragma once

#include "hostforms_global.h"

#include <QDialog>
#include <QSet>
#include <QStringList>

class QLineEdit;
class QSortFilterProxyModel;
class QTableView;
class TDataSet;
class TDataSetModel;
class TCheckedRowsModel;

// The list lookup: the rows of a data set in a table (visible fields only),
// narrowed while the person types in the search field. Enter or a double
// click chooses, Esc cancels. With multiple choice each row has a check box
// (Space or a click toggles it), and checks survive a narrowed search.
class HOSTFORMS_EXPORT TListDialog : public QDialog
{
    Q_OBJECT
public:
    TListDialog(QWidget *parent, const QString &title, TDataSet *rows, bool multiple);

    QLineEdit *searchEdit() const { return m_search; }
    QTableView *view() const { return m_view; }

    // 0-based rows of the data set: the checked ones, or the current one.
    QList<int> chosenRows() const;
    // Checks these rows (multiple) or makes the first current (single).
    void selectRows(const QList<int> &rows);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void searchChanged(const QString &text);
    void moveToFirst();
    void toggleCurrent();

    bool m_multiple;
    TDataSetModel *m_model;
    TCheckedRowsModel *m_checks = nullptr;
    QSortFilterProxyModel *m_proxy;
    QLineEdit *m_search;
    QTableView *m_view;
};
