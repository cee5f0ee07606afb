/*
 * Merges the shell's settings from four layers, lowest first: the defaults of the struct, an INI
 * file, MQA_* environment entries and command-line options. load parses the command line before
 * the rest because it may name the INI file, but applies its values last. Numbers and flags are
 * checked as they are read, and the error names the source they came from. Thus a bad port in the
 * file is refused even when the command line gives a good one. The password is kept out of the
 * result and is read from its own file when readLoginPassword is called.
 */
#include "shellsettings.h"

#include <errors.h>

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QSettings>
#include <QStandardPaths>

#include <utility>

namespace {

// message takes the origin (%1) and the text as given (%2).
int parseBounded(const QString &text, const QString &origin, int lowest, int highest,
                 const QString &message)
{
    // toInt reports failure for empty text, for letters and for numbers beyond int, so such input
    // fails before its range matters.
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    // Both bounds are accepted values. The quoted text is cut to 20 characters to keep the message
    // short, and the two-argument arg() fills both places in one pass, so a %2 inside the origin
    // is not replaced.
    if (!ok || value < lowest || value > highest)
        throw Exception(message.arg(origin, text.left(20)));
    return value;
}

// Surrounding blanks are accepted: " 8080 " gives 8080, while 0 and 65536 are refused.
int parsePort(const QString &text, const QString &origin)
{
    return parseBounded(text, origin, 1, 65535,
                        QStringLiteral("Porta do servidor inválida em %1: \"%2\". "
                                       "Informe um número entre 1 e 65535."));
}

// The upper bound also keeps the conversion to milliseconds in main within int.
int parseTimeout(const QString &text, const QString &origin)
{
    return parseBounded(text, origin, 1, 3600,
                        QStringLiteral("Tempo limite inválido em %1: \"%2\". "
                                       "Informe os segundos, de 1 a 3600."));
}

// Case and surrounding blanks do not matter, so " TRUE " is true. Other words, and an empty value,
// throw instead of counting as false.
bool parseFlag(const QString &text, const QString &origin, const QString &key)
{
    const QString v = text.trimmed().toLower();
    if (v == u"true" || v == u"1")
        return true;
    if (v == u"false" || v == u"0")
        return false;
    throw Exception(QStringLiteral("Valor inválido para %1 em %2: \"%3\". Informe true ou false.")
                        .arg(key, origin, text.left(20)));
}

// The first matching entry wins. An unset variable and one set to nothing both give empty text,
// and the callers treat both as not given.
QString envValue(const QStringList &environment, const QString &name)
{
    // With the equals sign in the prefix, looking for MQA_WEBURL does not match an entry such as
    // MQA_WEBURL2=x.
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
    // The user's own file, else the one an installation puts beside the system's settings.
    const QString user
        = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
              .filePath(QStringLiteral("mqa08000/mqashell.ini"));
    const QString system = QStringLiteral(MQA_SYSCONFDIR "/mqa08000/mqashell.ini");
    // The system file is chosen only when it exists and the user's does not. With neither present
    // the user's path is returned, so the result may name a file that does not exist.
    return !QFileInfo(user).isFile() && QFileInfo(system).isFile() ? system : user;
}

ShellSettings ShellSettings::load(const QStringList &arguments, const QStringList &environment,
                                  bool *helpRequested, QString *helpText)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Cliente de gestão: telas de projeto."));
    const QCommandLineOption helpOption({ QStringLiteral("h"), QStringLiteral("help") },
                                        QStringLiteral("Mostra esta ajuda."));
    const auto valued = [](const char *name, const QString &description, const QString &valueName) {
        return QCommandLineOption(QString::fromLatin1(name), description, valueName);
    };
    const QCommandLineOption config = valued(
        "config", QStringLiteral("Arquivo de configuração (INI)."), QStringLiteral("arquivo"));
    const QCommandLineOption webUrl = valued(
        "web-url", QStringLiteral("Endereço do servidor de aplicação."), QStringLiteral("host"));
    const QCommandLineOption webPort = valued(
        "web-port", QStringLiteral("Porta do servidor de aplicação."), QStringLiteral("porta"));
    const QCommandLineOption dbPath
        = valued("db-path", QStringLiteral("Arquivo SQLite das consultas (só leitura)."),
                 QStringLiteral("arquivo"));
    const QCommandLineOption modules
        = valued("modules", QStringLiteral("Pasta dos módulos de tela."), QStringLiteral("pasta"));
    const QCommandLineOption reports = valued(
        "reports", QStringLiteral("Pasta dos layouts de relatório (substituem os de fábrica)."),
        QStringLiteral("pasta"));
    const QCommandLineOption op = valued(
        "operator", QStringLiteral("Operador da entrada automática."), QStringLiteral("código"));
    const QCommandLineOption pwFile
        = valued("password-file", QStringLiteral("Arquivo com a senha da entrada automática."),
                 QStringLiteral("arquivo"));
    const QCommandLineOption open = valued(
        "open", QStringLiteral("Abre a tela deste código ao iniciar."), QStringLiteral("código"));
    // The help option is added by hand and parse() is used, not process(), so the parser itself
    // neither prints nor ends the process; the caller decides that.
    parser.addOptions(
        { helpOption, config, webUrl, webPort, dbPath, modules, reports, op, pwFile, open });
    if (!parser.parse(arguments)) {
        // The parser's own texts are English; the person reads Portuguese.
        const QStringList unknown = parser.unknownOptionNames();
        if (!unknown.isEmpty())
            throw Exception(QStringLiteral("Opção desconhecida: %1").arg(unknown.constFirst()));
        throw Exception(QStringLiteral("Falta o valor de uma opção da linha de comando."));
    }
    // Stray words are refused, so an option typed without its dashes does not pass unnoticed.
    if (!parser.positionalArguments().isEmpty())
        throw Exception(QStringLiteral("Argumento não reconhecido: %1")
                            .arg(parser.positionalArguments().constFirst()));
    // Asking for help does not end the load: the settings below are still read and may still
    // throw. *helpRequested is not set to false here, so the caller has to initialise it.
    if (parser.isSet(helpOption)) {
        if (helpRequested)
            *helpRequested = true;
        if (helpText)
            *helpText = parser.helpText();
    }

