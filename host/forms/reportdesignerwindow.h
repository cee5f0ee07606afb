#pragma once

#include "hostforms_global.h"
#include "reportdesigner.h"

#include <QDialog>
#include <QList>

class QListWidget;
class QProgressDialog;
class QPushButton;

// The window of TReportDesignerDialog: the layouts of the report code and
// what can be done with the chosen one. Each button's work runs inside the
// one error boundary.
class HOSTFORMS_EXPORT TReportDesignerWindow : public QDialog
{
    Q_OBJECT
public:
    TReportDesignerWindow(TReportDesignerDialog *designer, QList<TReportLayout> layouts,
                          QWidget *parent);

    QListWidget *layoutList() const { return m_list; }
    QPushButton *button(TReportDesignerDialog::Action action) const;
    // The chosen layout, or nullptr.
    const TReportLayout *currentLayout() const;

private:
    void run(TReportDesignerDialog::Action action);

    TReportDesignerDialog *m_designer;
    QList<TReportLayout> m_layouts;
    QListWidget *m_list;
    QList<QPushButton *> m_buttons; // by Action
};

// Progress of a long report with a cancel button; shown after a moment,
// so short reports do not flash it. One window serves one build of the
// pages or one export and is gone when it ends.
class HOSTFORMS_EXPORT TReportProgressWindow
{
public:
    TReportProgressWindow(QWidget *parent, const QString &text);
    // A fresh window for each build, closed when the build lets go of it.
    static TReportProgressFactory factory(QWidget *parent, const QString &text);
    ~TReportProgressWindow();
    TReportProgressWindow(const TReportProgressWindow &) = delete;
    TReportProgressWindow &operator=(const TReportProgressWindow &) = delete;

    void setText(const QString &text);
    // For the engine: updates the bar; false once the person cancelled.
    TReportProgress callback();

private:
    QProgressDialog *m_dialog;
};
