#pragma once

#include "hostreport_global.h"

#include <QColor>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

// A report layout: data read from a JSON file, never code. Built-in layouts
// are resources (:/reports/<CODE>/<name>.json); a file of the same name in
// <reports folder>/<CODE>/ takes their place, and further files there add
// layouts.

// A colour a value takes when it compares with a threshold ("> 0").
struct HOSTREPORT_EXPORT TReportColourRule
{
    enum class Op { Greater, GreaterEqual, Less, LessEqual, Equal };
    Op op = Op::Greater;
    double value = 0;
    QColor colour;
    bool matches(double v) const;
};

struct HOSTREPORT_EXPORT TReportColumn
{
    enum class Align { Left, Center, Right };
    QString field;
    QString title;
    double width = 10; // share of the line, relative to the other columns
    QString format; // "text" (default), "date", or a number mask "#,###,##0.00"
    Align align = Align::Left;
    QMap<QString, QString> values; // code -> words ("A" -> "Em Andamento")
    QList<TReportColourRule> colours; // first match wins
    enum class Total { None, Sum, Count } total = Total::None;
    // A change: "▲ 1,50" above zero, "▼ 1,50" below, "=" at zero.
    bool signs = false;

    bool isNumber() const { return format != u"text" && format != u"date"; }
    bool isDate() const { return format == u"date"; }
};

// Rows with the same value of field form a group, with a header line and a
// footer carrying the subtotals; "{FIELD}" in the texts shows that field of
// the group's first row.
struct HOSTREPORT_EXPORT TReportGroup
{
    QString field;
    QString header;
    QString footer;
};

// One item of the page header's "filter in words" line.
struct HOSTREPORT_EXPORT TReportFilterItem
{
    QString label; // "Situações"
    QStringList params; // values shown, blanks left out
    QMap<QString, QString> words; // value -> words; a value without words shows as it is
    QString allParam; // when this parameter is "T": allText
    QString allText = QStringLiteral("todos");
    bool selection = false; // the values are selection texts: keys listed
};

// A chart page: one panel per pair of series, one bar pair per row.
struct HOSTREPORT_EXPORT TReportChartSeries
{
    QString field;
    QString label;
    QColor colour;
};
struct HOSTREPORT_EXPORT TReportChartPanel
{
    QString title;
    QString format = QStringLiteral("#,###,##0");
    QList<TReportChartSeries> series;
    // Lines: one point per row from left to right, the rows' labels under
    // the axis, the scale from the smallest to the largest value (a trend);
    // else bars from zero, one group per row.
    bool lines = false;
};
struct HOSTREPORT_EXPORT TReportChart
{
    QString category; // field naming each bar group
    QString label; // "{CODE} - {NAME}": the bar group's label; empty: the category
    QList<TReportChartPanel> panels;
    // Set: the chart is a page of its own after the rows, over the rows of
    // this query (same parameters); empty: the layout is the chart.
    QString query;
    bool isEmpty() const { return panels.isEmpty(); }
};

struct HOSTREPORT_EXPORT TReportLayout
{
    QString code; // report code, "MQA081"
    QString fileName; // "projetos.json"
    QString source; // where it was read from, for messages
    QString name; // what the person picks in the list
    QString title;
    QString query; // the server's report query
    QStringList parameters;
    bool landscape = true;
    QString branchParam; // shown in the header with branchNameField of the first row
    QString branchNameField;
    QList<TReportFilterItem> filter;
    QList<TReportGroup> groups;
    QList<TReportColumn> columns;
    TReportChart chart; // a chart layout draws this instead of rows, or after them
    QString totalLabel = QStringLiteral("Total geral");
    // The spreadsheet and CSV exports start with the title and the filter in
    // words, above the titles. Set by a screen that makes its layout in code
    // (its list as shown), not a key of the files.
    bool sheetHeading = false;
    // "origem": "tela": the rows, their columns and the filter in words are
    // those of the screen that opened the report (its list as shown); the
    // file gives only the name, title and orientation.
    bool screenRows = false;

    // Parses a layout; false with *error naming the faulty entry.
    static bool fromJson(const QByteArray &json, TReportLayout *layout, QString *error);
};

struct HOSTREPORT_EXPORT TReportLayoutList
{
    QList<TReportLayout> layouts; // in file-name order
    QStringList errors; // one per refused file, in Portuguese
};

namespace TReportLayouts {
// The folder whose <CODE>/ sub-folders hold layout files that replace or add
// to the built-in ones; empty for none.
HOSTREPORT_EXPORT void setFolder(const QString &folder);
HOSTREPORT_EXPORT QString folder();
// The layouts of a report code; broken files are left out and named in errors.
HOSTREPORT_EXPORT TReportLayoutList forCode(const QString &code);
} // namespace TReportLayouts
