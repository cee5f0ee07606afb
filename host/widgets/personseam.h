#pragma once

#include "hostwidgets_global.h"

#include <QString>
#include <QStringList>

class QObject;
class QWidget;
class TDataSet;

// Everything that waits for the person goes through here, so tests can answer
// in place of a human. hostforms installs the real implementation.
class HOSTWIDGETS_EXPORT TPersonSeam
{
public:
    virtual ~TPersonSeam();

    // flags: the MB_* button and icon bits; returns the ID* of the pressed button.
    virtual int messageBox(QWidget *parent, const QString &text, const QString &caption, int flags)
        = 0;
    // Shows a form modally; returns its modal result.
    virtual int showModal(QWidget *form) = 0;
    // Single choice among the rows; *chosenRow is 0-based. False when cancelled.
    virtual bool chooseRow(QWidget *parent, const QString &title, TDataSet *rows, int *chosenRow)
        = 0;
    // Multiple choice by key; *keys holds the pre-selected keys on entry and
    // the chosen ones on return. False when cancelled.
    virtual bool chooseRows(QWidget *parent, const QString &title, TDataSet *rows,
                            const QString &keyField, QStringList *keys)
        = 0;
    // Report preview, print set-up and similar dialogs.
    virtual int runDialog(QWidget *parent, const QString &kind, QObject *subject) = 0;
};

// The installed seam; nullptr until hostforms (or a test) sets one. Not owned.
HOSTWIDGETS_EXPORT TPersonSeam *personSeam();
HOSTWIDGETS_EXPORT void setPersonSeam(TPersonSeam *seam);

// Message box flags and results, the platform's values.
namespace MB {
enum : int {
    OK = 0x0,
    OKCANCEL = 0x1,
    YESNOCANCEL = 0x3,
    YESNO = 0x4,
    ICONERROR = 0x10,
    ICONQUESTION = 0x20,
    ICONWARNING = 0x30,
    ICONINFORMATION = 0x40,
    DEFBUTTON2 = 0x100,
};
}
namespace ID {
enum : int { OK = 1, CANCEL = 2, ABORT = 3, RETRY = 4, IGNORE = 5, YES = 6, NO = 7 };
}
