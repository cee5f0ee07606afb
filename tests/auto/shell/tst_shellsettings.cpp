/*
 * Checks how ShellSettings::load() combines an ini file, a list of NAME=value environment entries
 * and the command line, where a later source wins over an earlier one. The tests write their ini
 * text into one temporary folder and pass its path with --config, so that relative paths in the
 * file have a known base. Data tables cover the layering, the forecast limits and the transport,
 * with the exact message for values that are refused. The remaining tests deal with folders, a
 * missing configuration file and the password file.
 */
#include <errors.h>
#include <shellsettings.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

class tst_ShellSettings : public QObject
{
    Q_OBJECT

private:
    // Lives as long as the test object and is deleted with it. Expected paths are built from it,
    // as its name differs from run to run.
    QTemporaryDir m_dir;

    // Uses the same path on each call and truncates, so a row starts without the keys of the row
    // before. The file is closed when f goes out of scope, and so is fully written before load()
    // reads it. An empty result means it could not be opened.
    QString writeIni(const QByteArray &content)
    {
        const QString path = m_dir.filePath(QStringLiteral("mqashell.ini"));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return QString();
        f.write(content);
        return path;
    }

private Q_SLOTS:
    void layering_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QStringList>("env");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("webUrl");
        QTest::addColumn<int>("webPort");
        QTest::addColumn<QString>("dbPath"); // relative to the temp folder
        QTest::addColumn<QString>("operatorCode");
        QTest::addColumn<QStringList>("open");

