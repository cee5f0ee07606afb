/*
 * Turns a report's raw rows and parameters into the texts, numbers and colours that its pages and
 * files show. The rows come either from a packet or from a reader; both public constructors index
 * the field names, and cell reads then go through value(row, index), which checks the bounds and
 * picks the source. cellText(), cellNumber(), cellColour() and expand() build on it, so a missing
 * field or row reaches them as Null. The header texts are put together from the layout and the
 * parameters, with the branch's name taken from the rows.
 */
#include "reportdocument.h"

#include <formats.h>
#include <selectiontext.h>

#include <QRegularExpression>

#include <cmath>

namespace {

const Variant &nullValue()
{
    static const Variant v;
    return v;
}

// At most this many keys of a selection are named in the header.
constexpr int namedKeys = 6;

} // namespace

TReportRows::~TReportRows() = default;

// Holds what both public constructors share; they delegate here, then set their own source of rows
// and index its fields.
TReportDocument::TReportDocument(TReportLayout layout, QHash<QString, QString> params,
                                 QString operatorCode, QDateTime printedAt)
    : m_layout(std::move(layout))
    , m_params(std::move(params))
    , m_operator(std::move(operatorCode))
    , m_printedAt(std::move(printedAt))
{ }

TReportDocument::TReportDocument(TReportLayout layout, std::shared_ptr<const DataPacket> rows,
                                 QHash<QString, QString> params, QString operatorCode,
                                 QDateTime printedAt)
    : TReportDocument(std::move(layout), std::move(params), std::move(operatorCode),
                      std::move(printedAt))
{
    m_rows = std::move(rows);
    // value() and rowCount() look only at rows, so a packet held by columns is rebuilt row by row.
    // The copy replaces our pointer; the caller's packet is const and stays as it was.
    if (m_rows && m_rows->columns) {
        // The pages read cells in place, as values.
        auto values = std::make_shared<DataPacket>();
        values->fields = m_rows->fields;
        values->cellsFit = m_rows->cellsFit;
        values->rows.reserve(m_rows->rowCount());
        for (size_t i = 0; i < m_rows->rowCount(); ++i)
            values->rows.push_back(m_rows->row(i));
        m_rows = std::move(values);
    }
    // Without a packet the index stays empty: the document has no rows and each field reads as
    // Null.
    if (m_rows)
        indexFields(m_rows->fields);
}

TReportDocument::TReportDocument(TReportLayout layout, std::shared_ptr<const TReportRows> rows,
                                 QHash<QString, QString> params, QString operatorCode,
                                 QDateTime printedAt)
    : TReportDocument(std::move(layout), std::move(params), std::move(operatorCode),
                      std::move(printedAt))
{
    m_reader = std::move(rows);
    if (m_reader)
        indexFields(m_reader->fields());
}

// Names are stored in capitals and fieldIndex() raises its argument too, so lookups ignore case.
// Of two fields with the same name the later one wins.
void TReportDocument::indexFields(const QList<PacketField> &fields)
{
    for (int i = 0; i < fields.size(); ++i)
        m_fieldIndex.insert(fields.at(i).name.toUpper(), i);
}

qsizetype TReportDocument::rowCount() const
{
    // A negative count from the reader is taken as no rows.
    if (m_reader)
        return qMax<qsizetype>(0, m_reader->rowCount());
    return m_rows ? qsizetype(m_rows->rows.size()) : 0;
}

TReportDocument::~TReportDocument() = default;

// Builds the chart's document from a copy of the layout whose main query is the chart's. A second
// call replaces that document, so a pointer taken earlier from chartPage() is no longer valid.
void TReportDocument::setChartRows(std::shared_ptr<const DataPacket> rows)
{
    TReportLayout chart = m_layout;
    // Must come before the chart's query is cleared on the next line, or the name would be lost.
    chart.query = chart.chart.query;
    chart.chart.query.clear(); // the page draws the chart alone
    chart.columns.clear();
    chart.groups.clear();
    m_chartPage = std::make_unique<TReportDocument>(std::move(chart), std::move(rows), m_params,
                                                    m_operator, m_printedAt);
}

int TReportDocument::fieldIndex(const QString &field) const
{
    return m_fieldIndex.value(field.toUpper(), -1);
}

Variant TReportDocument::value(qsizetype row, int index) const
{
    // The -1 of an unknown field ends here, so callers can pass fieldIndex() on unchecked.
    if (index < 0 || row < 0 || row >= rowCount())
        return nullValue();
    if (m_reader)
        return m_reader->value(row, index);
    const PacketRow &r = m_rows->rows[size_t(row)];
    // A row may hold fewer cells than there are fields; the missing ones read as Null.
    return size_t(index) < r.size() ? r[size_t(index)] : nullValue();
}

Variant TReportDocument::value(qsizetype row, const QString &field) const
{
    return value(row, fieldIndex(field));
}

