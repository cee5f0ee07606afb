#pragma once

#include <QLoggingCategory>

// The log category of hostcore ("mqa.core"): QT_LOGGING_RULES=mqa.core.debug=true and the like.
Q_DECLARE_LOGGING_CATEGORY(lcHostCore)