        // Shared by the first three rows, so that what differs between their expectations comes
        // from the environment or the options.
        const QByteArray ini = "[Server]\nWebURL=srv.local\nWebPort=9000\n"
                               "[Database]\nDriver=QSQLITE\nPath=dados/mqa.db\n"
                               "[Login]\nOperator=ANA\n";
        QTest::newRow("file only")
            << ini << QStringList() << QStringList() << "srv.local" << 9000 << "dados/mqa.db"
            << "ANA" << QStringList();
        // Port and operator are replaced, while address and database path stay as in the file. The
        // unrelated name OTHER must be passed over without an error.
        QTest::newRow("environment over file")
            << ini << QStringList({ u"MQA_WEBPORT=9100"_s, u"MQA_OPERATOR=BIA"_s, u"OTHER=x"_s })
            << QStringList() << "srv.local" << 9100 << "dados/mqa.db"
            << "BIA" << QStringList();
        // The port is given three times, 9000 in the file, 9100 in the environment and 9200 as an
        // option, and the option wins. The address has no option here, so the environment's value
        // stands. Repeating --open adds to the list in the order given.
        QTest::newRow("options over environment")
            << ini << QStringList({ u"MQA_WEBPORT=9100"_s, u"MQA_WEBURL=env.local"_s })
            << QStringList({ u"--web-port"_s, u"9200"_s, u"--operator"_s, u"CAIO"_s, u"--open"_s,
                             u"MQA08000"_s, u"--open"_s, u"MQA20000"_s })
            << "env.local" << 9200 << "dados/mqa.db"
            << "CAIO" << QStringList({ u"MQA08000"_s, u"MQA20000"_s });
        // The file exists but has none of the known keys, so the built-in address and port show
        // through and the texts stay empty.
        QTest::newRow("defaults without keys") << QByteArray("[Outro]\nX=1\n") << QStringList()
                                               << QStringList() << "127.0.0.1" << 8080 << ""
                                               << "" << QStringList();
    }
    void layering()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QStringList, env);
        QFETCH(QStringList, args);
        const QString file = writeIni(ini);
        QVERIFY(!file.isEmpty());
        // The list begins with the program name, as in a real command line; the row's own options
        // follow --config.
        const ShellSettings s
            = ShellSettings::load(QStringList({ u"mqashell"_s, u"--config"_s, file }) + args, env);
        // QTEST compares with the column of the given name, so these names must match those in
        // layering_data().
        QTEST(s.webUrl, "webUrl");
        QTEST(s.webPort, "webPort");
        QFETCH(QString, dbPath);
        // A relative path is expected under the folder of the ini file. An empty one must stay
        // empty and not turn into that folder.
        QCOMPARE(s.database.path, dbPath.isEmpty() ? QString() : m_dir.filePath(dbPath));
        // No row sets this; the database is expected to be read-only whatever the sources say.
        QVERIFY(s.database.readOnly);
        QTEST(s.loginOperator, "operatorCode");
        QTEST(s.openScreens, "open");
    }

    void refused_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QStringList>("env");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        // The first three rows give a bad port through each source in turn, and the message must
        // name that source: the file, the variable or the option. 70000 and 0 lie on either side
        // of the range 1 to 65535.
        QTest::newRow("port not a number in file")
            << QByteArray("[Server]\nWebPort=abc\n") << QStringList() << QStringList()
            << "Porta do servidor inválida em mqashell.ini: \"abc\". "
               "Informe um número entre 1 e 65535.";
        QTest::newRow("port out of range in environment")
            << QByteArray() << QStringList({ u"MQA_WEBPORT=70000"_s }) << QStringList()
            << "Porta do servidor inválida em MQA_WEBPORT: \"70000\". "
               "Informe um número entre 1 e 65535.";
        QTest::newRow("zero port option")
            << QByteArray() << QStringList() << QStringList({ u"--web-port"_s, u"0"_s })
            << "Porta do servidor inválida em --web-port: \"0\". "
               "Informe um número entre 1 e 65535.";
        // The message gives the option's name without its dashes.
        QTest::newRow("unknown option")
            << QByteArray() << QStringList() << QStringList({ u"--senha"_s, u"x"_s })
            << "Opção desconhecida: senha";
        // The option is the last argument, so nothing follows that could be its value.
        QTest::newRow("option without value")
            << QByteArray() << QStringList() << QStringList({ u"--web-port"_s })
            << "Falta o valor de uma opção da linha de comando.";
        QTest::newRow("stray argument")
            << QByteArray() << QStringList() << QStringList({ u"MQA08000"_s })
            << "Argumento não reconhecido: MQA08000";
        QTest::newRow("TLS switch not a flag")
            << QByteArray("[Server]\nTls=talvez\n") << QStringList() << QStringList()
            << "Valor inválido para Server/Tls em mqashell.ini: \"talvez\". Informe true ou "
               "false.";
        // One second over the limit of 3600.
        QTest::newRow("timeout beyond an hour in file")
            << QByteArray("[Server]\nTimeout=3601\n") << QStringList() << QStringList()
            << "Tempo limite inválido em mqashell.ini: \"3601\". Informe os segundos, de 1 a 3600.";
        // The value is two spaces, not an empty text, and must still count as no address.
        QTest::newRow("blank server address")
            << QByteArray("[Server]\nWebURL=\"  \"\n") << QStringList() << QStringList()
            << "Informe o endereço do servidor de aplicação (WebURL).";
    }
    void refused()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QStringList, env);
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        // Rows with an empty ini still get a real, empty file, so the refusal comes from the value
        // under test and not from a missing file.
        const QString file = writeIni(ini);
        try {
            ShellSettings::load(QStringList({ u"mqashell"_s, u"--config"_s, file }) + args, env);
            // Reached when load() throws nothing. QFAIL records the failure and returns, so the
            // handler below is not involved.
            QFAIL("settings accepted");
        } catch (const Exception &e) {
            QCOMPARE(e.Message(), message);
        }
    }

    // The colour limits of the forecast band: file, then environment; a
    // message for a value that is refused.
    void forecastLimits_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QStringList>("env");
        QTest::addColumn<double>("red");
        QTest::addColumn<double>("green");
        QTest::addColumn<QString>("message");
        // An empty message marks a row that must be accepted. In the refused rows the two 0.0
        // values are fillers that are not compared.
        QTest::newRow("defaults") << QByteArray() << QStringList() << 0.95 << 1.0 << QString();
        // A decimal comma and a decimal point are both accepted, here side by side in one file.
        QTest::newRow("file, decimal comma")
            << QByteArray("[Previsao]\nLimiteVermelho=\"0,9\"\nLimiteVerde=1.1\n")
            << QStringList() << 0.9 << 1.1 << QString();
        // Just the red limit is given, 0.9 in the file and 0.8 in the environment; green keeps its
        // default of 1.0.
        QTest::newRow("environment over file")
            << QByteArray("[Previsao]\nLimiteVermelho=0.9\n")
            << QStringList({ u"MQA_PREVISAO_LIMITE_VERMELHO=0.8"_s }) << 0.8 << 1.0 << QString();
        QTest::newRow("not a number")
            << QByteArray("[Previsao]\nLimiteVerde=alto\n") << QStringList() << 0.0 << 0.0
            << u"Limite da previsão inválido em mqashell.ini: \"alto\". Informe um número "
               "entre 0 e 10, como 0,95."_s;
        // Green is set to 0.5 while red keeps its default of 0.95, so the limits are compared
        // after defaults and sources have been merged. The message writes both with a decimal
        // comma.
        QTest::newRow("green below red")
            << QByteArray() << QStringList({ u"MQA_PREVISAO_LIMITE_VERDE=0.5"_s }) << 0.0 << 0.0
            << u"O limite verde da previsão (0,5) é menor que o vermelho (0,95)."_s;
    }
    void forecastLimits()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QStringList, env);
        QFETCH(QString, message);
        const QString file = writeIni(ini);
        try {
            const ShellSettings s
                = ShellSettings::load(QStringList({ u"mqashell"_s, u"--config"_s, file }), env);
            // Fails a row that expected a refusal and got settings. The reverse, an unexpected
            // refusal, fails in the handler, where its text is compared with the empty message.
            QVERIFY2(message.isEmpty(), "settings accepted");
            QTEST(s.forecastRed, "red");
            QTEST(s.forecastGreen, "green");
        } catch (const Exception &e) {
            QCOMPARE(e.Message(), message);
        }
    }

    void transport_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QStringList>("env");
        QTest::addColumn<bool>("tls");
        QTest::addColumn<QString>("caFile"); // relative to the temp folder
        QTest::addColumn<bool>("allowPlainHttp");
        // Without any keys both switches are off and no authority file is set.
        QTest::newRow("defaults") << QByteArray() << QStringList() << false << "" << false;
        QTest::newRow("TLS with an authority file")
            << QByteArray("[Server]\nTls=true\nCaFile=certs/ca.pem\n") << QStringList() << true
            << "certs/ca.pem" << false;
        // The variable replaces the file's CaFile and carries a full path, as the environment's
        // paths are taken as they are. "1" counts as true for the switch.
        QTest::newRow("authority file from the environment")
            << QByteArray("[Server]\nTls=1\nCaFile=certs/ca.pem\n")
            << QStringList({ u"MQA_CA_FILE="_s + m_dir.filePath(u"outra.pem"_s) }) << true
            << "outra.pem" << false;
        // The switch is read without regard to case: "TRUE" turns it on.
        QTest::newRow("plain HTTP allowed")
            << QByteArray("[Server]\nTls=false\nAllowPlainHttp=TRUE\n") << QStringList() << false
            << "" << true;
    }
    void transport()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QStringList, env);
        QFETCH(QString, caFile);
        const QString file = writeIni(ini);
        const ShellSettings s = ShellSettings::load({ u"mqashell"_s, u"--config"_s, file }, env);
        QTEST(s.transport.tls, "tls");
        // Joins the expected name to the temporary folder, which covers both the relative path in
        // the file and the full one from the environment.
        QCOMPARE(s.transport.caFile, caFile.isEmpty() ? QString() : m_dir.filePath(caFile));
        QTEST(s.transport.allowPlainHttp, "allowPlainHttp");
    }

    // Folders and files named in the file are relative to it; the environment
    // and the command line give them as they are.
    void folders()
    {
        const QString file = writeIni("[Server]\nTimeout=30\n[Modules]\nDir=telas\n"
                                      "[Reports]\nDir=layouts\n");
        // With no environment and no further options, the three values come from the file, and
        // both folders are resolved against its location.
        ShellSettings s = ShellSettings::load({ u"mqashell"_s, u"--config"_s, file }, {});
        QCOMPARE(s.timeoutSeconds, 30);
        QCOMPARE(s.modulesDir, m_dir.filePath(u"telas"_s));
        QCOMPARE(s.reportsDir, m_dir.filePath(u"layouts"_s));

        // The same file is read again. The modules folder is overridden by the environment, and
        // the reports folder by the option, which also beats the environment's value. Both results
        // stay relative, without the ini file's folder in front.
        s = ShellSettings::load(
            { u"mqashell"_s, u"--config"_s, file, u"--reports"_s, u"rel/opcao"_s },
            { u"MQA_MODULES_DIR=rel/ambiente"_s, u"MQA_REPORTS_DIR=rel/ambiente"_s });
        QCOMPARE(s.modulesDir, u"rel/ambiente"_s);
        QCOMPARE(s.reportsDir, u"rel/opcao"_s);
    }

    void missingConfigFileNamed()
    {
        // Nothing writes this name. A file asked for by --config must exist: load() has to refuse
        // and not fall back to the defaults.
        const QString file = m_dir.filePath(QStringLiteral("nao-existe.ini"));
        try {
            ShellSettings::load({ u"mqashell"_s, u"--config"_s, file }, {});
            QFAIL("settings accepted");
        } catch (const Exception &e) {
            QCOMPARE(e.Message(),
                     QStringLiteral("Arquivo de configuração não encontrado: ") + file);
        }
    }

    void passwordComesFromItsFile()
    {
        QFile pw(m_dir.filePath(QStringLiteral("demo.password")));
        QVERIFY(pw.open(QIODevice::WriteOnly));
        // The line break at the end must be dropped, while the spaces inside and the accented
        // letter have to survive.
        pw.write("s3nha com espaço\n");
        pw.close();
        const QString file = writeIni("[Login]\nOperator=ANA\nPasswordFile=demo.password\n");
        const ShellSettings s = ShellSettings::load({ u"mqashell"_s, u"--config"_s, file }, {});
        // The file name in the ini is relative, so it must come out as the full path of the file
        // written above.
        QCOMPARE(s.loginPasswordFile, pw.fileName());
        QCOMPARE(s.readLoginPassword(), QStringLiteral("s3nha com espaço"));

        // Having no password file set is allowed and gives an empty password. A file that is set
        // but does not exist throws, so a wrong path is not mistaken for an empty password.
        ShellSettings none;
        QCOMPARE(none.readLoginPassword(), QString());
        ShellSettings missing;
        missing.loginPasswordFile = m_dir.filePath(QStringLiteral("sumiu"));
        QVERIFY_THROWS_EXCEPTION(Exception, missing.readLoginPassword());
    }
};

// No widgets are used, so a QCoreApplication is enough and the test runs without a display.
QTEST_GUILESS_MAIN(tst_ShellSettings)
#include "tst_shellsettings.moc"
