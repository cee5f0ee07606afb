#pragma once

#include <QLoggingCategory>

// The log category of hostforms ("mqa.forms"): QT_LOGGING_RULES=mqa.forms.debug=true and the like.
Q_DECLARE_LOGGING_CATEGORY(lcHostForms)
