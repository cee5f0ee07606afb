/*
 * Puts the program's questions to the person through real Qt dialogs: message boxes, modal forms,
 * row lists and report dialogs. Each method blocks until the dialog closes and translates its
 * outcome into the host's result codes, or into true and false for the lists. The list methods
 * write their output parameter only on success, so cancelling leaves the caller's selection as it
 * was.
 */
#include "dialogpersonseam.h"

#include "form.h"
#include "listdialog.h"

#include <dataset.h>
#include <errors.h>
#include <reportdialogs.h>

#include <QMessageBox>
#include <QPushButton>

namespace {

struct ButtonInfo
{
    int id;
    const char *text;
    QMessageBox::ButtonRole role;
};

// The order of the entries matters to messageBox: DEFBUTTON2 picks index 1, and the last entry is
// the answer when no button was clicked.
QList<ButtonInfo> buttonsFor(int flags)
{
    // The low four bits select the button set; a value not handled here gets a single OK.
    switch (flags & 0xF) {
    case MB::OKCANCEL:
        return { { ID::OK, "OK", QMessageBox::AcceptRole },
                 { ID::CANCEL, "Cancelar", QMessageBox::RejectRole } };
    case MB::YESNOCANCEL:
        return { { ID::YES, "Sim", QMessageBox::YesRole },
                 { ID::NO, "Não", QMessageBox::NoRole },
                 { ID::CANCEL, "Cancelar", QMessageBox::RejectRole } };
    case MB::YESNO:
        return { { ID::YES, "Sim", QMessageBox::YesRole }, { ID::NO, "Não", QMessageBox::NoRole } };
    default:
        return { { ID::OK, "OK", QMessageBox::AcceptRole } };
    }
}

QMessageBox::Icon iconFor(int flags)
{
    // The icon sits in the next four bits, independent of the button set.
    switch (flags & 0xF0) {
    case MB::ICONERROR:
        return QMessageBox::Critical;
    case MB::ICONQUESTION:
        return QMessageBox::Question;
    case MB::ICONWARNING:
        return QMessageBox::Warning;
    case MB::ICONINFORMATION:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

} // namespace

int TDialogPersonSeam::messageBox(QWidget *parent, const QString &text, const QString &caption,
                                  int flags)
{
    QMessageBox box(iconFor(flags), caption, text, QMessageBox::NoButton, parent);
    // A screen reader announces the box with its message, not its title only.
    box.setAccessibleName(caption);
    box.setAccessibleDescription(text);
    const auto infos = buttonsFor(flags);
    // Kept parallel to infos, so that the index of the clicked button also finds its ID.
    QList<QPushButton *> buttons;
    for (const ButtonInfo &info : infos)
        buttons << box.addButton(QString::fromUtf8(info.text), info.role);
    // With a lone OK button DEFBUTTON2 has nothing to point at, so index 0 stays the default.
    const int defaultIndex = (flags & MB::DEFBUTTON2) && buttons.size() > 1 ? 1 : 0;
    box.setDefaultButton(buttons.at(defaultIndex));
    // Esc answers Cancel, or No, or OK when that is the only button.
    box.setEscapeButton(buttons.size() == 2 && infos.at(1).id == ID::NO ? buttons.at(1)
                                                                        : buttons.last());
    box.exec();
    // A missing clicked button gives index -1 and so the last ID. With YESNO, pressing "Não" gives
    // index 1 and returns ID::NO.
    const int pressed = int(buttons.indexOf(qobject_cast<QPushButton *>(box.clickedButton())));
    return pressed < 0 ? infos.last().id : infos.at(pressed).id;
}

int TDialogPersonSeam::showModal(QWidget *form)
{
    // A TForm runs its own modal loop and its result is passed on unchanged; another QDialog is
    // reduced to mrOk or mrCancel. Any other widget is refused with an exception.
    if (auto *f = qobject_cast<TForm *>(form))
        return f->execModal();
    if (auto *dialog = qobject_cast<QDialog *>(form))
        return dialog->exec() == QDialog::Accepted ? mrOk : mrCancel;
    throw Exception(
        QStringLiteral("A janela %1 não pode ser mostrada como modal.").arg(form->objectName()));
}

bool TDialogPersonSeam::chooseRow(QWidget *parent, const QString &title, TDataSet *rows,
                                  int *chosenRow)
{
    TListDialog dialog(parent, title, rows, false);
    // RecNo counts from 1 and the dialog's rows from 0: record 3 preselects row 2. With RecNo 0
    // nothing is preselected.
    if (rows->RecNo() > 0)
        dialog.selectRows({ rows->RecNo() - 1 });
    if (dialog.exec() != QDialog::Accepted)
        return false;
    const QList<int> chosen = dialog.chosenRows();
    // Accepting without a selected row counts as cancelling, since there is no row to report.
    if (chosen.isEmpty())
        return false;
    *chosenRow = chosen.first();
    return true;
}

bool TDialogPersonSeam::chooseRows(QWidget *parent, const QString &title, TDataSet *rows,
                                   const QString &keyField, QStringList *keys)
{
    const int keyColumn = rows->FieldByName(keyField)->Index();
    TListDialog dialog(parent, title, rows, true);
    QList<int> preselected;
    for (int r = 0; r < rows->rowCount(); ++r) {
        // Keys are compared as text. A key that matches no row is not preselected, and so is
        // missing from the list written back on acceptance.
        if (keys->contains(rows->cellValue(r, keyColumn).toString()))
            preselected << r;
    }
    dialog.selectRows(preselected);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // Unlike chooseRow, accepting with nothing selected succeeds here and empties the caller's
    // list.
    QStringList chosen;
    const auto chosenRows = dialog.chosenRows();
    for (int r : chosenRows)
        chosen << rows->cellValue(r, keyColumn).toString();
    *keys = chosen;
    return true;
}

int TDialogPersonSeam::runDialog(QWidget *parent, const QString &kind, QObject *subject)
{
    const int result = runReportDialog(parent, kind, subject);
    // Zero means that no dialog exists for this kind, which is an error and not a cancellation; 1
    // is acceptance and other values count as cancel.
    if (result == 0)
        throw Exception(QStringLiteral("O diálogo \"%1\" não existe nesta versão.").arg(kind));
    return result == 1 ? mrOk : mrCancel;
}
