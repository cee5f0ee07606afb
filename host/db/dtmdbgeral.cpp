/*
 * Keeps one process-wide data module in a global pointer and opens its connection on request.
 * Further instances leave the pointer alone, both when created and when destroyed, as long as the
 * first one lives.
 */
#include "dtmdbgeral.h"

TdtmDBGeral *dtmDBGeral = nullptr;

TdtmDBGeral::TdtmDBGeral(QObject *parent)
    : QObject(parent)
    , adcGeral(new TADOConnection(this))
{
    setObjectName(QStringLiteral("dtmDBGeral"));
    adcGeral->setObjectName(QStringLiteral("adcGeral"));
    if (!dtmDBGeral)
        dtmDBGeral = this;
}

TdtmDBGeral::~TdtmDBGeral()
{
    if (dtmDBGeral == this)
        dtmDBGeral = nullptr;
}

TdtmDBGeral *OpenDBGeral(const DbConnectionSettings &settings, QObject *parent)
{
    // The parent matters only when the module is created here; an existing module keeps its own.
    TdtmDBGeral *module = dtmDBGeral ? dtmDBGeral : new TdtmDBGeral(parent);
    module->adcGeral->Open(settings);
    return module;
}

TdtmDBGeral *OpenDBGeral(QSettings &settings, QObject *parent)
{
    return OpenDBGeral(DbConnectionSettings::fromSettings(settings), parent);
}
