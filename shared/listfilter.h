#pragma once

#include "pkg_mqa08000_global.h"

#include <reportlayout.h>

#include <QHash>
#include <QList>
#include <QString>

// The last confirmed filter in words, for what goes out with the project
// list as shown: report filter items over parameters that carry the filter
// state's codes (the period, the clients and their size included).
namespace ListFilter {

PKG_MQA08000_EXPORT QList<TReportFilterItem> items();
// The parameters of items() from the filter state, the branch as words
// ("0001 - Matriz") and the header's group.
PKG_MQA08000_EXPORT QHash<QString, QString> params(const QString &branch, const QString &group);

} // namespace ListFilter
