#pragma once

#include "modulecall.h"

// "HOST.rdmRelatorio": the host's report service. GetDadosRelatorio(query,
// parameters) runs the named report query with every parameter bound and
// answers its data packet in the {"ok", "data"} envelope.
class RdmRelatorio : public RemoteDataModule
{
public:
    static constexpr const char *registeredName = "HOST.rdmRelatorio";
    static constexpr const char *dataMethod = "GetDadosRelatorio";
    // today: the date delays are measured against (tests fix it).
    explicit RdmRelatorio(Rdm::Clock today = {});

    QString name() const override;
    const MethodDescriptor *method(QStringView name) const override;
    CallResult call(const MethodDescriptor &method, const VariantArray &args,
                    CallContext &ctx) override;

private:
    Rdm::Clock m_today;
    MethodDescriptor m_data; // its one method
};
