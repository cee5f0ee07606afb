/*
 * Turns a list of keys into quoted, comma-separated text and back. parse() reads strictly from
 * left to right, one quoted key and then a comma or the end, collecting into a local list that
 * reaches the caller only on success. keys() wraps it and turns the reason into an exception.
 */
#include "selectiontext.h"

#include "datapacket.h"
#include "errors.h"

#include <QSet>

namespace SelectionText {

namespace {

    // Returns false so that parse() can report and leave in one statement; a null error pointer
    // drops the reason.
    bool refuse(QString *error, const QString &reason)
    {
        if (error)
            *error = reason;
        return false;
    }

} // namespace

bool parse(const QString &text, const Limits &limits, QStringList *keys, QString *error)
{
    if (text.isEmpty()) {
        if (keys)
            keys->clear();
        return true;
    }
    if (!QStringView(text).isValidUtf16())
        return refuse(error, QStringLiteral("a seleção contém caracteres inválidos"));

    QStringList found;
    QSet<QString> seen;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (true) {
        // i is inside the text here: the text is not empty at the start, and a comma at the very
        // end is refused below.
        if (text.at(i) != u'\'')
            return refuse(error,
                          QStringLiteral("esperava uma aspa simples na posição %1").arg(i + 1));
        ++i;
        QString key;
        bool closed = false;
        while (i < n) {
            const QChar c = text.at(i);
            if (c == u'\'') {
                // Two quotes together stand for one in the key, so 'O''Brien' gives O'Brien; a
                // single one closes the key.
                if (i + 1 < n && text.at(i + 1) == u'\'') {
                    key += u'\'';
                    i += 2;
                    continue;
                }
                ++i;
                closed = true;
                break;
            }
            if (c.unicode() < 0x20)
                return refuse(error, QStringLiteral("a seleção contém um caractere de controle"));
            key += c;
            ++i;
        }
        if (!closed)
            return refuse(error, QStringLiteral("falta a aspa que fecha o último código"));
        if (key.isEmpty())
            return refuse(error, QStringLiteral("a seleção contém um código vazio"));
        if (limits.maxKeyLength > 0 && characterCount(key) > limits.maxKeyLength)
            return refuse(error,
                          QStringLiteral("o código \"%1\" tem mais de %2 caracteres")
                              .arg(key.left(limits.maxKeyLength + 3))
                              .arg(limits.maxKeyLength));
        // Duplicates are dropped before the limit is tested, so repeating a key never exceeds
        // maxKeys.
        if (!seen.contains(key)) {
            if (limits.maxKeys > 0 && found.size() >= limits.maxKeys)
                return refuse(
                    error, QStringLiteral("a seleção tem mais de %1 códigos").arg(limits.maxKeys));
            seen.insert(key);
            found << key;
        }
        if (i == n)
            break;
        if (text.at(i) != u',')
            return refuse(error, QStringLiteral("esperava uma vírgula na posição %1").arg(i + 1));
        ++i;
        if (i == n)
            return refuse(error, QStringLiteral("a seleção termina com uma vírgula"));
    }
    if (keys)
        *keys = found;
    return true;
}

QStringList keys(const QString &text, const Limits &limits)
{
    QStringList found;
    QString reason;
    if (!parse(text, limits, &found, &reason))
        throw EConvertError(QStringLiteral("Seleção inválida: %1.").arg(reason));
    return found;
}

QString compose(const QStringList &keys)
{
    QStringList quoted;
    quoted.reserve(keys.size());
    // Taken by value because replace() changes the string in place.
    for (QString key : keys)
        quoted << u'\'' + key.replace(u'\'', QStringLiteral("''")) + u'\'';
    return quoted.join(u',');
}

} // namespace SelectionText
