/*
 * Turns a list of keys into one quoted, comma-separated text and reads it back. parseSelection
 * undoes formatSelection, so both must change together; a single empty key gives '' and stays
 * distinct from no keys.
 */
#include "selectiontext.h"

#include <errors.h>

QString formatSelection(const QStringList &keys)
{
    QStringList quoted;
    quoted.reserve(keys.size());
    for (const QString &k : keys)
        quoted << u'\'' + QString(k).replace(u'\'', QStringLiteral("''")) + u'\'';
    return quoted.join(u',');
}

QStringList parseSelection(const QString &text)
{
    QStringList keys;
    if (text.isEmpty())
        return keys;
    auto fail = [](qsizetype pos, const char *what) {
        throw EConvertError(QStringLiteral("Seleção inválida: %1 na posição %2.")
                                .arg(QString::fromUtf8(what))
                                .arg(pos + 1));
    };
    qsizetype i = 0;
    const qsizetype n = text.size();
    // Each pass reads one key and the comma after it, so a trailing comma fails on the next pass
    // for want of a quote.
    for (;;) {
        if (i >= n || text.at(i) != u'\'')
            fail(i, "esperava-se uma aspa simples");
        ++i;
        QString key;
        for (;;) {
            if (i >= n)
                fail(i, "aspa simples não fechada");
            if (text.at(i) == u'\'') {
                // The doubled quote is tested first; otherwise 'O''Brien' would end after the O.
                if (i + 1 < n && text.at(i + 1) == u'\'') {
                    key += u'\'';
                    i += 2;
                    continue;
                }
                ++i;
                break;
            }
            key += text.at(i++);
        }
        keys << key;
        if (i == n)
            return keys;
        if (text.at(i) != u',')
            fail(i, "esperava-se uma vírgula");
        ++i;
    }
}
