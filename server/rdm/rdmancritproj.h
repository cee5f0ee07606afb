#pragma once

#include "modulecall.h"

#include <servicecontract.h>

#include <QList>

#include <atomic>

// "MQA08000.rdmAnCritProj": the critical project analysis data of the
// viewer, its filter and its solution notes. Its methods, their arguments
// and the shape of each answer are the contract's table.
class RdmAnCritProj : public RemoteDataModule
{
public:
    static constexpr const char *registeredName = AnCritProj::ServerName;
    // today: the date delays are measured against (tests fix it).
    explicit RdmAnCritProj(Rdm::Clock today = {});

    QString name() const override;
    const MethodDescriptor *method(QStringView name) const override;
    CallResult call(const MethodDescriptor &method, const VariantArray &args,
                    CallContext &ctx) override;

    // How many months a recorded analysis is kept (0: for ever); the
    // server's setting, set before the workers start.
    void setRetentionMonths(int months) { m_retentionMonths = months; }

private:
    Rdm::Clock m_today;
    QList<MethodDescriptor> m_methods; // one per row of the contract's table, in its order
    std::atomic<int> m_retentionMonths { 0 };
};
