// The manager's solution note end to end in a real window: a real appserver
// over a fresh SQLite demo database, the manager logged in, the real filter
// dialog confirmed with the mouse. On the monitoring page of one of the
// manager's projects the program clicks the "Solução" tab, the edit button,
// types a note, makes its first word bold and the note a bullet with the
// format bar; F5 (refresh) is pressed and changes nothing; closing the screen
// asks "Descartar as alterações da nota?" in a real message box, answered
// Não with the mouse, and the edit is still open; then it confirms, closes
// the screen, opens it again, goes
// back to the same entry and checks that the note, its bold word and its
// bullet came back from the server. It saves
// <dir>/notes-1-before.png, notes-2-editing.png, notes-2-question.png,
// notes-3-saved.png and notes-4-reopened.png, prints what it found, and fails when the note did not
// come back.
//
//   xvfb-run -a -s "-screen 0 1280x800x24" build/bin/notesshot <dir>
//   QT_SCALE_FACTOR=1.5 xvfb-run -a -s "-screen 0 1920x1200x24" build/bin/notesshot <dir>

#include <appserver.h>
#include <buttons.h>
#include <dataset.h>
#include <dbcontrols.h>
#include <dbgrid.h>
#include <edits.h>
#include <formatpanel.h>
#include <mdimainwindow.h>
#include <menuitem.h>
#include <pagecontrol.h>

#include <Cli_mqa08000.h>
#include <Cli_mqa08010.h>
#include <application.h>
#include <filtropadrao.h>
#include <login.h>
#include <moduleruntime.h>
#include <netsession.h>

#include "shotsupport.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QTest>
#include <QTextCursor>
#include <QTextList>
#include <QTimer>

#include <cstdio>

namespace {

using namespace shotsupport;

// The cursor on the project, the monitoring page by its menu, the entry.
void openEntry(Cli_mqa08000::TfrmVisualizaProjeto *v, const QString &project, int entry)
{
    v->cdsProjeto->First();
    while (!v->cdsProjeto->Eof() && v->cdsProjetoCDPROJETO->AsString() != project)
        v->cdsProjeto->Next();
    v->mnuAcompanhamento->Click();
    QTest::qWait(300);
    v->cdsAcompanhamento->setRecNo(entry);
    QTabBar *tabs = v->pgcJustificativa->tabBar();
    click(tabs, tabs->tabRect(v->pgcJustificativa->indexOf(v->tshSolucao)).center());
}

// The question asked before a typed note goes: shown whole, answered with
// the mouse on "Não".
void answerNo(const QString &dir)
{
    whenThere([] { return qobject_cast<QMessageBox *>(QApplication::activeModalWidget()); },
              [dir](QMessageBox *box) {
                  check(box->text() == QStringLiteral("Descartar as alterações da nota?"),
                        "o texto da pergunta");
                  const auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
                  check(label && label->width() >= label->sizeHint().width()
                            && label->height() >= label->sizeHint().height(),
                        "a pergunta inteira, sem cortes");
                  shot(dir, "notes-2-question.png");
                  QPushButton *no = nullptr;
                  for (QPushButton *b : box->findChildren<QPushButton *>())
                      if (b->text().remove(u'&') == QStringLiteral("Não"))
                          no = b;
                  check(no && box->defaultButton() == no, "Não, o botão padrão");
                  if (no)
                      click(no);
              },
              "a pergunta apareceu");
}

bool firstWordBold(const QTextDocument *d)
{
    QTextCursor c(const_cast<QTextDocument *>(d));
    c.movePosition(QTextCursor::NextCharacter);
    return c.charFormat().fontWeight() == QFont::Bold;
}

bool aBullet(const QTextDocument *d)
{
    const QTextList *list = QTextCursor(const_cast<QTextDocument *>(d)).currentList();
    return list && list->format().style() == QTextListFormat::ListDisc;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");

    AppServer server;
    QMainWindow main;
    if (!openSystem(server, main))
        return 1;

    const QString text = QStringLiteral("Revisado com o cliente em reunião");
    QString project;
    int entry = 1;
    callGuarded([&] {
        Cli_mqa08000::CriaVisualizaProjeto();
        QTest::qWait(1500);
        auto *v = Cli_mqa08000::frmVisualizaProjeto;
        confirmFilter(v, true);
        check(v->cdsProjeto->Active() && !v->cdsProjeto->IsEmpty(), "a lista de projetos");
        // The first of the manager's projects that has monitoring entries.
        for (v->cdsProjeto->First(); !v->cdsProjeto->Eof() && project.isEmpty();
             v->cdsProjeto->Next())
            if (v->cdsProjeto->FieldByName(QStringLiteral("CDOPERESPRJ"))->AsString() == Operador())
                project = v->cdsProjetoCDPROJETO->AsString();
        openEntry(v, project, entry);
        check(QTest::qWaitFor([v] { return QApplication::focusWidget() == v->dbrSolucao; }, 30'000),
              "o foco na nota");
        check(v->sbtAlterar->isEnabled(), "o botão Alterar para o gerente");
        shot(dir, "notes-1-before.png");

        click(v->sbtAlterar);
        QTest::keyClick(v->dbrSolucao, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(v->dbrSolucao, QStringLiteral("Revisado com o cliente em "));
        v->dbrSolucao->insertPlainText(QStringLiteral("reunião"));
        QTest::keyClick(v->dbrSolucao, Qt::Key_Home, Qt::ControlModifier);
        QTest::keyClick(v->dbrSolucao, Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier);
        click(v->fpnSolucao->button(QStringLiteral("bold")));
        click(v->fpnSolucao->button(QStringLiteral("bullets")));
        check(v->sbtConfirmar->isEnabled() && !v->sbtFiltro->isEnabled(), "editando");
        shot(dir, "notes-2-editing.png");

        // Nothing takes the typed note away unasked.
        QTest::keyClick(v->dbrSolucao, Qt::Key_F5);
        check(v->dbrSolucao->toPlainText() == text && v->sbtConfirmar->isEnabled(),
              "F5 não recarrega a nota digitada");
        answerNo(dir);
        v->subWindow()->close();
        QTest::qWait(300);
        check(Cli_mqa08000::frmVisualizaProjeto == v && v->isVisible()
                  && v->dbrSolucao->toPlainText() == text && v->sbtConfirmar->isEnabled(),
              "Não mantém a tela e a nota em edição");
        v->dbrSolucao->setFocus();

        click(v->sbtConfirmar);
        check(!v->sbtConfirmar->isEnabled(), "gravada");
        shot(dir, "notes-3-saved.png");

        v->Close();
        QTest::qWait(500);
        Cli_mqa08000::CriaVisualizaProjeto();
        QTest::qWait(1500);
        v = Cli_mqa08000::frmVisualizaProjeto;
        confirmFilter(v, false);
        openEntry(v, project, entry);
        const QString shown = v->dbrSolucao->toPlainText();
        std::printf("projeto %s, nota: %s\n", qPrintable(project), qPrintable(shown));
        check(shown == text, "a mesma nota depois de reabrir");
        check(firstWordBold(v->dbrSolucao->document()), "a primeira palavra em negrito");
        check(aBullet(v->dbrSolucao->document()), "a nota como marcador");
        shot(dir, "notes-4-reopened.png");
    });
    Application()->FreeForms();
    ModuleRuntime::FinalizeAll();
    return failures == 0 ? 0 : 1;
}
