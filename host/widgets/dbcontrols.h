#pragma once

#include "colors.h"
#include "control.h"
#include "hostwidgets_global.h"

#include <dataset.h>

#include <QLabel>
#include <QPointer>
#include <QTextEdit>
#include <QWidget>

#include <optional>

class QToolButton;
class TDataSet;
class TDataSource;
class TField;

// Follows one field of a data source's current row for a control.
class HOSTWIDGETS_EXPORT TFieldDataLink : public QObject
{
    Q_OBJECT
public:
    explicit TFieldDataLink(QObject *parent = nullptr);

    TDataSource *DataSource() const { return m_source; }
    void setDataSource(TDataSource *source);
    QString FieldName() const { return m_fieldName; }
    void setFieldName(const QString &name);
    TDataSet *dataSet() const;
    TField *field() const; // nullptr when closed or no such field
    bool editing() const; // the data set is in edit or insert state
    // Puts the data set into edit state when the source allows it (AutoEdit).
    // False when it cannot or a handler refused; other errors go to
    // reportHostError.
    bool edit();

Q_SIGNALS:
    void dataChanged(); // the value to show may have changed
    void stateChanged();

private:
    void attach();

    QPointer<TDataSource> m_source;
    QPointer<TDataSet> m_dataSet;
    QString m_fieldName;
    QList<QMetaObject::Connection> m_connections;
};

// Shows a field's display text.
class HOSTWIDGETS_EXPORT TDBText : public QLabel
{
    Q_OBJECT
    Q_PROPERTY(bool Enabled READ isEnabled WRITE setEnabled)
    Q_PROPERTY(bool Visible READ Visible WRITE setVisible)
    Q_PROPERTY(QVariant DataSource READ dataSourceObject WRITE setDataSourceObject)
    Q_PROPERTY(QString DataField READ DataField WRITE setDataField)
public:
    bool Visible() const { return !isHidden(); } // the control's own flag
    explicit TDBText(QWidget *parent = nullptr);

    // A TDataSource, or the name of one in the window.
    QVariant dataSourceObject() const { return m_sourceRef.variant(); }
    void setDataSourceObject(const QVariant &source);
    void setDataSource(TDataSource *source);
    QString DataField() const { return m_link.FieldName(); }
    void setDataField(const QString &name) { m_link.setFieldName(name); }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refresh();
    TFieldDataLink m_link;
    TComponentRef<TDataSource> m_sourceRef;
};

// Rich text bound to a blob field, stored as HTML in UTF-8. Typing (and any
// change through a format bar) puts the data set into edit state when the
// data source edits automatically; while editing, the field always holds
// the box's content, so a post takes it as it is.
class HOSTWIDGETS_EXPORT TDBRichEdit : public QTextEdit, public TFocusEvents
{
    Q_OBJECT
    Q_PROPERTY(bool Enabled READ isEnabled WRITE setEnabled)
    Q_PROPERTY(bool Visible READ Visible WRITE setVisible)
    Q_PROPERTY(QVariant DataSource READ dataSourceObject WRITE setDataSourceObject)
    Q_PROPERTY(QString DataField READ DataField WRITE setDataField)
    Q_PROPERTY(bool ReadOnly READ ReadOnly WRITE setReadOnly)
    Q_PROPERTY(QVariant Color READ ColorVariant WRITE setColorVariant)
    Q_PROPERTY(int Align READ Align WRITE setAlignValue)
public:
    bool Visible() const { return !isHidden(); } // the control's own flag
    explicit TDBRichEdit(QWidget *parent = nullptr);

    // A QColor, or a colour name: "clInfoBk", "clBtnFace", "#ffffe1".
    QVariant ColorVariant() const { return Color(); }
    void setColorVariant(const QVariant &v)
    {
        if (const QColor c = colorFromVariant(v); c.isValid())
            setColor(c);
    }

    // A TDataSource, or the name of one in the window.
    QVariant dataSourceObject() const { return m_sourceRef.variant(); }
    void setDataSourceObject(const QVariant &source);
    void setDataSource(TDataSource *source);
    TDataSource *DataSource() const { return m_link.DataSource(); }
    QString DataField() const { return m_link.FieldName(); }
    void setDataField(const QString &name) { m_link.setFieldName(name); }
    TField *Field() const { return m_link.field(); }
    bool ReadOnly() const { return m_readOnly; }
    void setReadOnly(bool readOnly);
    QColor Color() const { return widgetColor(this); }
    void setColor(const QColor &color) { setWidgetColor(this, color); }
    int Align() const { return alignOf(this); }
    void setAlignValue(int align) { setAlign(this, TAlign(align)); }

    // Empties what is shown; the field is left alone.
    void Clear();
    // Before a change by the program (a format bar): true when the box may
    // change, the data set then being in edit state.
    bool beginChange();

    static QByteArray toBlob(const QTextDocument *document);
    static void fromBlob(QTextDocument *document, const QByteArray &blob);

    void focusEntered() override { Q_EMIT OnEnter(this); }
    void focusExited() override { Q_EMIT OnExit(this); }

Q_SIGNALS:
    void OnChange(QObject *Sender);
    void OnEnter(QObject *Sender);
    void OnExit(QObject *Sender);
    void OnKeyPress(QObject *Sender, QChar *Key);
    void OnKeyDown(QObject *Sender, int *Key, Qt::KeyboardModifiers Shift);
    void editableChanged();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void insertFromMimeData(const QMimeData *source) override;
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void showEvent(QShowEvent *event) override;

private:
    void load();
    void contentChanged();
    void updateReadOnly();

    TFieldDataLink m_link;
    TComponentRef<TDataSource> m_sourceRef;
    bool m_readOnly = false;
    int m_loading = 0;
    // The blob the box shows now (loaded or written); none after Clear().
    std::optional<QByteArray> m_shown;
};

enum TNavigateBtn : int {
    nbFirst = 0,
    nbPrior,
    nbNext,
    nbLast,
    nbInsert,
    nbDelete,
    nbEdit,
    nbPost,
    nbCancel,
    nbRefresh,
};

// Moves the data source's cursor; OnNavClick(Sender, Button) runs after the
// move. A move whose events fail goes to reportHostError and runs no OnNavClick.
class HOSTWIDGETS_EXPORT TDBNavigator : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(bool Enabled READ isEnabled WRITE setEnabled)
    Q_PROPERTY(bool Visible READ Visible WRITE setVisible)
    Q_PROPERTY(QVariant DataSource READ dataSourceObject WRITE setDataSourceObject)
    Q_PROPERTY(QString VisibleButtons READ VisibleButtonsText WRITE setVisibleButtonsText)
public:
    bool Visible() const { return !isHidden(); } // the control's own flag
    explicit TDBNavigator(QWidget *parent = nullptr);

    // A TDataSource, or the name of one in the window.
    QVariant dataSourceObject() const { return m_sourceRef.variant(); }
    void setDataSourceObject(const QVariant &source);
    void setDataSource(TDataSource *source);
    QString VisibleButtonsText() const;
    void setVisibleButtonsText(const QString &text); // "nbFirst,nbPrior,..."
    QToolButton *button(TNavigateBtn which) const;

    // Acts as a click on that button.
    void BtnClick(TNavigateBtn which);

Q_SIGNALS:
    void OnNavClick(QObject *Sender, int Button);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void updateButtons();

    TFieldDataLink m_link;
    TComponentRef<TDataSource> m_sourceRef;
    QList<QToolButton *> m_buttons;
};
