#pragma once

#include "adoconnection.h"
#include "dbsettings.h"
#include "hostdb_global.h"

#include <QObject>

class QSettings;

// The host's general data module: the connection the lookup queries use.
class HOSTDB_EXPORT TdtmDBGeral : public QObject
{
    Q_OBJECT
public:
    // The first instance becomes dtmDBGeral.
    explicit TdtmDBGeral(QObject *parent = nullptr);
    ~TdtmDBGeral() override;

    TADOConnection *const adcGeral;
};

extern HOSTDB_EXPORT TdtmDBGeral *dtmDBGeral;

// Creates dtmDBGeral when there is none and (re)opens its connection.
// Throws EDatabaseError; dtmDBGeral stays, closed, so a later call can retry.
HOSTDB_EXPORT TdtmDBGeral *OpenDBGeral(const DbConnectionSettings &settings,
                                       QObject *parent = nullptr);
HOSTDB_EXPORT TdtmDBGeral *OpenDBGeral(QSettings &settings, QObject *parent = nullptr);
