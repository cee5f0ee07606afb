#pragma once

#include "hostforms_global.h"

#include <personseam.h>

// The person seam of the running program: Qt dialogs and real modal loops.
class HOSTFORMS_EXPORT TDialogPersonSeam : public TPersonSeam
{
public:
    int messageBox(QWidget *parent, const QString &text, const QString &caption,
                   int flags) override;
    int showModal(QWidget *form) override;
    bool chooseRow(QWidget *parent, const QString &title, TDataSet *rows, int *chosenRow) override;
    bool chooseRows(QWidget *parent, const QString &title, TDataSet *rows, const QString &keyField,
                    QStringList *keys) override;
    int runDialog(QWidget *parent, const QString &kind, QObject *subject) override;
};
