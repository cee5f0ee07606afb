/*
 * Builds DbConnectionSettings from a QSettings group or from a libpq keyword string, and renders
 * them as a short text for messages. Both builders start from the struct's defaults and overwrite
 * what the input supplies, so partial input still yields a full set. They differ in strictness: a
 * port or timeout in the settings group that is not a number leaves the default standing, while
 * the string parser throws EDatabaseError.
 */
#include "dbsettings.h"

#include "errors.h"

#include <QSettings>

DbConnectionSettings DbConnectionSettings::fromSettings(QSettings &settings, const QString &group)
{
    DbConnectionSettings s;
    settings.beginGroup(group);
    // Upper-casing lets "qibase" match in isFirebird and isSqlite, which compare exactly.
    s.driver = settings.value(QStringLiteral("Driver"), s.driver).toString().trimmed().toUpper();
    s.path = settings.value(QStringLiteral("Path"), s.path).toString();
    s.host = settings.value(QStringLiteral("Host"), s.host).toString().trimmed();
    // Has to come after the driver is read and before Port, whose fallback is s.port: QIBASE
    // without the key ends at 3050, with Port=3051 at 3051.
    if (s.isFirebird())
        s.port = 3050;
    bool ok = false;
    const int port = settings.value(QStringLiteral("Port"), s.port).toInt(&ok);
    if (ok)
        s.port = port;
    s.name = settings.value(QStringLiteral("Name"), s.name).toString();
    s.user = settings.value(QStringLiteral("User"), s.user).toString();
    s.password = settings.value(QStringLiteral("Password"), s.password).toString();
    s.role = settings.value(QStringLiteral("Role"), s.role).toString().trimmed();
    const int timeout
        = settings.value(QStringLiteral("ConnectTimeout"), s.connectTimeout).toInt(&ok);
    // Zero or a negative number counts as missing, so the default of 10 seconds stays.
    if (ok && timeout > 0)
        s.connectTimeout = timeout;
    settings.endGroup();
    return s;
}

namespace {

[[noreturn]] void badConnectionString()
{
    throw EDatabaseError(QStringLiteral(
        "Texto de conexão com o banco de dados inválido. Use palavras-chave no formato "
        "nome=valor separadas por espaços."));
}

} // namespace

DbConnectionSettings DbConnectionSettings::fromConnectionString(const QString &conninfo)
{
    DbConnectionSettings s;
    s.driver = QStringLiteral("QPSQL");
    qsizetype i = 0;
    const qsizetype n = conninfo.size();
    auto skipBlanks = [&] {
        while (i < n && conninfo.at(i).isSpace())
            ++i;
    };
    // Each pass reads one pair. Blanks around '=' are skipped, so "port = 5432" equals
    // "port=5432"; a repeated keyword overwrites the earlier value.
    while (true) {
        skipBlanks();
        if (i >= n)
            break;
        const qsizetype keyStart = i;
        while (i < n && conninfo.at(i) != u'=' && !conninfo.at(i).isSpace())
            ++i;
        const QString key = conninfo.mid(keyStart, i - keyStart);
        skipBlanks();
        // Rejects a keyword with no '=' after it, and text such as "=x" that has no keyword.
        if (key.isEmpty() || i >= n || conninfo.at(i) != u'=')
            badConnectionString();
        ++i;
        skipBlanks();
        QString value;
        // Quotes let a value hold blanks or be empty; inside them a backslash takes the next
        // character literally, so 'a\'b' gives a'b.
        if (i < n && conninfo.at(i) == u'\'') {
            ++i;
            bool closed = false;
            while (i < n) {
                const QChar c = conninfo.at(i++);
                if (c == u'\\' && i < n) {
                    value += conninfo.at(i++);
                } else if (c == u'\'') {
                    closed = true;
                    break;
                } else {
                    value += c;
                }
            }
            if (!closed)
                badConnectionString();
        } else {
            // An unquoted value ends at the next blank. Since blanks after '=' were already
            // skipped, "host= port=5432" makes the host "port=5432"; an empty value must be
            // written ''.
            while (i < n && !conninfo.at(i).isSpace()) {
                const QChar c = conninfo.at(i++);
                if (c == u'\\' && i < n)
                    value += conninfo.at(i++);
                else
                    value += c;
            }
        }
        // Both keywords fill the same field, so the later one wins.
        if (key == QLatin1String("host") || key == QLatin1String("hostaddr")) {
            s.host = value;
        } else if (key == QLatin1String("port")) {
            bool ok = false;
            const int port = value.toInt(&ok);
            if (!ok || port <= 0 || port > 65535)
                badConnectionString();
            s.port = port;
        } else if (key == QLatin1String("user")) {
            s.user = value;
        } else if (key == QLatin1String("password")) {
            s.password = value;
        } else if (key == QLatin1String("dbname")) {
            s.name = value;
        } else if (key == QLatin1String("connect_timeout")) {
            bool ok = false;
            const int timeout = value.toInt(&ok);
            if (!ok || timeout <= 0)
                badConnectionString();
            s.connectTimeout = timeout;
        }
        // Other libpq keywords do not concern the client.
    }
    return s;
}

QString DbConnectionSettings::describe() const
{
    if (isSqlite())
        return QStringLiteral("arquivo %1").arg(path);
    return QStringLiteral("banco %1 em %2:%3, usuário %4").arg(name, host).arg(port).arg(user);
}
