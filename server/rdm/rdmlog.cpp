/*
 * Defines the logging category that the module's warnings go to.
 */
#include "rdmlog.h"

Q_LOGGING_CATEGORY(lcRdm, "mqa.server.rdm")
