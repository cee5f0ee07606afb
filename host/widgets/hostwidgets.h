#pragma once

#include "hostwidgets_global.h"

#include <QString>
#include <QStringList>

#include <exception>
#include <functional>

class QAction;
class QObject;
class QWidget;

// The factory the layout loader asks first: a host control for a layout class
// name (TPanel, TDBGrid, TBtnPesquisa, ...), or nullptr when the name is not
// one of ours. The widget gets objectName = name.
HOSTWIDGETS_EXPORT QWidget *createHostWidget(const QString &className, QWidget *parent,
                                             const QString &name);
HOSTWIDGETS_EXPORT QStringList hostWidgetClassNames();
// Menu entries of a layout (QAction in Qt Designer) are TMenuItems.
HOSTWIDGETS_EXPORT QAction *createHostAction(QObject *parent, const QString &name);

// Where errors go that arise from a person's action inside a control with no
// caller to return to (a click on a grid row whose AfterScroll raises, a
// navigator button). hostforms sets the application's error handling here.
// Without a handler the error is logged with qCritical, never dropped silently.
using HostErrorHandler = std::function<void(const std::exception &)>;
HOSTWIDGETS_EXPORT void setHostErrorHandler(HostErrorHandler handler);
HOSTWIDGETS_EXPORT const HostErrorHandler &hostErrorHandler();
// Passes the error to the installed handler.
HOSTWIDGETS_EXPORT void reportHostError(const std::exception &error);
