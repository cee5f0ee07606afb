/*
 * Exports the contract's functions when MQACONTRACT_LIBRARY is defined, and imports them
 * otherwise.
 */
#pragma once

#include <QtCore/qglobal.h>

#if defined(MQACONTRACT_LIBRARY)
#define MQACONTRACT_EXPORT Q_DECL_EXPORT
#else
#define MQACONTRACT_EXPORT Q_DECL_IMPORT
#endif
