#pragma once

#include "adoconnection.h"
#include "dataset.h"
#include "hostdb_global.h"
#include "variant.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <vector>

struct SqlStatement;

// A query parameter (ADO's name for it; TParam is the report query's). Its
// value is bound to the statement, never pasted into the SQL text.
class HOSTDB_EXPORT TParameter
{
public:
    explicit TParameter(const QString &name)
        : m_name(name)
    { }

    QString Name() const { return m_name; }
    // False until a value (Null included) was assigned; opening with an
    // unassigned parameter fails.
    bool Bound() const { return m_bound; }

    Variant Value() const { return m_value; }
    void setValue(const Variant &v);
    bool IsNull() const { return m_value.isNull(); }
    void Clear() { setValue(Variant()); }

    QString AsString() const { return m_value.toString(); }
    void setAsString(const QString &s) { setValue(s); }
    qint64 AsInteger() const { return m_value.toInteger(); }
    void setAsInteger(qint64 v) { setValue(v); }
    double AsFloat() const { return m_value.toFloat(); }
    void setAsFloat(double v) { setValue(v); }
    bool AsBoolean() const { return m_value.toBool(); }
    void setAsBoolean(bool v) { setValue(v); }
    double AsDateTime() const { return m_value.toDateTime(); } // OLE date
    void setAsDateTime(double oleDate) { setValue(Variant::fromDateTime(oleDate)); }

private:
    QString m_name;
    Variant m_value;
    bool m_bound = false;
};

// The host's multi-dialect, read-only query. Each dialect may have its own
// text; the general SQL serves every dialect that has none. Reading only:
// Edit, Insert, Append and Delete refuse with EDatabaseError.
class HOSTDB_EXPORT TADOIBQuery : public TDataSet
{
    Q_OBJECT
    Q_PROPERTY(QStringList SQL MEMBER SQL)
    Q_PROPERTY(QStringList SQL_ORACLE MEMBER SQL_ORACLE)
    Q_PROPERTY(QStringList SQL_MSSQL MEMBER SQL_MSSQL)
    Q_PROPERTY(QStringList SQL_IB MEMBER SQL_IB)
public:
    explicit TADOIBQuery(QObject *parent = nullptr);
    ~TADOIBQuery() override;

    // Lines of each dialect's statement, joined with newlines.
    QStringList SQL; // general: SQLite, PostgreSQL and any other driver
    QStringList SQL_ORACLE; // QOCI
    QStringList SQL_MSSQL; // QODBC, QTDS
    QStringList SQL_IB; // QIBASE

    // Null means the connection of dtmDBGeral.
    TADOConnection *Connection() const { return m_connection; }
    void setConnection(TADOConnection *connection) { m_connection = connection; }

    // The lines for a Qt SQL driver name, general lines where that dialect has none.
    QStringList sqlFor(const QString &driver) const;
    // The text that Open runs on the current connection.
    QString ActiveSQL() const;

    // Case-insensitive; the names are those of the :NAME placeholders of all
    // the texts. ParamByName throws EDatabaseError for an unknown name.
    TParameter *ParamByName(const QString &name);
    TParameter *FindParam(const QString &name);
    QStringList ParamNames();

    // Runs the statement and loads every row. With declared fields, binds
    // them by column name (case-insensitive) and checks kind and size; with
    // none, creates them from the columns. Does nothing when already open.
    void Open() override;

    void Edit();
    void Insert();
    void Append();
    void Delete();

private:
    TADOConnection *effectiveConnection() const;
    void refreshParams();
    // The statement's parameters in its order; throws for one with no value.
    std::vector<QVariant> parameterValues(const SqlStatement &statement);
    [[noreturn]] void refuseChange() const;
    QString displayName() const;

    QPointer<TADOConnection> m_connection;
    std::vector<std::unique_ptr<TParameter>> m_params;
    bool m_autoFields = false;
};
