/*
 * Gathers the shell's settings from an INI file, the environment and the command line, each layer
 * overriding the one before. The table keys ties every setting to its names in those sources, to a
 * kind and to the member it fills, so load() can run the same table once for each layer. assign()
 * is the one way from text to member for these rows, and it checks numbers and flags as it goes.
 * Bad input throws an Exception that names where the value came from. Checks that need the final
 * values run after the last layer.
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

#include <variant>

namespace {

// message takes the origin (%1) and the text as given (%2).
int parseBounded(const QString &text, const QString &origin, int lowest, int highest,
                 const QString &message)
{
    bool ok = false;
    // toInt() takes the whole text or fails, so "80a" and an empty text are refused and not read
    // in part.
    const int value = text.trimmed().toInt(&ok);
    if (!ok || value < lowest || value > highest)
        throw Exception(message.arg(origin, text.left(20)));
    return value;
}

// Both ends are allowed: 1 and 65535 pass, 0 and 65536 throw.
int parsePort(const QString &text, const QString &origin)
{
    return parseBounded(text, origin, 1, 65535,
                        QStringLiteral("Porta do servidor inválida em %1: \"%2\". "
                                       "Informe um número entre 1 e 65535."));
}

// The value stays in seconds; main() turns it into milliseconds.
int parseTimeout(const QString &text, const QString &origin)
{
    return parseBounded(text, origin, 1, 3600,
                        QStringLiteral("Tempo limite inválido em %1: \"%2\". "
                                       "Informe os segundos, de 1 a 3600."));
}

double parseLimit(const QString &text, const QString &origin)
{
    bool ok = false;
    // A decimal comma becomes a point, so "0,95" gives 0.95. A text with both, such as "1.000,5",
    // ends up with two points and is refused.
    const double value = QString(text.trimmed()).replace(u',', u'.').toDouble(&ok);
    // The range test is written as a negation so that NaN is refused too: every comparison with
    // NaN is false.
    if (!ok || !(value >= 0 && value <= 10))
        throw Exception(QStringLiteral("Limite da previsão inválido em %1: \"%2\". "
                                       "Informe um número entre 0 e 10, como 0,95.")
                            .arg(origin, text.left(20)));
    return value;
}

// Case and outer spaces do not matter, but other words do: "yes" or an empty text throws and is
// not taken as false.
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

// Entries have the form NAME=value, and the first match wins. A missing variable and an empty one
// both give an empty string.
QString envValue(const QStringList &environment, const QString &name)
{
    // The equals sign is part of the prefix, so MQA_OPERATOR does not match a longer name that
    // starts the same way.
    const QString prefix = name + u'=';
    for (const QString &entry : environment) {
        if (entry.startsWith(prefix))
            return entry.mid(prefix.size());
    }
    return QString();
}

using Target = std::variant<QString *, int *, bool *, double *>;

// The kind decides how assign() reads the text and which pointer type the row's target must
// return: QString for Text and Path, int for Port and Seconds, bool for Flag, double for Limit.
enum class Kind {
    Text,
    Path, // in the file, relative to the file
    Port,
    Seconds,
    Flag,
    Limit, // a CPI or SPI colour limit
};

// One setting and where it is read; null where it is not.
struct Key
{
    // Group and key in one string, as QSettings addresses them. A Flag row needs it even outside
    // the file, because assign() names the setting by it in the error text.
    const char *ini;
    const char *env;
    // When this is null, the description and value name are not read, and the setting cannot be
    // given on the command line.
    const char *option; // with its help text and value name (UTF-8)
    const char *description;
    const char *valueName;
    Kind kind;
    // Returns the address of the member inside the object passed in, so the constant table serves
    // any ShellSettings. The pointer is good only as long as that object lives.
    Target (*target)(ShellSettings &);
};

// Every setting the shell reads: the INI file first, then the environment,
// then the command line. The file's [Database] group is read whole apart.
const Key keys[] = {
    { "Server/WebURL", "MQA_WEBURL", "web-url", "Endereço do servidor de aplicação.", "host",
      Kind::Text, [](ShellSettings &s) -> Target { return &s.webUrl; } },
    { "Server/WebPort", "MQA_WEBPORT", "web-port", "Porta do servidor de aplicação.", "porta",
      Kind::Port, [](ShellSettings &s) -> Target { return &s.webPort; } },
    { "Server/Timeout", nullptr, nullptr, nullptr, nullptr, Kind::Seconds,
      [](ShellSettings &s) -> Target { return &s.timeoutSeconds; } },
    { "Server/Tls", nullptr, nullptr, nullptr, nullptr, Kind::Flag,
      [](ShellSettings &s) -> Target { return &s.transport.tls; } },
    { "Server/AllowPlainHttp", nullptr, nullptr, nullptr, nullptr, Kind::Flag,
      [](ShellSettings &s) -> Target { return &s.transport.allowPlainHttp; } },
    { nullptr, "MQA_DB_PATH", "db-path", "Arquivo SQLite das consultas (só leitura).", "arquivo",
      Kind::Path, [](ShellSettings &s) -> Target { return &s.database.path; } },
    { "Server/CaFile", "MQA_CA_FILE", nullptr, nullptr, nullptr, Kind::Path,
      [](ShellSettings &s) -> Target { return &s.transport.caFile; } },
    { "Modules/Dir", "MQA_MODULES_DIR", "modules", "Pasta dos módulos de tela.", "pasta",
      Kind::Path, [](ShellSettings &s) -> Target { return &s.modulesDir; } },
    { "Reports/Dir", "MQA_REPORTS_DIR", "reports",
      "Pasta dos layouts de relatório (substituem os de fábrica).", "pasta", Kind::Path,
      [](ShellSettings &s) -> Target { return &s.reportsDir; } },
    { "Login/Operator", "MQA_OPERATOR", "operator", "Operador da entrada automática.", "código",
      Kind::Text, [](ShellSettings &s) -> Target { return &s.loginOperator; } },
    { "Login/PasswordFile", "MQA_PASSWORD_FILE", "password-file",
      "Arquivo com a senha da entrada automática.", "arquivo", Kind::Path,
      [](ShellSettings &s) -> Target { return &s.loginPasswordFile; } },
    { "Previsao/LimiteVermelho", "MQA_PREVISAO_LIMITE_VERMELHO", nullptr, nullptr, nullptr,
      Kind::Limit, [](ShellSettings &s) -> Target { return &s.forecastRed; } },
    { "Previsao/LimiteVerde", "MQA_PREVISAO_LIMITE_VERDE", nullptr, nullptr, nullptr, Kind::Limit,
      [](ShellSettings &s) -> Target { return &s.forecastGreen; } },
};

// origin names where the value came from, for the message.
void assign(const Key &key, ShellSettings &s, const QString &value, const QString &origin)
{
    // std::get throws std::bad_variant_access when a row's kind and target type disagree, so a new
    // row must keep the two in step.
    const Target target = key.target(s);
    switch (key.kind) {
    case Kind::Text:
    case Kind::Path:
        *std::get<QString *>(target) = value;
        break;
    case Kind::Port:
        *std::get<int *>(target) = parsePort(value, origin);
        break;
    case Kind::Seconds:
        *std::get<int *>(target) = parseTimeout(value, origin);
        break;
    case Kind::Flag:
        *std::get<bool *>(target) = parseFlag(value, origin, QLatin1String(key.ini));
        break;
    case Kind::Limit:
        *std::get<double *>(target) = parseLimit(value, origin);
        break;
    }
}

// Called by load() only for a file that exists. Keys absent from the file leave the members as
// they were, so the defaults in ShellSettings survive.
void readFile(const QString &file, ShellSettings &s)
{
    QSettings ini(file, QSettings::IniFormat);
    if (ini.status() != QSettings::NoError)
        throw Exception(
            QStringLiteral("Não foi possível ler o arquivo de configuração %1.").arg(file));
    const QString origin = QFileInfo(file).fileName();
    // Relative paths in the file start from its own folder, whatever folder the program was
    // started in.
    const QDir base = QFileInfo(file).absoluteDir();
    // The database settings are replaced as a whole here. The row for the database path has no INI
    // name, so the loop below does not touch it again.
    s.database = DbConnectionSettings::fromSettings(ini);
    if (!s.database.path.isEmpty())
        s.database.path = base.absoluteFilePath(s.database.path);
    for (const Key &key : keys) {
        const QString name = key.ini ? QLatin1String(key.ini) : QString();
        if (name.isEmpty() || !ini.contains(name))
            continue;
        QString value = ini.value(name).toString();
        // An empty path is skipped, because absoluteFilePath() would turn it into the folder
        // itself and the setting would look filled.
        if (key.kind == Kind::Path) {
            if (value.isEmpty())
                continue;
            // With the file in /etc/mqa08000, "ca.pem" becomes /etc/mqa08000/ca.pem; an absolute
            // path stays as it is. Only file values pass here: paths from the environment or the
            // command line are stored as given.
            value = base.absoluteFilePath(value);
        }
        assign(key, s, value, origin);
    }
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
    // the user's path is returned, so the result may name a file that is not there.
    return !QFileInfo(user).isFile() && QFileInfo(system).isFile() ? system : user;
}

// Runs in a fixed order: parse the arguments, choose and read the file, apply the environment,
// apply the options, then check the combined result. Both output pointers may be null when the
// caller does not need them.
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
    const QCommandLineOption open(QStringLiteral("open"),
                                  QStringLiteral("Abre a tela deste código ao iniciar."),
                                  QStringLiteral("código"));
    QList<QCommandLineOption> options { helpOption, config };
    // Options come from the same table as the other sources, so a new row with an option name
    // appears in the help text too.
    for (const Key &key : keys) {
        if (key.option)
            options.append(QCommandLineOption(QLatin1String(key.option),
                                              QString::fromUtf8(key.description),
                                              QString::fromUtf8(key.valueName)));
    }
    options.append(open);
    parser.addOptions(options);
    // parse() reports a failure and lets this code throw, whereas process() would print its own
    // message and end the program.
    if (!parser.parse(arguments)) {
        // The parser's own texts are English; the person reads Portuguese.
        const QStringList unknown = parser.unknownOptionNames();
        // Without an unknown name, the failure left to report is an option that came without its
        // value.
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
    // --config wins over MQA_SHELL_CONFIG. An empty value from either counts as no choice and
    // leads to the default file.
    s.configFile = parser.isSet(config) ? parser.value(config)
                                        : envValue(environment, QStringLiteral("MQA_SHELL_CONFIG"));
    const bool explicitFile = !s.configFile.isEmpty();
    if (!explicitFile)
        s.configFile = defaultConfigFile();
    // A file named on purpose must exist. A missing default file is no error, and the settings
    // then come from the other layers.
    if (explicitFile && !QFileInfo(s.configFile).isFile())
        throw Exception(
            QStringLiteral("Arquivo de configuração não encontrado: %1").arg(s.configFile));
    if (QFileInfo(s.configFile).isFile())
        readFile(s.configFile, s);

    // The environment overrides the file, the command line both.
    for (const Key &key : keys) {
        const QString name = key.env ? QLatin1String(key.env) : QString();
        // An empty variable counts as unset, so the environment can replace a value from the file
        // but cannot blank it.
        if (const QString v = name.isEmpty() ? QString() : envValue(environment, name);
            !v.isEmpty())
            assign(key, s, v, name);
    }
    for (const Key &key : keys) {
        const QString name = key.option ? QLatin1String(key.option) : QString();
        // Here presence counts and not content: --operator= with nothing after it clears an
        // operator set by the file or the environment. When an option is repeated, its last value
        // is used.
        if (!name.isEmpty() && parser.isSet(name))
            assign(key, s, parser.value(name), QStringLiteral("--") + name);
    }
    // The two limits may come from different layers, so they are compared only now: red 0.9 in the
    // file with green 0.8 in the environment is refused. Equal limits are allowed.
    if (s.forecastGreen < s.forecastRed)
        throw Exception(QStringLiteral("O limite verde da previsão (%1) é menor que o vermelho "
                                       "(%2).")
                            .arg(QString::number(s.forecastGreen).replace(u'.', u','),
                                 QString::number(s.forecastRed).replace(u'.', u',')));
    // --open may be given several times; the codes keep the order in which they were typed.
    s.openScreens = parser.values(open);

    // Text values are stored untrimmed, so the address is cleaned once here, whichever layer set
    // it. One made only of spaces then counts as missing.
    s.webUrl = s.webUrl.trimmed();
    if (s.webUrl.isEmpty())
        throw Exception(QStringLiteral("Informe o endereço do servidor de aplicação (WebURL)."));
    // The lookups only ever read.
    s.database.readOnly = true;
    return s;
}

// The file is read when the automatic login needs it, so ShellSettings holds the path and not the
// password. No path gives an empty password, while a file that cannot be opened throws.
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
    // Line ends of both styles go, but other spaces stay: "abc \r\n" gives "abc " with its space.
    // An empty file gives an empty password.
    return QString::fromUtf8(line).remove(u'\n').remove(u'\r');
}
