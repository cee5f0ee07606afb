/*
 * Gives the gallery forms their data and handlers, so that tests can see which handlers ran and in
 * what order. Each form builds its own in-memory table in the constructor; fillGalleryData() opens
 * that table and adds the rows. Most handlers only append a line to the shared galleryLog(), with
 * the sender's name where one handler could serve several controls. The rest also change an
 * argument, fail on purpose or call the base handler first, and the log shows how far they got.
 */
#include "galleryforms.h"

#include <application.h>
#include <errors.h>

#include <QMetaEnum>

// The list is made on first use and lives until the program ends, so a form's last handlers can
// still write to it. Callers get the list itself and may clear it.
QStringList &galleryLog()
{
    static QStringList log;
    return log;
}

// CreateDataSet() has to open the table before rows are appended. Names repeat after six: row 7
// has CODIGO "7" and again "Ana Souza". Merging the change log makes the rows count as original
// data, and First() leaves the cursor on row 1.
void fillGalleryData(TClientDataSet *cds, int rows)
{
    static const char *const names[]
        = { "Ana Souza", "Bruno Lima", "Carla Dias", "Diego Alves", "Elisa Rocha", "Fábio Nunes" };
    cds->CreateDataSet();
    for (int i = 0; i < rows; ++i) {
        cds->Append();
        cds->FieldByName(QStringLiteral("CODIGO"))->setAsString(QString::number(i + 1));
        cds->FieldByName(QStringLiteral("NOME"))->setAsString(QString::fromUtf8(names[i % 6]));
        cds->FieldByName(QStringLiteral("TEXTO"))
            ->setAsBytes(QStringLiteral("<p>Nota <b>%1</b></p>").arg(i + 1).toUtf8());
        cds->Post();
    }
    cds->MergeChangeLog();
    cds->First();
}

namespace {
// This only defines the fields; the table holds no rows until fillGalleryData() opens it.
TClientDataSet *makeTable(QObject *owner, const QString &name)
{
    auto *cds = new TClientDataSet(owner);
    cds->setObjectName(name);
    cds->AddField(QStringLiteral("CODIGO"), FieldKind::String, 4);
    cds->AddField(QStringLiteral("NOME"), FieldKind::String, 30);
    cds->AddField(QStringLiteral("TEXTO"), FieldKind::Blob);
    return cds;
}
} // namespace

TfrmGaleria::TfrmGaleria(QWidget *parent)
    : TForm(parent)
    , cdsDados(makeTable(this, QStringLiteral("cdsDados")))
    , dtsDados(new TDataSource(this))
{
    dtsDados->setObjectName(QStringLiteral("dtsDados"));
    dtsDados->setDataSet(cdsDados);
}

// With failInCreate set, MensErro() throws, so the "fim" line is missing from the log. That is how
// a test tells a broken-off FormCreate from a full one.
void TfrmGaleria::FormCreate(QObject *)
{
    galleryLog() << QStringLiteral("FormCreate");
    if (failInCreate)
        MensErro(QStringLiteral("Falha ao criar."), true);
    galleryLog() << QStringLiteral("FormCreate fim");
}

void TfrmGaleria::FormActivate(QObject *)
{
    galleryLog() << QStringLiteral("FormActivate");
}

void TfrmGaleria::FormClose(QObject *, TCloseAction *Action)
{
    galleryLog() << QStringLiteral("FormClose");
    *Action = closeAction;
}

void TfrmGaleria::FormDestroy(QObject *)
{
    galleryLog() << QStringLiteral("FormDestroy");
}

// Key is changed in place: a null character drops the key. Typing "a b" thus leaves "AB" in the
// edit.
void TfrmGaleria::edtNomeKeyPress(QObject *, QChar *Key)
{
    if (*Key == QLatin1Char(' '))
        *Key = QChar(0);
    else
        *Key = Key->toUpper();
}

void TfrmGaleria::edtNomeChange(QObject *Sender)
{
    galleryLog() << QStringLiteral("edtNomeChange ") + Sender->objectName();
}

void TfrmGaleria::medCodigoExit(QObject *Sender)
{
    galleryLog() << QStringLiteral("medCodigoExit ") + Sender->objectName();
}

