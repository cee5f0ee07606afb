/*
 * Runs the server program from its command line: parses the arguments, loads the settings with the
 * command line's overrides, then either carries out one command and ends or serves HTTP. A command
 * line that does not parse or names an unknown command returns 2; an exception from the later
 * steps is caught in runAppServer, printed and returned as 1. The operator command branches off
 * before the module's configure hook, the other commands after it, and the schema policy is
 * applied just before serving.
 */
#include "appmain.h"

#include "httpserver.h"
#include "operators.h"
#include "requestlog.h"
#include "settings.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>

#include <csignal>
#include <cstdio>
#include <exception>

namespace {

void fatal(const QString &text)
{
    // stderr gets the text in the locale's encoding; the temporary byte array lives until fprintf
    // returns.
    std::fprintf(stderr, "appserver: %s\n", text.toLocal8Bit().constData());
}

// Reads a password file. Line breaks at the end are dropped, since editors add them, but spaces
// and inner line breaks stay part of the text: a file holding "abc \r\n" gives "abc ". A file that
// cannot be opened throws with the system's reason.
QString readTextFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw SettingsError(QStringLiteral("Não foi possível ler \"%1\": %2")
                                .arg(path, f.errorString())
                                .toStdString());
    // At most 4096 bytes are taken, and the trimming below works on that part.
    QByteArray data = f.read(4096);
    while (data.endsWith('\n') || data.endsWith('\r'))
        data.chop(1);
    return QString::fromUtf8(data);
}

// Checks the options and reads the password files before initDatabase is called, so a mistyped
// number or an unreadable file ends the command with the database untouched. An option not given
// leaves the default of InitOptions in place.
int initialise(const QCommandLineParser &args, const ServerSettings &settings,
               const ModuleHooks &hooks)
{
    InitOptions options;
    options.log = &RequestLog::message;
    options.demoExtras = hooks.demoExtras;
    options.demo = args.isSet(QStringLiteral("demo"));
    if (args.isSet(QStringLiteral("projects"))) {
        bool ok = false;
        // toInt() clears ok for text such as "12x" or an empty value, but accepts "-5", hence the
        // second test below. Zero projects is allowed.
        options.projects = args.value(QStringLiteral("projects")).toInt(&ok);
        if (!ok || options.projects < 0)
            throw SettingsError("--projects espera um número inteiro não negativo.");
    }
    if (args.isSet(QStringLiteral("seed"))) {
        bool ok = false;
        // toUInt() refuses a minus sign by itself, so no range test is needed here.
        options.seed = args.value(QStringLiteral("seed")).toUInt(&ok);
        if (!ok)
            throw SettingsError("--seed espera um número inteiro não negativo.");
    }
    if (args.isSet(QStringLiteral("demo-password-file")))
        options.demoPassword = readTextFile(args.value(QStringLiteral("demo-password-file")));
    // Tests the password and not the option, so a file that is empty or holds nothing but line
    // breaks is refused as well.
    if (options.demo && options.demoPassword.isEmpty())
        throw SettingsError("--demo precisa de --demo-password-file com a senha dos operadores de "
                            "demonstração.");
    if (args.isSet(QStringLiteral("client-password-file")))
        options.clientPassword = readTextFile(args.value(QStringLiteral("client-password-file")));
    initDatabase(settings.db, options);
    RequestLog::message(QStringLiteral("database ready"));
    return 0;
}

int upgrade(const ServerSettings &settings)
{
    InitOptions options;
    // Unlike initialise(), which leaves create at its default, this turns it off and passes no
    // demo data or passwords.
    options.create = false;
    options.log = &RequestLog::message;
    initDatabase(settings.db, options);
    RequestLog::message(QStringLiteral("database schema is current"));
    return 0;
}

