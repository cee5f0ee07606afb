#include "shellsettings.h"

#include <errors.h>

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QSettings>
#include <QStandardPaths>

namespace {

int parsePort(const QString &text, const QString &origin)
{
    bool ok = false;
    const int port = text.trimmed().toInt(&ok);
    if (!ok || port < 1 || port > 65535)
        throw Exception(QStringLiteral("Porta do servidor inválida em %1: \"%2\". "
                                       "Informe um número entre 1 e 65535.")
                            .arg(origin, text.left(20)));
    return port;
}

int parseTimeout(const QString &text, const QString &origin)
{
    bool ok = false;
    const int seconds = text.trimmed().toInt(&ok);
    if (!ok || seconds < 1 || seconds > 3600)
        throw Exception(QStringLiteral("Tempo limite inválido em %1: \"%2\". "
                                       "Informe os segundos, de 1 a 3600.")
                            .arg(origin, text.left(20)));
    return seconds;
}

QString envValue(const QStringList &environment, const QString &name)
{
    const QString prefix = name + u'=';
    for (const QString &entry : environment) {
        if (entry.startsWith(prefix))
            return entry.mid(prefix.size());
    }
    return QString();
}

} // namespace

QString ShellSettings::defaultConfigFile()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("mqa08000/mqashell.ini"));
}

