/*
 * Works out what a grid column shows, falling back from the column's own setting to its field or
 * to the grid. The field is looked up by name on each call, so no pointer can go stale when the
 * data set changes. Setters that touch the layout make the grid rebuild its columns; the others
 * just repaint.
 */
#include "dbgrid.h"

#include <dataset.h>

#include <QHeaderView>

TColumn::TColumn(TDBGrid *grid, const QString &fieldName)
    : QObject(grid)
    , m_fieldName(fieldName)
{ }

TDBGrid *TColumn::Grid() const
{
    // The constructor makes the grid the QObject parent, so the cast holds as long as the column
    // is not reparented.
    return static_cast<TDBGrid *>(parent());
}

void TColumn::setFieldName(const QString &name)
{
    m_fieldName = name;
    changed();
}

TField *TColumn::Field() const
{
    TDataSet *ds = Grid()->dataSet();
    return ds ? ds->FindField(m_fieldName) : nullptr;
}

QString TColumn::Title() const
{
    // Only a null title falls back; one set to a blank but non-null string stays blank.
    if (!m_title.isNull())
        return m_title;
    if (TField *f = Field())
        return f->DisplayLabel();
    return m_fieldName;
}

void TColumn::setTitle(const QString &title)
{
    m_title = title;
    if (Grid()->model())
        Grid()->horizontalHeader()->viewport()->update();
}

int TColumn::Width() const
{
    // Zero counts as a set width; -1 asks for the default.
    return m_width >= 0 ? m_width : Grid()->defaultColumnWidth(Field(), Title());
}

void TColumn::setWidth(int width)
{
    m_width = width;
    changed();
}

TAlignment TColumn::Alignment() const
{
    if (m_alignment != taDefault)
        return m_alignment;
    if (TField *f = Field())
        if (f->Kind() == FieldKind::Float || f->Kind() == FieldKind::Integer)
            return taRightJustify;
    return taLeftJustify;
}

void TColumn::setAlignment(TAlignment alignment)
{
    m_alignment = alignment;
    Grid()->viewport()->update();
}

void TColumn::setVisible(bool visible)
{
    m_visible = visible;
    changed();
}

QColor TColumn::Color() const
{
    return m_color.isValid() ? m_color : Grid()->Color();
}

void TColumn::setColor(const QColor &color)
{
    m_color = color;
    Grid()->viewport()->update();
}

void TColumn::changed()
{
    Grid()->rebuildColumns();
}