    ShellSettings s;
    // Once --config is given the environment is not asked, even if the option's value is empty;
    // the default file is then used.
    s.configFile = parser.isSet(config) ? parser.value(config)
                                        : envValue(environment, QStringLiteral("MQA_SHELL_CONFIG"));
    const bool explicitFile = !s.configFile.isEmpty();
    if (!explicitFile)
        s.configFile = defaultConfigFile();
    // A file named by the person must exist. The default one may be absent, and the struct's own
    // values then stand.
    if (explicitFile && !QFileInfo(s.configFile).isFile())
        throw Exception(
            QStringLiteral("Arquivo de configuração não encontrado: %1").arg(s.configFile));

    if (QFileInfo(s.configFile).isFile()) {
        QSettings ini(s.configFile, QSettings::IniFormat);
        if (ini.status() != QSettings::NoError)
            throw Exception(QStringLiteral("Não foi possível ler o arquivo de configuração %1.")
                                .arg(s.configFile));
        const QString origin = QFileInfo(s.configFile).fileName();
        // A missing key keeps the address already in s. An empty one replaces it and is refused at
        // the end, unless a later layer supplies an address.
        s.webUrl = ini.value(QStringLiteral("Server/WebURL"), s.webUrl).toString();
        // A key that is present has to be valid: an empty WebPort throws, while a missing one
        // keeps 8080.
        if (ini.contains(QStringLiteral("Server/WebPort")))
            s.webPort = parsePort(ini.value(QStringLiteral("Server/WebPort")).toString(), origin);
        if (ini.contains(QStringLiteral("Server/Timeout")))
            s.timeoutSeconds
                = parseTimeout(ini.value(QStringLiteral("Server/Timeout")).toString(), origin);
        // Each key is paired with a pointer to the flag it sets, so a missing key leaves that flag
        // at its default.
        for (const auto &[key, target] :
             { std::pair { QStringLiteral("Server/Tls"), &s.transport.tls },
               std::pair { QStringLiteral("Server/AllowPlainHttp"),
                           &s.transport.allowPlainHttp } }) {
            if (ini.contains(key))
                *target = parseFlag(ini.value(key).toString(), origin, key);
        }
        s.database = DbConnectionSettings::fromSettings(ini);
        // Relative paths in the file are relative to the file.
        const QDir base = QFileInfo(s.configFile).absoluteDir();
        // The test for empty is needed because absoluteFilePath of an empty text gives the folder
        // itself. With the INI in /opt/a, "data/x.db" becomes /opt/a/data/x.db, and an absolute
        // path stays as it is.
        if (!s.database.path.isEmpty())
            s.database.path = base.absoluteFilePath(s.database.path);
        const QString ca = ini.value(QStringLiteral("Server/CaFile")).toString();
        if (!ca.isEmpty())
            s.transport.caFile = base.absoluteFilePath(ca);
        const QString mods = ini.value(QStringLiteral("Modules/Dir")).toString();
        if (!mods.isEmpty())
            s.modulesDir = base.absoluteFilePath(mods);
        const QString layouts = ini.value(QStringLiteral("Reports/Dir")).toString();
        if (!layouts.isEmpty())
            s.reportsDir = base.absoluteFilePath(layouts);
        s.loginOperator = ini.value(QStringLiteral("Login/Operator")).toString();
        const QString pw = ini.value(QStringLiteral("Login/PasswordFile")).toString();
        if (!pw.isEmpty())
            s.loginPasswordFile = base.absoluteFilePath(pw);
    }

