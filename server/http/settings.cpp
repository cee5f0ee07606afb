/*
 * Gathers the server's configuration from an optional INI file, the environment and the command
 * line, and turns it into one ServerSettings or throws SettingsError. loadServerSettings first has
 * readValues merge the three sources as plain text in a Values map, a later source replacing an
 * earlier one. The read functions then convert and range-check their groups, with the struct's
 * current values as the fallbacks for numbers. Database settings must be read before checkDatabase
 * and readSecret, which depend on the chosen driver. Files that hold secrets pass through
 * checkPrivateFile, which refuses modes open to group or others.
 */
#include "settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QThread>

#include <sys/stat.h>

#include <limits>

namespace {

// Ties an INI key to its environment variable. A setting has to be in the table below to be read
// at all: an unlisted key in the INI file is silently ignored, and one on the command line is
// refused.
struct Key
{
    const char *ini;
    const char *env;
};

// Every setting the server reads, with its environment override.
constexpr Key keys[] = {
    { "server/listen", "MQA_LISTEN" },
    { "server/port", "MQA_PORT" },
    { "server/workers", "MQA_WORKERS" },
    { "server/ioThreads", "MQA_IO_THREADS" },
    { "server/activeCacheMs", "MQA_ACTIVE_CACHE_MS" },
    { "login/threads", "MQA_LOGIN_THREADS" },
    { "login/queue", "MQA_LOGIN_QUEUE" },
    { "login/freeFailures", "MQA_LOGIN_FREE_FAILURES" },
    { "login/freeFailuresPerAddress", "MQA_LOGIN_FREE_FAILURES_PER_ADDRESS" },
    { "login/maxDelaySeconds", "MQA_LOGIN_MAX_DELAY_SECONDS" },
    { "server/tokenSecret", "MQA_TOKEN_SECRET" },
    { "server/secretFile", "MQA_TOKEN_SECRET_FILE" },
    { "server/tokenLifetime", "MQA_TOKEN_LIFETIME" },
    { "server/sessionMax", "MQA_SESSION_MAX" },
    { "server/trustedProxies", "MQA_TRUSTED_PROXIES" },
    { "limits/maxBodyBytes", "MQA_MAX_BODY_BYTES" },
    { "limits/maxHeaderBytes", "MQA_MAX_HEADER_BYTES" },
    { "limits/idleTimeoutMs", "MQA_IDLE_TIMEOUT_MS" },
    { "limits/requestTimeoutMs", "MQA_REQUEST_TIMEOUT_MS" },
    { "limits/maxConnections", "MQA_MAX_CONNECTIONS" },
    { "limits/maxConnectionsPerAddress", "MQA_MAX_CONNECTIONS_PER_ADDRESS" },
    { "limits/firstLineTimeoutMs", "MQA_FIRST_LINE_TIMEOUT_MS" },
    { "limits/shutdownGraceMs", "MQA_SHUTDOWN_GRACE_MS" },
    { "database/driver", "MQA_DB_DRIVER" },
    { "database/path", "MQA_DB_PATH" },
    { "database/authPath", "MQA_DB_AUTH_PATH" },
    { "database/readerGroup", "MQA_DB_READER_GROUP" },
    { "database/host", "MQA_DB_HOST" },
    { "database/port", "MQA_DB_PORT" },
    { "database/name", "MQA_DB_NAME" },
    { "database/user", "MQA_DB_USER" },
    { "database/password", "MQA_DB_PASSWORD" },
    { "database/passwordFile", "MQA_DB_PASSWORD_FILE" },
    { "database/clientRole", "MQA_DB_CLIENT_ROLE" },
    { "database/autoUpgrade", "MQA_DB_AUTO_UPGRADE" },
    { "analysis/retentionMonths", "MQA_ANALYSIS_RETENTION_MONTHS" },
    { "tls/certificate", "MQA_TLS_CERTIFICATE" },
    { "tls/key", "MQA_TLS_KEY" },
    { "database/clientConnectionLimit", "MQA_DB_CLIENT_CONNECTION_LIMIT" },
    { "database/clientStatementTimeoutMs", "MQA_DB_CLIENT_STATEMENT_TIMEOUT_MS" },
};

// Keys whose value is a file name, resolved against the INI file's folder.
bool isPathKey(const QString &key)
{
    // A new setting that names a file must be added here as well, or a relative value in the INI
    // file would be taken from the process's working directory instead.
    return key == u"server/secretFile" || key == u"database/path" || key == u"database/authPath"
        || key == u"database/passwordFile" || key == u"tls/certificate" || key == u"tls/key";
}

// The merged settings, still as text and keyed by INI name. Conversion waits until a value is
// asked for, so a bad number in the file does no harm when a later source replaces it.
class Values
{
public:
    QHash<QString, QString> map;

