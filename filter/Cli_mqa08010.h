#pragma once

#include <filterstate.h>
#include <pkg_mqa08000_global.h>

#include <filtropadrao.h>

// The filter unit: screen MQA08010, the modal dialog that sets the project
// filter. Its state variables are declared in filterstate.h.
namespace Cli_mqa08010 {

class PKG_MQA08000_EXPORT TfrmFiltroVisualizaPrj : public TfrmFiltroPadrao
{
    Q_OBJECT
public:
    explicit TfrmFiltroVisualizaPrj(QWidget *parent = nullptr);

    void FormCreate(QObject *Sender) override;
    void FormClose(QObject *Sender, TCloseAction *Action) override;
};

// Shows the dialog modally (created on first use, then reused); returns
// whether the showing ended in a confirmation.
PKG_MQA08000_EXPORT bool CriaFiltroVisualiza();

void Initialization();
void Finalization();

} // namespace Cli_mqa08010
