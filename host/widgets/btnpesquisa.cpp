/*
 * Runs the lookups of the forms: a single choice from the button, and a multiple one from
 * PesquisaLista, both over the rows of an open data set and shown through the installed person
 * seam. The button's answer is the data set's current row, the function's is selection text.
 * Errors inside the button's choice stay in its guard, while PesquisaLista lets them reach its
 * caller.
 */
#include "btnpesquisa.h"

#include "errorboundary.h"
#include "personseam.h"
#include "selectiontext.h"

#include <dataset.h>
#include <errors.h>

#include <QApplication>
#include <QIcon>
#include <QMetaMethod>
#include <QPainter>
#include <QPixmap>
#include <QSet>

namespace {
// Never answers null, so callers use the result unchecked.
TPersonSeam *seam()
{
    TPersonSeam *s = personSeam();
    if (!s)
        throw Exception(QStringLiteral("Nenhum serviço de diálogo foi instalado."));
    return s;
}

// Drawn here so the button looks the same whatever icon theme is installed.
QIcon magnifier()
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(40, 40, 40), 2));
    p.setBrush(QColor(200, 225, 255));
    p.drawEllipse(QRectF(2, 2, 8, 8));
    p.setPen(QPen(QColor(40, 40, 40), 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(10, 10), QPointF(14, 14));
    return QIcon(pm);
}

QWidget *dialogParent(QWidget *from)
{
    // The active window comes first, so that the dialog opens over the one in use; the result may
    // still be null.
    if (QWidget *w = QApplication::activeWindow())
        return w;
    return from ? from->window() : nullptr;
}
} // namespace

QVariant TBtnPesquisa::dataSourceVariant() const
{
    return m_source.variant();
}

void TBtnPesquisa::setDataSourceVariant(const QVariant &v)
{
    m_source.set(this, v);
}

TBtnPesquisa::TBtnPesquisa(QWidget *parent)
    : QToolButton(parent)
{
    // Keeps the focus where it was when the person clicks.
    setFocusPolicy(Qt::NoFocus);
    setAutoRaise(true);
    setToolTip(QStringLiteral("Pesquisar"));
    setAccessibleName(QStringLiteral("Pesquisar"));
    setIcon(magnifier());
    connect(this, &QToolButton::clicked, this, &TBtnPesquisa::Click);
}

QWidget *TBtnPesquisa::Associate() const
{
    // The reference is resolved at each read, which is why the field is mutable.
    m_associate.resolve(this);
    return m_associate.object;
}

void TBtnPesquisa::setAssociate(QWidget *w)
{
    m_associate.object = w;
    // Drops a name set earlier, so that only this object counts from here on.
    m_associate.name.clear();
}

TDataSource *TBtnPesquisa::DataSource() const
{
    m_source.resolve(this);
    return m_source.object;
}

void TBtnPesquisa::setDataSource(TDataSource *source)
{
    m_source.object = source;
    m_source.name.clear();
}

void TBtnPesquisa::Click()
{
    // A form that handles the click does its own lookup.
    if (isSignalConnected(QMetaMethod::fromSignal(&TBtnPesquisa::OnClick))) {
        Q_EMIT OnClick(this);
        return;
    }
    Q_EMIT OnBeforePesq(this);
    // Set only as the last step, so that cancelling, an empty list or an error all skip
    // OnAfterPesq.
    bool chosen = false;
    callGuarded([&] {
        // Read after OnBeforePesq, whose handler may have set the source or opened its list.
        TDataSource *source = DataSource();
        TDataSet *rows = source ? source->DataSet() : nullptr;
        // A before handler that failed to open the list has been reported
        // already; there is nothing to show.
        if (!rows || !rows->Active())
            return;
        TPersonSeam *person = seam();
        if (rows->IsEmpty()) {
            person->messageBox(dialogParent(this), m_emptyError, QStringLiteral("Erro"),
                               MB::OK | MB::ICONERROR);
            return;
        }
        // Goes in as the current row and comes back as the chosen one, counted from 0.
        int row = rows->currentRow();
        if (!person->chooseRow(dialogParent(this), m_title, rows, &row))
            return;
        if (row < 0 || row >= rows->RecordCount())
            return;
        // Record numbers start at 1: row 0 is record 1.
        rows->setRecNo(row + 1);
        chosen = true;
    });
    if (chosen)
        Q_EMIT OnAfterPesq(this);
}

bool PesquisaLista(TDataSource *source, const QString &keyField, const QString &title,
                   bool keepAbsent, QString &selected)
{
    // What the lookup wrote before: no limits, the person chose every key.
    const QStringList before = SelectionText::keys(selected, { 0, 0 });
    TDataSet *rows = source ? source->DataSet() : nullptr;
    if (!rows || !rows->Active())
        throw EDatabaseError(QStringLiteral("A lista de \"%1\" não está aberta.").arg(title));
    // Looked up before any dialog, so an unknown field raises at once.
    TField *key = rows->FieldByName(keyField);

    TPersonSeam *person = seam();
    QWidget *parent = QApplication::activeWindow();
    if (rows->IsEmpty()) {
        person->messageBox(parent, QStringLiteral("Não há registros para selecionar."), title,
                           MB::OK | MB::ICONINFORMATION);
        return false;
    }
    // A copy, since the dialog changes it and the earlier keys are needed below. Cancelling leaves
    // selected untouched.
    QStringList keys = before;
    if (!person->chooseRows(parent, title, rows, keyField, &keys))
        return false;
    if (keepAbsent) {
        QSet<QString> listed;
        for (int r = 0; r < rows->rowCount(); ++r) {
            // While the scope lives, key reads row r.
            TDataSet::ReadRowScope scope(rows, r);
            listed.insert(key->AsString());
        }
        // With 5 and 9 before, a list holding 5 and 7, and only 7 chosen, the result is 7 and 9: 5
        // was listed and unticked, 9 could not be shown.
        for (const QString &k : before)
            if (!listed.contains(k) && !keys.contains(k))
                keys << k;
    }
    selected = SelectionText::compose(keys);
    return true;
}
