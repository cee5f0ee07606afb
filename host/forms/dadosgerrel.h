#pragma once

#include "form.h"
#include "hostforms_global.h"

class TLabel;
class TPanel;
class TReportDesignerDialog;
class TSpeedButton;

// The report screen: panMenu with the report code (lblCodRel) and the
// buttons that run the report through rpddPadrao. A derived form's layout
// starts from TFRMDADOSGERREL.ui and binds rpddPadrao's BeforeGetQueryParams
// with the form property "rpddPadrao_BeforeGetQueryParams".
class HOSTFORMS_EXPORT TfrmDadosGerRel : public TForm
{
    Q_OBJECT
public:
    explicit TfrmDadosGerRel(QWidget *parent = nullptr);

    // Frees the form.
    Q_INVOKABLE virtual void FormClose(QObject *Sender, TCloseAction *Action);
    // Runs the report (its parameters first).
    Q_INVOKABLE virtual void sbtImprimirClick(QObject *Sender);
    Q_INVOKABLE virtual void sbtSairClick(QObject *Sender);

    TPanel *panMenu = nullptr;
    TLabel *lblCodRel = nullptr;
    TSpeedButton *sbtImprimir = nullptr;
    TSpeedButton *sbtSair = nullptr;
    TReportDesignerDialog *rpddPadrao;

protected:
    void layoutLoaded() override;
};
