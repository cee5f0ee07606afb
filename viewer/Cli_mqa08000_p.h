#pragma once

// What the viewer's files share; not part of the unit's interface.

#include <QColor>
#include <QLoggingCategory>
#include <QRect>
#include <QString>

class QObject;
class TCanvas;
class TColumn;
class TField;

namespace Cli_mqa08000::Detail {

Q_DECLARE_LOGGING_CATEGORY(lcViewer)

// A percentage above 100 shows its excess, so an overrun reads at a glance.
QString overrunText(const TField *field);

// The delay and percentage cells: the display text and "%" against the
// right edge, measured in the running font (the layouts' 7 pixels a
// character fit only their design font), on brush over the whole cell. What
// still does not fit is elided by the canvas, never cut into another number.
void paintPercentCell(TCanvas *canvas, const QRect &rect, const TField *field, const QColor &brush,
                      const QColor &ink);

// Red above the limit, green up to it.
QColor percentInk(double value, double limit = 100);

// The delay and ratio cells of the list and the requests: selection or
// tooltip background; a delay red above 0, a ratio red above 100.
void paintDelayCell(TCanvas *canvas, const QRect &rect, const TField *field, bool selected);
void paintRatioCell(TCanvas *canvas, const QRect &rect, const TField *field, bool selected);

// What a grid's draw-cell event paints on: the grid's canvas and the column's
// field; either is null when the event has nothing to paint.
struct CellTarget
{
    TCanvas *canvas = nullptr;
    TField *field = nullptr;
};
CellTarget cellTarget(QObject *grid, TColumn *column);

} // namespace Cli_mqa08000::Detail
