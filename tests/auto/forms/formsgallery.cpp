// Shows the gallery forms in a real main window, for a look or a screenshot:
//   formsgallery [--busy | --filter] [--seconds N]
#include "galleryforms.h"

#include <application.h>
#include <busyanimation.h>
#include <edits.h>

#include <QApplication>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTimer>

// Application() learns its title, main window and MDI area before a form is created, because the
// MDI children are shown inside that area.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    // value() yields an empty string past the end of the list and toInt() turns text that is no
    // number into 0. A bare --seconds therefore sets no timer, while "--seconds 5" quits after
    // 5000 ms.
    const int seconds = args.contains(QStringLiteral("--seconds"))
        ? args.value(args.indexOf(QStringLiteral("--seconds")) + 1).toInt()
        : 0;

    QMainWindow main;
    main.setWindowTitle(QStringLiteral("Galeria de formulários"));
    auto *area = new QMdiArea(&main);
    main.setCentralWidget(area);
    main.resize(1200, 800);
    main.move(0, 0);
    main.show();
    Application()->setTitle(QStringLiteral("Galeria"));
    Application()->setMainForm(&main);
    Application()->setMdiArea(area);

    auto *grid = TForm::Create<TfrmGridDerivado>();
    fillGalleryData(grid->cdsLista, 6);
    grid->setWindowState(wsNormal);
    grid->Show();
    grid->subWindow()->setGeometry(0, 0, 700, 420);

    auto *gallery = TForm::Create<TfrmGaleria>();
    fillGalleryData(gallery->cdsDados, 6);
    gallery->setFormStyle(fsMDIChild);
    gallery->Show();
    gallery->subWindow()->setGeometry(380, 120, 800, 560);

    if (args.contains(QStringLiteral("--filter"))) {
        // ShowModal() blocks, so it is started from the event loop, 300 ms in, when the two
        // children are already up.
        QTimer::singleShot(300, [] {
            auto *filter = TForm::Create<TfrmFiltroGaleria>();
            filter->lblCodTela->setText(QStringLiteral("GAL010"));
            filter->setPosition(TForm::poMainFormCenter);
            filter->ShowModal();
        });
    }
    if (args.contains(QStringLiteral("--busy")))
        QTimer::singleShot(300, [] { ActiveShowAvi(nullptr, saConsulta); });
    if (seconds > 0)
        QTimer::singleShot(seconds * 1000, &app, [] {
            DeactiveShowAvi();
            Application()->FreeForms();
            QCoreApplication::quit();
        });
    // A window closed by hand skips the timer's clean-up, so the forms are freed here too, before
    // the local main window and its area go.
    const int rc = app.exec();
    Application()->FreeForms();
    return rc;
}
