/*
 * Exports marked symbols where HOSTFORMS_LIBRARY is defined and imports them elsewhere.
 */
#pragma once

#include <QtCore/qglobal.h>

#if defined(HOSTFORMS_LIBRARY)
#define HOSTFORMS_EXPORT Q_DECL_EXPORT
#else
#define HOSTFORMS_EXPORT Q_DECL_IMPORT
#endif
