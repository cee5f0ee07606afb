/*
 * Opens, checks, hands out and closes one connection that lives in Qt's registry under m_name.
 * Open drops the former connection first and sets m_thread last, so a failed attempt leaves the
 * object closed. Users reach the handle through database(), which refuses a closed connection or
 * another thread. reconnectIfLost pings the session and, when that fails, opens again with the
 * settings of the last successful Open.
 */
#include "adoconnection.h"

#include "dblog_p.h"

#include "errors.h"
#include "firebirdclient.h"

#include <QAtomicInt>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Gives each object a registry name of its own, so two connections do not replace each other.
// Relaxed order is enough, as the number only has to be unique.
QAtomicInt connectionCounter;

// Driver texts go to the log only; even there the password stays out.
QString withoutPassword(QString text, const QString &password)
{
    // Replacing an empty text would make Qt insert the asterisks between all the characters.
    if (!password.isEmpty())
        text.replace(password, QLatin1String("***"));
    return text;
}

// Missing, out of reach and unreadable need different fixes, so the person
// is told which one it is.
void checkReadableFile(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st;
    if (::stat(name.constData(), &st) != 0) {
        // For stat, EACCES means that a folder on the way cannot be searched; the file's own
        // permissions play no part here. Other errors are reported as a file not found.
        if (errno == EACCES)
            throw EDatabaseError(
                QStringLiteral("O arquivo do banco de dados %1 está numa pasta que este usuário "
                               "não pode abrir. Peça ao administrador acesso à pasta.")
                    .arg(path));
        throw EDatabaseError(QStringLiteral("O arquivo do banco de dados %1 não foi encontrado. "
                                            "Verifique as configurações.")
                                 .arg(path));
    }
    if (!S_ISREG(st.st_mode))
        throw EDatabaseError(QStringLiteral("%1 não é um arquivo de banco de dados. "
                                            "Verifique as configurações.")
                                 .arg(path));
    // stat succeeds on a file that cannot be read, so opening it is the real test; the descriptor
    // is closed again at once.
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw EDatabaseError(
            QStringLiteral("O arquivo do banco de dados %1 existe, mas este usuário não tem "
                           "permissão para lê-lo. Peça ao administrador acesso de leitura.")
                .arg(path));
    ::close(fd);
}

QString connectOptions(const DbConnectionSettings &settings)
{
    if (settings.isFirebird()) {
        // Texts travel as UTF-8 whatever the database's default character
        // set; the role's grants are what keep the client to reading.
        QString options = QStringLiteral("ISC_DPB_LC_CTYPE=UTF8");
        if (!settings.role.isEmpty())
            options += QLatin1String(";ISC_DPB_SQL_ROLE_NAME=") + settings.role;
        return options;
    }
    QString options = QStringLiteral("connect_timeout=%1").arg(settings.connectTimeout);
    // On PostgreSQL this makes the session's transactions start as read only, so a writing
    // statement fails at the server.
    if (settings.readOnly && settings.driver == QLatin1String("QPSQL"))
        options += QLatin1String(";options='-c default_transaction_read_only=on'");
    return options;
}

} // namespace

QString TADOConnection::pingStatement(const QString &driver)
{
    // Firebird has no SELECT without FROM.
    return driver == QLatin1String("QIBASE") ? QStringLiteral("SELECT 1 FROM RDB$DATABASE")
                                             : QStringLiteral("SELECT 1");
}

TADOConnection::TADOConnection(QObject *parent)
    : QObject(parent)
    , m_name(QStringLiteral("hostdb-%1").arg(connectionCounter.fetchAndAddRelaxed(1)))
{ }

TADOConnection::~TADOConnection()
{
    Close();
}

