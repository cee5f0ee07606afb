#pragma once

// The Firebird server tests may use (scripts/fbserver.sh): its settings as
// MQA_TEST_FB gives them ("host=127.0.0.1 port=N user=SYSDBA password=P"),
// databases made and dropped on it, connections to them.

#include "firebirdclient.h"
#include "pgtest.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QHash>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QString>

namespace testsupport {

// Whether this run must have Firebird (MQA_REQUIRE_FB=1): a Firebird body
// that cannot run then fails instead of being skipped.
inline bool fbRequired()
{
    return qEnvironmentVariable("MQA_REQUIRE_FB") == u"1";
}

// The server's settings; empty without one.
inline QHash<QString, QString> fbServer()
{
    return parsePgConnInfo(qEnvironmentVariable("MQA_TEST_FB"));
}

// A fresh database name for test (a bare name lands in the server's own
// folder).
inline QString fbDatabaseName(const QString &test)
{
    return QStringLiteral("%1_%2_%3.fdb")
        .arg(test)
        .arg(QCoreApplication::applicationPid())
        .arg(QRandomGenerator::global()->bounded(1000000));
}

// The server's address of database, as the client library writes it.
inline QString fbTarget(const QHash<QString, QString> &keys, const QString &database)
{
    return QStringLiteral("%1/%2:%3")
        .arg(keys.value(QStringLiteral("host")), keys.value(QStringLiteral("port")), database);
}

// The sanitizer's leak checker can crash on the Firebird client library's
// threads as a process ends ("Tracer caught signal 11"): a child process
// that talks to Firebird runs with ASan and UBSan, but without the leak
// check. The same code is leak-checked on the other two databases.
inline QProcessEnvironment withoutLeakCheck(QProcessEnvironment env)
{
    const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               asan.isEmpty() ? QStringLiteral("detect_leaks=0")
                              : asan + QStringLiteral(":detect_leaks=0"));
    return env;
}

// Runs SQL through isql as the server's administrator; the password goes
// through the environment, never the command line. False with the output in
// error when a statement failed.
inline bool fbIsql(const QHash<QString, QString> &keys, const QString &sql, QString *error,
                   const QStringList &arguments = {})
{
    QProcess isql;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ISC_USER"), keys.value(QStringLiteral("user")));
    env.insert(QStringLiteral("ISC_PASSWORD"), keys.value(QStringLiteral("password")));
    isql.setProcessEnvironment(env);
    isql.setProcessChannelMode(QProcess::MergedChannels);
    isql.start(QStringLiteral("isql-fb"),
               QStringList { QStringLiteral("-q"), QStringLiteral("-b") } + arguments);
    if (!isql.waitForStarted(10000)) {
        *error = QStringLiteral("isql-fb did not start: %1").arg(isql.errorString());
        return false;
    }
    isql.write(sql.toUtf8());
    isql.closeWriteChannel();
    if (!isql.waitForFinished(60000)) {
        isql.kill();
        isql.waitForFinished();
        *error = QStringLiteral("isql-fb did not finish");
        return false;
    }
    const QString output = QString::fromUtf8(isql.readAll()).trimmed();
    if (isql.exitCode() != 0 || output.contains(QLatin1String("Statement failed"))) {
        *error = output.isEmpty() ? QStringLiteral("isql-fb failed") : output;
        return false;
    }
    return true;
}

// Makes an empty UTF8 database on the server, written without waiting for
// the disk (a test's database, as the test PostgreSQL runs without fsync).
inline bool createFbDatabase(const QHash<QString, QString> &keys, const QString &database,
                             QString *error)
{
    if (!fbIsql(keys,
                QStringLiteral("CREATE DATABASE '%1' PAGE_SIZE 8192 DEFAULT CHARACTER SET UTF8;\n")
                    .arg(fbTarget(keys, database)),
                error))
        return false;
    QProcess service;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ISC_USER"), keys.value(QStringLiteral("user")));
    env.insert(QStringLiteral("ISC_PASSWORD"), keys.value(QStringLiteral("password")));
    service.setProcessEnvironment(env);
    service.setProcessChannelMode(QProcess::MergedChannels);
    service.start(QStringLiteral("fbsvcmgr"),
                  { fbTarget(keys, QStringLiteral("service_mgr")),
                    QStringLiteral("action_properties"), QStringLiteral("dbname"), database,
                    QStringLiteral("prp_write_mode"), QStringLiteral("prp_wm_async") });
    if (!service.waitForFinished(60000) || service.exitStatus() != QProcess::NormalExit
        || service.exitCode() != 0) {
        *error = QStringLiteral("fbsvcmgr failed: ") + QString::fromUtf8(service.readAll());
        return false;
    }
    return true;
}

// Drops a database of createFbDatabase; its other sessions are cut first.
inline bool dropFbDatabase(const QHash<QString, QString> &keys, const QString &database,
                           QString *error)
{
    return fbIsql(keys,
                  QStringLiteral("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> "
                                 "CURRENT_CONNECTION;\nCOMMIT;\nDROP DATABASE;\n"),
                  error, { fbTarget(keys, database) });
}

// A (not yet open) connection named connectionName to database.
inline QSqlDatabase addFbConnection(const QHash<QString, QString> &keys, const QString &database,
                                    const QString &connectionName)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), connectionName);
    adoptFirebirdClient();
    db.setHostName(keys.value(QStringLiteral("host")));
    db.setPort(keys.value(QStringLiteral("port"), QStringLiteral("3050")).toInt());
    db.setUserName(keys.value(QStringLiteral("user")));
    db.setPassword(keys.value(QStringLiteral("password")));
    db.setDatabaseName(database);
    db.setConnectOptions(QStringLiteral("ISC_DPB_LC_CTYPE=UTF8"));
    return db;
}

// The server MQA_TEST_PG (driver QPSQL) or MQA_TEST_FB (QIBASE) names, for a
// fixture that runs once per executable on the database its environment
// chose; empty for SQLite and without one.
inline QString serverText(const QString &driver)
{
    if (driver == u"QPSQL")
        return qEnvironmentVariable("MQA_TEST_PG");
    if (driver == u"QIBASE")
        return qEnvironmentVariable("MQA_TEST_FB");
    return QString();
}

} // namespace testsupport

// In a test function whose Firebird body cannot run (why): skips it, or fails
// it when the run requires Firebird.
#define MQA_SKIP_WITHOUT_FB(why)                                                                   \
    do {                                                                                           \
        const QByteArray mqaFbWhy = testsupport::pgReasonText(why);                                \
        if (testsupport::fbRequired())                                                             \
            QFAIL(mqaFbWhy.constData());                                                           \
        QSKIP(mqaFbWhy.constData());                                                               \
    } while (false)

// In the initTestCase of such a fixture on driver, whose server (text of
// serverText) is empty: skips or fails as that database's run requires.
#define MQA_SKIP_WITHOUT_SERVER(driver, text)                                                      \
    do {                                                                                           \
        if ((driver) == u"QPSQL" && (text).isEmpty())                                              \
            MQA_SKIP_WITHOUT_PG("MQA_TEST_PG names no PostgreSQL server");                         \
        if ((driver) == u"QIBASE" && (text).isEmpty())                                             \
            MQA_SKIP_WITHOUT_FB("MQA_TEST_FB names no Firebird server");                           \
    } while (false)
