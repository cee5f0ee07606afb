/*
 * Connects the contract's method table to the functions that serve it. The constructor turns each
 * table row into a descriptor whose index is the method's id, method() looks descriptors up by
 * name, and call() uses that index to find both the definition and the handler. The handler array
 * must therefore follow the order of MethodId.
 */
#include "rdmancritproj.h"

#include "argumentchecks.h"
#include "methods.h"

namespace {

using AnCritProj::MethodDef;
using AnCritProj::MethodId;
using Handler = Variant (*)(const Rdm::MethodCall &);

// One handler per row of the contract's table, in the order of MethodId.
constexpr Handler handlers[] = {
    Rdm::getVdFilial,       Rdm::getProjeto,      Rdm::getSoliServ,     Rdm::getIndicadores,
    Rdm::getAcompanhamento, Rdm::getRespAtiv,     Rdm::setSoluPlativ,   Rdm::getPrevisao,
    Rdm::getAnalises,       Rdm::getAnalise,      Rdm::setAnalise,      Rdm::getAlteracaoNota,
    Rdm::getUltimoFiltro,   Rdm::setUltimoFiltro,
};
// Proves the count only: two handlers swapped in the array would still compile.
static_assert(std::size(handlers) == std::size_t(MethodId::SetUltimoFiltro) + 1);

QString moduleName()
{
    return QString::fromLatin1(AnCritProj::ServerName);
}

MethodDescriptor descriptor(const MethodDef &def)
{
    return { QString::fromLatin1(def.name), def.arity(), def.effect == AnCritProj::Effect::Write,
             def.result == AnCritProj::ResultKind::Raw ? MethodDescriptor::Result::Raw
                                                       : MethodDescriptor::Result::Envelope,
             int(AnCritProj::methodId(def)) };
}

} // namespace

RdmAnCritProj::RdmAnCritProj(Rdm::Clock today)
    : m_today(Rdm::clockOr(std::move(today)))
{
    for (const MethodDef &def : AnCritProj::Methods())
        m_methods.append(descriptor(def));
}

QString RdmAnCritProj::name() const
{
    return moduleName();
}

const MethodDescriptor *RdmAnCritProj::method(QStringView name) const
{
    return findMethod(m_methods, name);
}

CallResult RdmAnCritProj::call(const MethodDescriptor &method, const VariantArray &args,
                               CallContext &ctx)
{
    const MethodDef &def = AnCritProj::methodDef(MethodId(method.index));
    return Rdm::guarded(moduleName(), method, ctx, [&] {
        // Checked before the handler is picked, so handlers can read arguments by position. The
        // clock is asked on each call, so a server running past midnight gets the new date.
        Rdm::checkArguments(method, def.args, args);
        return handlers[std::size_t(method.index)](
            Rdm::MethodCall { args, ctx, m_today(), m_retentionMonths.load() });
    });
}
