#pragma once

#include "hostreport_global.h"
#include "reportlayout.h"

#include <datapacket.h>

#include <QColor>
#include <QDateTime>
#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// Called while a report is fetched, rendered or exported; false cancels.
using TReportProgress = std::function<bool(qsizetype done, qsizetype total)>;
// Makes the progress of one build of the pages; what it returns is dropped
// when that build ends, so a progress box lives no longer than its build and
// a cancel stops only that build.
using TReportProgressFactory = std::function<TReportProgress()>;

enum class TReportResult { Done, Cancelled, Failed };

// Rows a report reads where they are kept (a screen's list as shown) rather
// than from a packet of its own, so printing them copies nothing.
class HOSTREPORT_EXPORT TReportRows
{
public:
    virtual ~TReportRows();
    virtual QList<PacketField> fields() const = 0;
    virtual qsizetype rowCount() const = 0;
    // Null outside the rows and fields.
    virtual Variant value(qsizetype row, int field) const = 0;
};

// A report ready to render: its layout, its rows and what the page header
// shows. Reads cells by the layout's field names; a field the rows lack shows
// as blank.
class HOSTREPORT_EXPORT TReportDocument
{
public:
    TReportDocument(TReportLayout layout, std::shared_ptr<const DataPacket> rows,
                    QHash<QString, QString> params, QString operatorCode, QDateTime printedAt);
    // The rows read in place, never copied.
    TReportDocument(TReportLayout layout, std::shared_ptr<const TReportRows> rows,
                    QHash<QString, QString> params, QString operatorCode, QDateTime printedAt);

    ~TReportDocument();

    const TReportLayout &layout() const { return m_layout; }
    // The rows of the chart drawn after the rows (the layout's chart.query):
    // a document of its own, with this one's parameters; null until set.
    void setChartRows(std::shared_ptr<const DataPacket> rows);
    const TReportDocument *chartPage() const { return m_chartPage.get(); }
    qsizetype rowCount() const;
    const QHash<QString, QString> &params() const { return m_params; }

    // "Filial: 0001 - Campinas"; empty when the layout names no branch.
    QString branchText() const;
    // The filter's choices in words: "Situações: Em Andamento; Gerentes: todos".
    QString filterText() const;
    // "Emitido em 18/12/2026 20:15 por GER0001-001".
    QString printedText() const;

    // The cell of a row by field name (Null when there is no such field).
    Variant value(qsizetype row, const QString &field) const;
    Variant value(qsizetype row, int fieldIndex) const;
    int fieldIndex(const QString &field) const; // -1 when absent
    // A column's cell as the report shows it (formats, words).
    QString cellText(qsizetype row, const TReportColumn &column) const;
    std::optional<double> cellNumber(qsizetype row, const TReportColumn &column) const;
    // The colour of the first matching rule, or an invalid colour.
    QColor cellColour(qsizetype row, const TReportColumn &column) const;
    // The number in the column's format (totals, subtotals).
    static QString formatNumber(const TReportColumn &column, double v);
    // "{FIELD}" replaced with that field's text in row.
    QString expand(const QString &text, qsizetype row) const;

private:
    TReportLayout m_layout;
    TReportDocument(TReportLayout layout, QHash<QString, QString> params, QString operatorCode,
                    QDateTime printedAt);
    void indexFields(const QList<PacketField> &fields);

    std::shared_ptr<const DataPacket> m_rows;
    std::shared_ptr<const TReportRows> m_reader; // instead of m_rows
    QHash<QString, QString> m_params;
    QString m_operator;
    QDateTime m_printedAt;
    QHash<QString, int> m_fieldIndex;
    std::unique_ptr<TReportDocument> m_chartPage;
};
