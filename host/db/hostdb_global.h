/*
 * Selects symbol export while building the library, and import for its users.
 */
#pragma once

#include <QtCore/qglobal.h>

#if defined(HOSTDB_LIBRARY)
#define HOSTDB_EXPORT Q_DECL_EXPORT
#else
#define HOSTDB_EXPORT Q_DECL_IMPORT
#endif
