#pragma once

#include <pkg_mqa08000_global.h>

#include <padraogrid.h>

// The viewer unit: screen MQA08000, the critical analysis of the projects
// of one branch.
namespace Cli_mqa08000 {

class PKG_MQA08000_EXPORT TfrmVisualizaProjeto : public TfrmPadraoGrid
{
    Q_OBJECT
public:
    explicit TfrmVisualizaProjeto(QWidget *parent = nullptr);

    void FormCreate(QObject *Sender) override;
    void FormClose(QObject *Sender, TCloseAction *Action) override;
};

extern PKG_MQA08000_EXPORT TfrmVisualizaProjeto *frmVisualizaProjeto;
extern PKG_MQA08000_EXPORT bool boIdCriado;
extern PKG_MQA08000_EXPORT bool boPrimVez;
extern PKG_MQA08000_EXPORT bool boNewProj;
extern PKG_MQA08000_EXPORT qint32 iHeightSoli;

// Creates the viewer once and shows it (brings an open one to the front).
PKG_MQA08000_EXPORT void CriaVisualizaProjeto();

// The unit's parts for the package's unit table.
void Initialization();
void Finalization();

} // namespace Cli_mqa08000
