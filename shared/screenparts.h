#pragma once

#include <QStringList>

class QObject;
class TADOIBQuery;
class TDataSet;
class TDataSource;
class TField;

// The non-visual parts the screens make in code rather than in their layouts.
namespace ScreenParts {

// A read-only query on dtmDBGeral with its general SQL text.
TADOIBQuery *makeQuery(QObject *owner, const char *name, const QStringList &sql);
TDataSource *makeSource(QObject *owner, const char *name, TDataSet *dataSet);
// A string field of a lookup query, titled for the list lookup.
TField *addLookupField(TDataSet *query, const char *name, int size, const char *label);

} // namespace ScreenParts
