/*
 * Exports symbols when HOSTCORE_LIBRARY is defined and imports them otherwise.
 */
#pragma once

#include <QtCore/qglobal.h>

#if defined(HOSTCORE_LIBRARY)
#define HOSTCORE_EXPORT Q_DECL_EXPORT
#else
#define HOSTCORE_EXPORT Q_DECL_IMPORT
#endif
