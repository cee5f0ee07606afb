/*
 * Holds the one definition behind the category that widgetslog_p.h declares.
 */
#include "widgetslog_p.h"

Q_LOGGING_CATEGORY(lcHostWidgets, "mqa.widgets")
