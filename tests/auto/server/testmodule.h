#pragma once

#include "remotedatamodule.h"

// A small remote data module that exercises the HTTP layer's paths: results,
// the call context, a module that throws, a slow call, a warning and a write.
class TestModule : public RemoteDataModule
{
public:
    static constexpr const char *registeredName = "Teste.rdmEco";
    static constexpr const char *secretDetail = "detalhe-interno-do-servidor";
    // Logged when a slow call has begun: the one sign a test can wait for
    // before it cuts the call off.
    static constexpr const char *waitStarted = "espera em curso";

    TestModule();

    QString name() const override;
    const MethodDescriptor *method(QStringView name) const override;
    CallResult call(const MethodDescriptor &method, const VariantArray &args,
                    CallContext &ctx) override;

private:
    QList<MethodDescriptor> m_methods;
};
