#include "rdmtestdb.h"

#include "pgtest.h"
#include "sqlvalues.h"

#include <QDateTime>
#include <QFile>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>

QHash<QString, QString> TestDatabase::connInfo()
{
    return testsupport::parsePgConnInfo(qEnvironmentVariable("MQA_TEST_PG"));
}

bool TestDatabase::postgresWanted(QString *why)
{
    if (!qEnvironmentVariable("MQA_TEST_PG").isEmpty())
        return true;
    *why = QStringLiteral("MQA_TEST_PG is empty");
    return false;
}

namespace {

QSqlDatabase adminConnection(const QString &name)
{
    const auto pg = TestDatabase::connInfo();
    return testsupport::addPgConnection(
        pg, pg.value(QStringLiteral("dbname"), QStringLiteral("postgres")), name);
}

bool adminExec(const QStringList &statements, QString *error)
{
    const QString name = QStringLiteral("rdm-test-admin");
    bool ok = true;
    {
        QSqlDatabase db = adminConnection(name);
        if (!db.open()) {
            *error = db.lastError().text();
            ok = false;
        } else {
            QSqlQuery(db).exec(QStringLiteral("SET client_min_messages = warning"));
            for (const QString &sql : statements) {
                QSqlQuery q(db);
                if (!q.exec(sql)) {
                    *error = sql + QStringLiteral(": ") + q.lastError().text();
                    ok = false;
                    break;
                }
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

} // namespace

bool TestDatabase::create(const QString &driver, QString *error)
{
    m_settings = DbSettings();
    m_settings.driver = driver;
    if (driver == u"QSQLITE") {
        if (!m_dir.isValid()) {
            *error = QStringLiteral("no temporary folder");
            return false;
        }
        m_settings.path = m_dir.filePath(QStringLiteral("main.sqlite"));
        m_settings.authPath = m_dir.filePath(QStringLiteral("auth.sqlite"));
        // Two empty databases, as CREATE DATABASE gives on PostgreSQL: the
        // server opens only files that exist.
        for (const QString &path : { m_settings.path, m_settings.authPath }) {
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly)
                || !file.setPermissions(QFile::ReadOwner | QFile::WriteOwner)) {
                *error = QStringLiteral("cannot create %1: %2").arg(path, file.errorString());
                return false;
            }
        }
        return true;
    }
    const auto pg = connInfo();
    const QString suffix = QString::number(QRandomGenerator::global()->generate64(), 36);
    m_settings.host = pg.value(QStringLiteral("host"));
    m_settings.port = pg.value(QStringLiteral("port"), QStringLiteral("5432")).toInt();
    m_settings.user = pg.value(QStringLiteral("user"));
    m_settings.password = pg.value(QStringLiteral("password"));
    m_settings.name = QStringLiteral("mqa_rdm_") + suffix;
    m_settings.clientRole = QStringLiteral("mqa_rdm_cli_") + suffix;
    return adminExec({ QStringLiteral("CREATE DATABASE %1").arg(m_settings.name) }, error);
}

void TestDatabase::drop()
{
    if (m_settings.driver != u"QPSQL" || m_settings.name.isEmpty())
        return;
    QString error;
    adminExec({ QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_settings.name),
                QStringLiteral("DROP ROLE IF EXISTS %1").arg(m_settings.clientRole) },
              &error);
    m_settings.name.clear();
}

QVariant sqlDate(const char *iso)
{
    if (!iso)
        return QVariant(QMetaType(QMetaType::QString));
    return SqlValues::sqlDateText(
        QDateTime(QDate::fromString(QString::fromLatin1(iso), Qt::ISODate), QTime(0, 0)));
}

QVariant nul()
{
    return QVariant(QMetaType(QMetaType::Double));
}

Variant callMethod(RemoteDataModule &module, QStringView method, const VariantArray &args,
                   CallContext &ctx)
{
    const MethodDescriptor *descriptor = module.method(method);
    if (!descriptor) {
        qWarning("%s has no method %s", qPrintable(module.name()), qPrintable(method.toString()));
        return {};
    }
    CallResult result = module.call(*descriptor, args, ctx);
    if (!result.reachedDatabase())
        qWarning("database unreachable: %s", qPrintable(result.detail));
    return std::move(result.value);
}

QSqlDatabase lostConnection(const DbSettings &settings, const QString &name, QSqlDatabase &admin,
                            QString *error)
{
    QSqlDatabase db = openDatabase(settings, name);
    if (!SqlValues::isPostgres(db)) {
        db.close();
        return db;
    }
    QSqlQuery pid(db);
    QSqlQuery kill(admin);
    kill.prepare(QStringLiteral("SELECT pg_terminate_backend(?)"));
    if (!pid.exec(QStringLiteral("SELECT pg_backend_pid()")) || !pid.next()) {
        *error = pid.lastError().text();
        return {};
    }
    kill.addBindValue(pid.value(0));
    if (!kill.exec() || !kill.next() || !kill.value(0).toBool()) {
        *error = QStringLiteral("pg_terminate_backend: ") + kill.lastError().text();
        return {};
    }
    return db;
}
