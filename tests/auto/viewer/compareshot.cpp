// The dated analyses end to end in a real window: a real appserver over a
// fresh SQLite demo database (with its year of monthly analyses), the real
// filter dialog confirmed with the mouse. The program records today's
// analysis through Operação → Registrar análise (the real message box),
// opens Comparar com…, picks the oldest analysis with Ctrl+End and
// Enter in the real list dialog, checks the change columns (▲ worse, ▼
// better, "novo") and the line of the projects that left the list, then
// sorts by the cost change with two clicks on its title. It saves
// <dir>/compare-1-recorded.png, compare-2-choose.png, compare-3-compared.png
// and compare-4-sorted.png, prints what it found, and fails when any step did
// not do what it should.
//
//   xvfb-run -a -s "-screen 0 1280x800x24" build/bin/compareshot <dir>
//   QT_SCALE_FACTOR=1.5 xvfb-run -a -s "-screen 0 1920x1200x24" build/bin/compareshot <dir>

#include "shotsupport.h"

#include <comparison.h>
#include <dataset.h>
#include <listdialog.h>
#include <menuitem.h>

#include <QLabel>
#include <QMessageBox>
#include <QScrollBar>
#include <QTableView>
#include <functional>

using namespace shotsupport;

namespace {

// Runs answer on the modal dialog of that type once it is up (a call to the
// server comes first), or fails the check after a minute.
template<typename Dialog>
void whenModal(const char *what, std::function<void(Dialog *)> answer, int tries = 300)
{
    QTimer::singleShot(200, [=] {
        if (auto *d = qobject_cast<Dialog *>(QApplication::activeModalWidget())) {
            QTest::qWait(300);
            answer(d);
        } else if (tries > 0) {
            whenModal<Dialog>(what, answer, tries - 1);
        } else {
            check(false, what);
        }
    });
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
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

        // Today's analysis, recorded by the manager.
        whenModal<QMessageBox>("a mensagem do registro", [dir](QMessageBox *box) {
            std::printf("registro: %s\n", qPrintable(box->text()));
            check(box->text().contains(QStringLiteral("registrada com")),
                  "a análise de hoje registrada");
            const auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
            check(label && label->width() >= label->sizeHint().width(), "a mensagem inteira");
            shot(dir, "compare-1-recorded.png");
            QTest::keyClick(box, Qt::Key_Return);
        });
        v->findChild<TMenuItem *>(QStringLiteral("mnuRegistrarAnalise"))->trigger();
        QTest::qWait(300);

        // The oldest analysis, chosen by the keyboard.
        whenModal<TListDialog>("a lista de análises abriu", [dir](TListDialog *d) {
            const int rows = d->view()->model()->rowCount();
            std::printf("análises para comparar: %d\n", rows);
            check(rows >= 13, "o ano de análises da demonstração e a de hoje");
            QTest::keyClick(d->view(), Qt::Key_End, Qt::ControlModifier);
            shot(dir, "compare-2-choose.png");
            QTest::keyClick(d->view(), Qt::Key_Return);
        });
        v->findChild<TMenuItem *>(QStringLiteral("mnuComparar"))->trigger();
        check(QTest::qWaitFor([v] { return !v->comparedWith().isEmpty(); }, 60'000),
              "a lista comparada");
        std::printf("comparada com a análise %s\n", qPrintable(v->comparedWith()));

        TDBGrid *grid = v->dbgPadrao;
        const int costChange = grid->dataColOf(QStringLiteral("VARCUSTO"));
        if (costChange < 0 || grid->dataColOf(QStringLiteral("VARATRASO")) < 0
            || grid->dataColOf(QStringLiteral("VARCPI")) < 0) {
            check(false, "as colunas da mudança");
            return;
        }
        int worse = 0, better = 0, fresh = 0;
        TField *cost = list->FieldByName(QStringLiteral("VARCUSTO"));
        const int mark = list->FieldByName(QStringLiteral("IDCOMPARA"))->Index();
        for (int r = 0; r < list->rowCount(); ++r) {
            const QString text = AnCritProj::changeText(list->cellValue(r, cost->Index()),
                                                        list->cellValue(r, mark), 2);
            worse += text.startsWith(u'▲');
            better += text.startsWith(u'▼');
            fresh += text == u"novo";
        }
        std::printf("custo: %d pior, %d melhor, %d novos\n", worse, better, fresh);
        check(worse > 0 && better > 0 && fresh > 0, "projetos piores, melhores e novos");
        std::printf("%s\n", qPrintable(v->lblComparacao->text()));
        check(v->lblComparacao->isVisible()
                  && v->lblComparacao->text().contains(QStringLiteral("da lista desde")),
              "a linha dos projetos que saíram");
        list->First();
        grid->horizontalScrollBar()->setValue(grid->horizontalScrollBar()->maximum());
        shot(dir, "compare-3-compared.png");

        // The worst change of cost first: sorted twice by its column, as two
        // clicks on the title do.
        grid->sortByColumn(costChange, false);
        grid->sortByColumn(costChange, false);
        QTest::qWait(300);
        double most = -1e300;
        for (int r = 0; r < list->rowCount(); ++r)
            if (!list->cellValue(r, cost->Index()).isNull())
                most = qMax(most, list->cellValue(r, cost->Index()).toFloat());
        check(list->cellValue(0, cost->Index()).toFloat() == most,
              "a maior piora de custo na primeira linha");
        shot(dir, "compare-4-sorted.png");
        if (failures == 0)
            std::printf("ok: comparada com a análise mais antiga\n");
        v->Close();
        QTest::qWait(300);
    });
    Application()->FreeForms();
    ModuleRuntime::FinalizeAll();
    return failures == 0 ? 0 : 1;
}
