#pragma once

#include <variant.h>

#include <QStringList>

#include <QtCore/qglobal.h>

// What the stand-in for the sibling screen MQA20000 saw, in order.
struct TestModuleLog
{
    QStringList events;
    VariantArray lastParams;
};

Q_DECL_EXPORT TestModuleLog &Pkg_mqa20000_Log();
