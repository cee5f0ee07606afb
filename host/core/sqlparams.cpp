/*
 * Copies a statement in one pass from left to right, putting '?' where a :NAME stands and storing,
 * at the same index, the name in params and the place of its '?' in marks. Each branch takes one
 * whole piece (quoted run, comment, cast, placeholder or single character), so a colon within
 * quotes or a comment never reaches the placeholder branch. Names are ASCII letters, digits and
 * underscore, with no digit first.
 */
#include "sqlparams.h"

#include "errors.h"

namespace {

bool isNameStart(QChar c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_';
}

bool isNameChar(QChar c)
{
    return isNameStart(c) || (c >= u'0' && c <= u'9');
}

} // namespace

SqlStatement parseSqlParams(const QString &sql)
{
    SqlStatement out;
    out.text.reserve(sql.size());
    const qsizetype n = sql.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = sql.at(i);
        if (c == u'\'' || c == u'"') {
            // A doubled quote inside is the quote itself; the scan closes and
            // reopens, which copies it unchanged.
            const qsizetype start = i++;
            while (i < n && sql.at(i) != c)
                ++i;
            if (i < n)
                ++i;
            out.text += QStringView(sql).mid(start, i - start);
        } else if (c == u'-' && i + 1 < n && sql.at(i + 1) == u'-') {
            while (i < n && sql.at(i) != u'\n')
                ++i;
            // A space stands in for the comment, so that the words on either side of it do not run
            // together.
            out.text += u' ';
        } else if (c == u'/' && i + 1 < n && sql.at(i + 1) == u'*') {
            int depth = 0;
            while (i < n) {
                if (sql.at(i) == u'/' && i + 1 < n && sql.at(i + 1) == u'*') {
                    ++depth;
                    i += 2;
                } else if (sql.at(i) == u'*' && i + 1 < n && sql.at(i + 1) == u'/') {
                    i += 2;
                    if (--depth == 0)
                        break;
                } else {
                    ++i;
                }
            }
            out.text += u' ';
        } else if (c == u':' && i + 1 < n && sql.at(i + 1) == u':') {
            // Both colons are taken at once; otherwise the second one in x::date would start a
            // parameter DATE.
            out.text += QLatin1String("::");
            i += 2;
        } else if (c == u':' && i + 1 < n && isNameStart(sql.at(i + 1))) {
            const qsizetype start = ++i;
            while (i < n && isNameChar(sql.at(i)))
                ++i;
            out.params.append(sql.mid(start, i - start).toUpper());
            // Taken before the '?' is added: "a = :id" gives the text "a = ?", the name ID and the
            // mark 4.
            out.marks.append(out.text.size());
            out.text += u'?';
        } else if (c == u'?') {
            throw EDatabaseError(QStringLiteral(
                "A instrução SQL contém '?' fora de texto entre aspas; use parâmetros :NOME."));
        } else {
            out.text += c;
            ++i;
        }
    }
    return out;
}
