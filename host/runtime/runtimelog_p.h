#pragma once

#include <QLoggingCategory>

// The log category of hostruntime ("mqa.runtime"): QT_LOGGING_RULES=mqa.runtime.debug=true and the
// like.
Q_DECLARE_LOGGING_CATEGORY(lcHostRuntime)
