/*
 * Wraps one database transaction: the constructor begins it, commit() ends it, and the destructor
 * rolls back what is still open. SQLite is driven by literal SQL through exec(), other drivers
 * through the QSqlDatabase calls.
 */
#include "writetransaction.h"

#include "modulecall.h"
#include "sqlvalues.h"

#include <QSqlError>
#include <QSqlQuery>

namespace Rdm {

WriteTransaction::WriteTransaction(QSqlDatabase &db, const QString &failed, const QString &what)
    : m_db(db)
    , m_failed(failed)
    , m_what(what)
{
    // m_error stays empty unless exec() failed, so the message otherwise falls back to the
    // driver's own error.
    if (!SqlValues::isSqlite(m_db) ? !m_db.transaction()
                                    : !exec(QStringLiteral("BEGIN IMMEDIATE")))
        throw DbFailure { m_failed, m_error.isEmpty() ? m_db.lastError().text() : m_error };
    m_open = true;
}

WriteTransaction::~WriteTransaction()
{
    if (!m_open || !SqlValues::transactionOpen(m_db))
        return;
    if (!SqlValues::isSqlite(m_db) ? !m_db.rollback() : !exec(QStringLiteral("ROLLBACK")))
        qCWarning(lcRdm).noquote()
            << m_what << ": rollback failed:"
            << (!SqlValues::isSqlite(m_db) ? m_db.lastError().text() : m_error);
}

void WriteTransaction::commit()
{
    if (!SqlValues::isSqlite(m_db) ? !m_db.commit() : !exec(QStringLiteral("COMMIT")))
        throw DbFailure { m_failed, m_error.isEmpty() ? m_db.lastError().text() : m_error };
    // Reached only after a successful commit; a failed one leaves m_open set, so the destructor
    // still attempts the rollback.
    m_open = false;
}

bool WriteTransaction::exec(const QString &sql)
{
    QSqlQuery q(m_db);
    if (q.exec(sql))
        return true;
    m_error = q.lastError().text();
    return false;
}

} // namespace Rdm
