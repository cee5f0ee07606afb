/*
 * Creates queries, data sources and lookup fields in one call each, passing the owner to new
 * objects and setting their object names.
 */
#include "screenparts.h"

#include <adoibquery.h>
#include <dataset.h>

namespace ScreenParts {

TADOIBQuery *makeQuery(QObject *owner, const char *name, const QStringList &sql)
{
    auto *query = new TADOIBQuery(owner);
    query->setObjectName(QString::fromLatin1(name));
    query->SQL = sql;
    return query;
}

TDataSource *makeSource(QObject *owner, const char *name, TDataSet *dataSet)
{
    auto *source = new TDataSource(owner);
    source->setObjectName(QString::fromLatin1(name));
    source->setDataSet(dataSet);
    return source;
}

TField *addLookupField(TDataSet *query, const char *name, int size, const char *label)
{
    TField *field = query->AddField(QString::fromLatin1(name), FieldKind::String, size);
    // The label is decoded as UTF-8 so that titles can carry accents; the field name is read as
    // Latin-1.
    field->setDisplayLabel(QString::fromUtf8(label));
    return field;
}

} // namespace ScreenParts
