/*
 * Defines the logging category that runtimelog_p.h only declares for its users.
 */
#include "runtimelog_p.h"

Q_LOGGING_CATEGORY(lcHostRuntime, "mqa.runtime")
