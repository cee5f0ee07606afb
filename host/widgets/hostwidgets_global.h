/*
 * Exports the library's symbols while building it, imports them elsewhere.
 */
#pragma once

#include <QtCore/qglobal.h>

#if defined(HOSTWIDGETS_LIBRARY)
#define HOSTWIDGETS_EXPORT Q_DECL_EXPORT
#else
#define HOSTWIDGETS_EXPORT Q_DECL_IMPORT
#endif
