#pragma once

#include "remotedatamodule.h"

#include <servicecontract.h>

#include <QDate>

#include <atomic>
#include <functional>

// "MQA08000.rdmAnCritProj": the critical project analysis data of the
// viewer, its filter and its solution notes. Its methods, their arguments
// and the shape of each answer are the contract's table.
class RdmAnCritProj : public RemoteDataModule
{
public:
    static constexpr const char *registeredName = AnCritProj::ServerName;
    // today: the date delays are measured against (tests fix it).
    explicit RdmAnCritProj(std::function<QDate()> today = {});

    QString name() const override;
    QStringList methods() const override;
    qsizetype arity(const QString &method) const override;
    Variant call(const QString &method, const VariantArray &args, CallContext &ctx) override;
    bool writes(const QString &method) const override;
    std::optional<Variant> wrongArgumentCount(const QString &method, qint64 count) const override;

    // How many months a recorded analysis is kept (0: for ever); the
    // server's setting, set before the workers start.
    void setRetentionMonths(int months) { m_retentionMonths = months; }

private:
    std::function<QDate()> m_today;
    std::atomic<int> m_retentionMonths { 0 };
};
