/*
 * Turns a report statement with named parameters into one with positional marks and the list of
 * values to bind. bindReportQuery walks the parameters in the order the parser gives them and
 * grows two lists side by side, the mark text of each parameter and the values; expandMarks then
 * writes the mark texts into the statement. Values travel only in the bound list, so none of them
 * becomes SQL text.
 */
#include "reportquery.h"

#include "selectiontext.h"
#include "sqlparams.h"

#include <QHash>

namespace {

// The marks of each parameter in order; a selection gives "?, ?" or NULL.
QString expandMarks(const QString &text, const QStringList &marks)
{
    QString out;
    out.reserve(text.size() + 16 * marks.size());
    qsizetype next = 0;
    QChar quote;
    for (const QChar c : text) {
        // Inside a quoted literal or identifier a question mark is plain text. A doubled quote
        // closes and at once reopens the quoted state, so 'it''s ?' passes through unchanged.
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            out += c;
        } else if (c == u'\'' || c == u'"') {
            quote = c;
            out += c;
        } else if (c == u'?' && next < marks.size()) {
            out += marks.at(next++);
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace

BoundStatement bindReportQuery(const QString &sql, const ReportQuery &query,
                               const QHash<QString, QString> &values)
{
    const SqlStatement parsed = parseSqlParams(sql);
    BoundStatement bound;
    QStringList marks;
    marks.reserve(parsed.params.size());
    QHash<QString, QStringList> selections; // parsed once per parameter
    for (const QString &name : parsed.params) {
        const auto it = values.constFind(name);
        if (it == values.constEnd())
            throw Rdm::Refusal {
                QStringLiteral("O parâmetro %1 do relatório não foi informado.").arg(name)
            };
        if (!query.selectionParameters.contains(name)) {
            marks << QStringLiteral("?");
            bound.values << *it;
            continue;
        }
        auto sel = selections.constFind(name);
        if (sel == selections.constEnd()) {
            QStringList keys;
            if (!it->trimmed().isEmpty()) {
                QString reason;
                if (!SelectionText::parse(*it, { 1000, query.maxKeyLength }, &keys, &reason))
                    throw Rdm::Refusal {
                        QStringLiteral("O parâmetro %1 do relatório não é uma seleção válida: %2.")
                            .arg(name, reason)
                    };
            }
            sel = selections.insert(name, keys);
        }
        if (sel->isEmpty()) {
            marks << QStringLiteral("NULL");
            continue;
        }
        // A selection of three keys gives "?, ?, ?" and adds three values, so marks and values
        // stay in step; an empty one gives NULL and adds no value.
        marks << QStringList(sel->size(), QStringLiteral("?")).join(QStringLiteral(", "));
        for (const QString &key : *sel)
            bound.values << key;
    }
    bound.sql = expandMarks(parsed.text, marks);
    return bound;
}
