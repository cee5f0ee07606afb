#pragma once

#include "dbsettings.h"
#include "hostdb_global.h"

#include <QObject>
#include <QSqlDatabase>
#include <QString>

class QThread;

// One Qt SQL connection, used on the thread that opened it.
class HOSTDB_EXPORT TADOConnection : public QObject
{
    Q_OBJECT
public:
    explicit TADOConnection(QObject *parent = nullptr);
    ~TADOConnection() override;

    // Throws EDatabaseError with a Portuguese text that names the database
    // but never the password; the driver's own text goes to the log.
    void Open(const DbConnectionSettings &settings);
    void Close();
    bool Connected() const;

    QString Driver() const { return m_settings.driver; }
    const DbConnectionSettings &Settings() const { return m_settings; }
    QString connectionName() const { return m_name; }

    // After a failed statement: true when the session had been lost and a
    // new one is open now, false when the session is alive (the statement
    // itself failed). Throws EDatabaseError when it cannot reconnect.
    bool reconnectIfLost();
    // The cheapest statement that proves a session of driver alive.
    static QString pingStatement(const QString &driver);

    // The open connection; throws EDatabaseError when closed or when called
    // from another thread than the one that opened it.
    QSqlDatabase database() const;

private:
    QString m_name;
    DbConnectionSettings m_settings;
    QThread *m_thread = nullptr;
};