// The last line must never reach the log, since MensErro() with true throws.
void TfrmGaleria::btnErroClick(QObject *)
{
    galleryLog() << QStringLiteral("btnErroClick");
    MensErro(QStringLiteral("Filial deve ser informada."), true);
    galleryLog() << QStringLiteral("depois de MensErro");
}

void TfrmGaleria::btnAbortClick(QObject *)
{
    galleryLog() << QStringLiteral("btnAbortClick");
    Abort();
}

// This is neither an Abort() nor a MensErro(), so it stands for errors from outside the program's
// own exceptions.
void TfrmGaleria::btnFalhaClick(QObject *)
{
    galleryLog() << QStringLiteral("btnFalhaClick");
    throw std::runtime_error("vector::_M_range_check");
}

void TfrmGaleria::ckbOpcaoClick(QObject *Sender)
{
    galleryLog() << QStringLiteral("ckbOpcaoClick ") + Sender->objectName();
}

void TfrmGaleria::rbtClick(QObject *Sender)
{
    galleryLog() << QStringLiteral("rbtClick ") + Sender->objectName();
}

void TfrmGaleria::sbtAcaoClick(QObject *Sender)
{
    galleryLog() << QStringLiteral("sbtAcaoClick ") + Sender->objectName();
}

void TfrmGaleria::pgcGaleriaChange(QObject *Sender)
{
    galleryLog() << QStringLiteral("pgcGaleriaChange ") + Sender->objectName();
}

void TfrmGaleria::dbnDadosClick(QObject *Sender, int Button)
{
    galleryLog() << QStringLiteral("dbnDadosClick %1 %2").arg(Sender->objectName()).arg(Button);
}

// Zeroing the key keeps Delete from the grid, so no row is removed; the call is logged for other
// keys as well.
void TfrmGaleria::dbgDadosKeyDown(QObject *, int *Key, Qt::KeyboardModifiers)
{
    if (*Key == Qt::Key_Delete)
        *Key = 0;
    galleryLog() << QStringLiteral("dbgDadosKeyDown");
}

void TfrmGaleria::dbgDadosDblClick(QObject *Sender)
{
    galleryLog() << QStringLiteral("dbgDadosDblClick ") + Sender->objectName();
}

void TfrmGaleria::mnuAcaoClick(QObject *Sender)
{
    galleryLog() << QStringLiteral("mnuAcaoClick ") + Sender->objectName();
}

TfrmGridDerivado::TfrmGridDerivado(QWidget *parent)
    : TfrmPadraoGrid(parent)
    , cdsLista(makeTable(this, QStringLiteral("cdsLista")))
{
    dtsPadrao->setDataSet(cdsLista);
}

void TfrmGridDerivado::FormCreate(QObject *Sender)
{
    TfrmPadraoGrid::FormCreate(Sender);
    galleryLog() << QStringLiteral("derivado FormCreate");
}

// The base handler runs first, so the state logged here is its result: "edição" if it put the
// table in edit mode, otherwise "consulta".
void TfrmGridDerivado::sbtAlterarClick(QObject *Sender)
{
    TfrmPadraoGrid::sbtAlterarClick(Sender);
    galleryLog() << QStringLiteral("derivado sbtAlterarClick em %1")
                        .arg(cdsLista->State() == TDataSetState::dsEdit
                                 ? QStringLiteral("edição")
                                 : QStringLiteral("consulta"));
}

void TfrmGridDerivado::FormDestroy(QObject *Sender)
{
    TfrmPadraoGrid::FormDestroy(Sender);
    galleryLog() << QStringLiteral("derivado FormDestroy");
}

// A report without P_CDFILIAL is left alone. With fail set, asking for a parameter that is not
// there raises the error the test expects.
void TfrmRelGaleria::rpddPadraoBeforeGetQueryParams(QObject *, TParams *Params)
{
    if (ExistParam(Params, QStringLiteral("P_CDFILIAL")))
        Params->ParamByName(QStringLiteral("P_CDFILIAL"))->setAsString(filial);
    if (fail)
        Params->ParamByName(QStringLiteral("P_NAOEXISTE"))->setAsString(filial);
}
