#pragma once

#include "rdmcall.h"

#include <QSqlDatabase>
#include <QString>

namespace Rdm {

// One write transaction, rolled back unless committed. SQLite takes the
// write lock up front: two deferred transactions that both read first would
// make one of the writers fail at once.
class WriteTransaction
{
public:
    // Throws DbFailure with failed; what names the writer in the log.
    WriteTransaction(QSqlDatabase &db, const QString &failed, const QString &what);
    ~WriteTransaction();
    WriteTransaction(const WriteTransaction &) = delete;
    WriteTransaction &operator=(const WriteTransaction &) = delete;

    void commit();

private:
    bool exec(const QString &sql);

    QSqlDatabase &m_db;
    QString m_failed;
    QString m_what;
    QString m_error;
    bool m_open = false;
};

} // namespace Rdm
