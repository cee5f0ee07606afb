#pragma once

#include <QLoggingCategory>

// The log category of hostnet ("mqa.net"): QT_LOGGING_RULES=mqa.net.debug=true and the like.
Q_DECLARE_LOGGING_CATEGORY(lcHostNet)