// The administrator's way to the first operator of an installed server
// (and to a new password), without the demo data.
int manageOperator(const QCommandLineParser &args, const QStringList &positional,
                   const ServerSettings &settings)
{
    // Word 0 is "operator" itself. value() gives an empty string past the end of the list, so
    // these reads may come before the size is checked.
    const QString action = positional.value(1);
    const QString code = positional.value(2).trimmed();
    if (positional.size() != 3 || (action != u"add" && action != u"password"))
        throw SettingsError("Use \"appserver operator add CÓDIGO --name NOME --branch FILIAL "
                            "--password-file ARQUIVO\" ou \"appserver operator password CÓDIGO "
                            "--password-file ARQUIVO\".");
    if (!args.isSet(QStringLiteral("password-file")))
        throw SettingsError("Informe --password-file com o arquivo que guarda a senha.");
    const QString password = readTextFile(args.value(QStringLiteral("password-file")));
    // Changing a password ends here; --name and --branch are required for add alone.
    if (action == u"password") {
        Operators::setPassword(settings.db, code, password);
        RequestLog::message(QStringLiteral("password of operator %1 set").arg(code));
        return 0;
    }
    if (!args.isSet(QStringLiteral("name")) || !args.isSet(QStringLiteral("branch")))
        throw SettingsError("operator add precisa de --name (nome do operador) e --branch "
                            "(código da filial).");
    Operators::NewOperator op;
    op.code = code;
    op.name = args.value(QStringLiteral("name")).trimmed();
    op.branch = args.value(QStringLiteral("branch")).trimmed();
    // Optional: without the option this is empty, and Operators::add gets the branch code alone.
    op.branchName = args.value(QStringLiteral("branch-name")).trimmed();
    op.password = password;
    Operators::add(settings.db, op);
    RequestLog::message(QStringLiteral("operator %1 added to branch %2").arg(code, op.branch));
    return 0;
}

// For a timer or cron: the server's own settings and database, no login.
int snapshot(const QCommandLineParser &args, const ServerSettings &settings,
             const ModuleHooks &hooks)
{
    const QString branch = args.value(QStringLiteral("branch")).trimmed();
    if (branch.isEmpty())
        throw SettingsError("Use \"appserver snapshot --branch FILIAL\" com o código da filial.");
    // The hook is optional, and a module without one is refused before the database is used.
    if (!hooks.snapshot)
        throw SettingsError("Este servidor não registra análises.");
    // Called whatever autoUpgrade says: a snapshot run does not upgrade the schema, unlike a
    // server start through prepareSchema().
    requireCurrentSchema(settings.db);
    hooks.snapshot(settings, branch);
    return 0;
}

// A server never runs on a schema it was not written for: an older one is
// upgraded only when the settings allow it, a newer one never.
void prepareSchema(const ServerSettings &settings)
{
    if (!settings.autoUpgrade) {
        requireCurrentSchema(settings.db);
        return;
    }
    // The same options as in upgrade(), so a server start with autoUpgrade takes the same step as
    // that command and then goes on to serve.
    InitOptions options;
    options.create = false;
    options.log = &RequestLog::message;
    initDatabase(settings.db, options);
}

} // namespace

