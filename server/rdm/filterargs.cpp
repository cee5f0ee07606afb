/*
 * Turns filter arguments, addressed by their position in the call, into values a query can use: a
 * code list, a half-open date range or a key list. For the period and the selection, allMarker is
 * asked first, and "T" ends the work before their other arguments are read. Input outside the
 * accepted form ends in a Refusal.
 */
#include "filterargs.h"

#include "selectiontext.h"
#include "sqlvalues.h"

#include <filtercodes.h>

namespace Rdm {

QStringList codeSet(const MethodCall &call, std::initializer_list<int> positions,
                    std::span<const char16_t *const> allowed, const QString &what)
{
    QStringList valid;
    for (const char16_t *code : allowed)
        valid << QString::fromUtf16(code);
    QStringList set;
    for (int i : positions) {
        const QString code = call.text(i);
        // An empty argument is a code not chosen; when all are empty the result is an empty list.
        if (code.isEmpty())
            continue;
        // The message quotes at most 20 characters of the rejected code.
        if (!valid.contains(code))
            throw Refusal { QStringLiteral("%1 inválido(a) no filtro: \"%2\". Use %3.")
                                .arg(what, code.left(20), valid.join(QStringLiteral(", "))) };
        if (!set.contains(code))
            set << code;
    }
    return set;
}

bool allMarker(const QString &marker, const QString &what)
{
    if (marker.isEmpty())
        return false;
    if (marker == QStringView(AnCritProj::Codigo::Todos))
        return true;
    throw Refusal {
        QStringLiteral("O indicador de \"todos\" para %1 deve ser \"T\" ou vazio.").arg(what)
    };
}

Period period(const MethodCall &call, int startPosition, int endPosition, int markerPosition)
{
    Period result;
    if (allMarker(call.text(markerPosition), QStringLiteral("o período")))
        return result;
    const double start = call.args.at(startPosition).toDateTime();
    const double end = call.args.at(endPosition).toDateTime();
    std::optional<QDateTime> from, to;
    // Zero stands for no date, so either side can stay open by itself.
    if (start != 0) {
        from = SqlValues::dateTimeFromOle(start);
        if (!from)
            throw Refusal { QStringLiteral("A data inicial do período é inválida.") };
    }
    if (end != 0) {
        to = SqlValues::dateTimeFromOle(end);
        if (!to)
            throw Refusal { QStringLiteral("A data final do período é inválida.") };
    }
    // Compares whole days: a start and end on the same day pass whatever their times.
    if (from && to && to->date() < from->date())
        throw Refusal { QStringLiteral("A data final do período é anterior à data inicial.") };
    if (from)
        result.from = SqlValues::sqlDateText(QDateTime(from->date(), QTime(0, 0)));
    // The exclusive bound is the next midnight: an end of 31 January gives 1 February 00:00, so
    // the whole of the 31st is included.
    if (to)
        result.until = SqlValues::sqlDateText(QDateTime(to->date().addDays(1), QTime(0, 0)));
    return result;
}

std::optional<QStringList> selection(const MethodCall &call, int textPosition, int markerPosition,
                                     const QString &what, int maxKeyLength)
{
    if (allMarker(call.text(markerPosition), what))
        return std::nullopt;
    const QString selected = call.text(textPosition);
    // An empty list means nothing was selected, which callers must keep apart from the nullopt
    // above, meaning no restriction.
    if (selected.isEmpty())
        return QStringList();
    QStringList keys;
    QString reason;
    if (!SelectionText::parse(selected, { 1000, maxKeyLength }, &keys, &reason))
        throw Refusal { QStringLiteral("A seleção de %1 é inválida: %2. Escolha de novo na lista.")
                            .arg(what, reason) };
    return keys;
}

} // namespace Rdm
