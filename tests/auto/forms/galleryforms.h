#pragma once

#include <dadosgerrel.h>
#include <dataset.h>
#include <filtropadrao.h>
#include <form.h>
#include <padraogrid.h>
#include <reportdesigner.h>

#include <QStringList>

// What the gallery's handlers ran, in order; outside the forms, since some
// handlers run while a form is going away.
QStringList &galleryLog();

// A form with every host control, its events bound in the layout.
class TfrmGaleria : public TForm
{
    Q_OBJECT
public:
    explicit TfrmGaleria(QWidget *parent = nullptr);

    Q_INVOKABLE void FormCreate(QObject *Sender);
    Q_INVOKABLE void FormActivate(QObject *Sender);
    Q_INVOKABLE void FormClose(QObject *Sender, TCloseAction *Action);
    Q_INVOKABLE void FormDestroy(QObject *Sender);
    Q_INVOKABLE void edtNomeKeyPress(QObject *Sender, QChar *Key);
    Q_INVOKABLE void edtNomeChange(QObject *Sender);
    Q_INVOKABLE void medCodigoExit(QObject *Sender);
    Q_INVOKABLE void btnErroClick(QObject *Sender);
    Q_INVOKABLE void btnAbortClick(QObject *Sender);
    Q_INVOKABLE void btnFalhaClick(QObject *Sender);
    Q_INVOKABLE void ckbOpcaoClick(QObject *Sender);
    Q_INVOKABLE void rbtClick(QObject *Sender);
    Q_INVOKABLE void sbtAcaoClick(QObject *Sender);
    Q_INVOKABLE void pgcGaleriaChange(QObject *Sender);
    Q_INVOKABLE void dbnDadosClick(QObject *Sender, int Button);
    Q_INVOKABLE void dbgDadosKeyDown(QObject *Sender, int *Key, Qt::KeyboardModifiers Shift);
    Q_INVOKABLE void dbgDadosDblClick(QObject *Sender);
    Q_INVOKABLE void mnuAcaoClick(QObject *Sender);

    TCloseAction closeAction = caHide;
    static inline bool failInCreate = false;
    TClientDataSet *cdsDados;
    TDataSource *dtsDados;
};

// Layouts that must not load.
class TfrmFaltaMetodo : public TForm
{
    Q_OBJECT
public:
    explicit TfrmFaltaMetodo(QWidget *parent = nullptr)
        : TForm(parent)
    { }
};

class TfrmAssinaturaErrada : public TForm
{
    Q_OBJECT
public:
    explicit TfrmAssinaturaErrada(QWidget *parent = nullptr)
        : TForm(parent)
    { }
    Q_INVOKABLE void edtTextoKeyPress(QObject *) { }
};

class TfrmEventoInexistente : public TForm
{
    Q_OBJECT
public:
    explicit TfrmEventoInexistente(QWidget *parent = nullptr)
        : TForm(parent)
    { }
    Q_INVOKABLE void lblTextoDblClick(QObject *) { }
};

class TfrmClasseDesconhecida : public TForm
{
    Q_OBJECT
public:
    explicit TfrmClasseDesconhecida(QWidget *parent = nullptr)
        : TForm(parent)
    { }
};

class TfrmEventoFormulario : public TForm
{
    Q_OBJECT
public:
    explicit TfrmEventoFormulario(QWidget *parent = nullptr)
        : TForm(parent)
    { }
};

class TfrmSemLayout : public TForm
{
    Q_OBJECT
public:
    explicit TfrmSemLayout(QWidget *parent = nullptr)
        : TForm(parent)
    { }
};

// A grid screen that overrides base handlers and calls them first.
class TfrmGridDerivado : public TfrmPadraoGrid
{
    Q_OBJECT
public:
    explicit TfrmGridDerivado(QWidget *parent = nullptr);
    void FormCreate(QObject *Sender) override;
    void sbtAlterarClick(QObject *Sender) override;
    void FormDestroy(QObject *Sender) override;

    TClientDataSet *cdsLista;
};

// Its layout lacks a component the base form needs.
class TfrmGridIncompleto : public TfrmPadraoGrid
{
    Q_OBJECT
public:
    explicit TfrmGridIncompleto(QWidget *parent = nullptr)
        : TfrmPadraoGrid(parent)
    { }
};

// Its layout sets a property a code-made component does not have.
class TfrmGridPropriedadeRuim : public TfrmPadraoGrid
{
    Q_OBJECT
public:
    explicit TfrmGridPropriedadeRuim(QWidget *parent = nullptr)
        : TfrmPadraoGrid(parent)
    { }
};

// No layout of its own: it uses the base form's.
class TfrmGridSemLayout : public TfrmPadraoGrid
{
    Q_OBJECT
public:
    explicit TfrmGridSemLayout(QWidget *parent = nullptr)
        : TfrmPadraoGrid(parent)
    { }
};

class TfrmFiltroGaleria : public TfrmFiltroPadrao
{
    Q_OBJECT
public:
    explicit TfrmFiltroGaleria(QWidget *parent = nullptr)
        : TfrmFiltroPadrao(parent)
    { }
};

class TfrmRelGaleria : public TfrmDadosGerRel
{
    Q_OBJECT
public:
    explicit TfrmRelGaleria(QWidget *parent = nullptr)
        : TfrmDadosGerRel(parent)
    { }
    Q_INVOKABLE void rpddPadraoBeforeGetQueryParams(QObject *Sender, TParams *Params);

    QString filial = QStringLiteral("0001");
    bool fail = false;
};

// Fills the gallery's table with a few rows.
void fillGalleryData(TClientDataSet *cds, int rows);
