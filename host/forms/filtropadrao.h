#pragma once

#include "form.h"
#include "hostforms_global.h"

#include <QStringList>

class TButtonFlat;
class TGroupBox;
class TLabel;
class TMessages;
class TPanel;
class TSpeedButton;

// Reads and writes name=value entries of an option list; a missing name reads
// as the empty text, and writing the empty text removes the entry.
HOSTFORMS_EXPORT QString optionValue(const QStringList &options, const QString &name);
HOSTFORMS_EXPORT void setOptionValue(QStringList &options, const QString &name,
                                     const QString &value);

// The filter dialog: the filter's controls in grbFiltroPadrao, the buttons
// in panMenu on the right (confirm, save and load options, leave). Esc and
// the leave button close it without confirming. A derived form's layout
// starts from TFRMFILTROPADRAO.ui.
class HOSTFORMS_EXPORT TfrmFiltroPadrao : public TForm
{
    Q_OBJECT
public:
    explicit TfrmFiltroPadrao(QWidget *parent = nullptr);

    Q_INVOKABLE virtual void FormCreate(QObject *Sender);
    // Hides the dialog.
    Q_INVOKABLE virtual void FormClose(QObject *Sender, TCloseAction *Action);
    // Closes with the result OK; derived dialogs check their choices first.
    Q_INVOKABLE virtual void sbtConfirmaClick(QObject *Sender);
    // Closes without confirming.
    Q_INVOKABLE virtual void sbtSairClick(QObject *Sender);
    // Stores slOpcoes for this operator and screen; loads them back.
    Q_INVOKABLE virtual void btfSaveOpcClick(QObject *Sender);
    Q_INVOKABLE virtual void btfLoadOpcClick(QObject *Sender);

    // The settings file of the saved options; by default "opcoes.ini" in the
    // user's configuration folder.
    static QString optionsFile();
    static void setOptionsFile(const QString &path);
    // The screen code the options are saved under: the text of lblCodTela.
    QString screenCode() const;

    QStringList slOpcoes;

    TGroupBox *grbFiltroPadrao = nullptr;
    TPanel *panMenu = nullptr;
    TSpeedButton *sbtConfirma = nullptr;
    TSpeedButton *sbtSair = nullptr;
    TButtonFlat *btfSaveOpc = nullptr;
    TButtonFlat *btfLoadOpc = nullptr;
    TLabel *lblCodTela = nullptr;
    TMessages *msgPadrao;

protected:
    void layoutLoaded() override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QString optionsGroup() const;
};