    // The fallback stands in for an absent key only. A key that is present but empty gives an
    // empty text, unlike flag and number, which treat a blank value as not set.
    QString text(const char *key, const QString &fallback = {}) const
    {
        return map.value(QLatin1String(key), fallback);
    }

    // Case and surrounding spaces do not matter: " TRUE " and "1" both give true. A word such as
    // "yes" throws instead of quietly becoming false.
    bool flag(const char *key, bool fallback) const
    {
        const auto it = map.constFind(QLatin1String(key));
        if (it == map.cend() || it->trimmed().isEmpty())
            return fallback;
        const QString v = it->trimmed().toLower();
        if (v == u"true" || v == u"1")
            return true;
        if (v == u"false" || v == u"0")
            return false;
        throw SettingsError(QStringLiteral("Valor inválido para \"%1\": \"%2\" (esperado true "
                                           "ou false).")
                                .arg(QLatin1String(key), *it)
                                .toStdString());
    }

    // Both bounds are inclusive, and text that is not a whole number is refused like one out of
    // range. The fallback is returned without a range check. Callers narrow the result to int or
    // quint16, so max must fit the type they cast to.
    qint64 number(const char *key, qint64 fallback, qint64 min, qint64 max) const
    {
        const auto it = map.constFind(QLatin1String(key));
        if (it == map.cend() || it->trimmed().isEmpty())
            return fallback;
        bool ok = false;
        const qint64 v = it->trimmed().toLongLong(&ok);
        if (!ok || v < min || v > max)
            throw SettingsError(QStringLiteral("Valor inválido para \"%1\": \"%2\" (esperado um "
                                               "número inteiro entre %3 e %4).")
                                    .arg(QLatin1String(key), *it)
                                    .arg(min)
                                    .arg(max)
                                    .toStdString());
        return v;
    }
};

// Returns the file's content without its trailing line ends: "abc\r\n" gives "abc", while spaces
// are kept as part of the secret. At most 64 KiB are read. The permission check lets a missing
// file through, so that case is reported by the failed open, with the system's reason.
QByteArray readSecretFile(const QString &path, const char *what)
{
    checkPrivateFile(path);
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw SettingsError(QStringLiteral("Não foi possível ler o arquivo de %1 \"%2\": %3")
                                .arg(QLatin1String(what), path, f.errorString())
                                .toStdString());
    // A trailing newline from an editor or echo is not part of the secret.
    QByteArray data = f.read(64 * 1024);
    while (data.endsWith('\n') || data.endsWith('\r'))
        data.chop(1);
    return data;
}

} // namespace

int defaultWorkers()
{
    // idealThreadCount gives 1 when the number of cores cannot be detected; the floor of 2 still
    // lets one call proceed while another is running.
    return std::max(2, QThread::idealThreadCount());
}

void checkPrivateFile(const QString &path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return; // a missing file is reported by whoever opens it
    // The mask covers the read, write and execute bits of group and others. Mode 0600 or 0400
    // leaves 0 and passes; 0640 leaves 040 and is refused. stat follows symbolic links, so the
    // mode judged is that of the link's target.
    if ((st.st_mode & 077) == 0)
        return;
    // The mode is printed in octal, padded to three digits, as chmod takes it: 0640 appears as
    // "640".
    throw SettingsError(QStringLiteral("O arquivo \"%1\" pode ser acessado por outros usuários "
                                       "(permissões %2); ele guarda segredos e deve ser só do "
                                       "dono: execute \"chmod 600 %1\" e inicie o servidor de "
                                       "novo.")
                            .arg(path)
                            .arg(st.st_mode & 0777, 3, 8, QChar(u'0'))
                            .toStdString());
}

