/*
 * Exports the library's symbols when HOSTNET_LIBRARY is defined and imports them otherwise.
 */
#pragma once

#include <QtCore/qglobal.h>

#if defined(HOSTNET_LIBRARY)
#define HOSTNET_EXPORT Q_DECL_EXPORT
#else
#define HOSTNET_EXPORT Q_DECL_IMPORT
#endif
