#pragma once

#include <QtCore/qglobal.h>

// The screen package's one export macro: the units' interfaces (form classes,
// unit variables, factories) are reached by the host and sibling modules under
// their unit-qualified names.
#if defined(PKG_MQA08000_LIBRARY)
#define PKG_MQA08000_EXPORT Q_DECL_EXPORT
#else
#define PKG_MQA08000_EXPORT Q_DECL_IMPORT
#endif
