/*
 * Exports symbols while HOSTRUNTIME_LIBRARY is defined, and imports them otherwise.
 */
#pragma once

#include <QtCore/qglobal.h>

#if defined(HOSTRUNTIME_LIBRARY)
#define HOSTRUNTIME_EXPORT Q_DECL_EXPORT
#else
#define HOSTRUNTIME_EXPORT Q_DECL_IMPORT
#endif
