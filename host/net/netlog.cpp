/*
 * Gives the category declared in netlog_p.h its definition and runtime name.
 */
#include "netlog_p.h"

Q_LOGGING_CATEGORY(lcHostNet, "mqa.net")
