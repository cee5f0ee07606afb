/*
 * Defines the logging category object that the private header declares.
 */
#include "dblog_p.h"

Q_LOGGING_CATEGORY(lcHostDb, "mqa.db")
