/*
 * Lists the layouts of a report with one button per action, and shows a cancellable progress
 * dialog for long work. A click or an activated row goes to run, which takes the selected layout
 * and hands it with the action to the designer's Run inside callGuarded. The button table and
 * m_buttons share the order of the Action enum, which button() relies on. The progress callbacks
 * move the bar, let events through and return false after a cancel.
 */
#include "reportdesignerwindow.h"

#include "application.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace {

struct ButtonDef
{
    TReportDesignerDialog::Action action;
    const char *name;
    const char *text;
    const char *tip;
};

// Keep the entries in the order of the Action enum, because button() uses the enum's value as an
// index: Pdf is 2 and finds the third entry.
const ButtonDef buttonDefs[] = {
    { TReportDesignerDialog::Action::Preview, "btnVisualizar", "&Visualizar",
      "Mostra as páginas do relatório na tela" },
    { TReportDesignerDialog::Action::Print, "btnImprimir", "&Imprimir...", "Imprime o relatório" },
    { TReportDesignerDialog::Action::Pdf, "btnPdf", "&PDF...", "Grava o relatório em PDF" },
    { TReportDesignerDialog::Action::Xlsx, "btnXlsx", "Planilha &XLSX...",
      "Grava as linhas do relatório numa planilha" },
    { TReportDesignerDialog::Action::Csv, "btnCsv", "&CSV...",
      "Grava as linhas do relatório em CSV (separado por ponto e vírgula)" },
};

} // namespace

TReportDesignerWindow::TReportDesignerWindow(TReportDesignerDialog *designer,
                                             QList<TReportLayout> layouts, QWidget *parent)
    : QDialog(parent)
    , m_designer(designer)
    , m_layouts(std::move(layouts))
    , m_list(new QListWidget(this))
{
    setObjectName(QStringLiteral("frmReportDesigner"));
    setWindowTitle(QStringLiteral("Relatório %1").arg(designer->ReportCode()));
    auto *layout = new QVBoxLayout(this);
    auto *label = new QLabel(QStringLiteral("&Layouts do relatório:"), this);
    label->setBuddy(m_list);
    layout->addWidget(label);
    m_list->setObjectName(QStringLiteral("lstLayouts"));
    m_list->setAccessibleName(QStringLiteral("Layouts do relatório"));
    for (const TReportLayout &l : std::as_const(m_layouts))
        m_list->addItem(l.name);
    if (!m_layouts.isEmpty())
        m_list->setCurrentRow(0);
    m_list->setMinimumWidth(m_list->sizeHintForColumn(0) + 40);
    layout->addWidget(m_list);
    auto *buttons = new QHBoxLayout;
    for (const ButtonDef &def : buttonDefs) {
        auto *b = new QPushButton(QString::fromUtf8(def.text), this);
        b->setObjectName(QString::fromLatin1(def.name));
        b->setToolTip(QString::fromUtf8(def.tip));
        // A push button in a dialog becomes the default when it gets the focus unless this is off;
        // Preview is made the default below.
        b->setAutoDefault(false);
        const auto action = def.action;
        connect(b, &QPushButton::clicked, this, [this, action] { run(action); });
        buttons->addWidget(b);
        m_buttons << b;
    }
    m_buttons.first()->setDefault(true);
    auto *close = new QPushButton(QStringLiteral("&Fechar"), this);
    close->setObjectName(QStringLiteral("btnFechar"));
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addStretch();
    buttons->addWidget(close);
    layout->addLayout(buttons);
    connect(m_list, &QListWidget::itemActivated, this,
            [this] { run(TReportDesignerDialog::Action::Preview); });
}

QPushButton *TReportDesignerWindow::button(TReportDesignerDialog::Action action) const
{
    return m_buttons.value(int(action));
}

const TReportLayout *TReportDesignerWindow::currentLayout() const
{
    const int row = m_list->currentRow();
    // Without a selection the row is -1 and the result nullptr. The pointer reaches into
    // m_layouts, which is not changed after the constructor.
    return row >= 0 && row < m_layouts.size() ? &m_layouts.at(row) : nullptr;
}

void TReportDesignerWindow::run(TReportDesignerDialog::Action action)
{
    const TReportLayout *layout = currentLayout();
    if (!layout)
        return;
    // Run may wait in dialogs for a long time; a copy on the stack does not depend on this
    // window's list meanwhile.
    const TReportLayout chosen = *layout;
    callGuarded([&] { m_designer->Run(chosen, action, this); });
}

TReportProgressWindow::TReportProgressWindow(QWidget *parent, const QString &text)
    : m_dialog(new QProgressDialog(text, QStringLiteral("Cancelar"), 0, 0, parent))
{
    m_dialog->setObjectName(QStringLiteral("dlgReportProgress"));
    m_dialog->setWindowTitle(QStringLiteral("Relatório"));
    m_dialog->setWindowModality(Qt::WindowModal);
    m_dialog->setMinimumDuration(400);
    // With auto close and auto reset on, reaching the maximum would hide the dialog although the
    // work may not have ended.
    m_dialog->setAutoClose(false);
    m_dialog->setAutoReset(false);
    m_dialog->setValue(0);
}

TReportProgressWindow::~TReportProgressWindow()
{
    delete m_dialog;
}

void TReportProgressWindow::setText(const QString &text)
{
    m_dialog->setLabelText(text);
}

TReportProgressFactory TReportProgressWindow::factory(QWidget *parent, const QString &text)
{
    // The factory may be called after the parent is gone; the QPointer is then null and the dialog
    // gets no parent.
    QPointer<QWidget> owner(parent);
    return [owner, text]() -> TReportProgress {
        auto window = std::make_shared<TReportProgressWindow>(owner.data(), text);
        // The step holds a bare pointer to the window, so the lambda also holds the shared one.
        // Dropping the last copy deletes the dialog.
        return [window, step = window->callback()](qsizetype done, qsizetype total) {
            return step(done, total);
        };
    };
}

TReportProgress TReportProgressWindow::callback()
{
    return [this](qsizetype done, qsizetype total) {
        if (m_dialog->maximum() != int(total))
            m_dialog->setRange(0, int(std::min<qsizetype>(total, INT_MAX)));
        m_dialog->setValue(int(std::min<qsizetype>(done, INT_MAX)));
        // Lets the click on Cancel arrive while the work keeps this thread busy; the next line
        // then reports it.
        QCoreApplication::processEvents();
        return !m_dialog->wasCanceled();
    };
}
