#pragma once

#include <QImage>

// The viewer's pictures: 16-colour bitmaps. The situation icons have the
// olive key colour (128, 128, 0) as background, which the grid replaces by
// the cell's; the toolbar glyphs have grey (128, 128, 128), their lower-left
// pixel, as the button's transparent colour.
namespace Cli_mqa08000::Icons {

QImage concluida(); // a white sheet, navy border, green tick at the lower right
QImage andamento(); // a black signal with a bright-green disc below
QImage paralisada(); // the same signal with a red disc
QImage cancelado(); // a red cross, 15 x 16
QImage suspenso(); // a yellow warning triangle, navy mark, grey shadow
QImage soliServ(); // a sheet with a bar chart and list lines over a yellow shape
QImage filtro(); // a funnel

} // namespace Cli_mqa08000::Icons
