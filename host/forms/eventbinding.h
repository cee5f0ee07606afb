#pragma once

#include "hostforms_global.h"

#include <QString>

class QObject;

// Binds event of component (a signal of that name, e.g. OnClick) to the
// method handler of form, through the error boundary: the handler runs
// inside it, so nothing it throws reaches Qt. The handler must be a
// Q_INVOKABLE method (or slot) with the event's parameter list; a QAction's
// OnClick may also be its triggered signal, with (QObject *Sender).
// Throws Exception naming the form, the component, the event and the handler
// when the event or the handler does not exist or their parameters differ.
HOSTFORMS_EXPORT void bindEvent(QObject *component, const QString &event, QObject *form,
                                const QString &handler);

// The name of the class without its namespace (Cli_mqa08000::TfrmX -> TfrmX).
HOSTFORMS_EXPORT QString shortClassName(const char *className);