    // Plain text settings: the environment overrides the file, the command line both.
    struct TextOverride
    {
        const char *envName;
        const QCommandLineOption *option;
        QString *target;
    };
    // A null option marks a setting that the command line cannot override; the second loop below
    // skips it.
    const TextOverride textOverrides[] = {
        { "MQA_WEBURL", &webUrl, &s.webUrl },
        { "MQA_DB_PATH", &dbPath, &s.database.path },
        { "MQA_MODULES_DIR", &modules, &s.modulesDir },
        { "MQA_REPORTS_DIR", &reports, &s.reportsDir },
        { "MQA_OPERATOR", &op, &s.loginOperator },
        { "MQA_PASSWORD_FILE", &pwFile, &s.loginPasswordFile },
        { "MQA_CA_FILE", nullptr, &s.transport.caFile },
    };
    // An empty variable does not override, so the environment cannot clear a value. Paths from
    // here and from the command line are not resolved against the INI's folder.
    for (const TextOverride &o : textOverrides) {
        if (const QString v = envValue(environment, QString::fromLatin1(o.envName)); !v.isEmpty())
            *o.target = v;
    }
    // The port stands apart from the table because it has to be parsed, with the variable's name
    // as the origin in the error.
    if (const QString v = envValue(environment, QStringLiteral("MQA_WEBPORT")); !v.isEmpty())
        s.webPort = parsePort(v, QStringLiteral("MQA_WEBPORT"));
    // Runs after the whole environment pass so that the command line wins. Here being set is what
    // counts: an option given with an empty value does clear the setting.
    for (const TextOverride &o : textOverrides) {
        if (o.option && parser.isSet(*o.option))
            *o.target = parser.value(*o.option);
    }
    // With 8081 in the file, 9000 in MQA_WEBPORT and 9100 here, the result is 9100.
    if (parser.isSet(webPort))
        s.webPort = parsePort(parser.value(webPort), QStringLiteral("--web-port"));
    // The option may be repeated; the codes keep the order in which they were given.
    s.openScreens = parser.values(open);

    // Trimmed after all layers are merged, so an address of nothing but blanks is refused like an
    // empty one, whichever layer it came from.
    s.webUrl = s.webUrl.trimmed();
    if (s.webUrl.isEmpty())
        throw Exception(QStringLiteral("Informe o endereço do servidor de aplicação (WebURL)."));
    // The lookups only ever read.
    s.database.readOnly = true;
    return s;
}

// No configured file gives an empty text, but a configured file that cannot be opened throws.
// logIn turns that into a message in the dialog.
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
    // Removing both characters handles either line ending: a line of "abc" followed by CR and LF
    // gives "abc".
    return QString::fromUtf8(line).remove(u'\n').remove(u'\r');
}
