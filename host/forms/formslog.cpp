/*
 * Defines the log category once for the library; the header only declares it.
 */
#include "formslog_p.h"

Q_LOGGING_CATEGORY(lcHostForms, "mqa.forms")
