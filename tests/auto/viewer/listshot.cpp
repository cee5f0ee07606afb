// A manager's working day on the project list, end to end in a real window:
// a real appserver over a fresh SQLite demo database, the real filter dialog
// confirmed with the mouse. The program clicks the "Atraso" title twice (the
// worst project first), opens the search with Ctrl+F and types a project's
// code, then a text no project holds, copies the current row with
// Ctrl+Shift+C and checks the clipboard, marks three rows with Shift and
// the arrows and copies them with Ctrl+C, shows the "Cronograma" column
// through the column menu by the keyboard (Shift+F10) and opens the help's
// shortcut list with F1. It saves <dir>/list-1-sorted.png, list-2-found.png,
// list-3-notfound.png, list-3b-marked.png, list-4-timeline.png and list-5-shortcuts.png, prints
// what it found, and fails when any step did not do what it should.
//
//   xvfb-run -a -s "-screen 0 1280x800x24" build/bin/listshot <dir>
//   QT_SCALE_FACTOR=1.5 xvfb-run -a -s "-screen 0 1920x1200x24" build/bin/listshot <dir>

#include "shotsupport.h"

#include <dbgrid.h>
#include <edits.h>
#include <gridfind.h>

#include <QClipboard>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QScrollBar>

using namespace shotsupport;

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");

    AppServer server;
    QMainWindow main;
    if (!openSystem(server, main))
        return 1;
    Cli_mqa08000::TfrmVisualizaProjeto::setColumnsFile(server.path(QStringLiteral("colunas.ini")));

    callGuarded([&] {
        Cli_mqa08000::CriaVisualizaProjeto();
        QTest::qWait(1500);
        auto *v = Cli_mqa08000::frmVisualizaProjeto;
        confirmFilter(v, true);
        TClientDataSet *list = v->cdsProjeto;
        check(list->Active() && list->RecordCount() > 2, "a lista de projetos");
        TDBGrid *grid = v->dbgPadrao;

        // The worst project first: two clicks on the title.
        QHeaderView *h = grid->horizontalHeader();
        const int delayCol = grid->dataColOf(QStringLiteral("PERDTCONC"));
        const int logical = h->logicalIndex(delayCol);
        const QPoint title(h->sectionViewportPosition(logical) + h->sectionSize(logical) / 2,
                           h->height() / 2);
        click(h->viewport(), title);
        QTest::qWait(400); // no double click
        click(h->viewport(), title);
        double worst = -1e300;
        for (int r = 0; r < list->rowCount(); ++r)
            worst = qMax(worst, list->cellValue(r, v->cdsProjetoPERDTCONC->Index()).toFloat());
        check(list->cellValue(0, v->cdsProjetoPERDTCONC->Index()).toFloat() == worst,
              "o maior atraso na primeira linha");
        check(grid->sortText(delayCol) == QStringLiteral("ordem decrescente"),
              "a seta de ordem decrescente no título");
        shot(dir, "list-1-sorted.png");

        // Find the project of the third row by its code.
        const QString code = list->cellValue(2, v->cdsProjetoCDPROJETO->Index()).toString();
        list->First();
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_F, Qt::ControlModifier);
        check(v->dbgPadraoFind->isVisible()
                  && QApplication::focusWidget() == v->dbgPadraoFind->editor(),
              "Ctrl+F abre a busca");
        QTest::keyClicks(v->dbgPadraoFind->editor(), code.toLower());
        check(v->cdsProjetoCDPROJETO->AsString() == code
                  && grid->currentIndex().row() == list->currentRow(),
              "a busca chega ao projeto");
        shot(dir, "list-2-found.png");
        QTest::keyClicks(v->dbgPadraoFind->editor(), QStringLiteral("zzz"));
        check(v->dbgPadraoFind->status() == QStringLiteral("Nenhum projeto encontrado")
                  && v->cdsProjetoCDPROJETO->AsString() == code,
              "Nenhum projeto encontrado, o cursor fica");
        shot(dir, "list-3-notfound.png");
        QTest::keyClick(v->dbgPadraoFind->editor(), Qt::Key_Escape);
        check(!v->dbgPadraoFind->isVisible() && QApplication::focusWidget() == grid
                  && v->cdsProjetoCDPROJETO->AsString() == code,
              "Esc fecha a busca, o cursor fica");

        // Copy the row, titles above it.
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
        const QStringList lines = QGuiApplication::clipboard()->text().split(u'\n');
        std::printf("copiado (%d linhas) do projeto %s: %s\n", int(lines.size()), qPrintable(code),
                    qPrintable(QGuiApplication::clipboard()->text()));
        check(lines.size() == 3 && lines.at(0).split(u'\t').contains(QStringLiteral("Código"))
                  && lines.at(1).split(u'\t').contains(code)
                  && lines.at(1).split(u'\t').size() == lines.at(0).split(u'\t').size(),
              "a linha copiada com os títulos");

        // Three rows marked from the keyboard, copied under the titles.
        const bool down = v->cdsProjeto->RecNo() + 2 <= v->cdsProjeto->RecordCount();
        const Qt::Key away = down ? Qt::Key_Down : Qt::Key_Up;
        QTest::keyClick(grid, away, Qt::ShiftModifier);
        QTest::keyClick(grid, away, Qt::ShiftModifier);
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier);
        const QStringList marked = QGuiApplication::clipboard()->text().split(u'\n');
        std::printf("marcadas %d linhas: %s\n", grid->markedCount(),
                    qPrintable(QGuiApplication::clipboard()->text()));
        check(grid->markedCount() == 3 && marked.size() == 5 && marked.at(0) == lines.at(0)
                  && marked.contains(lines.at(1))
                  && v->lblTotais->text().endsWith(QStringLiteral("3 linhas marcadas")),
              "três linhas marcadas, copiadas com os títulos");
        shot(dir, "list-3b-marked.png");
        QTest::keyClick(grid, down ? Qt::Key_Up : Qt::Key_Down);
        check(grid->markedCount() == 0, "uma seta sem Shift desmarca");

        // The timeline through the column menu, by the keyboard.
        whenThere([] { return qobject_cast<QMenu *>(QApplication::activePopupWidget()); },
                  [](QMenu *menu) {
                      QTest::keyClick(menu, Qt::Key_Up); // the last item: Cronograma
                      QTest::keyClick(menu, Qt::Key_Return);
                  },
                  "o menu de colunas abriu");
        QTest::keyClick(grid, Qt::Key_F10, Qt::ShiftModifier);
        QTest::qWait(1200);
        const int timeline = grid->dataColOf(QStringLiteral("ESFPREVISTO"));
        check(timeline >= 0, "a coluna Cronograma aparece");
        grid->horizontalScrollBar()->setValue(grid->horizontalScrollBar()->maximum());
        QString words;
        grid->paintedText(list->currentRow(), timeline, &words);
        std::printf("cronograma: %s\n", qPrintable(words));
        check(words.startsWith(QStringLiteral("Planejado de ")), "o cronograma em palavras");
        shot(dir, "list-4-timeline.png");

        // The shortcuts, in a real message box that shows them whole.
        whenThere(
            [] { return qobject_cast<QMessageBox *>(QApplication::activeModalWidget()); },
            [dir](QMessageBox *box) {
                check(box->text().contains(QStringLiteral("Ctrl+F")), "os atalhos do teclado");
                const auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
                check(label && label->width() >= label->sizeHint().width()
                          && label->height() >= label->sizeHint().height(),
                      "os atalhos inteiros, sem cortes");
                shot(dir, "list-5-shortcuts.png");
                QTest::keyClick(box, Qt::Key_Return);
            },
            "os atalhos do teclado");
        QTest::keyClick(grid, Qt::Key_F1);
        QTest::qWait(300);
        v->Close();
        QTest::qWait(300);
    });
    Application()->FreeForms();
    ModuleRuntime::FinalizeAll();
    return failures == 0 ? 0 : 1;
}
