#pragma once

#include <pkg_mqa08000_global.h>

#include <dadosgerrel.h>
#include <netreportsource.h>
#include <reportdesigner.h>

class QWidget;

// The report unit: report MQA081, the printed critical analysis.
namespace Cli_mqa08100 {

class PKG_MQA08000_EXPORT TfrmRelAnaliseCritProj : public TfrmDadosGerRel
{
    Q_OBJECT
public:
    explicit TfrmRelAnaliseCritProj(QWidget *parent = nullptr);

    void FormClose(QObject *Sender, TCloseAction *Action) override;
    // Fills the report query's parameters from the viewer's header and the
    // filter dialog's choices as they stand now.
    Q_INVOKABLE void rpddPadraoBeforeGetQueryParams(QObject *Sender, TParams *Params);
};

// The report's rows: the server's report queries, and for the layout of the
// screen's rows the viewer's project list as shown.
class PKG_MQA08000_EXPORT TListReportSource : public TNetReportSource
{
public:
    std::unique_ptr<TReportDocument> screenDocument(const TReportLayout &layout) override;
};

// The preview of the project list as shown, on the report's layout of the
// screen's rows; from there it prints.
PKG_MQA08000_EXPORT void ImprimeLista(QWidget *parent);

extern PKG_MQA08000_EXPORT TfrmRelAnaliseCritProj *frmRelAnaliseCritProj;
extern PKG_MQA08000_EXPORT bool boIdCriado;

// Creates the report form when there is none and shows it modally, always
// in normal window state.
PKG_MQA08000_EXPORT void CriaRelAnaliseCritProj();

void Initialization();
void Finalization();

} // namespace Cli_mqa08100
