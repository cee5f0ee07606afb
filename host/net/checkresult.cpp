/*
 * Takes the data out of a successful result envelope and turns a failure into an exception or
 * Null.
 */
#include "checkresult.h"

#include "errors.h"
#include "resultenvelope.h"

bool isFailureResult(const Variant &result)
{
    return Envelope::isFailure(result);
}

Variant CheckResultServ(const Variant &result, bool raise, int flags)
{
    Q_UNUSED(flags);
    const Envelope::Parts parts = Envelope::read(result);
    if (parts.ok)
        return parts.data;
    if (!raise)
        return Variant();
    QString text = parts.error.trimmed();
    if (text.isEmpty())
        text = QStringLiteral("O servidor de aplicação informou uma falha sem descrição.");
    throw EServerError(text);
}

Variant CheckResultServ(Variant &&result, bool raise, int flags)
{
    Variant data = CheckResultServ(std::as_const(result), raise, flags);
    // Drops the envelope's own hold on the data, leaving it to the returned value; an exception
    // above skips this.
    result = Variant();
    return data;
}
