/*
 * Runs a report screen: the constructor makes the designer dialog and gives it its data source,
 * layoutLoaded then finds the controls and supplies the report code, and the print button executes
 * the dialog.
 */
#include "dadosgerrel.h"

#include "netreportsource.h"
#include "reportdesigner.h"

#include <buttons.h>
#include <containers.h>
#include <edits.h>

TfrmDadosGerRel::TfrmDadosGerRel(QWidget *parent)
    : TForm(parent)
    , rpddPadrao(new TReportDesignerDialog(this))
{
    rpddPadrao->setObjectName(QStringLiteral("rpddPadrao"));
    // A report screen prints what the application server's report service
    // answers for the layout's query.
    rpddPadrao->setDataSource(std::make_unique<TNetReportSource>());
}

void TfrmDadosGerRel::layoutLoaded()
{
    TForm::layoutLoaded();
    panMenu = component<TPanel>(QStringLiteral("panMenu"));
    lblCodRel = component<TLabel>(QStringLiteral("lblCodRel"));
    nameWithText(lblCodRel);
    sbtImprimir = component<TSpeedButton>(QStringLiteral("sbtImprimir"));
    sbtSair = component<TSpeedButton>(QStringLiteral("sbtSair"));
    // A code the dialog already has wins; only an empty one is filled from the label, without its
    // surrounding blanks.
    if (rpddPadrao->ReportCode().isEmpty())
        rpddPadrao->setReportCode(lblCodRel->text().trimmed());
}

void TfrmDadosGerRel::FormClose(QObject *, TCloseAction *Action)
{
    *Action = caFree;
}

void TfrmDadosGerRel::sbtImprimirClick(QObject *)
{
    rpddPadrao->Execute(this);
}

void TfrmDadosGerRel::sbtSairClick(QObject *)
{
    Close();
}
