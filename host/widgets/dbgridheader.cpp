/*
 * Draws a grid's title row and its narrow row indicator. At each paint the headers ask the grid
 * for the column, its sort key or the current row, then let the widget style do the drawing. The
 * title row also keeps the modifier keys of the latest press for the code that handles the click.
 */
#include "dbgrid.h"
#include "dbgrid_p.h"

#include <QMouseEvent>
#include <QPainter>

TDBGridHeader::TDBGridHeader(TDBGrid *grid)
    : QHeaderView(Qt::Horizontal, grid)
    , m_grid(grid)
{ }

void TDBGridHeader::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    QStyleOptionHeader opt;
    initStyleOption(&opt);
    opt.rect = rect;
    opt.section = logicalIndex;
    const TColumn *col = m_grid->columnAt(visualIndex(logicalIndex));
    opt.text = col ? col->Title() : QString();
    opt.textAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    bool descending = false;
    // Key 0 shows the arrow alone, key 1 also adds " (2)" to the title, and a negative key shows
    // neither.
    const int key = m_grid->sortKeyOf(visualIndex(logicalIndex), &descending);
    if (key >= 0) {
        // Qt's styles draw "sort up" as the arrow of a descending order.
        opt.sortIndicator = descending ? QStyleOptionHeader::SortUp : QStyleOptionHeader::SortDown;
        if (key > 0)
            opt.text += QStringLiteral(" (%1)").arg(key + 1);
    }
    painter->save();
    style()->drawControl(QStyle::CE_Header, &opt, painter, this);
    painter->restore();
}

void TDBGridHeader::mousePressEvent(QMouseEvent *event)
{
    // Kept here because the header's click signals carry no modifiers.
    m_pressModifiers = event->modifiers();
    QHeaderView::mousePressEvent(event);
}

TDBGridIndicator::TDBGridIndicator(TDBGrid *grid)
    : QHeaderView(Qt::Vertical, grid)
    , m_grid(grid)
{
    setFixedWidth(12);
    setSectionsClickable(false);
}

void TDBGridIndicator::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    QStyleOptionHeader opt;
    initStyleOption(&opt);
    opt.rect = rect;
    opt.section = logicalIndex;
    painter->save();
    // This element is the section's background without a label, so no row number appears.
    style()->drawControl(QStyle::CE_HeaderSection, &opt, painter, this);
    if (m_grid->currentIndex().row() == logicalIndex) {
        const QPoint c = rect.center();
        // A triangle pointing right: around centre (6, 10) its corners are (4, 6), (8, 10) and (4,
        // 14).
        const QPolygon arrow { { c.x() - 2, c.y() - 4 },
                               { c.x() + 2, c.y() },
                               { c.x() - 2, c.y() + 4 } };
        painter->setPen(Qt::NoPen);
        painter->setBrush(palette().color(QPalette::WindowText));
        painter->drawPolygon(arrow);
    }
    painter->restore();
}
