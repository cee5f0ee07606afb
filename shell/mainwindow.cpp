/*
 * Builds the shell's frame: an MDI area in the centre, menus made from a table of screens, and a
 * status bar for the session. A menu entry and a typed code take the same path through
 * openScreen(), which loads the screen's package under a guard. Closing, by the menu or by the
 * window itself, ends in closeEvent(), where open screens can refuse and are otherwise freed.
 */
#include "mainwindow.h"

#include <application.h>
#include <moduleruntime.h>
#include <personseam.h>

#include <QAction>
#include <QCloseEvent>
#include <QInputDialog>
#include <QLabel>
#include <QMdiArea>
#include <QMenuBar>
#include <QStatusBar>

namespace {

// One row for each menu entry. The code is read as Latin-1 and is what LoadBPL receives; the
// caption is read as UTF-8, since it may have accents.
struct ScreenEntry
{
    const char *code;
    const char *caption;
};

// The screens this installation offers in its menu.
constexpr ScreenEntry screens[] = {
    { "MQA08000", "Análise Critica de Projeto" },
};

} // namespace

// The widgets and actions made here belong to the window or its menus through Qt parenting, so no
// destructor has to delete them.
MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("frmPrincipal"));
    setWindowTitle(tr("Gestão de Projetos"));

    m_mdiArea = new QMdiArea(this);
    m_mdiArea->setObjectName(QStringLiteral("mdiTelas"));
    m_mdiArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_mdiArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCentralWidget(m_mdiArea);

    QMenu *menuTelas = menuBar()->addMenu(tr("&Telas"));
    menuTelas->setObjectName(QStringLiteral("mnuTelas"));
    for (const ScreenEntry &entry : screens) {
        // The QString is captured by value in the lambda below, which runs long after this loop
        // has ended.
        const QString code = QString::fromLatin1(entry.code);
        QAction *action = menuTelas->addAction(
            QStringLiteral("%1 - %2").arg(code, QString::fromUtf8(entry.caption)));
        // The code makes each name unique and predictable: MQA08000 gives mnuTelaMQA08000.
        action->setObjectName(QStringLiteral("mnuTela") + code);
        connect(action, &QAction::triggered, this, [this, code] { openScreen(code); });
    }
    menuTelas->addSeparator();
    QAction *openByCode = menuTelas->addAction(tr("&Abrir tela pelo código..."));
    openByCode->setObjectName(QStringLiteral("mnuAbrirTela"));
    openByCode->setShortcut(QKeySequence(tr("Ctrl+T")));
    connect(openByCode, &QAction::triggered, this, &MainWindow::askScreenCode);
    menuTelas->addSeparator();
    QAction *quit = menuTelas->addAction(tr("Sai&r"));
    quit->setObjectName(QStringLiteral("mnuSair"));
    quit->setShortcut(QKeySequence(tr("Ctrl+Q")));
    // Leaving by the menu uses close() and not a direct quit, so the screens are still asked in
    // closeEvent().
    connect(quit, &QAction::triggered, this, &QWidget::close);

    QMenu *menuJanelas = menuBar()->addMenu(tr("&Janelas"));
    menuJanelas->setObjectName(QStringLiteral("mnuJanelas"));
    QAction *cascade = menuJanelas->addAction(tr("&Cascata"));
    cascade->setObjectName(QStringLiteral("mnuCascata"));
    connect(cascade, &QAction::triggered, m_mdiArea, &QMdiArea::cascadeSubWindows);
    QAction *tile = menuJanelas->addAction(tr("&Lado a lado"));
    tile->setObjectName(QStringLiteral("mnuLadoALado"));
    connect(tile, &QAction::triggered, m_mdiArea, &QMdiArea::tileSubWindows);
    QAction *next = menuJanelas->addAction(tr("&Próxima"));
    next->setObjectName(QStringLiteral("mnuProxima"));
    next->setShortcut(QKeySequence(tr("Ctrl+F6")));
    connect(next, &QAction::triggered, m_mdiArea, &QMdiArea::activateNextSubWindow);

    // The three labels stay empty until setSession() fills them.
    m_operator = new QLabel(this);
    m_operator->setObjectName(QStringLiteral("lblOperador"));
    m_branch = new QLabel(this);
    m_branch->setObjectName(QStringLiteral("lblFilial"));
    m_server = new QLabel(this);
    m_server->setObjectName(QStringLiteral("lblServidor"));
    statusBar()->addWidget(m_operator);
    statusBar()->addWidget(m_branch);
    // A permanent widget sits at the right end and is not covered by temporary status messages,
    // unlike the two added before it.
    statusBar()->addPermanentWidget(m_server);
}

// Replaces the whole text of each label, so it can be called again for another session.
void MainWindow::setSession(const QString &operatorCode, const QString &branch,
                            const QString &server)
{
    m_operator->setText(tr("Operador: %1").arg(operatorCode));
    m_branch->setText(tr("Filial: %1").arg(branch));
    m_server->setText(tr("Servidor: %1").arg(server));
}

bool MainWindow::openScreen(const QString &code)
{
    // callGuarded() turns an exception from LoadBPL into a false result, so neither the menu
    // handlers nor the start-up timer need a try block.
    return callGuarded([&] { LoadBPL(code); });
}

void MainWindow::askScreenCode()
{
    // The dialog lives on the stack, so its text and result can still be read after it has closed,
    // and it is freed on return.
    QInputDialog dialog(this);
    dialog.setObjectName(QStringLiteral("dlgAbrirTela"));
    dialog.setWindowTitle(tr("Abrir tela"));
    dialog.setLabelText(tr("Código da &tela:"));
    // No Qt translation is loaded: its own "Cancel" would show in English.
    dialog.setOkButtonText(tr("OK"));
    dialog.setCancelButtonText(tr("Cancelar"));
    // Shown through the person seam, like the relogin dialog, and not with exec(). The outcome is
    // therefore read from result() afterwards.
    personSeam()->showModal(&dialog);
    const QString code = dialog.textValue();
    // Cancelling, or confirming a blank code, opens nothing and shows no error.
    if (dialog.result() == QDialog::Accepted && !code.trimmed().isEmpty())
        openScreen(code);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // A screen may still hold the person's work: it says whether to go on.
    if (!Application()->CloseQueryForms()) {
        // A refusal is handled before anything is freed, so the window and every screen stay as
        // they were.
        event->ignore();
        return;
    }
    // The screens' forms live in the packages' code: they go before the
    // packages are finalized.
    Application()->FreeForms();
    event->accept();
}
