#pragma once

#include <QLoggingCategory>

// The log category of hostdb ("mqa.db"): QT_LOGGING_RULES=mqa.db.debug=true and the like.
Q_DECLARE_LOGGING_CATEGORY(lcHostDb)