QString environmentName(const QString &key)
{
    // The comparison is exact, including case. An empty result means that the key is unknown,
    // which readValues uses to recognise a mistyped command-line option.
    for (const Key &k : keys) {
        if (key == QLatin1String(k.ini))
            return QLatin1String(k.env);
    }
    return {};
}

namespace {

// The settings' texts, later sources winning: the file, the environment, the
// command line.
Values readValues(const QString &iniFile, const QHash<QString, QString> &overrides,
                  const QProcessEnvironment &env)
{
    Values values;
    if (!iniFile.isEmpty()) {
        const QFileInfo info(iniFile);
        // QSettings treats a file that does not exist as an empty one without reporting an error,
        // so a mistyped file name would otherwise start the server on defaults.
        if (!info.isFile() || !info.isReadable())
            throw SettingsError(
                QStringLiteral("Arquivo de configuração não encontrado ou ilegível: "
                               "\"%1\".")
                    .arg(iniFile)
                    .toStdString());
        const QDir base = info.absoluteDir();
        QSettings ini(iniFile, QSettings::IniFormat);
        if (ini.status() != QSettings::NoError)
            throw SettingsError(
                QStringLiteral("Arquivo de configuração com formato inválido: \"%1\".")
                    .arg(iniFile)
                    .toStdString());
        // A secret written in the file makes the file itself a secret.
        for (const char *key : { "server/tokenSecret", "database/password" }) {
            // This looks at the file's own text, so the file must be private even when the
            // environment or the command line replaces the secret later.
            if (!ini.value(QLatin1String(key)).toString().isEmpty())
                checkPrivateFile(iniFile);
        }
        // Walking the table rather than the file's own keys keeps unlisted entries out of the map.
        for (const Key &k : keys) {
            const QString key = QLatin1String(k.ini);
            if (!ini.contains(key))
                continue;
            QString v = ini.value(key).toString();
            // With the file in /etc/mqa, "../db/main.sqlite" becomes /etc/db/main.sqlite. An empty
            // value must stay empty: resolved, it would turn into the folder itself and no longer
            // count as not set.
            if (isPathKey(key) && !v.isEmpty())
                v = QDir::cleanPath(base.absoluteFilePath(v));
            values.map.insert(key, v);
        }
    }
    // A variable that exists but is empty still replaces the file's value. Paths given here or on
    // the command line are kept as written, so relative ones depend on the working directory.
    for (const Key &k : keys) {
        const QString name = QLatin1String(k.env);
        if (env.contains(name))
            values.map.insert(QLatin1String(k.ini), env.value(name));
    }
    for (auto it = overrides.cbegin(); it != overrides.cend(); ++it) {
        // Refusing unknown keys here keeps a misspelt option from being dropped unnoticed, since
        // none of the read functions would ever ask for it.
        if (environmentName(it.key()).isEmpty())
            throw SettingsError(
                QStringLiteral("Opção desconhecida: \"%1\".").arg(it.key()).toStdString());
        values.map.insert(it.key(), it.value());
    }
    return values;
}

// Each number passes the field's present value as its fallback, so the default stays in
// ServerSettings alone. The upper bounds keep the casts lossless: 65535 just fits quint16, and 30
// days are 2,592,000 seconds, well within int.
void readServer(const Values &values, ServerSettings &s)
{
    s.listenAddress = values.text("server/listen", s.listenAddress).trimmed();
    s.port = quint16(values.number("server/port", s.port, 0, 65535));
    s.workers = int(values.number("server/workers", s.workers, 1, 256));
    s.ioThreads = int(values.number("server/ioThreads", s.ioThreads, 1, 64));
    s.activeCacheMs = int(values.number("server/activeCacheMs", s.activeCacheMs, 0, 600'000));
    s.tokenLifetimeSeconds
        = int(values.number("server/tokenLifetime", s.tokenLifetimeSeconds, 1, 30 * 24 * 3600));
    s.sessionMaxSeconds
        = int(values.number("server/sessionMax", s.sessionMaxSeconds, 1, 30 * 24 * 3600));
    // parse hands back the entry it could not understand, and an empty text when there was none,
    // so the message can name the exact entry at fault.
    if (const QString bad = s.trustedProxies.parse(values.text("server/trustedProxies"));
        !bad.isEmpty())
        throw SettingsError(QStringLiteral("Valor inválido em \"server/trustedProxies\": \"%1\" "
                                           "não é um endereço IP nem uma rede (como 10.0.0.0/24).")
                                .arg(bad)
                                .toStdString());
}

// The queue may be 0, unlike the number of threads, which has to be at least 1 for a password to
// be checked at all.
void readLogin(const Values &values, LoginSettings &login)
{
    login.threads = int(values.number("login/threads", login.threads, 1, 64));
    login.queue = int(values.number("login/queue", login.queue, 0, 10'000));
    login.freeFailures = int(values.number("login/freeFailures", login.freeFailures, 1, 1'000'000));
    login.freeFailuresPerAddress = int(
        values.number("login/freeFailuresPerAddress", login.freeFailuresPerAddress, 1, 1'000'000));
    login.maxDelaySeconds
        = int(values.number("login/maxDelaySeconds", login.maxDelaySeconds, 1, 3600));
}

// The body limit is held in 64 bits and may reach 1 GiB; the others are int. A per-address limit
// of 0 is valid and means no limit, whereas maxConnections must be at least 1.
void readLimits(const Values &values, ServerLimits &l)
{
    l.maxBodyBytes = values.number("limits/maxBodyBytes", l.maxBodyBytes, 1024, qint64(1) << 30);
    l.maxHeaderBytes = int(values.number("limits/maxHeaderBytes", l.maxHeaderBytes, 512, 1 << 20));
    l.idleTimeoutMs = int(values.number("limits/idleTimeoutMs", l.idleTimeoutMs, 50, 3'600'000));
    l.requestTimeoutMs
        = int(values.number("limits/requestTimeoutMs", l.requestTimeoutMs, 50, 3'600'000));
    l.maxConnections = int(values.number("limits/maxConnections", l.maxConnections, 1, 100'000));
    l.maxConnectionsPerAddress = int(
        values.number("limits/maxConnectionsPerAddress", l.maxConnectionsPerAddress, 0, 100'000));
    l.firstLineTimeoutMs
        = int(values.number("limits/firstLineTimeoutMs", l.firstLineTimeoutMs, 50, 600'000));
    l.shutdownGraceMs = int(values.number("limits/shutdownGraceMs", l.shutdownGraceMs, 0, 600'000));
}

void readDatabase(const Values &values, DbSettings &d)
{
    d.driver = values.text("database/driver", d.driver).trimmed();
    // The names are Qt's SQL driver names and are matched with their exact case. A driver set to
    // an empty text is refused here too, because text returns it instead of the default.
    if (d.driver != u"QSQLITE" && d.driver != u"QPSQL" && d.driver != u"QIBASE")
        throw SettingsError(QStringLiteral("Driver de banco de dados não suportado: \"%1\" (use "
                                           "QSQLITE, QPSQL ou QIBASE).")
                                .arg(d.driver)
                                .toStdString());
    d.path = values.text("database/path");
    d.authPath = values.text("database/authPath");
    d.readerGroup = values.text("database/readerGroup").trimmed();
    d.host = values.text("database/host");
    // Firebird's usual port has to be in place before number is called, since it serves as the
    // fallback there. A configured database/port still wins.
    if (d.driver == u"QIBASE")
        d.port = 3050;
    d.port = int(values.number("database/port", d.port, 1, 65535));
    d.name = values.text("database/name");
    d.user = values.text("database/user");
    d.password = values.text("database/password");
    const QString passwordFile = values.text("database/passwordFile");
    // A password given directly takes precedence. The password file is then not opened, and its
    // permissions are not checked either.
    if (d.password.isEmpty() && !passwordFile.isEmpty())
        d.password = QString::fromUtf8(readSecretFile(passwordFile, "senha do banco de dados"));
    d.clientRole = values.text("database/clientRole", d.clientRole);
    d.clientConnectionLimit
        = int(values.number("database/clientConnectionLimit", d.clientConnectionLimit, 1, 100'000));
    d.clientStatementTimeoutMs = int(values.number("database/clientStatementTimeoutMs",
                                                   d.clientStatementTimeoutMs, 100, 3'600'000));
}

// What a driver cannot go without.
void checkDatabase(const DbSettings &d)
{
    // SQLite needs two files, one for the data and one for the passwords. The other two drivers
    // are held only to a database name, so a missing host or user is not reported here.
    if (d.driver == u"QSQLITE" && (d.path.isEmpty() || d.authPath.isEmpty()))
        throw SettingsError("Configure database/path e database/authPath (arquivos SQLite do banco "
                            "e das senhas).");
    if (d.driver == u"QPSQL" && d.name.isEmpty())
        throw SettingsError("Configure database/name (nome do banco PostgreSQL).");
    if (d.driver == u"QIBASE" && d.name.isEmpty())
        throw SettingsError("Configure database/name (caminho ou apelido do banco Firebird).");
}

void readTls(const Values &values, ServerSettings &s)
{
    s.tlsCertificate = values.text("tls/certificate").trimmed();
    s.tlsKey = values.text("tls/key").trimmed();
    // The two emptiness tests differ exactly when one of the pair is set without the other.
    // Accepting that would leave it unclear whether the server is meant to speak TLS.
    if (s.tlsCertificate.isEmpty() != s.tlsKey.isEmpty())
        throw SettingsError("Para TLS configure tls/certificate e tls/key (certificado e chave "
                            "privada em PEM), ou nenhum dos dois.");
}

void readSecret(const Values &values, bool requireSecret, ServerSettings &s)
{
    // As with the database password, the direct text wins and the file is read only when that text
    // is empty. A configured secret file that cannot be read throws even when requireSecret is
    // false.
    s.tokenSecret = values.text("server/tokenSecret").toUtf8();
    const QString secretFile = values.text("server/secretFile");
    if (s.tokenSecret.isEmpty() && !secretFile.isEmpty())
        s.tokenSecret = readSecretFile(secretFile, "segredo dos tokens");
    // The SQLite password file holds password hashes, so serving demands that it be private. A
    // file that does not exist yet passes.
    if (requireSecret && s.db.driver == u"QSQLITE")
        checkPrivateFile(s.db.authPath);
    // The length is counted in UTF-8 bytes, after a file's trailing line ends have been removed.
    // Without requireSecret an empty or short secret is accepted.
    if (requireSecret && s.tokenSecret.size() < 16)
        throw SettingsError("O segredo dos tokens é obrigatório e precisa de pelo menos 16 "
                            "caracteres (server/tokenSecret, server/secretFile, MQA_TOKEN_SECRET "
                            "ou MQA_TOKEN_SECRET_FILE).");
}

} // namespace

// The first problem found throws, so a caller never receives partly filled settings.
ServerSettings loadServerSettings(const QString &iniFile, const QHash<QString, QString> &overrides,
                                  const QProcessEnvironment &env, bool requireSecret)
{
    const Values values = readValues(iniFile, overrides, env);
    ServerSettings s;
    readServer(values, s);
    readLogin(values, s.login);
    readLimits(values, s.limits);
    readDatabase(values, s.db);
    s.autoUpgrade = values.flag("database/autoUpgrade", s.autoUpgrade);
    s.analysisRetentionMonths = int(
        values.number("analysis/retentionMonths", s.analysisRetentionMonths, 0, 1200));
    readTls(values, s);
    // readSecret uses s.db.driver and s.db.authPath, so it must stay after readDatabase; running
    // it after this check also means that authPath is set when the driver is SQLite.
    checkDatabase(s.db);
    readSecret(values, requireSecret, s);
    return s;
}
