/*
 * Holds the single definition of the category that the header declares.
 */
#include "corelog_p.h"

Q_LOGGING_CATEGORY(lcHostCore, "mqa.core")
