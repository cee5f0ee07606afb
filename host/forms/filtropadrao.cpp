/*
 * Drives a filter dialog and keeps its option list between runs. The choices live in slOpcoes as
 * name=value texts, which the two free functions read and change in place. Saving writes the list
 * to an INI file under a group made from operator and screen code, and loading replaces the list
 * from that same group. The group needs lblCodTela, so neither works before layoutLoaded has run.
 */
#include "filtropadrao.h"

#include "application.h"

#include <buttons.h>
#include <containers.h>
#include <edits.h>
#include <errors.h>
#include <messages.h>
#include <netsession.h>
#include <personseam.h>

#include <QDir>
#include <QKeyEvent>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>

namespace {
QString &optionsPath()
{
    static QString path;
    return path;
}

int indexOfName(const QStringList &options, const QString &name)
{
    // The equals sign is part of the prefix, so looking for "Data" does not stop at "DataFim=1".
    // Case is ignored and the first match wins.
    const QString prefix = name + QLatin1Char('=');
    for (int i = 0; i < options.size(); ++i) {
        if (options.at(i).startsWith(prefix, Qt::CaseInsensitive))
            return i;
    }
    return -1;
}
} // namespace

QString optionValue(const QStringList &options, const QString &name)
{
    const int i = indexOfName(options, name);
    // Skips the name and the equals sign: for "Ano=2024" and the name "ano", mid(4) gives "2024".
    return i < 0 ? QString() : options.at(i).mid(name.size() + 1);
}

void setOptionValue(QStringList &options, const QString &name, const QString &value)
{
    const int i = indexOfName(options, name);
    if (value.isEmpty()) {
        if (i >= 0)
            options.removeAt(i);
    } else if (i >= 0) {
        // The entry keeps its place in the list but takes the caller's spelling of the name.
        options[i] = name + QLatin1Char('=') + value;
    } else {
        options << name + QLatin1Char('=') + value;
    }
}

TfrmFiltroPadrao::TfrmFiltroPadrao(QWidget *parent)
    : TForm(parent)
    , msgPadrao(new TMessages(this))
{
    msgPadrao->setObjectName(QStringLiteral("msgPadrao"));
}

void TfrmFiltroPadrao::keyPressEvent(QKeyEvent *event)
{
    // Keys that no control used: Return is "OK" (the default button), Esc
    // is "Sair", so the dialog needs no mouse.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (event->key() == Qt::Key_Escape && mods == Qt::NoModifier) {
        // The button is null until layoutLoaded and may be disabled; Esc then closes directly,
        // inside callGuarded so that no exception reaches Qt's event dispatch.
        if (sbtSair && sbtSair->isEnabled())
            sbtSair->Click();
        else
            callGuarded([this] { Close(); });
        return;
    }
    // Keypad Enter confirms too, because its modifier was masked off above.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        && mods == Qt::NoModifier) {
        if (sbtConfirma && sbtConfirma->isEnabled())
            sbtConfirma->Click();
        return;
    }
    TForm::keyPressEvent(event);
}

void TfrmFiltroPadrao::layoutLoaded()
{
    TForm::layoutLoaded();
    grbFiltroPadrao = component<TGroupBox>(QStringLiteral("grbFiltroPadrao"));
    panMenu = component<TPanel>(QStringLiteral("panMenu"));
    sbtConfirma = component<TSpeedButton>(QStringLiteral("sbtConfirma"));
    sbtSair = component<TSpeedButton>(QStringLiteral("sbtSair"));
    btfSaveOpc = component<TButtonFlat>(QStringLiteral("btfSaveOpc"));
    btfLoadOpc = component<TButtonFlat>(QStringLiteral("btfLoadOpc"));
    lblCodTela = component<TLabel>(QStringLiteral("lblCodTela"));
    nameWithText(lblCodTela);
}

void TfrmFiltroPadrao::FormCreate(QObject *) { }

void TfrmFiltroPadrao::FormClose(QObject *, TCloseAction *Action)
{
    *Action = caHide;
}

void TfrmFiltroPadrao::sbtConfirmaClick(QObject *)
{
    // While the form is modal, setModalResult closes it by itself; otherwise it only records the
    // result, so Close must follow.
    setModalResult(mrOk);
    if (!isModal())
        Close();
}

void TfrmFiltroPadrao::sbtSairClick(QObject *)
{
    Close();
}

QString TfrmFiltroPadrao::optionsFile()
{
    // Setting an empty path brings the default file back.
    if (!optionsPath().isEmpty())
        return optionsPath();
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation))
        .filePath(QStringLiteral("opcoes.ini"));
}

void TfrmFiltroPadrao::setOptionsFile(const QString &path)
{
    optionsPath() = path;
}

QString TfrmFiltroPadrao::screenCode() const
{
    return lblCodTela->text().trimmed();
}

QString TfrmFiltroPadrao::optionsGroup() const
{
    // Encoded, so no operator or screen code can reach into another's group.
    return QString::fromLatin1(QUrl::toPercentEncoding(Operador()) + "@"
                               + QUrl::toPercentEncoding(screenCode()));
}

void TfrmFiltroPadrao::btfSaveOpcClick(QObject *)
{
    QSettings settings(optionsFile(), QSettings::IniFormat);
    // Clears the old group first: saving three entries over five would otherwise leave the last
    // two in the file.
    settings.remove(optionsGroup());
    settings.beginGroup(optionsGroup());
    // One text per entry: a value may hold commas and quotes (a selection).
    settings.beginWriteArray(QStringLiteral("Opcoes"), int(slOpcoes.size()));
    for (int i = 0; i < slOpcoes.size(); ++i) {
        settings.setArrayIndex(i);
        settings.setValue(QStringLiteral("Linha"), slOpcoes.at(i));
    }
    settings.endArray();
    settings.endGroup();
    // Writes now, so that status() below reports a failed write; left to the destructor, the
    // failure would go unnoticed.
    settings.sync();
    if (settings.status() != QSettings::NoError)
        throw Exception(tr("Não foi possível salvar as opções. Verifique se a pasta de "
                           "configuração do usuário permite gravação."));
}

void TfrmFiltroPadrao::btfLoadOpcClick(QObject *)
{
    QSettings settings(optionsFile(), QSettings::IniFormat);
    settings.beginGroup(optionsGroup());
    // An empty list that was saved still has its array size stored, so it loads as empty and does
    // not bring up this message.
    if (!settings.childGroups().contains(QStringLiteral("Opcoes"))) {
        if (TPersonSeam *seam = personSeam())
            seam->messageBox(this, tr("Não há opções salvas para esta tela."),
                             Application()->Title(), MB::OK | MB::ICONINFORMATION);
        return;
    }
    QStringList options;
    const int count = settings.beginReadArray(QStringLiteral("Opcoes"));
    for (int i = 0; i < count; ++i) {
        settings.setArrayIndex(i);
        options << settings.value(QStringLiteral("Linha")).toString();
    }
    settings.endArray();
    // Replaced only after the whole array is read; when nothing was saved, the current options
    // stay as they are.
    slOpcoes = options;
}
