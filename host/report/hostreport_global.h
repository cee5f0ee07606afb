/*
 * Exports the report library's symbols when building it, imports them elsewhere.
 */
#pragma once

#include <QtCore/qglobal.h>

#if defined(HOSTREPORT_LIBRARY)
#define HOSTREPORT_EXPORT Q_DECL_EXPORT
#else
#define HOSTREPORT_EXPORT Q_DECL_IMPORT
#endif
