#pragma once

#include "hostwidgets_global.h"

#include <QFrame>
#include <QStringList>

class QLabel;
class QLineEdit;
class TDBGrid;

// A small search field over a grid: Ctrl+F, or a letter typed on a grid
// that cannot edit, opens it; each change of the text, Enter and F3 move to
// the next row (Shift+F3 the previous) whose fields contain the text, case
// and accents ignored; Escape closes it and gives the focus back to the grid.
class HOSTWIDGETS_EXPORT TGridFind : public QFrame
{
    Q_OBJECT
public:
    // notFound is what the field says when no row matches.
    TGridFind(TDBGrid *grid, const QStringList &fieldNames, const QString &notFound);

    void open(const QString &text = QString());
    // From the row after the cursor (before it, backwards), wrapping; false
    // when no row matches, the cursor then stays.
    bool findNext(bool backwards = false);
    QString text() const;
    QString status() const;
    QLineEdit *editor() const { return m_edit; }

    // Folded for comparison: no accents, no case.
    static QString folded(const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool find(int from, bool backwards, bool includeFrom);
    void place();
    void say(const QString &status);

    TDBGrid *m_grid;
    QStringList m_fieldNames;
    QString m_notFound;
    QLineEdit *m_edit;
    QLabel *m_status;
};
