#include "hostwidgets.h"

#include <QWidget>
#include <QtDebug>

#include <map>

namespace {

using Maker = QWidget *(*)(QWidget *parent);

const std::map<QString, Maker> &makers()
{
    static const std::map<QString, Maker> table = {};
    return table;
}

HostErrorHandler &errorHandler()
{
    static HostErrorHandler handler;
    return handler;
}

} // namespace

QWidget *createHostWidget(const QString &className, QWidget *parent, const QString &name)
{
    const auto &table = makers();
    auto it = table.find(className);
    if (it == table.end())
        return nullptr;
    QWidget *w = it->second(parent);
    w->setObjectName(name);
    return w;
}

QStringList hostWidgetClassNames()
{
    QStringList names;
    for (const auto &entry : makers())
        names << entry.first;
    return names;
}

void setHostErrorHandler(HostErrorHandler handler)
{
    errorHandler() = std::move(handler);
}

const HostErrorHandler &hostErrorHandler()
{
    return errorHandler();
}

void reportHostError(const std::exception &error)
{
    if (const auto &handler = errorHandler())
        handler(error);
    else
        qCritical("%s", error.what());
}
