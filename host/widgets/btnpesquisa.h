#pragma once

#include "control.h"
#include "hostwidgets_global.h"

#include <QPointer>
#include <QToolButton>

class TDataSet;
class TDataSource;

// Lookup button. A click with OnClick bound runs only that handler (the form
// does its own lookup). Otherwise it runs OnBeforePesq, then shows the rows of its data
// source through the person seam: EmptyError as an error when there are
// none, else a single choice. The chosen row is the source's current row
// when OnAfterPesq runs; cancelling runs nothing more. Associate names the
// control the lookup serves; the forms' handlers write into it.
class HOSTWIDGETS_EXPORT TBtnPesquisa : public QToolButton
{
    Q_OBJECT
    Q_PROPERTY(bool Enabled READ isEnabled WRITE setEnabled)
    Q_PROPERTY(bool Visible READ Visible WRITE setVisible)
    Q_PROPERTY(QVariant Associate READ associateVariant WRITE setAssociateVariant)
    Q_PROPERTY(QVariant DataSource READ dataSourceVariant WRITE setDataSourceVariant)
    Q_PROPERTY(QString Title READ Title WRITE setTitle)
    Q_PROPERTY(QString EmptyError READ EmptyError WRITE setEmptyError)
    Q_PROPERTY(QString Hint READ toolTip WRITE setToolTip)
public:
    bool Visible() const { return !isHidden(); } // the control's own flag
    explicit TBtnPesquisa(QWidget *parent = nullptr);

    QWidget *Associate() const;
    void setAssociate(QWidget *w);
    QVariant associateVariant() const { return m_associate.variant(); }
    void setAssociateVariant(const QVariant &v) { m_associate.set(this, v); }
    TDataSource *DataSource() const;
    void setDataSource(TDataSource *source);
    QVariant dataSourceVariant() const;
    void setDataSourceVariant(const QVariant &v);
    QString Title() const { return m_title; }
    void setTitle(const QString &title) { m_title = title; }
    QString EmptyError() const { return m_emptyError; }
    void setEmptyError(const QString &text) { m_emptyError = text; }

    // The whole lookup, as a person's click runs it. Errors of the list's
    // data set go to reportHostError.
    void Click();

Q_SIGNALS:
    void OnClick(QObject *Sender);
    void OnBeforePesq(QObject *Sender);
    void OnAfterPesq(QObject *Sender);

private:
    mutable TComponentRef<QWidget> m_associate;
    mutable TComponentRef<TDataSource> m_source;
    QString m_title;
    QString m_emptyError;
};

// Multiple choice among the rows of source by keyField. The keys already in
// selected (selection text) come pre-selected; on confirmation selected
// receives the chosen keys as selection text and the result is true.
// keepAbsent true keeps pre-selected keys the list no longer holds.
// Throws EConvertError for a malformed selected, EDatabaseError for a closed
// source or an unknown key field.
HOSTWIDGETS_EXPORT bool PesquisaLista(TDataSource *source, const QString &keyField,
                                      const QString &title, bool keepAbsent, QString &selected);