std::optional<double> TReportDocument::cellNumber(qsizetype row, const TReportColumn &column) const
{
    const Variant v = value(row, column.field);
    // Text does not count as a number even when it spells one. Infinities and NaN are turned away
    // below, so callers get a finite figure or nothing.
    if (v.isNull() || v.isString())
        return std::nullopt;
    const double d = v.toFloat();
    return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
}

QString TReportDocument::formatNumber(const TReportColumn &column, double v)
{
    return FormatFloat(column.format, v);
}

QString TReportDocument::cellText(qsizetype row, const TReportColumn &column) const
{
    const Variant v = value(row, column.field);
    if (v.isNull())
        return QString();
    if (column.isDate()) {
        const double d = v.toDateTime();
        // A zero date means no date and prints as blank.
        return d == 0 ? QString() : DateToStr(d);
    }
    if (column.isNumber()) {
        const auto n = cellNumber(row, column);
        if (!n)
            return QString();
        // With signs, 5 shows an up arrow and the formatted 5, -5 a down arrow and also the
        // formatted 5, since the arrow replaces the minus; 0 shows only the equals sign.
        if (!column.signs)
            return formatNumber(column, *n);
        if (*n == 0)
            return QStringLiteral("=");
        return (*n > 0 ? QStringLiteral("▲ ") : QStringLiteral("▼ "))
            + formatNumber(column, std::abs(*n));
    }
    const QString s = v.toString();
    // A value with no word of its own is shown as it stands.
    return column.values.value(s, s);
}

QColor TReportDocument::cellColour(qsizetype row, const TReportColumn &column) const
{
    if (column.colours.isEmpty())
        return QColor();
    const auto n = cellNumber(row, column);
    if (!n)
        return QColor();
    // The order of the rules counts: where two of them match, the earlier decides.
    for (const TReportColourRule &rule : column.colours) {
        if (rule.matches(*n))
            return rule.colour;
    }
    return QColor();
}

// Copies the text between the matches and puts values in their place. In "Total {NOME}:" the match
// spans positions 6 to 12, so with NOME = Ana the result is "Total Ana:". Values appear raw,
// without a column's format or words; an unknown field leaves nothing, and braces that do not
// enclose a valid name stay as written.
QString TReportDocument::expand(const QString &text, qsizetype row) const
{
    static const QRegularExpression field(QStringLiteral("\\{([A-Za-z_][A-Za-z0-9_]*)\\}"));
    QString out;
    qsizetype last = 0;
    for (auto it = field.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        out += QStringView(text).mid(last, m.capturedStart() - last);
        const Variant v = value(row, m.captured(1));
        out += v.isNull() ? QString() : v.toString();
        last = m.capturedEnd();
    }
    out += QStringView(text).mid(last);
    return out;
}

QString TReportDocument::branchText() const
{
    if (m_layout.branchParam.isEmpty())
        return QString();
    QString text = QStringLiteral("Filial: ") + m_params.value(m_layout.branchParam).trimmed();
    // The name is read from the first row alone; with no rows only the code is shown.
    if (!m_layout.branchNameField.isEmpty() && rowCount() > 0) {
        const QString name = value(0, m_layout.branchNameField).toString().trimmed();
        if (!name.isEmpty())
            text += QStringLiteral(" - ") + name;
    }
    return text;
}

QString TReportDocument::filterText() const
{
    QStringList items;
    for (const TReportFilterItem &f : m_layout.filter) {
        QString shown;
        // The parameter that says "all" wins over whatever values are listed beside it.
        if (!f.allParam.isEmpty() && m_params.value(f.allParam) == u"T") {
            shown = f.allText;
        } else {
            QStringList values;
            for (const QString &p : f.params) {
                const QString v = m_params.value(p);
                if (v.trimmed().isEmpty())
                    continue;
                if (!f.selection) {
                    // The words are looked up by the untrimmed value; only the fallback is
                    // trimmed.
                    values << f.words.value(v, v.trimmed());
                    continue;
                }
                QStringList keys;
                QString malformed;
                // A selection that cannot be parsed is shown raw, cut to 40 characters, rather
                // than left out.
                if (!SelectionText::parse(v, {}, &keys, &malformed))
                    keys = { v.left(40) };
                // Nine keys print the first six and then "(e mais 3)"; exactly six print in full.
                const qsizetype total = keys.size();
                QStringList named;
                for (const QString &k : keys.mid(0, namedKeys))
                    named << f.words.value(k, k);
                values << (total > namedKeys ? QStringLiteral("%1 (e mais %2)")
                                                   .arg(named.join(QStringLiteral(", ")))
                                                   .arg(total - namedKeys)
                                             : named.join(QStringLiteral(", ")));
            }
            shown = values.isEmpty() ? QStringLiteral("nenhum") : values.join(QStringLiteral(", "));
        }
        items << f.label + QStringLiteral(": ") + shown;
    }
    return items.join(QStringLiteral("; "));
}

QString TReportDocument::printedText() const
{
    QString text
        = QStringLiteral("Emitido em ") + m_printedAt.toString(QStringLiteral("dd/MM/yyyy HH:mm"));
    if (!m_operator.isEmpty())
        text += QStringLiteral(" por ") + m_operator;
    return text;
}
