#pragma once

#include "remotedatamodule.h"

// A small remote data module that exercises the HTTP layer's paths: results,
// the call context, a module that throws, a slow call, a warning and a write.
class TestModule : public RemoteDataModule
{
public:
    static constexpr const char *registeredName = "Teste.rdmEco";
    static constexpr const char *secretDetail = "detalhe-interno-do-servidor";

    QString name() const override;
    QStringList methods() const override;
    Variant call(const QString &method, const VariantArray &args, CallContext &ctx) override;
    bool writes(const QString &method) const override;
    qsizetype arity(const QString &method) const override;
};
