#include "rdmancritproj.h"

#include "argumentchecks.h"
#include "methods.h"
#include "rdmlog.h"
#include "resultenvelope.h"
#include "statementcache.h"

#include <new>
#include <stdexcept>

namespace {

using AnCritProj::Effect;
using AnCritProj::MethodDef;
using AnCritProj::MethodId;
using AnCritProj::ResultKind;
using Handler = Variant (*)(const Rdm::MethodCall &);

// One handler per row of the contract's table, in the order of MethodId.
constexpr Handler handlers[] = {
    Rdm::getVdFilial,       Rdm::getProjeto,  Rdm::getSoliServ,   Rdm::getIndicadores,
    Rdm::getAcompanhamento, Rdm::getRespAtiv, Rdm::setSoluPlativ, Rdm::getPrevisao,
    Rdm::getAnalises,       Rdm::getAnalise,  Rdm::setAnalise,
};
static_assert(std::size(handlers) == std::size_t(MethodId::SetAnalise) + 1);

QString moduleName()
{
    return QString::fromLatin1(AnCritProj::ServerName);
}

// "MQA08000.rdmAnCritProj.GetProjeto:"
QString logPrefix(const QString &method)
{
    return moduleName() + u'.' + method.left(64) + u':';
}

using Envelope::failure;
using Envelope::ok;

} // namespace

RdmAnCritProj::RdmAnCritProj(std::function<QDate()> today)
    : m_today(std::move(today))
{
    if (!m_today)
        m_today = [] { return QDate::currentDate(); };
}

QString RdmAnCritProj::name() const
{
    return moduleName();
}

QStringList RdmAnCritProj::methods() const
{
    QStringList names;
    for (const MethodDef &m : AnCritProj::Methods())
        names << QString::fromLatin1(m.name);
    return names;
}

qsizetype RdmAnCritProj::arity(const QString &method) const
{
    const MethodDef *def = AnCritProj::findMethod(method);
    return def ? def->arity() : -1;
}

std::optional<Variant> RdmAnCritProj::wrongArgumentCount(const QString &method, qint64 count) const
{
    const MethodDef *def = AnCritProj::findMethod(method);
    if (!def)
        return std::nullopt;
    const QString text = Rdm::argumentCountText(*def, count);
    return def->result == ResultKind::Raw ? Variant(text) : failure(text);
}

bool RdmAnCritProj::writes(const QString &method) const
{
    const MethodDef *def = AnCritProj::findMethod(method);
    return def && def->effect == Effect::Write;
}

Variant RdmAnCritProj::call(const QString &method, const VariantArray &args, CallContext &ctx)
{
    const MethodDef *def = AnCritProj::findMethod(method);
    const bool raw = def && def->result == ResultKind::Raw;
    auto reply = [raw](const QString &text) { return raw ? Variant(text) : failure(text); };
    try {
        if (!def)
            return reply(
                QStringLiteral("O método %1 não existe em %2.").arg(method.left(64), moduleName()));
        Rdm::checkArguments(*def, args);
        const Rdm::MethodCall call { args, ctx, m_today(), m_retentionMonths.load() };
        const StatementCache::Release release(ctx.db);
        const Variant payload = handlers[std::size_t(AnCritProj::methodId(*def))](call);
        return raw ? payload : ok(payload);
    } catch (const Rdm::Refusal &r) {
        return reply(r.text);
    } catch (const Rdm::DbFailure &f) {
        qCWarning(lcRdm).noquote() << logPrefix(method) << "database error:" << f.detail;
        return reply(
            f.text + QStringLiteral(" Tente novamente; se o problema continuar, avise o suporte."));
    } catch (const std::bad_alloc &) {
        throw;
    } catch (const std::exception &e) {
        qCWarning(lcRdm).noquote() << logPrefix(method) << e.what();
        return reply(QStringLiteral(
            "O servidor não conseguiu atender ao pedido. Tente novamente; se o problema "
            "continuar, avise o suporte."));
    }
}
