#pragma once

#include "hostforms_global.h"

#include <QList>
#include <QObject>
#include <QString>

#include <reportdatasource.h>
#include <reportdocument.h>
#include <reportlayout.h>
#include <variant.h>

#include <QHash>

#include <memory>
#include <vector>

// A parameter of a report query.
class HOSTFORMS_EXPORT TParam
{
public:
    explicit TParam(const QString &name)
        : m_name(name)
    { }
    QString Name() const { return m_name; }
    Variant Value() const { return m_value; }
    void setValue(const Variant &value) { m_value = value; }
    QString AsString() const { return m_value.toString(); }
    void setAsString(const QString &text) { m_value = Variant(text); }

private:
    QString m_name;
    Variant m_value;
};

// The parameter collection of a report query; names compare without case,
// as the query's parameters do.
class HOSTFORMS_EXPORT TParams
{
public:
    TParam *Add(const QString &name); // the existing one when the name is taken
    TParam *FindParam(const QString &name) const;
    TParam *ParamByName(const QString &name) const; // throws naming the parameter
    int Count() const { return int(m_params.size()); }
    TParam *Items(int index) const { return m_params.at(size_t(index)).get(); }
    void Clear() { m_params.clear(); }

private:
    std::vector<std::unique_ptr<TParam>> m_params;
};

// True when params holds a parameter of that name.
HOSTFORMS_EXPORT bool ExistParam(const TParams *params, const QString &name);

// The report screen's designer dialog component. Execute() lists the layouts
// of its report code (built-in, or from the reports folder) in a window whose
// buttons preview, print or export the chosen one; each run fills the
// parameter collection with the layout's parameters, raises
// BeforeGetQueryParams so the screen sets them, takes the rows from its data
// source (the report form installs one) and renders them. Every wait for the
// person (the window, the preview, the print and file dialogs, messages)
// goes through the person seam.
class HOSTFORMS_EXPORT TReportDesignerDialog : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString ReportCode READ ReportCode WRITE setReportCode)
public:
    enum class Action { Preview, Print, Pdf, Xlsx, Csv };

    explicit TReportDesignerDialog(QObject *parent = nullptr);
    ~TReportDesignerDialog() override;

    QString ReportCode() const { return m_reportCode; }
    void setReportCode(const QString &code) { m_reportCode = code; }

    TParams *Params() { return &m_params; }

    // Where the rows come from; a run without one raises.
    void setDataSource(std::unique_ptr<TReportDataSource> source) { m_source = std::move(source); }

    // Raises BeforeGetQueryParams; false when its handler failed (the error
    // has been shown), so the report must not run with half-set parameters.
    bool GetQueryParams();
    // The layout's parameters (values blank until the handler sets them),
    // then GetQueryParams.
    bool PrepareParams(const TReportLayout &layout);
    // The parameters as the server gets them: name -> text.
    QHash<QString, QString> ParamValues() const;

    // The layouts of ReportCode; refused files are shown to the person once.
    QList<TReportLayout> Layouts(QWidget *parent);
    // Shows the layout window; its modal result (mrNone without layouts).
    int Execute(QWidget *parent);
    // One run of a layout: parameters, rows, then the action; a layout of
    // the screen's rows takes the screen's report from the source. Raises
    // on failure (the caller's error boundary shows it).
    void Run(const TReportLayout &layout, Action action, QWidget *parent);

Q_SIGNALS:
    void BeforeGetQueryParams(QObject *Sender, TParams *Params);

private:
    std::unique_ptr<TReportDocument> fetch(const TReportLayout &layout, QWidget *parent);
    void exportTo(const TReportDocument &doc, Action action, QWidget *parent);

    QString m_reportCode;
    TParams m_params;
    std::unique_ptr<TReportDataSource> m_source;
};