void TADOConnection::Open(const DbConnectionSettings &settings)
{
    // Comes before any check, so after an exception from Open the former connection is gone too.
    Close();

    if (!QSqlDatabase::isDriverAvailable(settings.driver))
        throw EDatabaseError(
            QStringLiteral(
                "O acesso a banco de dados do tipo %1 não está instalado neste computador.")
                .arg(settings.driver));

    if (settings.isSqlite()) {
        if (settings.path.isEmpty())
            throw EDatabaseError(QStringLiteral(
                "O arquivo do banco de dados não foi configurado. Verifique as configurações."));
        // SQLite would create a missing file; the client must not.
        if (settings.readOnly)
            checkReadableFile(settings.path);
    }

    // These two outlive the block below, which exists to destroy db: Qt warns that a connection is
    // still in use when removeDatabase runs while a handle to it is alive.
    bool opened = false;
    QString driverText;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(settings.driver, m_name);
        if (settings.driver == QLatin1String("QIBASE"))
            adoptFirebirdClient();
        if (settings.isSqlite()) {
            db.setDatabaseName(settings.path);
            // Milliseconds: a statement that meets another process's lock waits up to 5 seconds
            // before it fails.
            QString options = QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000");
            if (settings.readOnly)
                options += QLatin1String(";QSQLITE_OPEN_READONLY");
            db.setConnectOptions(options);
        } else {
            db.setHostName(settings.host);
            db.setPort(settings.port);
            db.setDatabaseName(settings.name);
            db.setUserName(settings.user);
            db.setPassword(settings.password);
            db.setConnectOptions(connectOptions(settings));
        }
        opened = db.open();
        if (!opened)
            driverText = db.lastError().text();
    }
    if (!opened) {
        // addDatabase registered the name even though the open failed; without this, contains()
        // would go on finding it.
        QSqlDatabase::removeDatabase(m_name);
        qCWarning(lcHostDb, "cannot open the database (%s): %s",
                  qUtf8Printable(settings.describe()),
                  qUtf8Printable(withoutPassword(driverText, settings.password)));
        if (settings.isSqlite())
            throw EDatabaseError(
                QStringLiteral("Não foi possível abrir o banco de dados (%1). "
                               "Verifique se o arquivo é um banco de dados válido.")
                    .arg(settings.describe()));
        throw EDatabaseError(QStringLiteral("Não foi possível conectar ao banco de dados (%1). "
                                            "Verifique se o servidor está no ar e as configurações "
                                            "de acesso estão corretas.")
                                 .arg(settings.describe()));
    }
    // Reached only on success, so a failed reconnect keeps the settings of the last session that
    // worked.
    m_settings = settings;
    m_thread = QThread::currentThread();
}

void TADOConnection::Close()
{
    if (!QSqlDatabase::contains(m_name))
        return;
    {
        // The false keeps Qt from opening the connection just to have it closed.
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_name);
    m_thread = nullptr;
}

bool TADOConnection::Connected() const
{
    // Tells that Open succeeded and Close has not run since, not that the server still answers;
    // reconnectIfLost finds that out.
    return m_thread && QSqlDatabase::contains(m_name);
}

bool TADOConnection::reconnectIfLost()
{
    {
        // Throws when closed or on the wrong thread, before anything is changed. The block ends
        // the handle and the ping query before Open removes the connection; callers must let go of
        // their own queries first, as runWithReconnect does.
        const QSqlDatabase db = database();
        if (db.isOpen()) {
            QSqlQuery ping(db);
            if (ping.exec(pingStatement(m_settings.driver)))
                return false;
        }
    }
    // A copy, because Open assigns to m_settings while it still holds its argument by reference.
    const DbConnectionSettings settings = m_settings;
    Open(settings);
    return true;
}

QSqlDatabase TADOConnection::database() const
{
    if (!Connected())
        throw EDatabaseError(QStringLiteral("Não há conexão com o banco de dados."));
    if (QThread::currentThread() != m_thread)
        throw EDatabaseError(QStringLiteral(
            "A conexão com o banco de dados só pode ser usada pela tarefa que a abriu."));
    return QSqlDatabase::database(m_name, false);
}
