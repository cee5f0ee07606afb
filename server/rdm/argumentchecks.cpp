/*
 * Compares a call's arguments with the contract: the count first, then each argument against the
 * kind at the same index. The first mismatch ends the check with a Refusal, so later arguments are
 * not looked at.
 */
#include "argumentchecks.h"

#include "rdmcall.h"

namespace Rdm {

namespace {

    QString argumentText(const char *rule, qsizetype position, const QString &method)
    {
        return QStringLiteral("O argumento %1 do método %2 %3.")
            .arg(position)
            .arg(method, QString::fromUtf8(rule));
    }

    void checkOne(AnCritProj::ArgKind kind, const Variant &a, qsizetype position,
                  const QString &method)
    {
        using AnCritProj::ArgKind;
        switch (kind) {
        case ArgKind::String:
        case ArgKind::StringRef: {
            if (!a.isString())
                throw Refusal { argumentText("deve ser um texto", position, method) };
            // Neither dialect stores these; refuse them before they reach SQL.
            const QString s = a.toString();
            // A text with an embedded NUL or an unpaired surrogate is refused; the empty text
            // passes.
            if (s.contains(QChar(0)) || !QStringView(s).isValidUtf16())
                throw Refusal { argumentText("contém caracteres inválidos", position, method) };
            return;
        }
        case ArgKind::DateTimeRef:
            if (!a.isDateTime())
                throw Refusal { argumentText("deve ser uma data", position, method) };
            return;
        case ArgKind::Delta:
            // The packet may arrive by reference, so the type tested is that of the value referred
            // to.
            if (a.deref().type() != Variant::Type::Delta)
                throw Refusal { argumentText("deve ser um pacote de alterações", position,
                                             method) };
            return;
        }
    }

} // namespace

void checkArguments(const MethodDescriptor &method, std::span<const AnCritProj::ArgKind> kinds,
                    const VariantArray &args)
{
    // The count must match before the loop, which reads args up to arity. kinds must hold at least
    // that many entries too.
    if (args.size() != method.arity)
        throw Refusal { argumentCountText(method, args.size()) };
    // Messages count arguments from 1, hence i + 1.
    for (qsizetype i = 0; i < method.arity; ++i)
        checkOne(kinds[size_t(i)], args.at(i), i + 1, method.name);
}

} // namespace Rdm