ShellSettings ShellSettings::load(const QStringList &arguments, const QStringList &environment,
                                  bool *helpRequested, QString *helpText)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Cliente de gestão: telas de projeto."));
    const QCommandLineOption helpOption({ QStringLiteral("h"), QStringLiteral("help") },
                                        QStringLiteral("Mostra esta ajuda."));
    const QCommandLineOption config(QStringLiteral("config"),
                                    QStringLiteral("Arquivo de configuração (INI)."),
                                    QStringLiteral("arquivo"));
    const QCommandLineOption webUrl(QStringLiteral("web-url"),
                                    QStringLiteral("Endereço do servidor de aplicação."),
                                    QStringLiteral("host"));
    const QCommandLineOption webPort(QStringLiteral("web-port"),
                                     QStringLiteral("Porta do servidor de aplicação."),
                                     QStringLiteral("porta"));
    const QCommandLineOption dbPath(QStringLiteral("db-path"),
                                    QStringLiteral("Arquivo SQLite das consultas (só leitura)."),
                                    QStringLiteral("arquivo"));
    const QCommandLineOption modules(QStringLiteral("modules"),
                                     QStringLiteral("Pasta dos módulos de tela."),
                                     QStringLiteral("pasta"));
    const QCommandLineOption op(QStringLiteral("operator"),
                                QStringLiteral("Operador da entrada automática."),
                                QStringLiteral("código"));
    const QCommandLineOption pwFile(QStringLiteral("password-file"),
                                    QStringLiteral("Arquivo com a senha da entrada automática."),
                                    QStringLiteral("arquivo"));
    const QCommandLineOption open(QStringLiteral("open"),
                                  QStringLiteral("Abre a tela deste código ao iniciar."),
                                  QStringLiteral("código"));
    parser.addOptions({ helpOption, config, webUrl, webPort, dbPath, modules, op, pwFile, open });
    if (!parser.parse(arguments)) {
        // The parser's own texts are English; the person reads Portuguese.
        const QStringList unknown = parser.unknownOptionNames();
        if (!unknown.isEmpty())
            throw Exception(QStringLiteral("Opção desconhecida: %1").arg(unknown.constFirst()));
        throw Exception(QStringLiteral("Falta o valor de uma opção da linha de comando."));
    }
    if (!parser.positionalArguments().isEmpty())
        throw Exception(QStringLiteral("Argumento não reconhecido: %1")
                            .arg(parser.positionalArguments().constFirst()));
    if (parser.isSet(helpOption)) {
        if (helpRequested)
            *helpRequested = true;
        if (helpText)
            *helpText = parser.helpText();
    }

    ShellSettings s;
    s.configFile = parser.isSet(config) ? parser.value(config)
                                        : envValue(environment, QStringLiteral("MQA_SHELL_CONFIG"));
    const bool explicitFile = !s.configFile.isEmpty();
    if (!explicitFile)
        s.configFile = defaultConfigFile();
    if (explicitFile && !QFileInfo(s.configFile).isFile())
        throw Exception(
            QStringLiteral("Arquivo de configuração não encontrado: %1").arg(s.configFile));

    if (QFileInfo(s.configFile).isFile()) {
        QSettings ini(s.configFile, QSettings::IniFormat);
        if (ini.status() != QSettings::NoError)
            throw Exception(QStringLiteral("Não foi possível ler o arquivo de configuração %1.")
                                .arg(s.configFile));
        const QString origin = QFileInfo(s.configFile).fileName();
        s.webUrl = ini.value(QStringLiteral("Server/WebURL"), s.webUrl).toString();
        if (ini.contains(QStringLiteral("Server/WebPort")))
            s.webPort = parsePort(ini.value(QStringLiteral("Server/WebPort")).toString(), origin);
        if (ini.contains(QStringLiteral("Server/Timeout")))
            s.timeoutSeconds
                = parseTimeout(ini.value(QStringLiteral("Server/Timeout")).toString(), origin);
        s.database = DbConnectionSettings::fromSettings(ini);
        // Relative paths in the file are relative to the file.
        const QDir base = QFileInfo(s.configFile).absoluteDir();
        if (!s.database.path.isEmpty())
            s.database.path = base.absoluteFilePath(s.database.path);
        const QString mods = ini.value(QStringLiteral("Modules/Dir")).toString();
        if (!mods.isEmpty())
            s.modulesDir = base.absoluteFilePath(mods);
        s.loginOperator = ini.value(QStringLiteral("Login/Operator")).toString();
        const QString pw = ini.value(QStringLiteral("Login/PasswordFile")).toString();
        if (!pw.isEmpty())
            s.loginPasswordFile = base.absoluteFilePath(pw);
    }

    auto env = [&](const char *name) { return envValue(environment, QString::fromLatin1(name)); };
    if (const QString v = env("MQA_WEBURL"); !v.isEmpty())
        s.webUrl = v;
    if (const QString v = env("MQA_WEBPORT"); !v.isEmpty())
        s.webPort = parsePort(v, QStringLiteral("MQA_WEBPORT"));
    if (const QString v = env("MQA_DB_PATH"); !v.isEmpty())
        s.database.path = v;
    if (const QString v = env("MQA_MODULES_DIR"); !v.isEmpty())
        s.modulesDir = v;
    if (const QString v = env("MQA_OPERATOR"); !v.isEmpty())
        s.loginOperator = v;
    if (const QString v = env("MQA_PASSWORD_FILE"); !v.isEmpty())
        s.loginPasswordFile = v;

    if (parser.isSet(webUrl))
        s.webUrl = parser.value(webUrl);
    if (parser.isSet(webPort))
        s.webPort = parsePort(parser.value(webPort), QStringLiteral("--web-port"));
    if (parser.isSet(dbPath))
        s.database.path = parser.value(dbPath);
    if (parser.isSet(modules))
        s.modulesDir = parser.value(modules);
    if (parser.isSet(op))
        s.loginOperator = parser.value(op);
    if (parser.isSet(pwFile))
        s.loginPasswordFile = parser.value(pwFile);
    s.openScreens = parser.values(open);

    s.webUrl = s.webUrl.trimmed();
    if (s.webUrl.isEmpty())
        throw Exception(QStringLiteral("Informe o endereço do servidor de aplicação (WebURL)."));
    // The lookups only ever read.
    s.database.readOnly = true;
    return s;
}

QString ShellSettings::readLoginPassword() const
{
    if (loginPasswordFile.isEmpty())
        return QString();
    QFile f(loginPasswordFile);
    if (!f.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("Não foi possível ler o arquivo de senha da entrada "
                                       "automática: %1")
                            .arg(loginPasswordFile));
    // One line; a trailing newline is not part of the password.
    const QByteArray line = f.readLine(1024);
    return QString::fromUtf8(line).remove(u'\n').remove(u'\r');
}
