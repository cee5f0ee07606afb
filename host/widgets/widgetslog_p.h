#pragma once

#include <QLoggingCategory>

// The log category of hostwidgets ("mqa.widgets"): QT_LOGGING_RULES=mqa.widgets.debug=true and the
// like.
Q_DECLARE_LOGGING_CATEGORY(lcHostWidgets)
