#pragma once

#include "remotedatamodule.h"

#include <QDate>

#include <functional>

// "HOST.rdmRelatorio": the host's report service. GetDadosRelatorio(query,
// parameters) runs the named report query with every parameter bound and
// answers its data packet in the {"ok", "data"} envelope.
class RdmRelatorio : public RemoteDataModule
{
public:
    static constexpr const char *registeredName = "HOST.rdmRelatorio";
    // today: the date delays are measured against (tests fix it).
    explicit RdmRelatorio(std::function<QDate()> today = {});

    QString name() const override;
    QStringList methods() const override;
    Variant call(const QString &method, const VariantArray &args, CallContext &ctx) override;

private:
    std::function<QDate()> m_today;
};