int runAppServer(int argc, char **argv, SchemaPolicy schema, const ModuleHooks &hooks)
{
    // A reader of stdout or stderr that went away must not kill the server.
    std::signal(SIGPIPE, SIG_IGN);
    // Has to exist before the parser runs, which reads QCoreApplication::arguments().
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("appserver"));
    RequestLog::installMessageHandler();

    QCommandLineParser args;
    args.setApplicationDescription(QStringLiteral("Servidor de aplicação"));
    args.addHelpOption();
    // Declaring these words feeds the help text and nothing else: the parser accepts any
    // positional argument, so the command is checked by hand further down.
    args.addPositionalArgument(QStringLiteral("init"),
                               QStringLiteral("Cria o esquema do banco (e, com --demo, os dados "
                                              "de demonstração) e termina."),
                               QStringLiteral("[init|upgrade|operator add|operator password|snapshot]"));
    args.addPositionalArgument(QStringLiteral("upgrade"),
                               QStringLiteral("Atualiza o esquema do banco para a versão deste "
                                              "programa e termina."),
                               QStringLiteral(""));
    args.addPositionalArgument(QStringLiteral("snapshot"),
                               QStringLiteral("Registra a análise de hoje da filial de --branch "
                                              "e termina."),
                               QStringLiteral(""));
    args.addPositionalArgument(QStringLiteral("operator"),
                               QStringLiteral("add CÓDIGO: cria um operador ativo com a senha de "
                                              "--password-file; password CÓDIGO: troca a senha "
                                              "de um operador."),
                               QStringLiteral(""));
    // The parser does not tie an option to a command. One that the chosen command does not read,
    // such as --seed with upgrade, is accepted and has no effect.
    args.addOptions({
        { QStringLiteral("config"), QStringLiteral("Arquivo INI de configuração."),
          QStringLiteral("FILE") },
        { QStringLiteral("listen"), QStringLiteral("Endereço de escuta."), QStringLiteral("ADDR") },
        { QStringLiteral("port"), QStringLiteral("Porta (0: escolhe uma livre)."),
          QStringLiteral("N") },
        { QStringLiteral("workers"), QStringLiteral("Threads de trabalho."), QStringLiteral("N") },
        { QStringLiteral("secret-file"), QStringLiteral("Arquivo com o segredo dos tokens."),
          QStringLiteral("FILE") },
        { QStringLiteral("demo"), QStringLiteral("init: preenche com dados de demonstração.") },
        { QStringLiteral("projects"), QStringLiteral("init: número de projetos de demonstração."),
          QStringLiteral("N") },
        { QStringLiteral("seed"), QStringLiteral("init: semente dos dados de demonstração."),
          QStringLiteral("S") },
        { QStringLiteral("demo-password-file"),
          QStringLiteral("init: arquivo com a senha dos operadores de demonstração."),
          QStringLiteral("FILE") },
        { QStringLiteral("name"), QStringLiteral("operator add: nome do operador."),
          QStringLiteral("NOME") },
        { QStringLiteral("branch"), QStringLiteral("operator add, snapshot: código da filial."),
          QStringLiteral("FILIAL") },
        { QStringLiteral("branch-name"),
          QStringLiteral("operator add: nome da filial, que é criada quando não existe."),
          QStringLiteral("NOME") },
        { QStringLiteral("password-file"),
          QStringLiteral("operator: arquivo com a senha do operador."), QStringLiteral("FILE") },
        { QStringLiteral("client-password-file"),
          QStringLiteral("init: arquivo com a senha do papel de leitura dos clientes "
                         "(PostgreSQL)."),
          QStringLiteral("FILE") },
    });
    // parse() and not process(), which would print the error and exit by itself: this way errors
    // go through fatal() and the function returns normally. It also means that --help has to be
    // handled here.
    if (!args.parse(QCoreApplication::arguments())) {
        fatal(args.errorText());
        return 2;
    }
    // Comes before the check of the command word, so --help works next to an unknown one too.
    if (args.isSet(QStringLiteral("help"))) {
        std::fputs(args.helpText().toLocal8Bit().constData(), stdout);
        return 0;
    }
    const QStringList positional = args.positionalArguments();
    // With no word at all these four flags are false and the program goes on to serve.
    const bool init = positional.value(0) == u"init";
    const bool upgradeOnly = positional.value(0) == u"upgrade";
    const bool operatorCommand = positional.value(0) == u"operator";
    const bool snapshotCommand = positional.value(0) == u"snapshot";
    // One known word at most: "init extra" and "serve" are both refused. The operator command
    // takes further words and is left to manageOperator(), which checks its own count.
    if (!operatorCommand
        && (positional.size() > 1
            || (!positional.isEmpty() && !init && !upgradeOnly && !snapshotCommand))) {
        fatal(QStringLiteral("argumento desconhecido: \"%1\"").arg(positional.join(u' ')));
        return 2;
    }

    try {
        QHash<QString, QString> overrides;
        // Pairs of an option's name and the settings key it replaces: --port 8080 puts "8080"
        // under "server/port".
        const std::pair<const char *, const char *> cliKeys[] = {
            { "listen", "server/listen" },
            { "port", "server/port" },
            { "workers", "server/workers" },
            { "secret-file", "server/secretFile" },
        };
        // An option that was not given is left out of the map, so its empty value cannot hide one
        // set elsewhere.
        for (const auto &[option, key] : cliKeys) {
            if (args.isSet(QLatin1String(option)))
                overrides.insert(QLatin1String(key), args.value(QLatin1String(option)));
        }
        // The last argument is true when no command was given, that is, when this process is about
        // to serve.
        const ServerSettings settings
            = loadServerSettings(args.value(QStringLiteral("config")), overrides,
                                 QProcessEnvironment::systemEnvironment(),
                                 positional.isEmpty());
        if (operatorCommand)
            return manageOperator(args, positional, settings);
        // Runs ahead of the snapshot, init and upgrade commands and of the server, so the module
        // has seen the settings before its other hooks are called.
        if (hooks.configure)
            hooks.configure(settings);
        if (snapshotCommand)
            return snapshot(args, settings, hooks);
        if (init)
            return initialise(args, settings, hooks);
        if (upgradeOnly)
            return upgrade(settings);
        // Done before the server object is made, so an exception over the schema ends the start
        // with 1 and no HttpServer exists yet. Under another policy the schema is not looked at
        // here.
        if (schema == SchemaPolicy::Versioned)
            prepareSchema(settings);
        HttpServer server(settings);
        return server.run();
    } catch (const std::exception &e) {
        // The messages built in this program are UTF-8, through toStdString() or toUtf8(), so they
        // are decoded as such before fatal() turns them into the locale's encoding.
        fatal(QString::fromUtf8(e.what()));
        return 1;
    }
}
