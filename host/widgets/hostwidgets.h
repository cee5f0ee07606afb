#pragma once

#include "errorboundary.h"
#include "hostwidgets_global.h"

#include <QString>
#include <QStringList>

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
