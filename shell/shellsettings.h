#pragma once

#include <dbsettings.h>
#include <netsession.h>

#include <QString>
#include <QStringList>

// What the shell is told to do: which application server, which database
// for the lookups, where the screen packages are, an optional automatic
// login and the screens to open at start. Read from an INI file, then
// environment overrides (MQA_*), then command-line options, later winning.
struct ShellSettings
{
    QString configFile;
    QString webUrl = QStringLiteral("127.0.0.1");
    int webPort = 8080;
    int timeoutSeconds = 60;
    TNetTransport transport; // TLS, its authorities, plain HTTP beyond loopback
    DbConnectionSettings database;
    QString modulesDir; // empty: beside the executable
    QString reportsDir; // report layouts that replace or add to the built-in ones; empty: none
    QString loginOperator;
    QString loginPasswordFile; // the password itself never sits in the INI
    QStringList openScreens;
    double forecastRed = 0.95; // CPI and SPI below it are red
    double forecastGreen = 1.0; // and from it green

    // Throws Exception with a Portuguese message for unreadable settings
    // (unknown option, port out of range, missing file). helpRequested is
    // set for --help, with the usage text in *helpText.
    static ShellSettings load(const QStringList &arguments, const QStringList &environment,
                              bool *helpRequested = nullptr, QString *helpText = nullptr);

    static QString defaultConfigFile();

    // Reads loginPasswordFile; the empty text when none is set.
    QString readLoginPassword() const;
};
