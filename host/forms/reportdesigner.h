#pragma once

#include "hostforms_global.h"

#include <QList>
#include <QObject>
#include <QString>

#include <variant.h>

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

// The report screen's designer dialog component. It holds the parameter
// collection of the report's query and raises BeforeGetQueryParams so the
// screen fills it. Running, previewing and printing a report need the report
// engine, which the host does not have yet: Execute() prepares the parameters
// and hands the rest to the person seam's runDialog("report", this).
class HOSTFORMS_EXPORT TReportDesignerDialog : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString ReportCode READ ReportCode WRITE setReportCode)
public:
    explicit TReportDesignerDialog(QObject *parent = nullptr);

    QString ReportCode() const { return m_reportCode; }
    void setReportCode(const QString &code) { m_reportCode = code; }

    TParams *Params() { return &m_params; }

    // Raises BeforeGetQueryParams; false when its handler failed (the error
    // has been shown), so the report must not run with half-set parameters.
    bool GetQueryParams();
    // GetQueryParams, then the report dialog; the dialog's result, or mrNone
    // when the parameters could not be set.
    int Execute(QWidget *parent);

Q_SIGNALS:
    void BeforeGetQueryParams(QObject *Sender, TParams *Params);

private:
    QString m_reportCode;
    TParams m_params;
};
